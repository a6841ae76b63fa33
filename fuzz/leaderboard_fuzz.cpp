// Reading a board from arbitrary reply bytes: no crash, no hang, and the stored board is either
// the one from before (with an error shown) or exactly the rows of the reply (with none).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/leaderboard_client.h"

namespace {

using tarnwick::LeaderboardEntry;

constexpr char kEarlierBoard[] = R"({"leaderboard":[{"cpu":"earlier","avg_score":7,"runs":3}]})";

void check(bool condition) {
  if (!condition) std::abort();
}

// Rows of the reply as read straight from its array form, without the mutable access, for the
// cases where that form is plain: an array of objects with the right member types.
bool plain_rows(const nlohmann::json& reply, std::vector<std::string>& cpus) {
  if (!reply.is_object() || !reply.contains("leaderboard")) return false;
  const nlohmann::json& board = reply.at("leaderboard");
  if (!board.is_array()) return false;
  for (const nlohmann::json& row : board) {
    if (!row.is_object() || !row.contains("cpu") || !row.at("cpu").is_string()) return false;
    cpus.push_back(row.at("cpu").get<std::string>());
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  // The endpoint is never contacted: only the reading and storing of a reply runs here.
  tarnwick::LeaderboardClient client(tarnwick::Endpoint{"127.0.0.1", 9, ""});
  const tarnwick::RunType type =
      size % 2 == 0 ? tarnwick::RunType::single : tarnwick::RunType::multi;
  client.store_fetch_reply(type, kEarlierBoard);
  const std::vector<LeaderboardEntry> before = client.board(type);
  check(before.size() == 1 && client.status().fetch_error.empty());

  client.store_fetch_reply(type, body);
  const std::vector<LeaderboardEntry> after = client.board(type);
  const std::string error = client.status().fetch_error;

  bool readable = true;
  std::vector<LeaderboardEntry> expected;
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body);
    expected = tarnwick::read_board(reply);
  } catch (const nlohmann::json::exception&) {
    readable = false;
  }
  if (!readable) {
    check(after == before && !error.empty());
    return 0;
  }
  check(after == expected && error.empty());
  std::vector<std::string> cpus;
  if (plain_rows(reply, cpus)) {
    check(cpus.size() == after.size());
    for (size_t i = 0; i < cpus.size(); ++i) check(cpus[i] == after[i].cpu);
  }
  return 0;
}
