// For tests: the stores a set of test cases runs on. Every case runs on SQLite, and again on
// PostgreSQL when SUITE_TEST_POSTGRESQL holds a server's address (scripts/test starts a
// throwaway server and sets it); without it the PostgreSQL instance skips.
//
//   class Ledger : public host::store::StoreTest {};
//   TEST_P(Ledger, Posts) { host::store::TempDataSet& set = Set(); ... }
//   SUITE_STORE_INSTANTIATE(Ledger);
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "host/store/temp_data_set.h"

namespace host::store {

enum class TestStore { kSqlite, kPostgresql };

inline std::string TestServerAddress() {
  const char* address = std::getenv("SUITE_TEST_POSTGRESQL");
  return address ? address : "";
}

// A data set name no other test, process or earlier run on the same server has used.
inline std::string FreshDataSetName() {
  static std::atomic<int> counter{0};
  std::string name(1, 't');
  name += std::to_string(static_cast<long>(std::time(nullptr)) % 100000000);
  name += '_';
  name += std::to_string(::getpid());
  name += '_';
  name += std::to_string(++counter);
  return name;
}

// The store address of a new data set on store: "" for SQLite, the server's address with a
// data set name of its own for PostgreSQL.
inline std::string FreshStoreAddress(TestStore store) {
  if (store == TestStore::kSqlite) return "";
  std::string server = TestServerAddress();
  return server + (server.find('?') == std::string::npos ? "?" : "&") + "dataset=" + FreshDataSetName();
}

inline std::string StoreTestName(const ::testing::TestParamInfo<TestStore>& info) {
  return info.param == TestStore::kSqlite ? "Sqlite" : "Postgresql";
}

// A case of a suite that runs on every test store (SUITE_STORE_INSTANTIATE), skipped on the
// server when none is given; a SetUp of its own calls this one first and stops when the case
// is skipped.
class StoreCase : public ::testing::TestWithParam<TestStore> {
 protected:
  void SetUp() override {
    if (GetParam() == TestStore::kPostgresql && TestServerAddress().empty())
      GTEST_SKIP() << "no PostgreSQL server: SUITE_TEST_POSTGRESQL is not set";
  }
  // The store of a new data set of this case.
  std::string Store() const { return FreshStoreAddress(GetParam()); }
};

// A store case with a data set of its own made for it.
class StoreTest : public StoreCase {
 protected:
  void SetUp() override {
    StoreCase::SetUp();
    if (IsSkipped()) return;
    address_ = FreshStoreAddress(GetParam());
    set_ = std::make_unique<TempDataSet>(address_);
  }
  bool OnServer() const { return GetParam() == TestStore::kPostgresql; }
  TempDataSet& Set() { return *set_; }
  const std::string& StoreAddressText() const { return address_; }

 private:
  std::string address_;
  std::unique_ptr<TempDataSet> set_;
};

#define SUITE_STORE_INSTANTIATE(Suite)                                                                  \
  INSTANTIATE_TEST_SUITE_P(, Suite,                                                                     \
                           ::testing::Values(::host::store::TestStore::kSqlite,                         \
                                             ::host::store::TestStore::kPostgresql),                    \
                           ::host::store::StoreTestName)

}  // namespace host::store
