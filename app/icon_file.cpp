#include "app/icon_file.h"

#include <cstddef>

#include "app/icon.h"

namespace tarnwick {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

constexpr uint32_t kDirectoryBytes = 6;
constexpr uint32_t kEntryBytes = 16;
constexpr uint32_t kBitmapHeaderBytes = 40;

// Bytes of one mask row: one bit a pixel, rows padded to four bytes.
uint32_t mask_row_bytes(int size) {
  return static_cast<uint32_t>((size + 31) / 32 * 4);
}

uint32_t image_bytes(int size) {
  const uint32_t side = static_cast<uint32_t>(size);
  return kBitmapHeaderBytes + side * side * 4 + mask_row_bytes(size) * side;
}

}  // namespace

std::vector<uint8_t> icon_file(const std::vector<int>& sizes) {
  std::vector<uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon, not a cursor
  put16(out, static_cast<uint32_t>(sizes.size()));
  uint32_t offset = kDirectoryBytes + kEntryBytes * static_cast<uint32_t>(sizes.size());
  for (int size : sizes) {
    out.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));  // 0 stands for 256
    out.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, image_bytes(size));
    put32(out, offset);
    offset += image_bytes(size);
  }
  for (int size : sizes) {
    const std::vector<uint8_t> rgba = draw_icon(size);
    const uint32_t side = static_cast<uint32_t>(size);
    put32(out, kBitmapHeaderBytes);
    put32(out, side);
    put32(out, side * 2);  // the colour bitmap and the mask, stacked
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // uncompressed
    put32(out, side * side * 4 + mask_row_bytes(size) * side);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    // Bottom row first, each pixel blue, green, red, alpha.
    for (int y = size - 1; y >= 0; --y) {
      for (int x = 0; x < size; ++x) {
        const uint8_t* p =
            &rgba[(static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)) * 4];
        out.push_back(p[2]);
        out.push_back(p[1]);
        out.push_back(p[0]);
        out.push_back(p[3]);
      }
    }
    // The alpha channel decides; the mask shows every pixel.
    out.insert(out.end(), static_cast<std::size_t>(mask_row_bytes(size)) * side, 0);
  }
  return out;
}

}  // namespace tarnwick
