/*
 * Turns a request body into a checked Submission and works out which processor names belong
 * together. parse_submission() tests size, JSON syntax, then type, name, score and threads, and
 * returns at the first failure, so a client learns of one problem at a time. next_code_point()
 * underlies the name handling: validation, keys and terminal display all walk text through it. The
 * character classes built on ICU decide what cpu_name_problem() refuses and what name_key() folds
 * or drops, so changing a class changes both. implausible_score() is a separate step for a
 * submission already parsed.
 */
#include "server/submission.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tarnwick::server {
namespace {

using nlohmann::json;
using protocol::kMaxBodyBytes;
using protocol::kMaxCpuNameBytes;
using protocol::kMaxScore;
using protocol::kMaxThreads;

// An integer member within [low, high]; JSON floats (even 12.0), booleans and strings are not
// integers here.
std::optional<int32_t> bounded_integer(const json& value, int64_t low, int64_t high) {
  // The parser stores non-negative integers as unsigned and negative ones as signed, and
  // is_number_integer() accepts both, so the unsigned test comes first; otherwise a value above
  // the int64_t range would be read through the signed type. The cast of `low` needs it to be
  // non-negative, and `high` must fit int32_t for the narrowing to keep the value.
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number < static_cast<uint64_t>(low) || number > static_cast<uint64_t>(high)) return {};
    return static_cast<int32_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    if (number < low || number > high) return {};
    return static_cast<int32_t>(number);
  }
  return {};
}

std::string missing(const char* name) {
  return std::string("the submission has no \"") + name + "\"";
}

}  // namespace

// Needs i < text.size(). On failure i stays where it was, but code_point may hold a partial value,
// so callers use it only after true.
bool next_code_point(std::string_view text, size_t& i, char32_t& code_point) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    i += 1;
    // C0 and C1 could only begin overlong forms and F5 to FF only values above U+10FFFF; with
    // stray continuation bytes they fall to the last branch.
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  // Tested before the loop, so that a sequence cut off by the end of the text is never read past
  // it.
  if (text.size() - i < length) return false;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC, the
    // euro sign.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // `minimum` catches the overlong forms that the lead byte does not give away: E0 80 80 decodes
  // to 0, below 0x800.
  if (code_point < minimum || code_point > 0x10FFFF) return false;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
  i += length;
  return true;
}

bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

bool is_format_character(char32_t code_point) {
  return u_charType(static_cast<UChar32>(code_point)) == U_FORMAT_CHAR;
}

bool reads_as_space(char32_t code_point) {
  // ICU files these five under letters or symbols, not space separators, so the category test
  // alone would miss them.
  switch (code_point) {
    case 0x2800:  // Braille pattern blank
    case 0x3164:  // Hangul filler
    case 0x115F:  // Hangul choseong filler
    case 0x1160:  // Hangul jungseong filler
    case 0xFFA0:  // halfwidth Hangul filler
      return true;
    default:
      return u_charType(static_cast<UChar32>(code_point)) == U_SPACE_SEPARATOR;
  }
}

bool is_invisible(char32_t code_point) {
  // Has to come first: the Hangul fillers are default-ignorable too, and without this line
  // cpu_name_problem() would refuse them as invisible instead of letting them count as spaces.
  if (reads_as_space(code_point)) return false;
  return is_format_character(code_point) ||
         u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

namespace {

// ICU's NFC normaliser, made once: the first call makes it, under the guard of a static that
// every thread after it sees; null when ICU cannot load its data.
const icu::Normalizer2* nfc_normalizer() {
  // ICU owns the instance, so it is never deleted here. A failed load is kept as null for the life
  // of the process and not tried again.
  static const icu::Normalizer2* const normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* made = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return normalizer;
}

// `text` in Unicode NFC, as UTF-8; nothing when ICU cannot normalise it.
std::optional<std::string> nfc(std::string_view text) {
  const icu::Normalizer2* normalizer = nfc_normalizer();
  if (normalizer == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString normalized =
      normalizer->normalize(icu::UnicodeString::fromUTF8(
                                icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                            status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

}  // namespace

std::string name_key(std::string_view name) {
  // ICU replaces ill-formed bytes with U+FFFD, which would give different broken names one key;
  // they are returned unchanged before that can happen.
  if (!is_valid_utf8(name)) return std::string(name);
  const std::optional<std::string> normalized = nfc(name);
  if (!normalized) return std::string(name);
  std::string key;
  bool space = false;
  char32_t code_point = 0;
  for (size_t i = 0; i < normalized->size();) {
    const size_t start = i;
    // The result can be ignored because ICU's output is well-formed UTF-8, so i moves forward on
    // every pass.
    next_code_point(*normalized, i, code_point);
    if (reads_as_space(code_point)) {
      // A space is only remembered here and written before the next visible character. Leading
      // ones are dropped because the key is still empty, trailing ones because nothing follows: "
      // A   B " becomes "A B". A tab is a control, not a space, so "A", tab, "B" becomes "AB".
      space = !key.empty();
    } else if (!is_invisible(code_point) && !is_control(code_point)) {
      if (space) key += ' ';
      space = false;
      key.append(*normalized, start, i - start);
    }
  }
  // Leaving characters out can bring marks together that NFC orders or composes.
  return nfc(key).value_or(key);
}

std::string shown_name(std::string_view name) {
  std::string shown = "\"";
  char hex[16];
  for (size_t i = 0; i < name.size();) {
    const size_t start = i;
    char32_t code_point = 0;
    if (!next_code_point(name, i, code_point)) {
      // Only one byte is escaped and decoding resumes at the next, so a valid character right
      // after a broken byte is still shown as itself.
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[start]));
      shown += hex;
      i = start + 1;
      continue;
    }
    // Escaping the backslash keeps a name that literally contains the text \x41 distinct from an
    // escaped byte.
    if (code_point == '"' || code_point == '\\') {
      shown += '\\';
      shown += static_cast<char>(code_point);
      continue;
    }
    const auto category = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(code_point)));
    const bool invisible = category == U_CONTROL_CHAR || is_invisible(code_point) ||
                           category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR ||
                           category == U_UNASSIGNED || category == U_PRIVATE_USE_CHAR ||
                           (reads_as_space(code_point) && code_point != ' ');
    if (invisible) {
      std::snprintf(hex, sizeof hex, "\\u{%04X}", static_cast<unsigned>(code_point));
      shown += hex;
    } else {
      shown.append(name.substr(start, i - start));
    }
  }
  return shown + "\"";
}

bool is_valid_utf8(std::string_view text) {
  char32_t code_point = 0;
  for (size_t i = 0; i < text.size();) {
    if (!next_code_point(text, i, code_point)) return false;
  }
  return true;
}

std::optional<std::string> cpu_name_problem(std::string_view name) {
  if (name.empty() || name.size() > kMaxCpuNameBytes) {
    return "cpu_name must be 1 to " + std::to_string(kMaxCpuNameBytes) + " bytes long";
  }
  char32_t code_point = 0;
  for (size_t i = 0; i < name.size();) {
    if (!next_code_point(name, i, code_point)) return "cpu_name is not valid UTF-8";
    if (is_control(code_point)) return "cpu_name must not contain control characters";
  }
  // Invisible characters would make one processor's name look like another's, and a name
  // that nobody can type cannot be removed by it.
  for (size_t i = 0; i < name.size();) {
    // The loop above has decoded the whole name, so this call cannot fail. Running second, it
    // reports an invisible character only when the name has no encoding error or control character
    // anywhere.
    next_code_point(name, i, code_point);
    if (is_invisible(code_point)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(code_point));
      return std::string("cpu_name must not contain invisible characters (U+") + hex + ")";
    }
  }
  // Catches names made only of characters that read as spaces, which pass both loops but leave an
  // empty key.
  if (name_key(name).empty()) return "cpu_name must contain a visible character";
  return {};
}

