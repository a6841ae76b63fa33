// The known images' SHA-256, apart from the check itself so that a test build can link another
// reference.
#include "bench/image_check.h"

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
// The core map's image (240 x 135, 16 samples; bench/core_map.h).
constexpr const char* kCoreMapSha256 =
    "38d1bd50db6e397cda91bd0b908638cc31ebed80095605fe4cf4e0e805525bb3";

}  // namespace

std::optional<std::string> expected_image_sha256(Workload workload) {
  switch (workload) {
    case Workload::official:
      return std::string(kOfficialSha256);
    case Workload::quick:
      return std::string(kQuickSha256);
    case Workload::core_map:
      return std::string(kCoreMapSha256);
    case Workload::custom:
      break;
  }
  return std::nullopt;
}

}  // namespace tarnwick
