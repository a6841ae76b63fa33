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
  // Removes from the list what remove() should take out of the store: every spelling of the
  // name; returns how many.
  int64_t remove(const std::string& name, const std::optional<std::string>& type) {
    const auto before = results.size();
    std::erase_if(results, [&](const Submission& s) {
      return server::name_key(s.cpu_name) == server::name_key(name) && (!type || s.type == *type);
    });
    return static_cast<int64_t>(before - results.size());
  }
  // The same for remove_flood(hash, 0).
  int64_t remove_flood(const std::string& hash) {
    const auto before = results.size();
    std::erase_if(results, [&](const Submission& s) { return s.address_hash == hash; });
    return static_cast<int64_t>(before - results.size());
  }
  std::vector<BoardRow> board(const std::string& type, int64_t confirmations = 1) const {
    return reference_board(results, type, confirmations);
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

// Names are kept as sent; rows, removals and searches go by their keys, so a name padded with a
// space is the same processor, and SQL's quotes and wildcards are plain text.
TEST_P(StoreContract, NamesAreStoredVerbatimAndMatchedByTheirKeys) {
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
  // One row for "cpu" and "cpu " (the tie shows the first in byte order), its own for "CPU".
  EXPECT_EQ(store->board("single", 100), (std::vector<BoardRow>{
                                             {"Core \u00fc", 60, 1},
                                             {"100% _wild_ \\", 50, 1},
                                             {"CPU", 30, 1},
                                             {"cpu", 30, 2},
                                             {injection, 10, 1},
                                         }));
  EXPECT_EQ(store->remove(" cpu", std::nullopt), 2);
  EXPECT_EQ(store->remove("%", std::nullopt), 0);
  EXPECT_EQ(store->remove("100% _wild_ _", std::nullopt), 0);
  EXPECT_EQ(store->board("single", 100), (std::vector<BoardRow>{
                                             {"Core \u00fc", 60, 1},
                                             {"100% _wild_ \\", 50, 1},
                                             {"CPU", 30, 1},
                                             {injection, 10, 1},
                                         }));
  std::vector<std::string> kept;
  for (const Submission& s : store->all_results()) kept.push_back(s.cpu_name);
  EXPECT_EQ(kept, (std::vector<std::string>{injection, "CPU", "100% _wild_ \\", "Core \u00fc"}));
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
            test_support::reference_board(store->all_results(), "multi", 1));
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

// With two networks to confirm a thread count, as the server has by default: a claim nobody else
// shares is kept but not counted, a second network confirms it, lower counts always count, and a
// row falls back when the results that confirmed its count go.
TEST_P(StoreContract, AThreadCountCountsOnceTwoNetworksShareIt) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open(2);
  Submitted submitted;
  const auto add = [&](int32_t score, int32_t threads, char network) {
    submitted.add(*store, {"Ryzen", "multi", score, threads, std::string(32, network),
                           std::string("network ") + network});
  };
  const auto expect = [&](const BoardRow& row) {
    EXPECT_EQ(store->board("multi", 10), std::vector<BoardRow>{row});
    EXPECT_EQ(store->board("multi", 10), submitted.board("multi", 2));
  };
  // All from one network: unconfirmed, every claim counts.
  add(1000, 16, 'a');
  add(1010, 16, 'a');
  add(400000, 4096, 'a');
  expect({"Ryzen", 134003, 3, false});
  // A second network at 16 threads confirms 16: the claim of 4,096 stops counting.
  add(1020, 16, 'b');
  expect({"Ryzen", 1010, 3});
  // Fewer threads count; more from one network do not.
  add(500, 8, 'c');
  add(8000, 32, 'c');
  expect({"Ryzen", 882, 4});
  // A second network at 32 confirms 32: (1,000 + 1,010 + 1,020 + 8,000) / 4 without 500 and
  // 8,200.
  add(8200, 32, 'd');
  expect({"Ryzen", 2757, 6});
  // Without that network 32 is one network's claim again; without b, no count is confirmed.
  EXPECT_EQ(store->remove_flood(std::string(32, 'd'), 0),
            submitted.remove_flood(std::string(32, 'd')));
  expect({"Ryzen", 882, 4});
  EXPECT_EQ(store->remove_flood(std::string(32, 'b'), 0),
            submitted.remove_flood(std::string(32, 'b')));
  expect({"Ryzen", 3336, 5, false});
  // A result stored without a network (before networks were kept) is a network of its own: with
  // a's claim it confirms 4,096 threads, and every result counts: (1,000 + 1,010 + 8,000 +
  // 1,100) / 4 without 500 and 400,000.
  submitted.add(*store, {"Ryzen", "multi", 1100, 4096});
  expect({"Ryzen", 2777, 6});
}

