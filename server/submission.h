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
  // 1 to 128 bytes of UTF-8 without control or invisible characters, stored verbatim; its row is
  // the one of its name_key()
  std::string cpu_name;
  std::string type;     // "single" or "multi"
  int32_t score = 0;    // 1 to 10,000,000
  int32_t threads = 0;  // 1 to 4096; exactly 1 for "single"
  // Keyed hash of the submitter's address (server/address_hash.h), set by the server, never
  // read from the body; empty when not known.
  std::string address_hash = {};
  // The submitter's network (network_key(), server/client_address.h), hashed like the address;
  // set by the server. Empty when not known: the result is then a network of its own.
  std::string network = {};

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

// The highest score one thread of today's fastest processors could plausibly reach, with room
// for the coming years: a result above `threads` times this is refused. The official image at
// 1920 x 1080 and 128 samples per pixel takes one thread of the 2-core development machine (a
// shared AMD EPYC virtual machine) about 970 s: score 120000 / 970 = 124 (480 x 270 x 6 samples,
// a 341st of the work, took 2.82 to 2.89 s there). The fastest desktop processors of 2026 run
// this scalar double-precision code about twice as fast per thread (clocks near 6 GHz against
// about 3, a wider core): about 250. Twice that again leaves room for the next years, and a
// multi-core result of N threads can at most be N such threads (a second hardware thread of a
// core adds far less). The README explains how an operator changes it.
inline constexpr int64_t kScorePerThreadCeiling = 500;

// Why `submission` is beyond what its threads can plausibly score when one thread scores at
// most `per_thread` (0: no ceiling), or nothing when it is within it.
std::optional<std::string> implausible_score(const Submission& submission, int64_t per_thread);

// Reads and checks one request body. Unknown members are ignored; the four known ones must all
// be present and of the right JSON type (integers must be integers, not 12.0 or "12").
SubmissionResult parse_submission(std::string_view body);

// Why `name` cannot be a processor name, or nothing when it can: it must be 1 to 128 bytes of
// UTF-8 without control characters or invisible ones (is_invisible()), and its name_key() must
// not be empty.
std::optional<std::string> cpu_name_problem(std::string_view name);

// The key that groups results into one row, so that names which print alike share it: `name` in
// Unicode NFC; every character that reads as a space (reads_as_space()) one space, runs of them
// one, none at either end; other invisible characters and controls left out (a stored name from
// before they were refused keeps its row that way). Text that is not UTF-8 is its own key.
std::string name_key(std::string_view name);

// Characters that print as an empty space: the space separators (category Zs) and the blank
// letters and symbols that fonts draw as one (U+2800, U+3164, U+115F, U+1160, U+FFA0).
bool reads_as_space(char32_t code_point);

// Characters that print as nothing: Unicode format characters (category Cf) and every other
// default-ignorable code point (combining grapheme joiner, variation selectors, the zero-width
// characters...), except those that read as a space.
bool is_invisible(char32_t code_point);

// Decodes the code point starting at text[i] and advances i past it; false for any ill-formed
// sequence (overlong forms, surrogates, values above U+10FFFF, truncated or stray bytes).
bool next_code_point(std::string_view text, size_t& i, char32_t& code_point);

// C0 controls, DEL and the C1 controls.
bool is_control(char32_t code_point);

// Unicode format characters (category Cf): invisible marks such as zero-width spaces and
// joiners, bidirectional controls and the byte-order mark.
bool is_format_character(char32_t code_point);

// `name` for an operator's terminal, between double quotes: printable characters as they are,
// '"' and '\\' escaped with a backslash, control, invisible and space characters other than
// U+0020 as \u{XXXX}, bytes of ill-formed UTF-8 as \xNN; so that two names that look alike
// differ.
std::string shown_name(std::string_view name);

// True when `text` is well-formed UTF-8: shortest forms only, no surrogates, at most U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace tarnwick::server
