/*
 * Hashes a snapshot of the rendered pixels to hex text and compares such text with the hash
 * expected for a workload.
 */
#include "bench/image_check.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "bench/platform.h"

namespace tarnwick {

std::string image_sha256(const PixelBuffer& pixels) {
  const std::vector<uint8_t> bytes = pixels.snapshot();
  const std::optional<std::array<uint8_t, 32>> digest = sha256_digest(bytes.data(), bytes.size());
  if (!digest) throw std::runtime_error("SHA-256 is not available from the crypto library");
  std::string hex;
  hex.reserve(digest->size() * 2);
  for (const uint8_t value : *digest) {
    // Room for two digits and the terminating null; the padded format keeps leading zeros, so 10
    // becomes 0a and the text has 64 digits.
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", value);
    hex += byte;
  }
  return hex;
}

std::optional<bool> verify_image(Workload workload, const std::string& sha256) {
  const std::optional<std::string> expected = expected_image_sha256(workload);
  if (!expected) return std::nullopt;
  return *expected == sha256;
}

}  // namespace tarnwick
