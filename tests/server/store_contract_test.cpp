// The behaviour every result store owes the server, run over each kind of store by its own test
// file. Expected boards come from the submissions the tests made (board_reference.h) or are
// worked out by hand, never from the store under test.
#include "tests/server/store_contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/board_reference.h"

namespace tarnwick::test_support {
namespace {

using server::BoardRow;
using server::RankedRow;
using server::ResultStore;
using server::Submission;

// What the test submitted, kept beside the store: the results the store should hold.
struct Submitted {
  std::vector<Submission> results;

  void add(ResultStore& store, const Submission& s) {
    store.add(s);
    results.push_back(s);
  }
  // Removes from the list what remove() should take out of the store; returns how many.
  int64_t remove(const std::string& name, const std::optional<std::string>& type) {
    const auto before = results.size();
    std::erase_if(results, [&](const Submission& s) {
      return s.cpu_name == name && (!type || s.type == *type);
    });
    return static_cast<int64_t>(before - results.size());
  }
  std::vector<BoardRow> board(const std::string& type) const {
    return reference_board(results, type);
  }
};

TEST_P(StoreContract, BoardsAverageCountOrderAndLimit) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open();
  for (const Submission& s : std::vector<Submission>{
           {"Beta", "single", 100, 1},
           {"Beta", "single", 101, 1},   // mean 100.5: truncated to 100
           {"Alpha", "single", 100, 1},  // same mean as Beta: the name decides
           {"Gamma", "single", 300, 1},
           {"Gamma", "multi", 5000, 8},
           {"Delta", "multi", 4000, 16},
           {"Delta", "multi", 7000, 16},
           {"x'); DELETE FROM results; --", "multi", 1, 2},
           {"a", "multi", 1, 2},  // byte order: 'a' (0x61) comes before 'x' (0x78)
           {"B", "multi", 1, 2},  // and 'B' (0x42) before both, whatever a locale would say
       }) {
    store->add(s);
  }
  EXPECT_EQ(store->board("single", 100), (std::vector<BoardRow>{
                                             {"Gamma", 300, 1},
                                             {"Alpha", 100, 1},
                                             {"Beta", 100, 2},
                                         }));
  EXPECT_EQ(store->board("multi", 100), (std::vector<BoardRow>{
                                            {"Delta", 5500, 2},
                                            {"Gamma", 5000, 1},
                                            {"B", 1, 1},
                                            {"a", 1, 1},
                                            {"x'); DELETE FROM results; --", 1, 1},
                                        }));
  EXPECT_EQ(store->board("single", 2),
            (std::vector<BoardRow>{{"Gamma", 300, 1}, {"Alpha", 100, 1}}));
  EXPECT_EQ(store->board("multi", 1), (std::vector<BoardRow>{{"Delta", 5500, 2}}));
}

TEST_P(StoreContract, NamesAreStoredVerbatimAndMatchedExactly) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open();
  const std::string injection = "x'); DELETE FROM results; --";
  for (const Submission& s : std::vector<Submission>{{injection, "single", 10, 1},
                                                     {"cpu", "single", 20, 1},
                                                     {"CPU", "single", 30, 1},
                                                     {"cpu ", "single", 40, 1},
                                                     {"100% _wild_ \\", "single", 50, 1},
                                                     {"Core \u00fc", "single", 60, 1}}) {
    store->add(s);
  }
  EXPECT_EQ(store->remove("cpu", std::nullopt), 1);
  EXPECT_EQ(store->remove("%", std::nullopt), 0);
  EXPECT_EQ(store->remove("100% _wild_ _", std::nullopt), 0);
  EXPECT_EQ(store->board("single", 100), (std::vector<BoardRow>{
                                             {"Core \u00fc", 60, 1},
                                             {"100% _wild_ \\", 50, 1},
                                             {"cpu ", 40, 1},
                                             {"CPU", 30, 1},
                                             {injection, 10, 1},
                                         }));
}

TEST_P(StoreContract, RemovesOneBoardOrBoth) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open();
  store->add({"Cheater", "single", 9999999, 1});
  store->add({"Cheater", "multi", 9999999, 64});
  store->add({"Cheater", "multi", 9999998, 64});
  store->add({"Honest", "multi", 500, 4});
  EXPECT_EQ(store->remove("Cheater", std::string("multi")), 2);
  EXPECT_EQ(store->board("single", 10), (std::vector<BoardRow>{{"Cheater", 9999999, 1}}));
  EXPECT_EQ(store->board("multi", 10), (std::vector<BoardRow>{{"Honest", 500, 1}}));
  EXPECT_EQ(store->remove("Cheater", std::nullopt), 1);
  EXPECT_EQ(store->remove("Nobody", std::nullopt), 0);
  EXPECT_TRUE(store->board("single", 10).empty());
  EXPECT_EQ(store->all_results(), (std::vector<Submission>{{"Honest", "multi", 500, 4}}));
}

