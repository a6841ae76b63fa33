/*
 * Turns cumulative system CPU times into a smoothed graph and a plain average for one run. Each
 * sample compares fresh counters with the previous ones, so the first successful read of a period
 * only stores a baseline. The average uses the clamped raw values, not the smoothed ones.
 */
#include "sys/cpu_utilization_monitor.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

CpuUtilizationMonitor::CpuUtilizationMonitor(Clock clock, TimesSource read_times)
    : clock(std::move(clock)), read_times(std::move(read_times)) {}

void CpuUtilizationMonitor::sample_cpu(bool running) {
  if (!running && sampling) {
    sampling = false;  // the finished period's values and average stay visible
  } else if (running && !sampling) {
    // A new period. The previous counters stay: the baseline sample overwrites them.
    ring_values.fill(0.0f);
    ring_head = 0;
    ring_count = 0;
    sampling = true;
    awaiting_baseline = true;
    smoothed_percent = 0.0f;
    last_sample_seconds = 0.0;
    percent_sum = 0.0;
    percent_count = 0;
  }
  if (!sampling) return;

  const double now = clock();
  if (!awaiting_baseline && now - last_sample_seconds < kSampleSpacingSeconds) return;
  // Set before the read, so once a baseline exists a failed read also waits out the spacing.
  last_sample_seconds = now;

  // A failed read skips this sample; a pending baseline is tried again next frame.
  const std::optional<SystemTimes> times = read_times();
  if (!times) return;

  if (!awaiting_baseline) {
    // Kernel time includes idle time, so user plus kernel is the whole: deltas of 20 user, 80
    // kernel and 60 idle give 100 total, 40 busy, 40 percent.
    const uint64_t total = (times->user - prev_user_time) + (times->kernel - prev_kernel_time);
    float raw = 0.0f;
    if (total != 0) {
      const uint64_t busy = total - (times->idle - prev_idle_time);
      raw = static_cast<float>(busy) / static_cast<float>(total) * 100.0f;
    }
    const float clamped = std::max(std::min(raw, 100.0f), 0.0f);
    percent_count += 1;
    percent_sum += clamped;
    // Smoothing starts from 0, so a first value of 40 is graphed as 6.
    smoothed_percent = clamped * kNewWeight + smoothed_percent * kOldWeight;
    ring_values[static_cast<size_t>(ring_head)] = smoothed_percent;
    ring_head = (ring_head + 1) % kRingSize;
    if (ring_count < kRingSize) ++ring_count;
  }
  prev_idle_time = times->idle;
  prev_kernel_time = times->kernel;
  prev_user_time = times->user;
  awaiting_baseline = false;
}

double CpuUtilizationMonitor::average_percent() const {
  return percent_count > 0 ? percent_sum / percent_count : 0.0;
}

}  // namespace tarnwick
