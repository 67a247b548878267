// For tests: a fresh base and data directory in the test program's folder, named relative to it,
// with the host started on them (on the store of storeAddress: SQLite when it is empty), removed
// again at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "host/host_state.h"
#include "host/test_folder.h"

namespace host::store {

class TempDataSet {
 public:
  explicit TempDataSet(std::string storeAddress = {})
      : storeAddress_(std::move(storeAddress)), root_(test_folder::NewFolder("storetest")) {
    std::filesystem::create_directories(root_ + "/base/filedefs");
    std::filesystem::create_directories(root_ + "/data");
    Start();
  }
  ~TempDataSet() {
    StopHost();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempDataSet(const TempDataSet&) = delete;
  TempDataSet& operator=(const TempDataSet&) = delete;

  void Start() { EXPECT_TRUE(StartHost("STORETEST", base(), data(), 46377, storeAddress_)); }
  const std::string& root() const { return root_; }
  std::string base() const { return root_ + "/base/"; }
  std::string data() const { return root_ + "/data/"; }
  const std::string& storeAddress() const { return storeAddress_; }

 private:
  std::string storeAddress_;
  std::string root_;
};

}  // namespace host::store
