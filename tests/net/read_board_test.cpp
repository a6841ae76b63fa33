/*
 * Feeds JSON replies to read_board and checks the rows it returns or the exception it throws. Each
 * reply is kept as text and parsed first by a small helper, so the cases look like what arrives
 * from a server. One table covers accepted replies, including missing boards and odd number types,
 * and the other covers replies whose shape or member types are wrong.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "net/leaderboard_client.h"

namespace tarnwick {
namespace {

using Rows = std::vector<LeaderboardEntry>;

// Parsing happens here too, so a malformed literal in a case throws a parse error before
// read_board is reached.
std::vector<LeaderboardEntry> read(const std::string& reply) {
  return read_board(nlohmann::json::parse(reply));
}

TEST(ReadBoard, ReadBoardTakesRowsAsTheServerSends) {
  struct Case {
    const char* reply;
    Rows rows;
  };
  // An absent or null board means no rows, not an error. For saturation, 5000000000 wrapped to 32
  // bits would become 705032704; the expected value is INT_MAX.
  const Case cases[] = {
      {R"({"leaderboard":[]})", {}},
      {R"({"other":1})", {}},
      {"null", {}},
      {R"({"leaderboard":null})", {}},
      {R"({"leaderboard":[{"cpu":"B","avg_score":900,"runs":3,"extra":"x"},
                          {"cpu":"A","avg_score":1000,"runs":1}]})",
       {{"B", 900, 3}, {"A", 1000, 1}}},
      // Fractions truncate toward zero, booleans count as 0 and 1.
      {R"({"leaderboard":[{"cpu":"A","avg_score":12.9,"runs":true},
                          {"cpu":"B","avg_score":-12.9,"runs":false}]})",
       {{"A", 12, 1}, {"B", -12, 0}}},
      // Member values of an object, in key order.
      {R"({"leaderboard":{"z":{"cpu":"Z","avg_score":1,"runs":1},
                          "a":{"cpu":"A","avg_score":2,"runs":2}}})",
       {{"A", 2, 2}, {"Z", 1, 1}}},
      // Numbers beyond 32 bits saturate instead of wrapping.
      {R"({"leaderboard":[{"cpu":"A","avg_score":1e300,"runs":-1e300},
                          {"cpu":"B","avg_score":5000000000,"runs":-5000000000},
                          {"cpu":"C","avg_score":18446744073709551615,"runs":2147483647.5}]})",
       {{"A", INT_MAX, INT_MIN}, {"B", INT_MAX, INT_MIN}, {"C", INT_MAX, INT_MAX}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(read(c.reply), c.rows);
  }
}

TEST(ReadBoard, ReadBoardFailsWithTheLibraryMessage) {
  struct Case {
    const char* reply;
    const char* message;
  };
  // One bad row fails the whole reply, even after a good one. The null row shows that cpu is read
  // first: the complaint is about a missing string, not a number. The expected texts are the JSON
  // library's own, so a library version that words them differently breaks these cases.
  const Case cases[] = {
      {R"({"leaderboard":[{"cpu":"A","avg_score":1,"runs":1},{"cpu":"B","avg_score":2}]})",
       "[json.exception.type_error.302] type must be number, but is null"},
      {R"({"leaderboard":[{"cpu":7,"avg_score":1,"runs":1}]})",
       "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"leaderboard":[{"cpu":"A","avg_score":"12","runs":1}]})",
       "[json.exception.type_error.302] type must be number, but is string"},
      {R"({"leaderboard":[null]})",
       "[json.exception.type_error.302] type must be string, but is null"},
      {R"({"leaderboard":[{"cpu":"A","avg_score":1,"runs":1}, 5]})",
       "[json.exception.type_error.305] cannot use operator[] with a string argument with number"},
      {R"({"leaderboard":"A"})",
       "[json.exception.type_error.305] cannot use operator[] with a string argument with string"},
      {R"([{"leaderboard":[]}])",
       "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
      {"42",
       "[json.exception.type_error.305] cannot use operator[] with a string argument with number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    try {
      read(c.reply);
      // Reached when read_board returned normally. Without it, a reply that is wrongly accepted
      // would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const nlohmann::json::exception& e) {
      // A parse error has the same base class and is caught here as well, but its text would not
      // match.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace tarnwick
