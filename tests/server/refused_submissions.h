// Submissions the server refuses, each with the reply it must give: one table for every layer a
// submission passes (the request handling in the process, the server over HTTPS with the
// benchmark's own client).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/leaderboard_protocol.h"

namespace tarnwick::test_support {

// The fields as the benchmark's client sends them.
struct ClientFields {
  std::string cpu_name, type;
  int32_t score = 0, threads = 0;
};

struct RefusedSubmission {
  std::string body;
  std::string reason;  // the reply's "error"
  int status = 200;    // a refused submission is a well-formed request, answered with 200
  std::optional<std::string> content_type = "application/json";  // nothing: no header sent
  std::optional<ClientFields> from_client;  // set where the benchmark's client can send it
};

// The JSON body a client sends for these fields.
inline std::string body_of(const ClientFields& f) {
  return nlohmann::ordered_json{
      {"cpu_name", f.cpu_name}, {"score", f.score}, {"threads", f.threads}, {"type", f.type}}
      .dump();
}

// The reply body of a refusal.
inline std::string refusal_body(const std::string& reason) {
  return nlohmann::ordered_json{{"ok", false}, {"error", reason}}.dump();
}

// Every refusal, with the server's default score ceiling of 500 a thread.
inline std::vector<RefusedSubmission> refused_submissions() {
  const std::string score = "score must be an integer from 1 to 10000000";
  const std::string threads = "threads must be an integer from 1 to 4096";
  const std::string type = "type must be \"single\" or \"multi\"";
  const std::string length = "cpu_name must be 1 to 128 bytes long";
  const std::string control = "cpu_name must not contain control characters";
  const std::string invisible = "cpu_name must not contain invisible characters (U+";
  const std::string not_a_string = "cpu_name must be a string";
  const std::string not_json = "the body must be sent as application/json";
  std::string euros;  // 43 three-byte characters: 129 bytes although only 43 characters
  for (int i = 0; i < 43; ++i) euros += "\u20ac";

  std::vector<RefusedSubmission> table;
  const auto fields = [&](ClientFields f, const std::string& reason) {
    table.push_back({body_of(f), reason, 200, "application/json", f});
  };
  const auto body = [&](const std::string& members, const std::string& reason, int status = 200) {
    table.push_back({members, reason, status, "application/json", std::nullopt});
  };
  // Bounds and types of the four fields, as the client sends them.
  fields({"C", "single", 0, 1}, score);
  fields({"C", "single", -5, 1}, score);
  fields({"C", "single", 10000001, 1}, score);
  fields({"C", "multi", 5, 0}, threads);
  fields({"C", "multi", 5, 4097}, threads);
  fields({"C", "single", 5, 2}, "threads must be 1 for a \"single\" result");
  fields({"C", "multi", 5, 1}, "threads must be 2 or more for a \"multi\" result");
  fields({"C", "both", 5, 1}, type);
  fields({"C", "Single", 5, 1}, type);
  fields({"C", "single ", 5, 1}, type);
  fields({"", "single", 5, 1}, length);
  fields({std::string(129, 'c'), "single", 5, 1}, length);
  fields({euros, "single", 5, 1}, length);
  fields({"C\r\nX-Injected: 1", "single", 5, 1}, control);
  fields({std::string("CPU\0", 4), "single", 5, 1}, control);
  fields({"CPU\t", "single", 5, 1}, control);
  fields({"CPU\x7f", "single", 5, 1}, control);
  fields({"CPU\u0085", "single", 5, 1}, control);  // a C1 control
  fields({"CPU\x1b[31m", "single", 5, 1}, control);
  fields({"Xeon\u200B", "single", 5, 1}, invisible + "200B)");     // zero-width space
  fields({"\u202ERyzen", "single", 5, 1}, invisible + "202E)");    // right-to-left override
  fields({"\uFEFFRyzen", "single", 5, 1}, invisible + "FEFF)");    // byte-order mark
  fields({"Ryzen 7\u034F", "single", 5, 1}, invisible + "034F)");  // combining grapheme joiner
  fields({"Ryzen 7\uFE0F", "single", 5, 1}, invisible + "FE0F)");  // variation selector
  fields({"\u3164 ", "single", 5, 1}, "cpu_name must contain a visible character");
  // Beyond what today's fastest processors could score with that many threads.
  fields({"C", "single", 501, 1},
         "score 501 is beyond what 1 thread can reach today (at most 500)");
  fields({"C", "multi", 4001, 8},
         "score 4001 is beyond what 8 threads can reach today (at most 4000)");
  fields({"C", "multi", 2048001, 4096},
         "score 2048001 is beyond what 4096 threads can reach today (at most 2048000)");

  // Wrong JSON types and missing members, which the client's typed fields cannot make.
  const std::string rest = R"(,"threads":1,"type":"single"})";
  for (const char* value :
       {"18446744073709551615", "12.0", "1e3", R"("512")", "true", "null", "[512]"}) {
    body(std::string(R"({"cpu_name":"C","score":)") + value + rest, score);
  }
  for (const char* value : {"2.5", R"("8")", "true"}) {
    body(std::string(R"({"cpu_name":"C","score":5,"threads":)") + value + R"(,"type":"multi"})",
         threads);
  }
  for (const char* value : {"1", "null"}) {
    body(std::string(R"({"cpu_name":"C","score":5,"threads":1,"type":)") + value + "}", type);
  }
  for (const char* value : {"42", "null", R"(["C"])"}) {
    body(std::string(R"({"cpu_name":)") + value + R"(,"score":5)" + rest, not_a_string);
  }
  body(R"({"cpu_name":"C","score":5,"threads":1})", "the submission has no \"type\"");
  body(R"({"score":5,"threads":1,"type":"single"})", "the submission has no \"cpu_name\"");
  body(R"({"cpu_name":"C","threads":1,"type":"single"})", "the submission has no \"score\"");
  body(R"({"cpu_name":"C","score":5,"type":"single"})", "the submission has no \"threads\"");
  for (const std::string& not_an_object :
       {std::string("[]"), std::string("null"), std::string("42"), std::string(R"("text")"),
        std::string("true"), "[" + body_of({"C", "single", 5, 1}) + "]"}) {
    body(not_an_object, "the submission must be a JSON object");
  }

  // Bodies that are not JSON a server reads: too large, or a number beyond any range.
  const std::string valid = body_of({"C", "single", 5, 1});
  body(valid + std::string(protocol::kMaxBodyBytes - valid.size() + 1, ' '),
       "the body is larger than 4096 bytes", 400);
  body(R"({"cpu_name":"C","score":1e999)" + rest,
       "the body is not valid JSON (a number is out of range)", 400);

  // What a web page can make a browser send to another site without asking it first.
  for (const char* media_type :
       {"text/plain", "text/plain;charset=UTF-8", "application/x-www-form-urlencoded",
        "multipart/form-data; boundary=x"}) {
    table.push_back({valid, not_json, 415, std::string(media_type), std::nullopt});
  }
  table.push_back({valid, not_json, 415, std::nullopt, std::nullopt});
  return table;
}

}  // namespace tarnwick::test_support
