#include "bench/finished_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "render/pixel_buffer.h"

namespace tarnwick {
namespace {

TEST(FinishedRows, BandsCoverTheImageAndTheLastMayBeShort) {
  struct Case {
    int32_t height, band_height, bands;
  } cases[] = {
      {1080, 32, 34},  // 33 full bands and one of 24 rows
      {64, 32, 2},    {65, 32, 3}, {1, 32, 1},
      {0, 32, 0},     {10, 0, 10},  // a band is at least one row
      {-5, 32, 0},
  };
  for (const Case& c : cases) {
    FinishedRows rows;
    rows.reset(c.height, c.band_height);
    EXPECT_EQ(rows.band_count(), c.bands) << c.height << " / " << c.band_height;
    for (int32_t band = 0; band < rows.band_count(); ++band) {
      EXPECT_EQ(rows.finished_in_band(band), 0);
    }
  }
}

TEST(FinishedRows, ReaderTakesOnlyTheBandsFinishedSinceItLastLooked) {
  FinishedRows rows;
  rows.reset(1080, 32);
  FinishedRowsReader reader;
  EXPECT_TRUE(reader.take(rows).empty()) << "nothing finished yet";

  rows.tile_finished(0);
  rows.tile_finished(0);
  rows.tile_finished(32);
  rows.tile_finished(128);
  EXPECT_EQ(reader.take(rows), (std::vector<RowSpan>{{0, 64}, {128, 32}}))
      << "adjacent bands are joined, the others apart";
  EXPECT_TRUE(reader.take(rows).empty()) << "taken once";

  rows.tile_finished(32);
  EXPECT_EQ(reader.take(rows), (std::vector<RowSpan>{{32, 32}})) << "a band that moved on again";

  rows.tile_finished(1056);  // the short last band: rows 1056..1079
  rows.tile_finished(-1);    // outside the image: ignored
  rows.tile_finished(1080);
  EXPECT_EQ(reader.take(rows), (std::vector<RowSpan>{{1056, 24}}));
}

TEST(FinishedRows, ForgetAndResetStartTheReaderAfresh) {
  FinishedRows rows;
  rows.reset(100, 10);
  FinishedRowsReader reader;
  rows.tile_finished(0);
  rows.tile_finished(50);
  ASSERT_EQ(reader.take(rows).size(), 2u);

  // A fresh texture needs everything finished so far.
  reader.forget();
  EXPECT_EQ(reader.take(rows), (std::vector<RowSpan>{{0, 10}, {50, 10}}));

  // A new run: its first tile in band 0 is new although that band's count equals the count the
  // reader saw in the previous run.
  rows.reset(100, 10);
  rows.tile_finished(5);
  EXPECT_EQ(reader.take(rows), (std::vector<RowSpan>{{0, 10}}));

  // A new image size.
  rows.reset(30, 20);
  rows.tile_finished(20);
  EXPECT_EQ(reader.take(rows), (std::vector<RowSpan>{{20, 10}}));
}

// Writers fill whole bands of a shared image and count them; a reader copies only the rows it
// is given. The copy ends identical to the image, and every row the reader was given holds
// finished pixels: what a worker wrote before counting is visible (under TSan also checked for
// races).
TEST(FinishedRows, CopyingOnlyTheTakenRowsEndsWithTheWholeImage) {
  constexpr int32_t kWidth = 64, kHeight = 96, kBand = 4;
  PixelBuffer image(kWidth, kHeight);
  FinishedRows rows;
  rows.reset(kHeight, kBand);
  std::atomic<int32_t> next_band{0};
  auto worker = [&] {
    for (int32_t band; (band = next_band.fetch_add(1)) < kHeight / kBand;) {
      for (int32_t y = band * kBand; y < (band + 1) * kBand; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          image.store(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255);
        }
      }
      rows.tile_finished(band * kBand);
    }
  };

  PixelBuffer copy(kWidth, kHeight);
  FinishedRowsReader reader;
  auto copy_taken = [&] {
    for (const RowSpan& span : reader.take(rows)) {
      for (int32_t y = span.first_row; y < span.first_row + span.row_count; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          const uint32_t word = image.load_word(x, y);
          ASSERT_EQ(word >> 24, 255u) << "row " << y << " given before it was finished";
          uint8_t bytes[4];
          std::memcpy(bytes, &word, 4);
          copy.store(x, y, bytes[0], bytes[1], bytes[2], bytes[3]);
        }
      }
    }
  };
  {
    std::jthread a(worker), b(worker);
    while (next_band.load() < kHeight / kBand) copy_taken();
  }
  copy_taken();  // after the writers are done: the rest
  EXPECT_EQ(copy.snapshot(), image.snapshot());
}

}  // namespace
}  // namespace tarnwick
