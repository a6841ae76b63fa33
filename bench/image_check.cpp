#include "bench/image_check.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "bench/platform.h"

namespace tarnwick {

namespace {

// SHA-256 of the images rendered by this code base. The official one comes from
//   tarnwick-cli run multi --json
// and the quick one from
//   tarnwick-cli run --quick --json
// (see scripts/image-hashes.sh); both are the same for any thread count.
constexpr const char* kOfficialSha256 =
    "e87bc65d4b757255188d8a67649a42aa3b2996e5f7b1dbd182cc7818aa6d3e3e";
constexpr const char* kQuickSha256 =
    "37efe117caa96c542877145fe23ee0d9100a2b47b6e0ce6a174f29e4aca70fd7";

}  // namespace

std::string image_sha256(const PixelBuffer& pixels) {
  const std::vector<uint8_t> bytes = pixels.snapshot();
  const std::optional<std::array<uint8_t, 32>> digest = sha256_digest(bytes.data(), bytes.size());
  if (!digest) throw std::runtime_error("SHA-256 is not available from the crypto library");
  std::string hex;
  hex.reserve(digest->size() * 2);
  for (const uint8_t value : *digest) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", value);
    hex += byte;
  }
  return hex;
}

std::optional<std::string> expected_image_sha256(Workload workload) {
  switch (workload) {
    case Workload::official:
      return std::string(kOfficialSha256);
    case Workload::quick:
      return std::string(kQuickSha256);
    case Workload::custom:
      break;
  }
  return std::nullopt;
}

std::optional<bool> verify_image(Workload workload, const std::string& sha256) {
  const std::optional<std::string> expected = expected_image_sha256(workload);
  if (!expected) return std::nullopt;
  return *expected == sha256;
}

}  // namespace tarnwick
