// Which rows of the image hold tiles finished since a reader last looked: the workers count each
// finished tile in its band (the rows of one row of tiles) with one atomic increment, and a
// reader (the preview) keeps the counts it has seen and takes the rows whose count moved on. A
// reader that copies the rows it was given sees every pixel of the tiles counted so far.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnwick {

// Rows [first_row, first_row + row_count) of the image.
struct RowSpan {
  int32_t first_row = 0;
  int32_t row_count = 0;
  bool operator==(const RowSpan&) const = default;
};

class FinishedRows {
 public:
  // Bands of band_height rows (at least 1) covering height rows, none with a finished tile; a
  // new generation, so readers forget what they saw. Only while no worker counts tiles.
  void reset(int32_t height, int32_t band_height);

  // After the tile whose top row is `tile_y` has been written: counts it in its band. Any
  // thread; rows outside the image are ignored.
  void tile_finished(int32_t tile_y) noexcept {
    if (tile_y < 0 || tile_y >= height_) return;
    counts_[static_cast<size_t>(tile_y / band_height_)].fetch_add(1, std::memory_order_release);
  }

  int32_t height() const { return height_; }
  int32_t band_height() const { return band_height_; }
  int32_t band_count() const { return band_count_; }
  uint64_t generation() const { return generation_; }
  // Tiles counted in a band so far; what the workers wrote before counting them is visible to
  // the caller once it has read the count.
  int32_t finished_in_band(int32_t band) const {
    return counts_[static_cast<size_t>(band)].load(std::memory_order_acquire);
  }

 private:
  int32_t height_ = 0;
  int32_t band_height_ = 1;
  int32_t band_count_ = 0;
  uint64_t generation_ = 0;
  std::unique_ptr<std::atomic<int32_t>[]> counts_;
};

// The reading side, on one thread: what it has already taken.
class FinishedRowsReader {
 public:
  // The rows of every band with tiles finished since the last call (or since forget, or since
  // the rows were reset), adjacent bands joined into one span, top to bottom; they count as
  // taken. Empty when nothing new was finished.
  std::vector<RowSpan> take(const FinishedRows& rows);
  // Takes nothing, but counts nothing as seen: the next take returns every band that holds a
  // finished tile (after a fresh, empty texture).
  void forget();

 private:
  uint64_t generation_ = 0;
  bool fresh_ = true;
  std::vector<int32_t> seen_;
};

}  // namespace tarnwick
