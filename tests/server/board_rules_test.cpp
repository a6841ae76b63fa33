// What one person can do to the boards through the real server, from many addresses (behind a
// proxy on loopback, whose X-Forwarded-For the server believes): claim thread counts nobody
// else has, start a name of their own at the top, or send names that print like another's.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/server/loopback_server.h"
#include "tests/support/tls_test_server.h"

namespace tarnwick::server {
namespace {

using test_support::LoopbackServer;
using test_support::LoopbackSettings;
using test_support::submission_body;

struct Row {
  std::string cpu;
  int64_t avg_score = 0;
  int64_t runs = 0;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << "{\"" << row.cpu << "\", " << row.avg_score << ", " << row.runs << "}";
}

// A client of the server behind its proxy: every request says which address it comes from.
class Clients {
 public:
  explicit Clients(const LoopbackServer& server) : client_("127.0.0.1", server.port()) {
    client_.set_ca_cert_path(test_support::test_certificates().ca_file.c_str());
    client_.enable_server_certificate_verification(true);
  }

  // The reply body of one submission from `address`.
  std::string submit(const std::string& address, const std::string& name, const std::string& type,
                     int64_t score, int64_t threads) {
    const auto reply =
        client_.Post("/api.php", {{"X-Forwarded-For", address}},
                     submission_body(name, score, threads, type), "application/json");
    if (!reply) return "no reply";
    return std::to_string(reply->status) + " " + reply->body;
  }

  std::vector<Row> board(const std::string& type) {
    const auto reply = client_.Get("/api.php?type=" + type);
    std::vector<Row> rows;
    if (!reply || reply->status != 200) {
      ADD_FAILURE() << "no board";
      return rows;
    }
    const nlohmann::json parsed = nlohmann::json::parse(reply->body);
    for (const auto& row : parsed.at("leaderboard")) {
      rows.push_back({row["cpu"], row["avg_score"], row["runs"]});
    }
    return rows;
  }

  std::string page(const std::string& query) {
    const auto reply = client_.Get("/?" + query);
    return reply ? reply->body : "";
  }