// Confirmed rows rank above unconfirmed ones, in the board and in a search's places, and the row
// shows the spelling most of its results used.
TEST_P(StoreContract, ConfirmedRowsFirstUnderTheSpellingMostResultsUsed) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open(2);
  Submitted submitted;
  for (const Submission& s : std::vector<Submission>{
           {"Intel Xeon   ", "single", 90, 1, "", "n1"},
           {"Intel Xeon", "single", 92, 1, "", "n2"},
           {"Intel Xeon   ", "single", 94, 1, "", "n3"},
           {"Intel\u00A0Xeon", "single", 96, 1, "", "n4"},
           {"Lone Chip", "single", 500, 1, "", "n1"},
           {"Lone Chip", "single", 490, 1, "", "n1"},
           {"Cor\u00E9 i9", "single", 300, 1, "", "n5"},
           {"Core\u0301 i9", "single", 302, 1, "", "n6"},
       }) {
    submitted.add(*store, s);
  }
  // A tie between spellings goes to the first in byte order: NFD's "e" before NFC's "\u00E9".
  const std::vector<BoardRow> board = {
      {"Core\u0301 i9", 301, 2}, {"Intel Xeon   ", 93, 4}, {"Lone Chip", 495, 2, false}};
  EXPECT_EQ(store->board("single", 10), board);
  EXPECT_EQ(submitted.board("single", 2), board);
  EXPECT_EQ(store->search("single", "  intel\u3000xeon ", 10),
            (std::vector<RankedRow>{{2, board[1]}}));
  EXPECT_EQ(store->search("single", "e\u0301 I", 10), (std::vector<RankedRow>{{1, board[0]}}));
  EXPECT_EQ(store->search("single", "chip", 10), (std::vector<RankedRow>{{3, board[2]}}));
  // The spelling shown follows the results: with two of "Intel Xeon" gone it is the other one's.
  place->execute("DELETE FROM results WHERE cpu_name = 'Intel Xeon   '");
  EXPECT_EQ(store->board("single", 10)[1], (BoardRow{"Intel Xeon", 94, 2}));
}

// Every kind of change at once, on names spelt several ways and results from a few networks at
// a few thread counts, so that counts are confirmed and lose their confirmation over and over:
// the boards and the searches always match the results.
TEST_P(StoreContract, ConfirmedBoardsMatchTheSubmissionsAfterEveryKindOfChange) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open(2);
  Submitted submitted;
  const uint32_t seed = 23;
  std::mt19937 random(seed);
  const std::vector<std::vector<std::string>> names = {
      {"Ryzen 7", "Ryzen 7 ", "Ryzen\u00A07", "Ryzen  7"},
      {"Xeon", " Xeon"},
      {"Cor\u00E9", "Core\u0301"},
      {"M2"},
  };
  const int32_t thread_counts[] = {4, 8, 16, 4096};
  const auto check = [&](int step) {
    for (const std::string type : {"single", "multi"}) {
      const std::vector<BoardRow> board = submitted.board(type, 2);
      ASSERT_EQ(store->board(type, 100), board) << "seed " << seed << " step " << step;
      std::vector<RankedRow> found;
      for (size_t i = 0; i < board.size(); ++i) {
        std::string key = server::name_key(board[i].cpu);
        std::replace(key.begin(), key.end(), 'R', 'r');
        if (key.find('r') != std::string::npos) {
          found.push_back({int64_t(i) + 1, board[i]});
        }
      }
      EXPECT_EQ(store->search(type, "r", 100), found) << "seed " << seed << " step " << step;
    }
  };
  for (int step = 0; step < 400; ++step) {
    const auto& spellings = names[random() % names.size()];
    const std::string& name = spellings[random() % spellings.size()];
    const char network = static_cast<char>('a' + random() % 5);
    const int action = static_cast<int>(random() % 40);
    if (action == 0) {
      EXPECT_EQ(store->remove(name, std::nullopt), submitted.remove(name, std::nullopt));
    } else if (action == 1) {
      const std::string hash(32, network);
      EXPECT_EQ(store->remove_flood(hash, 0), submitted.remove_flood(hash));
    } else {
      const bool single = random() % 3 == 0;
      submitted.add(*store,
                    {name, single ? "single" : "multi", static_cast<int32_t>(1 + random() % 5000),
                     single ? 1 : thread_counts[random() % 4], std::string(32, network),
                     std::string("network ") + network});
    }
    if (step % 50 == 49) check(step);
  }
  // Changes made by hand with SQL: a spelling, scores and thread counts changed in place, and
  // results deleted.
  place->execute("UPDATE results SET cpu_name = 'Xeon  ' WHERE cpu_name = 'Xeon' AND score < 2000");
  place->execute("UPDATE results SET score = score + 7 WHERE name_key = 'M2'");
  place->execute("UPDATE results SET threads = 4096 WHERE threads = 16 AND score < 1000");
  place->execute("DELETE FROM results WHERE threads = 8 AND score > 4000");
  for (Submission& s : submitted.results) {
    if (s.cpu_name == "Xeon" && s.score < 2000) s.cpu_name = "Xeon  ";
    if (server::name_key(s.cpu_name) == "M2") s.score += 7;
    if (s.threads == 16 && s.score < 1000) s.threads = 4096;
  }
  std::erase_if(submitted.results,
                [](const Submission& s) { return s.threads == 8 && s.score > 4000; });
  check(-1);
}

