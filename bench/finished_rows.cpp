/*
 * Counts finished tiles per band of rows and reports which bands changed since a reader last
 * asked. reset lays out zeroed counts under a new generation; take compares them with the reader's
 * own copy and starts that copy afresh when the generation differs.
 */
#include "bench/finished_rows.h"

#include <algorithm>

namespace tarnwick {

void FinishedRows::reset(int32_t height, int32_t band_height) {
  height_ = std::max(height, 0);
  band_height_ = std::max(band_height, 1);
  // Rounds up: 1080 rows in bands of 64 give 16 full bands and a last one of 56 rows.
  band_count_ = height_ / band_height_ + (height_ % band_height_ != 0 ? 1 : 0);
  counts_ = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(band_count_));
  for (int32_t band = 0; band < band_count_; ++band) {
    counts_[static_cast<size_t>(band)].store(0, std::memory_order_relaxed);
  }
  ++generation_;
}

std::vector<RowSpan> FinishedRowsReader::take(const FinishedRows& rows) {
  if (fresh_ || generation_ != rows.generation() ||
      seen_.size() != static_cast<size_t>(rows.band_count())) {
    generation_ = rows.generation();
    seen_.assign(static_cast<size_t>(rows.band_count()), 0);
    fresh_ = false;
  }
  std::vector<RowSpan> spans;
  for (int32_t band = 0; band < rows.band_count(); ++band) {
    const int32_t count = rows.finished_in_band(band);
    int32_t& seen = seen_[static_cast<size_t>(band)];
    if (count == seen) continue;
    seen = count;
    const int32_t first = band * rows.band_height();
    const int32_t rows_in_band = std::min(rows.band_height(), rows.height() - first);
    // Bands 2 and 3 of 64 rows, both changed, become one span of 128 rows from row 128.
    if (!spans.empty() && spans.back().first_row + spans.back().row_count == first) {
      spans.back().row_count += rows_in_band;
    } else {
      spans.push_back(RowSpan{first, rows_in_band});
    }
  }
  return spans;
}

void FinishedRowsReader::forget() {
  fresh_ = true;
}

}  // namespace tarnwick
