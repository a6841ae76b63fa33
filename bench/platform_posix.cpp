// The engine's system calls on Linux: localtime_r, OpenSSL's SHA-256 and sched_getaffinity.
#include <openssl/evp.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "bench/platform.h"

namespace tarnwick {

std::optional<std::tm> local_calendar_time(std::time_t time) {
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::nullopt;
  return local;
}

std::optional<std::array<uint8_t, 32>> sha256_digest(const uint8_t* data, size_t size) {
  // The unique_ptr frees the context on every return path, and a failed allocation leaves it null,
  // which the condition below tests first.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Each step runs only if the one before it succeeded, and the length test ensures that the 32
  // bytes copied below were really written.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data, size) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 32) {
    return std::nullopt;
  }
  std::array<uint8_t, 32> result;
  std::copy(digest, digest + 32, result.begin());
  return result;
}

bool place_worker_thread(int32_t, int32_t, const std::vector<ProcessorGroup>&) {
  return true;
}

std::optional<WorkerPlacement> read_thread_placement() {
  // The kernel answers EINVAL when the set is smaller than its own processor mask, so the size
  // doubles from CPU_SETSIZE and stops past 2^20 processors.
  for (int32_t size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    const auto free_set = [](cpu_set_t* set) { CPU_FREE(set); };
    std::unique_ptr<cpu_set_t, decltype(free_set)> set(CPU_ALLOC(size), free_set);
    if (!set) return std::nullopt;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set.get());
    if (sched_getaffinity(0, bytes, set.get()) == 0) {
      WorkerPlacement placement;
      // One word holds 64 processors, so processor 70 becomes bit 6 of word 1. Zero words at the
      // end are dropped afterwards, which makes the length depend on the highest allowed
      // processor, not on the set's size.
      placement.mask.assign(static_cast<size_t>(size + 63) / 64, 0);
      for (int32_t cpu = 0; cpu < size; ++cpu) {
        if (CPU_ISSET_S(cpu, bytes, set.get()))
          placement.mask[cpu / 64] |= uint64_t{1} << (cpu % 64);
      }
      while (!placement.mask.empty() && placement.mask.back() == 0) placement.mask.pop_back();
      return placement;
    }
    // Only EINVAL can be cured by a larger set.
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tarnwick
