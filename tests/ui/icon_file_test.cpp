#include "app/icon_file.h"

#include <gtest/gtest.h>

#include "app/icon.h"

namespace tarnwick {
namespace {

uint32_t read16(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8;
}

uint32_t read32(const std::vector<uint8_t>& bytes, size_t at) {
  return read16(bytes, at) | read16(bytes, at + 2) << 16;
}

// Reads every image of the .ico back and compares it with the drawn icon, pixel by pixel.
TEST(IconFile, HoldsTheDrawnPictureAtEverySizeAsWindowsReadsIt) {
  const std::vector<int> sizes = {256, 48, 20, 16};
  const std::vector<uint8_t> file = icon_file(sizes);
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(read16(file, 0), 0u);
  EXPECT_EQ(read16(file, 2), 1u);  // icon
  ASSERT_EQ(read16(file, 4), sizes.size());

  size_t expected_offset = 6 + 16 * sizes.size();
  for (size_t i = 0; i < sizes.size(); ++i) {
    const int size = sizes[i];
    SCOPED_TRACE(size);
    const size_t entry = 6 + 16 * i;
    EXPECT_EQ(file[entry], size == 256 ? 0 : size);
    EXPECT_EQ(file[entry + 1], size == 256 ? 0 : size);
    EXPECT_EQ(read16(file, entry + 6), 32u);
    const uint32_t bytes = read32(file, entry + 8);
    const uint32_t offset = read32(file, entry + 12);
    EXPECT_EQ(offset, expected_offset);
    ASSERT_LE(offset + bytes, file.size());
    expected_offset += bytes;

    // The bitmap header: the height counts the colour rows and the mask rows.
    EXPECT_EQ(read32(file, offset), 40u);
    EXPECT_EQ(read32(file, offset + 4), static_cast<uint32_t>(size));
    EXPECT_EQ(read32(file, offset + 8), static_cast<uint32_t>(2 * size));
    EXPECT_EQ(read16(file, offset + 14), 32u);
    const size_t mask_row = (size + 31) / 32 * 4;
    EXPECT_EQ(bytes, 40 + size * size * 4 + mask_row * size);

    const std::vector<uint8_t> drawn = draw_icon(size);
    int mismatches = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // Rows bottom first, pixels blue, green, red, alpha.
        const uint8_t* stored = &file[offset + 40 + ((size - 1 - y) * size + x) * 4];
        const uint8_t* want = &drawn[(y * size + x) * 4];
        if (stored[0] != want[2] || stored[1] != want[1] || stored[2] != want[0] ||
            stored[3] != want[3]) {
          ++mismatches;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    // An all-clear mask: alpha alone decides.
    for (size_t at = offset + 40 + size * size * 4; at < offset + bytes; ++at) {
      ASSERT_EQ(file[at], 0) << at;
    }
  }
  EXPECT_EQ(expected_offset, file.size());
}

}  // namespace
}  // namespace tarnwick
