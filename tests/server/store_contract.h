// What every result store must do, whichever database holds the results: one suite of tests
// (store_contract_test.cpp) that each store's own test file runs over a place of its kind.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "server/result_store.h"

namespace tarnwick::test_support {

// Where one test's results live (a SQLite file, a PostgreSQL schema), empty when made and
// removed with the object.
class StorePlace {
 public:
  virtual ~StorePlace() = default;
  // A store on this place; several may be open at once, as several servers would be. Its rows
  // confirm thread counts with `confirmations` networks (1: every result counts).
  virtual std::unique_ptr<server::ResultStore> open(int64_t confirmations = 1) = 0;
  // Runs `sql` on the place's database beside the stores, as an operator would by hand.
  virtual void execute(const std::string& sql) = 0;
};

struct StoreKind {
  std::string name;  // a test name part: letters only
  std::function<std::unique_ptr<StorePlace>()> fresh_place;
};

inline void PrintTo(const StoreKind& kind, std::ostream* out) {
  *out << kind.name;
}

class StoreContract : public ::testing::TestWithParam<StoreKind> {};

// The test name part of a kind, for INSTANTIATE_TEST_SUITE_P.
inline std::string store_kind_name(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param.name;
}

}  // namespace tarnwick::test_support