 private:
  httplib::SSLClient client_;
};

const std::string kAccepted = R"(200 {"ok":true})";

// A row of ten results near 1,500 at 16 threads, from ten networks.
void submit_row_of_ten(Clients& clients, const std::string& name) {
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(
        clients.submit("198.51." + std::to_string(100 + i) + ".7", name, "multi", 1500 + i, 16),
        kAccepted);
  }
}

const Row* find_row(const std::vector<Row>& rows, const std::string& cpu) {
  for (const Row& row : rows) {
    if (row.cpu == cpu) return &row;
  }
  return nullptr;
}

TEST(BoardRules, AThreadCountCountsOnceASecondNetworkConfirmsIt) {
  LoopbackServer server(LoopbackSettings{ApiSettings{100, 0}, true});
  Clients clients(server);
  const std::string name = "Ryzen 9 7950X";
  submit_row_of_ten(clients, name);
  ASSERT_EQ(clients.board("multi"), (std::vector<Row>{{name, 1504, 10}}));

  // Two results at the ceiling of 4,096 claimed threads (500 a thread) from one client, and one
  // from another address of its /24: stored, not counted.
  ASSERT_EQ(clients.submit("203.0.113.5", name, "multi", 2'048'000, 4096), kAccepted);
  ASSERT_EQ(clients.submit("203.0.113.5", name, "multi", 2'048'000, 4096), kAccepted);
  ASSERT_EQ(clients.submit("203.0.113.77", name, "multi", 2'047'000, 4096), kAccepted);
  const std::vector<Row> claimed = clients.board("multi");
  ASSERT_EQ(claimed.size(), 1u);
  EXPECT_LT(std::abs(claimed[0].avg_score - 1504), 1504 / 10) << claimed[0].avg_score;
  EXPECT_EQ(claimed[0], (Row{name, 1504, 10}));
  EXPECT_EQ(server.store().all_results().size(), 13u);

  // A lower count than the confirmed one (SMT off, a smaller virtual machine) counts as ever.
  ASSERT_EQ(clients.submit("192.0.2.9", name, "multi", 760, 8), kAccepted);
  EXPECT_EQ(clients.board("multi"), (std::vector<Row>{{name, 1504, 11}}));

  // Two addresses of one IPv6 /48 are one network as well: 2,048 threads stay unconfirmed.
  ASSERT_EQ(clients.submit("2001:db8:aa:1::1", name, "multi", 1'000'000, 2048), kAccepted);
  ASSERT_EQ(clients.submit("2001:db8:aa:ff00::1", name, "multi", 1'000'000, 2048), kAccepted);
  EXPECT_EQ(clients.board("multi"), (std::vector<Row>{{name, 1504, 11}}));

  // A second network at 4,096 threads: every result up to that count now counts. Seventeen
  // results lose two at each end (760 and 1,500; two of 2,048,000), which leaves
  // (1,501 + … + 1,509 + 2,047,000 + 2,000,000 + 2 × 1,000,000) / 13.
  ASSERT_EQ(clients.submit("2001:db8:bb::1", name, "multi", 2'000'000, 4096), kAccepted);
  EXPECT_EQ(clients.board("multi"), (std::vector<Row>{{name, 466'195, 17}}));
}

TEST(BoardRules, ALoneNameRanksBelowEveryConfirmedRow) {
  LoopbackServer server(LoopbackSettings{ApiSettings{100, 0}, true});
  Clients clients(server);
  submit_row_of_ten(clients, "Ryzen 9 7950X");
  ASSERT_EQ(clients.submit("203.0.113.5", "Ryzen 9 9950X3D", "multi", 2'048'000, 4096), kAccepted);
  ASSERT_EQ(clients.submit("203.0.113.5", "Ryzen 9 9950X3D", "multi", 2'048'000, 4096), kAccepted);
  // Its results count at their claim, below the confirmed row.
  EXPECT_EQ(clients.board("multi"),
            (std::vector<Row>{{"Ryzen 9 7950X", 1504, 10}, {"Ryzen 9 9950X3D", 2'048'000, 2}}));
  // The same on the single board, where every result has one thread.
  ASSERT_EQ(clients.submit("198.51.100.7", "Core i5-12400", "single", 120, 1), kAccepted);
  ASSERT_EQ(clients.submit("198.51.101.7", "Core i5-12400", "single", 122, 1), kAccepted);
  ASSERT_EQ(clients.submit("203.0.113.5", "Core i9-14900K", "single", 500, 1), kAccepted);
  EXPECT_EQ(clients.board("single"),
            (std::vector<Row>{{"Core i5-12400", 121, 2}, {"Core i9-14900K", 500, 1}}));

  // The page lists the rows in the same order and marks the unconfirmed one.
  const std::string page = clients.page("type=multi");
  const size_t confirmed =
      page.find("<tr><td class=\"place\">1</td><td class=\"cpu\">Ryzen 9 7950X");
  const size_t lone = page.find(
      "<tr class=\"unconfirmed\"><td class=\"place\">2</td><td class=\"cpu\">Ryzen 9 "
      "9950X3D");
  EXPECT_NE(confirmed, std::string::npos) << page;
  EXPECT_NE(lone, std::string::npos) << page;
  EXPECT_LT(confirmed, lone);
  // Once another network has run it with as many threads, it ranks by its score.
  ASSERT_EQ(clients.submit("2001:db8:cc::9", "Ryzen 9 9950X3D", "multi", 2'000'000, 4096),
            kAccepted);
  EXPECT_EQ(clients.board("multi"),
            (std::vector<Row>{{"Ryzen 9 9950X3D", 2'032'000, 3}, {"Ryzen 9 7950X", 1504, 10}}));
}

TEST(BoardRules, NamesThatPrintAlikeShareOneRowOrAreRefused) {
  LoopbackServer server(LoopbackSettings{ApiSettings{100, 0}, true});
  Clients clients(server);
  const std::string name = "Ryzen 7 7700";
  const std::string invisible = "cpu_name must not contain invisible characters";
  const struct {
    std::string name;
    std::string refusal;  // empty: stored in the row of `name`
  } cases[] = {
      {name, ""},
      {name, ""},
      {name + "\u3164", ""},                       // Hangul filler: reads as a space
      {name + "\u2800", ""},                       // Braille blank: reads as a space
      {"Ryzen\u00A07 7700", ""},                   // no-break space
      {name + " ", ""},                            // trailing space
      {"Ryzen 7  7700", ""},                       // doubled space
      {"Ryzen\u30007\u20037700", ""},              // ideographic and em spaces
      {name + "\u034F", invisible + " (U+034F)"},  // combining grapheme joiner
      {name + "\uFE0F", invisible + " (U+FE0F)"},  // variation selector
      {"Ryzen\u200B 7 7700", invisible + " (U+200B)"},
      {"\u3164", "cpu_name must contain a visible character"},
  };
  int address = 1;
  for (const auto& c : cases) {
    const std::string reply = clients.submit("198.51." + std::to_string(100 + address++) + ".1",
                                             c.name, "multi", 1500, 16);
    if (c.refusal.empty()) {
      EXPECT_EQ(reply, kAccepted) << c.name;
    } else {
      const nlohmann::ordered_json refusal = {{"ok", false}, {"error", c.refusal}};
      EXPECT_EQ(reply, "200 " + refusal.dump()) << c.name;
    }
  }
  // NFC and NFD spellings of one name (two networks: 192.0.2.0/24 and 192.0.3.0/24).
  ASSERT_EQ(clients.submit("192.0.2.1", "Cor\u00E9 9", "multi", 3000, 16), kAccepted);
  ASSERT_EQ(clients.submit("192.0.3.1", "Cor\u00E9 9", "multi", 3004, 16), kAccepted);
  ASSERT_EQ(clients.submit("192.0.2.2", "Core\u0301 9", "multi", 3002, 16), kAccepted);
  // Each row shows the spelling most of its results used.
  EXPECT_EQ(clients.board("multi"), (std::vector<Row>{{"Cor\u00E9 9", 3002, 3}, {name, 1500, 8}}));

  // A name padded as processors pad theirs keeps its spelling while most results use it, so the
  // benchmark finds its own row byte for byte.
  const std::string padded = "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz   ";
  ASSERT_EQ(clients.submit("198.51.101.1", padded, "single", 90, 1), kAccepted);
  ASSERT_EQ(clients.submit("198.51.102.1", padded, "single", 92, 1), kAccepted);
  ASSERT_EQ(
      clients.submit("198.51.103.1", "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", "single", 94, 1),
      kAccepted);
  EXPECT_EQ(clients.board("single"), (std::vector<Row>{{padded, 92, 3}}));

  // The page's search reads its text the same way.
  const struct {
    std::string query, row;
  } searches[] = {
      {"cpu=7%20%207700",
       "Ryzen 7 7700</td><td class=\"score\">1,500</td><td class=\"runs\">8</td>"},
      {"cpu=7%C2%A07700",
       "Ryzen 7 7700</td><td class=\"score\">1,500</td><td class=\"runs\">8</td>"},
      {"cpu=e%CC%81%209",
       "Cor\u00E9 9</td><td class=\"score\">3,002</td><td class=\"runs\">3</td>"},
  };
  for (const auto& search : searches) {
    const std::string found = clients.page("type=multi&" + search.query);
    EXPECT_NE(found.find("<p class=\"summary\">1 processor on the multi-core board matches"),
              std::string::npos)
        << search.query << "\n"
        << found;
    EXPECT_NE(found.find("<td class=\"cpu\">" + search.row), std::string::npos)
        << search.query << "\n"
        << found;
  }
}

}  // namespace
}  // namespace tarnwick::server