// One address's results are found and taken out by their hash and time; the rows they shared
// with others keep the others' results and a right mean.
TEST_P(StoreContract, ListsAndRemovesOneAddressSinceATime) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open();
  const std::string flood(32, 'f');
  const std::string honest(32, '1');
  for (int i = 0; i < 6; ++i) store->add({"Shared", "multi", 3000 + i, 8, flood});
  store->add({"Flood only", "multi", 3900, 8, flood});
  for (const int score : {1000, 1010, 990, 1005, 995}) {
    store->add({"Shared", "multi", score, 8, honest});
  }
  store->add({"Old", "single", 100, 1});  // stored before hashes were kept

  const auto listed = store->list({flood, std::nullopt, 0});
  ASSERT_EQ(listed.size(), 7u);
  EXPECT_EQ(listed.front().submission, (Submission{"Flood only", "multi", 3900, 8, flood}));
  EXPECT_EQ(store->list({}).size(), 13u);
  EXPECT_EQ(store->list({"", std::nullopt, 2}).front().submission.cpu_name, "Old");
  EXPECT_EQ(store->list({"", std::nullopt, 2}).front().submission.address_hash, "");
  const int64_t later = listed.front().submitted_at + 3600;
  EXPECT_TRUE(store->list({flood, later, 0}).empty());

  EXPECT_EQ(store->remove_flood(flood, later), 0);
  EXPECT_EQ(store->remove_flood(flood, listed.back().submitted_at), 7);
  EXPECT_EQ(store->remove_flood(flood, 0), 0);
  EXPECT_EQ(store->board("multi", 10), (std::vector<BoardRow>{{"Shared", 1000, 5}}));
  EXPECT_EQ(store->board("multi", 10),
            test_support::reference_board(store->all_results(), "multi"));
  EXPECT_EQ(store->list({}).size(), 6u);
}

// A few outliers, high or low, do not drag a row; how many are left out grows with the row.
TEST_P(StoreContract, ATrimmedMeanHoldsAgainstOutliers) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open();
  Submitted submitted;
  // Below five results nothing is trimmed: (300 + 310 + 9000) / 3.
  for (int score : {300, 310, 9000}) submitted.add(*store, {"Few", "single", score, 1});
  EXPECT_EQ(store->board("single", 1), (std::vector<BoardRow>{{"Few", 3203, 3}}));
  // From five, the lowest and the highest are left out: 300, 305 and 310 remain.
  for (int score : {305, 295}) submitted.add(*store, {"Few", "single", score, 1});
  EXPECT_EQ(store->board("single", 1), (std::vector<BoardRow>{{"Few", 305, 5}}));

  for (int i = 0; i < 10; ++i) submitted.add(*store, {"Ten", "multi", 1500, 8});
  submitted.add(*store, {"Ten", "multi", 3999, 8});  // the plain mean would be 1,727
  EXPECT_EQ(store->board("multi", 1), (std::vector<BoardRow>{{"Ten", 1500, 11}}));
  submitted.add(*store, {"Ten", "multi", 1, 8});
  EXPECT_EQ(store->board("multi", 1), (std::vector<BoardRow>{{"Ten", 1500, 12}}));
  // Fifteen results and more lose two at each end: 1 and a 1,500 below, two of 4,000 above;
  // (1,500 × 9 + 3,999 + 4,000) / 11.
  for (int i = 0; i < 3; ++i) submitted.add(*store, {"Ten", "multi", 4000, 8});
  EXPECT_EQ(store->board("multi", 1), (std::vector<BoardRow>{{"Ten", 1954, 15}}));
  EXPECT_EQ(store->board("multi", 1), submitted.board("multi"));
  EXPECT_EQ(store->board("single", 1), submitted.board("single"));
}

TEST_P(StoreContract, SearchGivesEachRowItsPlaceOnTheWholeBoard) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open();
  Submitted submitted;
  // Many ties, so that the order by name decides places as well.
  const uint32_t seed = 19;
  std::mt19937 random(seed);
  for (int i = 0; i < 300; ++i) {
    const std::string name = "Chip " + std::to_string(random() % 60);
    submitted.add(*store, {name, i % 3 == 0 ? "multi" : "single",
                           static_cast<int32_t>(random() % 5 + 1), i % 3 == 0 ? 4 : 1});
  }
  for (const std::string type : {"single", "multi"}) {
    const std::vector<BoardRow> board = submitted.board(type);
    ASSERT_EQ(store->board(type, 1000), board) << "seed " << seed;
    // Every row is found under its own name at its own place; a search that matches all gives
    // the whole board.
    for (size_t i = 0; i < board.size(); ++i) {
      const auto found = store->search(type, board[i].cpu, 1000);
      const auto same = std::find_if(found.begin(), found.end(),
                                     [&](const RankedRow& r) { return r.row.cpu == board[i].cpu; });
      ASSERT_NE(same, found.end()) << "seed " << seed << " " << board[i].cpu;
      EXPECT_EQ(*same, (RankedRow{int64_t(i) + 1, board[i]})) << "seed " << seed;
    }
    std::vector<RankedRow> whole;
    for (size_t i = 0; i < board.size(); ++i) whole.push_back({int64_t(i) + 1, board[i]});
    EXPECT_EQ(store->search(type, "CHIP", 1000), whole);
    std::vector<RankedRow> first_three;
    for (const RankedRow& row : whole) {
      if (row.row.cpu.rfind("Chip 1", 0) == 0 && first_three.size() < 3) first_three.push_back(row);
    }
    EXPECT_EQ(store->search(type, "chip 1", 3), first_three);
    EXPECT_TRUE(store->search(type, "chip x", 100).empty());
    EXPECT_TRUE(store->search(type, "%", 100).empty());
  }
}

