// The engine's system calls on Linux: localtime_r and OpenSSL's SHA-256.
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "bench/platform.h"

namespace tarnwick {

std::optional<std::tm> local_calendar_time(std::time_t time) {
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::nullopt;
  return local;
}

std::optional<std::array<uint8_t, 32>> sha256_digest(const uint8_t* data, size_t size) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data, size) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 32) {
    return std::nullopt;
  }
  std::array<uint8_t, 32> result;
  std::copy(digest, digest + 32, result.begin());
  return result;
}

void place_worker_thread(int32_t, int32_t) {}

}  // namespace tarnwick
