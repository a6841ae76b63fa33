// The RGBA8 image shared by the render workers and the preview. Each pixel is one 32-bit word
// accessed with relaxed atomics, so a reader copying the image mid-run sees a mix of old and new
// pixels but never a data race. Bytes in memory: R, G, B, A; row 0 at the top.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tarnwick {

class PixelBuffer {
 public:
  PixelBuffer() = default;
  PixelBuffer(int32_t width, int32_t height) { reset(width, height); }

  // Resizes to width x height transparent black pixels. Only while no worker writes.
  void reset(int32_t width, int32_t height) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    count_ = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    words_ = std::make_unique<uint32_t[]>(count_);  // value-initialised: all zero
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  size_t size_bytes() const { return count_ * 4; }

  void store(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    std::atomic_ref<uint32_t>(words_[index(x, y)]).store(word, std::memory_order_relaxed);
  }

  uint32_t load_word(int32_t x, int32_t y) const {
    return std::atomic_ref<uint32_t>(words_[index(x, y)]).load(std::memory_order_relaxed);
  }

  // Copies the whole image as RGBA bytes into dst (size_bytes() long).
  void copy_to(uint8_t* dst) const {
    for (size_t i = 0; i < count_; ++i) {
      const uint32_t word = std::atomic_ref<uint32_t>(words_[i]).load(std::memory_order_relaxed);
      std::memcpy(dst + i * 4, &word, 4);
    }
  }

  // Copies rows [first_row, first_row + row_count), clipped to the image, as RGBA bytes into dst
  // (width x 4 bytes per row); returns the number of rows copied, the first landing at dst.
  int32_t copy_rows_to(uint8_t* dst, int32_t first_row, int32_t row_count) const {
    const int64_t begin = first_row < 0 ? 0 : first_row;
    const int64_t end = std::min<int64_t>(int64_t{first_row} + row_count, height_);
    if (end <= begin) return 0;
    const size_t first = static_cast<size_t>(begin) * static_cast<size_t>(width_);
    const size_t last = static_cast<size_t>(end) * static_cast<size_t>(width_);
    for (size_t i = first; i < last; ++i) {
      const uint32_t word = std::atomic_ref<uint32_t>(words_[i]).load(std::memory_order_relaxed);
      std::memcpy(dst + (i - first) * 4, &word, 4);
    }
    return static_cast<int32_t>(end - begin);
  }

  std::vector<uint8_t> snapshot() const {
    std::vector<uint8_t> bytes(size_bytes());
    copy_to(bytes.data());
    return bytes;
  }

 private:
  size_t index(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  size_t count_ = 0;
  std::unique_ptr<uint32_t[]> words_;
};

}  // namespace tarnwick
