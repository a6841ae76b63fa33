// The server's reading of a submission body from arbitrary bytes: no crash, no hang, and
// whatever it accepts is within every bound and survives being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "server/leaderboard_api.h"
#include "server/submission.h"

namespace {

using namespace tarnwick::server;

void check(bool condition) {
  if (!condition) std::abort();
}

// The JSON library's own UTF-8 check, to compare ours against: it refuses to write a string
// that is not UTF-8.
bool library_says_utf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  check(is_valid_utf8(body) == library_says_utf8(body));

  const SubmissionResult result = parse_submission(body);
  if (size > tarnwick::protocol::kMaxBodyBytes)
    check(std::holds_alternative<MalformedBody>(result));

  if (const auto* rejection = std::get_if<Rejection>(&result)) {
    // The reason goes back to the client inside a JSON reply and must read back unchanged.
    check(!rejection->reason.empty());
    const auto reply = nlohmann::json::parse(error_body(rejection->reason));
    check(reply.at("error") == rejection->reason && reply.at("ok") == false);
  }
  if (const auto* malformed = std::get_if<MalformedBody>(&result)) {
    check(is_valid_utf8(malformed->message));
  }
  if (const auto* accepted = std::get_if<Submission>(&result)) {
    check(tarnwick::is_run_type(accepted->type));
    check(accepted->score >= 1 && accepted->score <= tarnwick::protocol::kMaxScore);
    check(accepted->threads >= 1 && accepted->threads <= tarnwick::protocol::kMaxThreads);
    check((accepted->type == "single") == (accepted->threads == 1));
    check(!cpu_name_problem(accepted->cpu_name));
    check(is_valid_utf8(accepted->cpu_name));
    check(!accepted->cpu_name.empty() &&
          accepted->cpu_name.size() <= tarnwick::protocol::kMaxCpuNameBytes);
    // What the client would send for this result reads back as the same result.
    const std::string again = nlohmann::json{
        {"cpu_name", accepted->cpu_name},
        {"score", accepted->score},
        {"threads", accepted->threads},
        {"type", accepted->type}}.dump();
    const SubmissionResult reread = parse_submission(again);
    check(std::holds_alternative<Submission>(reread) && std::get<Submission>(reread) == *accepted);
  }
  return 0;
}
