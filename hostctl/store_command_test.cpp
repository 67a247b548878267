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
#include "host/test_folder.h"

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
    root_ = host::test_folder::NewFolder("storecmd");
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

  // Back again: the SQLite stores hold the data set still, and a copy never merges.
  copy = Run("store copy --to sqlite:");
  EXPECT_EQ(copy.status, 1);
  EXPECT_NE(copy.err.find("sqlite: holds a data set already"), std::string::npos) << copy.err;
  EXPECT_NE(copy.err.find("data/CUSTOMER"), std::string::npos) << copy.err;
  copy = Run("store copy --to sqlite: --replace");
  ASSERT_EQ(copy.status, 0) << copy.err;
  ASSERT_EQ(Run("store use sqlite:").status, 0);
  EXPECT_EQ(Everything(), before);
}

TEST_F(StoreCommand, ACopyOntoADataSetIsRefusedAndWithReplaceLeavesExactlyTheSource) {
  std::string address = host::store::FreshStoreAddress(host::store::TestStore::kPostgresql);
  ASSERT_EQ(Run("store copy --to '" + address + "'").status, 0);
  std::string before = Everything();
  // The server's copy goes its own way: one file more, one file emptied.
  ASSERT_EQ(Run("store use '" + address + "'").status, 0);
  std::string def = root_ + "/extra.def", csv = root_ + "/extra.csv";
  std::ofstream(def) << "field Code 1 8\nkey 1 Code unique\n";
  std::ofstream(csv) << "Code\nA1\n";
  ASSERT_EQ(Run("define EXTRA " + def).status, 0);
  ASSERT_EQ(Run("load EXTRA " + csv).status, 0);
  std::ofstream(csv) << "Code,Name,City,Balance,CreditLimit,LastSale,Active,Visits,Sales\n";
  ASSERT_EQ(Run("store use sqlite:").status, 0);

  Result refused = Run("store copy --to '" + address + "'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("holds a data set already"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("data/EXTRA"), std::string::npos) << refused.err;
  ASSERT_EQ(Run("store use '" + address + "'").status, 0);
  EXPECT_NE(Run("files").out.find("data/EXTRA"), std::string::npos) << "the refusal changed nothing";

  ASSERT_EQ(Run("store use sqlite:").status, 0);
  Result replaced = Run("store copy --to '" + address + "' --replace");
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  ASSERT_EQ(Run("store use '" + address + "'").status, 0);
  EXPECT_EQ(Everything(), before) << "exactly the source's files";
}

TEST_F(StoreCommand, PasswordsAreNeverShownOrKeptHoweverTheyAreSpelt) {
  std::string ini = Slurp(root_ + "/data/HOST.INI");
  // A key spelt with %-escapes is the key libpq reads.
  Result r = Run("store use 'postgresql://clerk@db.example/books?pass%77ord=s3cret&dataset=acme'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("password"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(root_ + "/data/HOST.INI"), ini);
  // Malformed addresses: libpq's own texts, which quote them, are never shown.
  for (const char* address : {"postgresql://clerk:s3cret@[::1/books?dataset=acme",
                              "postgresql://clerk:s3c%ZZret@localhost/books?dataset=acme",
                              "postgresql://clerk@localhost/books?dataset=acme&pass%77ord=s3cret&port=x"}) {
    SCOPED_TRACE(address);
    r = Run(std::string("--store '") + address + "' files");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("s3c"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("s3c"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("clerk"), std::string::npos) << "the address is named, masked: " << r.err;
  }
  // A password on the command line: the run is told where a password belongs.
  r = Run("--store 'postgresql://clerk:s3cret@/books?host=" + root_ + "&dataset=acme' files");
  EXPECT_NE(r.err.find("~/.pgpass or PGPASSWORD"), std::string::npos) << r.err;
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
