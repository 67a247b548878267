// For the end-to-end tests of JRNLIN: a demo data set made by the real hostctl, the built
// programs run on it unattended, files read and written whole.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/test_folder.h"

namespace jrnlin::testing {

namespace fs = std::filesystem;

inline std::string BinaryDir() { return std::getenv("SUITE_BINARY_DIR"); }
inline std::string SourceDir() { return std::getenv("SUITE_SOURCE_DIR"); }
inline std::string Hostctl() { return BinaryDir() + "/hostctl/hostctl"; }
inline std::string Jrnlin() { return BinaryDir() + "/journal/jrnlin"; }
inline std::string Recouter() { return BinaryDir() + "/export/recouter"; }
inline std::string TestData(const std::string& name) { return SourceDir() + "/journal/testdata/" + name; }

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct RunResult {
  int exitStatus = -1;
  std::string out, err;
};

// A demo data set in a folder of the test program's folder, named relative to it. Commands run in
// the test program's folder, so every path the test names (root() and below) is short enough
// for the import request (whose layout name holds 41 characters) wherever TMPDIR lies.
class DemoSet {
 public:
  // storeAddress: the data set's store (hostctl demo --store); empty for SQLite.
  explicit DemoSet(const std::string& storeAddress = {}) : root_(host::test_folder::NewFolder("jrn")) {
    RunResult r = Shell(Quote(Hostctl()) + (storeAddress.empty() ? "" : " --store " + Quote(storeAddress)) + " demo " +
                        Quote(root_));
    ok_ = r.exitStatus == 0;
    EXPECT_TRUE(ok_) << r.err;
  }
  ~DemoSet() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  bool ok() const { return ok_; }
  std::string root() const { return root_; }
  std::string data() const { return root_ + "/data"; }
  std::string base() const { return root_ + "/base"; }

  RunResult Shell(const std::string& command) const {
    std::string out = root_ + "/cmd.out", err = root_ + "/cmd.err";
    int raw = std::system((command + " </dev/null >" + Quote(out) + " 2>" + Quote(err)).c_str());
    RunResult r;
    r.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }
  RunResult Ctl(const std::string& command) const {
    return Shell(Quote(Hostctl()) + " --base " + Quote(base()) + " --data " + Quote(data()) + " " + command);
  }
  // An unattended import (headless, no keys, the report's time stamp fixed).
  RunResult Import(const std::string& file, const std::string& layout, const std::string& format,
                   const std::string& exceptions = "EXCEPT") const {
    return Shell("env -u SUITE_KEYS -u SUITE_SCREEN SUITE_TIME=10:00:00 " + Quote(Jrnlin()) + " --base " + Quote(base()) +
                 " --data " + Quote(data()) + " --today 2026-12-22 --import " + Quote(file) + " --layout " +
                 Quote(layout) + " --format " + format + " --exceptions " + exceptions);
  }
  std::string Dump(const std::string& name) const {
    RunResult r = Ctl("dump " + name);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return r.out;
  }
  // Opens January 2027 in the demo ledger, so that a December entry can reverse itself.
  void OpenJanuary2027() const {
    std::string description = ReadFile(root_ + "/demo_ledger.txt");
    const std::string from = "period 2  1 2027-01-01 2027-01-31 future";
    std::size_t at = description.find(from);
    ASSERT_NE(at, std::string::npos);
    description.replace(at, from.size(), "period 2  1 2027-01-01 2027-01-31 open");
    WriteFile(root_ + "/ledger.txt", description);
    RunResult r = Ctl("ledger init " + Quote(root_ + "/ledger.txt") + " --replace");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }

 private:
  std::string root_;
  bool ok_ = false;
};

}  // namespace jrnlin::testing
