// hostctl store copy, store use and files through the real executable: a data set goes to
// a PostgreSQL server and back with every file dumping the same.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/store/test_stores.h"

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class StoreCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = host::store::TestServerAddress();
    if (server_.empty()) GTEST_SKIP() << "no PostgreSQL server: SUITE_TEST_POSTGRESQL is not set";
    const char* bin = std::getenv("SUITE_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    exe_ = std::string(bin) + "/hostctl/hostctl";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/storecmdXXXXXX";
    root_ = ::mkdtemp(pattern.data());
    ASSERT_EQ(Run("demo " + root_).status, 0);
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  Result Run(const std::string& args) {
    std::string out = root_ + "/out.txt", err = root_ + "/err.txt";
    std::string cmd = exe_ + " --base '" + root_ + "/base' --data '" + root_ + "/data' " + args + " >" + out + " 2>" + err;
    Result r;
    int w = std::system(cmd.c_str());
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  // The file list without its first line (which names the store), and the dump of every
  // data file.
  std::string Everything() {
    Result files = Run("files");
    EXPECT_EQ(files.status, 0) << files.err;
    std::string all = files.out.substr(files.out.find('\n') + 1);
    std::istringstream lines(all);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("data/", 0) != 0) continue;
      std::string name = line.substr(5, line.find(' ') - 5);
      Result dump = Run("dump " + name);
      EXPECT_EQ(dump.status, 0) << name << ": " << dump.err;
      all += "== " + name + "\n" + dump.out;
    }
    return all;
  }

  std::string server_, exe_, root_;
};

TEST_F(StoreCommand, ADataSetGoesToAServerAndBackUnchanged) {
  std::string before = Everything();
  ASSERT_NE(before.find("data/CUSTOMER  keyed (2 keys)  300 records"), std::string::npos) << before;

  std::string address = host::store::FreshStoreAddress(host::store::TestStore::kPostgresql);
  Result copy = Run("store copy --to '" + address + "'");
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_NE(copy.out.find("data/CUSTOMER: 300 records"), std::string::npos) << copy.out;
  EXPECT_EQ(Run("store copy --to sqlite:").status, 2) << "the data set is on SQLite already";
  ASSERT_EQ(Run("store use '" + address + "'").status, 0);
  EXPECT_NE(Run("files").out.find("store: postgresql"), std::string::npos);
  EXPECT_EQ(Everything(), before);

  // Back again, into SQLite stores made anew.
  for (const char* f : {"STORE.DB", "STORE.DB-wal", "STORE.DB-shm"}) std::filesystem::remove(root_ + "/data/" + f);
  copy = Run("store copy --to sqlite:");
  ASSERT_EQ(copy.status, 0) << copy.err;
  ASSERT_EQ(Run("store use sqlite:").status, 0);
  EXPECT_EQ(Everything(), before);
}

TEST_F(StoreCommand, AnAddressWithAPasswordIsNeverWrittenOrShown) {
  Result r = Run("store use 'postgresql://clerk:s3cret@db.example/books?dataset=acme'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("password"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(root_ + "/data/HOST.INI").find("s3cret"), std::string::npos);
  // A server that cannot be reached: the message names the address without its password.
  r = Run("--store 'postgresql://clerk:s3cret@/books?host=" + root_ + "&dataset=acme' files");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("clerk:***@"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
}

}  // namespace
