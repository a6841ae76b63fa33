// The engine's system calls on Windows: localtime_s and SHA-256 from BCrypt (CNG).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "bench/platform.h"
#include "sys/processor_topology.h"

namespace tarnwick {

std::optional<std::tm> local_calendar_time(std::time_t time) {
  std::tm local{};
  if (localtime_s(&local, &time) != 0) return std::nullopt;
  return local;
}

std::optional<std::array<uint8_t, 32>> sha256_digest(const uint8_t* data, size_t size) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return std::nullopt;
  }
  // Stays null if BCryptCreateHash fails, which tells the cleanup below that there is no hash to
  // destroy.
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::array<uint8_t, 32> digest{};
  bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  // BCryptHashData takes at most 4 GiB - 1 per call.
  constexpr size_t kMaxChunk = 1u << 30;
  // 2.5 GiB go in as three calls of 1, 1 and 0.5 GiB. With a size of 0 the loop is skipped and the
  // digest is that of empty input.
  for (size_t done = 0; ok && done < size; done += kMaxChunk) {
    const ULONG chunk = static_cast<ULONG>(std::min(kMaxChunk, size - done));
    ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(data + done), chunk, 0));
  }
  // A failure skips the remaining hash steps but not the cleanup, which destroys the hash before
  // closing the provider it came from.
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), 32, 0));
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) return std::nullopt;
  return digest;
}

bool place_worker_thread(int32_t worker, int32_t workers,
                         const std::vector<ProcessorGroup>& groups) {
  const auto with_processors = std::count_if(groups.begin(), groups.end(),
                                             [](const ProcessorGroup& g) { return g.mask != 0; });
  // True here means that nothing was refused: with one worker, or one group with processors, there
  // is nothing to spread.
  if (workers < 2 || with_processors < 2) return true;
  const std::vector<int32_t> split = workers_per_group(workers, groups);
  if (split.empty()) return true;
  // The same number indexes groups and is handed to Windows, so the position of an entry in groups
  // must be its processor group number.
  const uint16_t group = group_of_worker(worker, split);
  GROUP_AFFINITY affinity{};
  affinity.Mask = static_cast<KAFFINITY>(groups[group].mask);
  affinity.Group = group;
  // A thread that cannot be placed runs where Windows put it; the run says so.
  return SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr) != 0;
}

std::optional<WorkerPlacement> read_thread_placement() {
  GROUP_AFFINITY affinity{};
  if (!GetThreadGroupAffinity(GetCurrentThread(), &affinity)) return std::nullopt;
  WorkerPlacement placement;
  placement.group = affinity.Group;
  // A Windows processor group has at most 64 processors, so one word always holds the mask.
  placement.mask = {static_cast<uint64_t>(affinity.Mask)};
  return placement;
}

}  // namespace tarnwick
