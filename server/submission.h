// One result sent to the leaderboard server, read from the client's JSON body and checked field
// by field before anything is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/leaderboard_protocol.h"

namespace tarnwick::server {

// A checked submission: every field within the bounds of common/leaderboard_protocol.h.
struct Submission {
  std::string cpu_name;  // 1 to 128 bytes of UTF-8 without control characters, stored verbatim
  std::string type;      // "single" or "multi"
  int32_t score = 0;     // 1 to 10,000,000
  int32_t threads = 0;   // 1 to 4096; exactly 1 for "single"

  bool operator==(const Submission&) const = default;
};

// The body is not JSON at all (or too large to read): the request itself is malformed.
struct MalformedBody {
  std::string message;
};
// The body is JSON but not an acceptable submission; `reason` is shown to the person who ran it.
struct Rejection {
  std::string reason;
};

using SubmissionResult = std::variant<Submission, MalformedBody, Rejection>;

// Reads and checks one request body. Unknown members are ignored; the four known ones must all
// be present and of the right JSON type (integers must be integers, not 12.0 or "12").
SubmissionResult parse_submission(std::string_view body);

// Why `name` cannot be a processor name, or nothing when it can.
std::optional<std::string> cpu_name_problem(std::string_view name);

// Decodes the code point starting at text[i] and advances i past it; false for any ill-formed
// sequence (overlong forms, surrogates, values above U+10FFFF, truncated or stray bytes).
bool next_code_point(std::string_view text, size_t& i, char32_t& code_point);

// C0 controls, DEL and the C1 controls.
bool is_control(char32_t code_point);

// True when `text` is well-formed UTF-8: shortest forms only, no surrogates, at most U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace tarnwick::server