// Several threads add and remove on names of their own from a few shared networks at once: the
// boards afterwards hold exactly what the threads left.
TEST_P(StoreContract, ConfirmedBoardsMatchTheSubmissionsAfterConcurrentChanges) {
  const auto place = GetParam().fresh_place();
  const auto store = place->open(2);
  constexpr int kWorkers = 6;
  std::vector<Submitted> submitted(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(static_cast<unsigned>(100 + w));
      for (int step = 0; step < 80; ++step) {
        const std::string name =
            std::string(1, static_cast<char>('A' + random() % 3)) + std::to_string(w);
        if (random() % 15 == 0) {
          EXPECT_EQ(store->remove(name, std::nullopt), submitted[w].remove(name, std::nullopt))
              << "seed " << 100 + w;
        } else {
          const int32_t threads = random() % 2 ? 8 : 64;
          submitted[w].add(*store, {name, "multi", static_cast<int32_t>(1 + random() % 9000),
                                    threads, "", "network " + std::to_string(random() % 3)});
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  Submitted all;
  for (const Submitted& one : submitted) {
    all.results.insert(all.results.end(), one.results.begin(), one.results.end());
  }
  EXPECT_EQ(store->board("multi", 100), all.board("multi", 2));
}

// The number of networks that confirm is the database's, set by the store opened last with one:
// the rows are built again for it.
TEST_P(StoreContract, TheRowsFollowTheConfirmationsOfTheLastStoreOpened) {
  const auto place = GetParam().fresh_place();
  Submitted submitted;
  const auto first = place->open(2);
  submitted.add(*first, {"Pair", "multi", 1000, 8, "", "n1"});
  submitted.add(*first, {"Pair", "multi", 1002, 8, "", "n2"});
  submitted.add(*first, {"Pair", "multi", 90000, 256, "", "n1"});
  submitted.add(*first, {"Solo", "multi", 5000, 16, "", "n3"});
  EXPECT_EQ(first->board("multi", 10), submitted.board("multi", 2));
  EXPECT_EQ(first->board("multi", 10),
            (std::vector<BoardRow>{{"Pair", 1001, 2}, {"Solo", 5000, 1, false}}));
  const auto local = place->open(1);
  const std::vector<BoardRow> every_result = {{"Pair", 30667, 3}, {"Solo", 5000, 1}};
  EXPECT_EQ(first->board("multi", 10), every_result);
  EXPECT_EQ(submitted.board("multi", 1), every_result);
  submitted.add(*first, {"Solo", "multi", 5002, 16, "", "n3"});
  EXPECT_EQ(local->board("multi", 10), submitted.board("multi", 1));
  const auto again = place->open(2);
  EXPECT_EQ(local->board("multi", 10), submitted.board("multi", 2));
}

}  // namespace
}  // namespace tarnwick::test_support