// The kept boards against the submissions after a random mix of submissions, removals of one
// board or both, and changes an operator made by hand with SQL.
TEST_P(StoreContract, BoardsMatchTheSubmissionsAfterEveryKindOfChange) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open();
  Submitted submitted;
  const uint32_t seed = 15;
  std::mt19937 random(seed);
  const std::vector<std::string> names = {"A", "B", "C", "D", "E", "F"};
  for (int step = 0; step < 300; ++step) {
    const std::string& name = names[random() % names.size()];
    const int action = static_cast<int>(random() % 20);
    if (action == 0) {
      EXPECT_EQ(store->remove(name, std::nullopt), submitted.remove(name, std::nullopt));
    } else if (action == 1) {
      const std::string type = random() % 2 ? "single" : "multi";
      EXPECT_EQ(store->remove(name, type), submitted.remove(name, type));
    } else if (action == 2) {
      submitted.add(*store, {name, "multi", protocol::kMaxScore, 4096});
    } else {
      const bool single = random() % 2;
      submitted.add(*store, {name, single ? "single" : "multi",
                             static_cast<int32_t>(1 + random() % 5000), single ? 1 : 8});
    }
  }
  EXPECT_EQ(store->board("single", 100), submitted.board("single")) << "seed " << seed;
  EXPECT_EQ(store->board("multi", 100), submitted.board("multi")) << "seed " << seed;
  EXPECT_EQ(store->all_results(), submitted.results) << "seed " << seed;

  place->execute("UPDATE results SET cpu_name = 'G' WHERE cpu_name = 'A'");
  place->execute("UPDATE results SET score = score + 7 WHERE cpu_name = 'B'");
  place->execute("DELETE FROM results WHERE cpu_name = 'C' AND type = 'single'");
  for (Submission& s : submitted.results) {
    if (s.cpu_name == "A") s.cpu_name = "G";
    if (s.cpu_name == "B") s.score += 7;
  }
  submitted.remove("C", std::string("single"));
  EXPECT_EQ(store->board("single", 100), submitted.board("single")) << "seed " << seed;
  EXPECT_EQ(store->board("multi", 100), submitted.board("multi")) << "seed " << seed;
}

// Submissions and removals from several threads at once, each thread on names of its own: the
// boards afterwards hold exactly what the threads left.
TEST_P(StoreContract, BoardsMatchTheSubmissionsAfterConcurrentChanges) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open();
  constexpr int kWorkers = 6;
  std::vector<Submitted> submitted(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(static_cast<unsigned>(w));
      for (int step = 0; step < 80; ++step) {
        const std::string name =
            std::string(1, static_cast<char>('A' + random() % 3)) + std::to_string(w);
        if (random() % 15 == 0) {
          const auto type = random() % 2 ? std::optional<std::string>("multi") : std::nullopt;
          EXPECT_EQ(store->remove(name, type), submitted[w].remove(name, type)) << "seed " << w;
        } else {
          const bool single = random() % 2;
          submitted[w].add(*store, {name, single ? "single" : "multi",
                                    static_cast<int32_t>(1 + random() % 9000), single ? 1 : 8});
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  Submitted all;
  for (const Submitted& one : submitted) {
    all.results.insert(all.results.end(), one.results.begin(), one.results.end());
  }
  EXPECT_EQ(store->board("single", 100), all.board("single"));
  EXPECT_EQ(store->board("multi", 100), all.board("multi"));
}

// What one store wrote, another store on the same place reads, and keeps after the first has
// gone (the next server started on the same database, or another beside it).
TEST_P(StoreContract, AnotherStoreOnThePlaceSharesTheResults) {
  const auto place = GetParam().fresh_place();
  Submitted submitted;
  {
    const auto first = place->open();
    submitted.add(*first, {"Kept", "multi", 42, 2});
    submitted.add(*first, {"Kept", "single", 7, 1});
  }
  const auto second = place->open();
  const auto third = place->open();
  EXPECT_EQ(second->all_results(), submitted.results);
  submitted.add(*third, {"Kept", "multi", 44, 2});
  submitted.add(*second, {"Other", "multi", 50, 4});
  EXPECT_EQ(second->board("multi", 10), submitted.board("multi"));
  EXPECT_EQ(third->board("multi", 10), (std::vector<BoardRow>{{"Other", 50, 1}, {"Kept", 43, 2}}));
  EXPECT_EQ(third->remove("Kept", std::string("single")), 1);
  EXPECT_TRUE(second->board("single", 10).empty());
}

}  // namespace
}  // namespace tarnwick::test_support
