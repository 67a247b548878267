// A data set for the tests of RECOUTER, made with the real hostctl: the SALES data file of
// testdata/ (one field of every kind the writers render, an export-mark field, key 1 on
// Name) in a fresh base and data directory, in a folder of the test program's folder and named
// relative to it. Runs the built executables from SUITE_BINARY_DIR.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/test_folder.h"

namespace recouter::testing {

namespace fs = std::filesystem;

inline std::string BinaryDir() {
  const char* dir = std::getenv("SUITE_BINARY_DIR");
  return dir ? dir : ".";
}
inline std::string SourceDir() {
  const char* dir = std::getenv("SUITE_SOURCE_DIR");
  return dir ? dir : "..";
}
inline std::string Hostctl() { return BinaryDir() + "/hostctl/hostctl"; }
inline std::string Recouter() { return BinaryDir() + "/export/recouter"; }
inline std::string TestData(const std::string& name) { return SourceDir() + "/export/testdata/" + name; }

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// A shell command line's exit status (-1 when it did not exit).
inline int ShellStatus(const std::string& command) {
  int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

class DataSet {
 public:
  // storeAddress: the store of the data set (hostctl init --store); empty for SQLite.
  explicit DataSet(std::string storeAddress = {})
      : storeAddress_(std::move(storeAddress)), root_(host::test_folder::NewFolder("recouter_test_")) {
    base_ = root_ / "base";
    data_ = root_ / "data";
  }
  ~DataSet() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  const fs::path& root() const { return root_; }
  std::string base() const { return base_.string(); }
  std::string data() const { return data_.string(); }

  // Runs a shell command line, its output captured.
  RunResult Shell(const std::string& command) const {
    fs::path out = root_ / "cmd.out", err = root_ / "cmd.err";
    int raw = std::system((command + " </dev/null >" + Quote(out.string()) + " 2>" + Quote(err.string())).c_str());
    RunResult r;
    r.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }
  // hostctl COMMAND with this data set's directories.
  RunResult Ctl(const std::string& command, const std::string& args = "") const {
    return Shell(Quote(Hostctl()) + " " + command + " --base " + Quote(base()) + " --data " + Quote(data()) + " " + args);
  }
  // recouter unattended (headless, empty key script) for the export name, run from the test
  // program's folder like every command here.
  RunResult Export(const std::string& exportName, const std::string& options = "") const {
    return Shell("env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(Recouter()) + " --base " + Quote(base()) + " --data " +
                 Quote(data()) + " --today 2026-12-21 " + options + " " + Quote(exportName));
  }

  // The hostctl options that put a new data set on its store.
  std::string StoreOption() const { return storeAddress_.empty() ? "" : " --store " + Quote(storeAddress_); }

  // The data set, empty, on its store.
  void Init() {
    RunResult r = Shell(Quote(Hostctl()) + StoreOption() + " init " + Quote(base()) + " " + Quote(data()));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }
  // A data file named name defined from a definition text and loaded from CSV text.
  void MakeFile(const std::string& name, const std::string& definition, const std::string& csv) {
    const fs::path def = root_ / (name + ".def"), rows = root_ / (name + ".csv");
    std::ofstream(def, std::ios::binary) << definition;
    std::ofstream(rows, std::ios::binary) << csv;
    RunResult r = Ctl("define", name + " " + Quote(def.string()));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    r = Ctl("load", name + " " + Quote(rows.string()));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }

  // An empty data set with the SALES data file loaded.
  void MakeSales() {
    ASSERT_NO_FATAL_FAILURE(Init());
    RunResult r = Ctl("define", "SALES " + Quote(TestData("sales.def")));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    r = Ctl("load", "SALES " + Quote(TestData("sales.csv")));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }

  // The rows of hostctl dump NAME (header row first).
  std::vector<std::string> Dump(const std::string& name) const {
    RunResult r = Ctl("dump", name);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::string> rows;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      rows.push_back(line);
    }
    return rows;
  }

 private:
  std::string storeAddress_;
  fs::path root_, base_, data_;
};

// A demo data set, made with hostctl demo.
class DemoSet {
 public:
  DemoSet() : root_(host::test_folder::NewFolder("ix")) {
    Shell(Quote(Hostctl()) + " demo " + Quote(root_.string()) + " >/dev/null");
  }
  ~DemoSet() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string base() const { return (root_ / "base").string(); }
  std::string data() const { return (root_ / "data").string(); }
  fs::path target() const { return root_ / "data" / "CUSTOMER.DEL"; }
  const fs::path& root() const { return root_; }
  int Shell(const std::string& command) const {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // RECOUTER run from the demo's folder on its directories named from there ("base",
  // "data"), so that every path it shows is as short wherever the temporary folder lies.
  std::string Recouter(const std::string& options, const std::string& name) const {
    return "env -C " + Quote(root_.string()) + " -u SUITE_KEYS -u SUITE_SCREEN " + Quote(::recouter::testing::Recouter()) +
           " --base base --data data --today 2026-12-21 " + options + " " + name;
  }
  std::string Definition() const {
    std::string out = (root_ / "def.txt").string();
    Shell(Quote(Hostctl()) + " expdef CUSTOMER --show --base " + Quote(base()) + " --data " + Quote(data()) +
          " >" + Quote(out));
    return ReadFile(out);
  }
  // The saved definition replayed unattended (without the export list) writes these bytes.
  std::string Replay() const {
    fs::remove(root_ / "base" / "EXPORTS.TXT");
    fs::remove(target());
    EXPECT_EQ(Shell(Recouter("--keys /dev/null", "CUSTOMER") + " 2>/dev/null"), 0);
    return ReadFile(target());
  }

 private:
  fs::path root_;
};

}  // namespace recouter::testing