std::optional<std::string> implausible_score(const Submission& submission, int64_t per_thread) {
  if (per_thread <= 0) return {};
  // The product is taken in 64 bits. With 500 per thread and 8 threads the ceiling is 4000: a
  // score of 4000 passes and 4001 is refused.
  const int64_t ceiling = per_thread * submission.threads;
  if (submission.score <= ceiling) return {};
  return "score " + std::to_string(submission.score) + " is beyond what " +
         std::to_string(submission.threads) + (submission.threads == 1 ? " thread" : " threads") +
         " can reach today (at most " + std::to_string(ceiling) + ")";
}

SubmissionResult parse_submission(std::string_view body) {
  // Checked before parsing, so the size of the body bounds the parser's work and memory.
  if (body.size() > kMaxBodyBytes) {
    return MalformedBody{"the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes"};
  }
  json value;
  try {
    value = json::parse(body);
  } catch (const json::parse_error& e) {
    // The library's own message quotes the offending bytes, which may not be UTF-8; the position
    // says enough.
    return MalformedBody{"the body is not valid JSON (error at byte " + std::to_string(e.byte) +
                         ")"};
  } catch (const json::out_of_range&) {
    // A number too large for a double, such as 1e999.
    return MalformedBody{"the body is not valid JSON (a number is out of range)"};
  }
  if (!value.is_object()) return Rejection{"the submission must be a JSON object"};

  Submission submission;
  const auto type = value.find(protocol::kTypeField);
  if (type == value.end()) return Rejection{missing(protocol::kTypeField)};
  // is_string() must be tested first: get_ref() on another JSON type throws a type_error, which
  // neither handler above would catch.
  if (!type->is_string() || !is_run_type(type->get_ref<const std::string&>())) {
    return Rejection{"type must be \"single\" or \"multi\""};
  }
  submission.type = type->get<std::string>();

  const auto cpu_name = value.find(protocol::kCpuNameField);
  if (cpu_name == value.end()) return Rejection{missing(protocol::kCpuNameField)};
  if (!cpu_name->is_string()) return Rejection{"cpu_name must be a string"};
  // The name is kept as sent, not as its key; cpu_name_problem() computes the key only to see
  // whether it is empty.
  submission.cpu_name = cpu_name->get<std::string>();
  if (auto problem = cpu_name_problem(submission.cpu_name)) return Rejection{*problem};

  const auto score = value.find(protocol::kScoreField);
  if (score == value.end()) return Rejection{missing(protocol::kScoreField)};
  const auto score_value = bounded_integer(*score, 1, kMaxScore);
  if (!score_value) {
    return Rejection{"score must be an integer from 1 to " + std::to_string(kMaxScore)};
  }
  submission.score = *score_value;

  const auto threads = value.find(protocol::kThreadsField);
  if (threads == value.end()) return Rejection{missing(protocol::kThreadsField)};
  const auto threads_value = bounded_integer(*threads, 1, kMaxThreads);
  if (!threads_value) {
    return Rejection{"threads must be an integer from 1 to " + std::to_string(kMaxThreads)};
  }
  submission.threads = *threads_value;
  // The engine names a run by its thread count: one worker is "single", any other is "multi".
  if (is_single_run(submission.type) && submission.threads != 1) {
    return Rejection{"threads must be 1 for a \"single\" result"};
  }
  if (is_multi_run(submission.type) && submission.threads == 1) {
    return Rejection{"threads must be 2 or more for a \"multi\" result"};
  }
  // address_hash and network are still empty here, even if the body has members with those names.
  return submission;
}

}  // namespace tarnwick::server
