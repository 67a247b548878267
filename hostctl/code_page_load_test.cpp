// hostctl load and dump speak UTF-8 and keep the data file in the data set's code page: a
// character the page lacks refuses the whole load, naming its line, field and character.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/test_folder.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out, err;
};

// Reads in binary, so bytes are compared exactly as written. A file that cannot be opened gives an
// empty string.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CodePageLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = std::string(std::getenv("SUITE_BINARY_DIR")) + "/hostctl/hostctl";
    root_ = host::test_folder::NewFolder("codepage");
    ASSERT_EQ(Run("init " + (root_ / "base").string() + " " + (root_ / "data").string()).status, 0);
    Write("cust.def", "field Name 1 8\nfield Amt 2 10 2\n");
    ASSERT_EQ(Run("define CUST " + (root_ / "cust.def").string()).status, 0);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Both output streams go to files under root_ that the next run overwrites, so they are read
  // back at once. A command that did not exit normally reports -1.
  Result Run(const std::string& args) {
    std::string cmd = exe_ + " --base '" + (root_ / "base").string() + "' --data '" + (root_ / "data").string() +
                      "' " + args + " >'" + (root_ / "out").string() + "' 2>'" + (root_ / "err").string() + "'";
    int w = std::system(cmd.c_str());
    return {WIFEXITED(w) ? WEXITSTATUS(w) : -1, Slurp(root_ / "out"), Slurp(root_ / "err")};
  }
  std::string Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // hostctl reads it.
    std::ofstream(root_ / name, std::ios::binary) << text;
    return (root_ / name).string();
  }
  std::string exe_;
  fs::path root_;
};

TEST_F(CodePageLoad, RefusedCharacterLoadsNothingAndNamesItsPlace) {
  // The file opens with a UTF-8 byte order mark, which must not become part of the first column's
  // name.
  std::string good = Write("good.csv", "\xEF\xBB\xBFName,Amt\n\"Jos\u00E9\",1.00\n");
  ASSERT_EQ(Run("load CUST " + good).status, 0);
  // Anna's row is valid and comes before the bad one, so its absence from the dump shows that
  // nothing was kept. In "5 €" the euro follows a digit and a blank, hence character 3.
  std::string bad = Write("bad.csv", "Name,Amt\nAnna,2.00\n\"5 \u20AC\",3.00\n");
  Result r = Run("load CUST " + bad);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.csv, line 3, field Name: the character \"\u20AC\" (U+20AC, character 3) is not in code "
                       "page 437"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Run("dump CUST").out, "Name,Amt\nJos\u00E9,1.00\n");  // the earlier load stands
}

TEST_F(CodePageLoad, Page858TakesTheEuroAndALongerUtf8TextStillFitsItsBytes) {
  Result set = Run("settings code_page 858");
  ASSERT_EQ(set.status, 0) << set.err;
  // Eight characters, twelve UTF-8 bytes: the field holds eight bytes of the code page.
  std::string csv = Write("euro.csv", "Name,Amt\n\u20AC\u00E9\u00E8\u00EAabcd,5.00\n");
  Result r = Run("load CUST " + csv);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Run("dump CUST").out, "Name,Amt\n\u20AC\u00E9\u00E8\u00EAabcd,5.00\n");

  // init sets the code page of a data set without files only: it would change what the
  // texts of CUST mean.
  r = Run("init --code-page 437 " + (root_ / "base").string() + " " + (root_ / "data").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds files already, with code page 858"), std::string::npos) << r.err;
  EXPECT_NE(Run("settings").out.find("code_page = 858"), std::string::npos);
  fs::path fresh = root_ / "fresh";
  r = Run("init --code-page 858 " + (fresh / "base").string() + " " + (fresh / "data").string());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string cmd = exe_ + " --base '" + (fresh / "base").string() + "' --data '" + (fresh / "data").string() +
                    "' settings >'" + (root_ / "out").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(Slurp(root_ / "out").find("code_page = 858"), std::string::npos) << Slurp(root_ / "out");
}

}  // namespace
