// The real hostctl executable: init, define, load and dump of every field type, and the
// errors that change nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/test_folder.h"

namespace {

// Runs the built hostctl program through the shell and checks its exit status, its output and the
// files it leaves. Each test gets a folder of its own, in which SetUp has already made an empty
// data set with init; TearDown removes it. Tests then go through define, load and dump in that
// order, since a load needs a definition and a dump shows what the load stored. Unchanged data is
// shown by comparing a later dump with the CSV first loaded. The environment must name the folder
// of the built programs.
struct Result {
  int status = -1;
  std::string out, err;
};

// Reads in binary mode, so that comparisons are exact to the byte. A file that cannot be opened
// gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Hostctl : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("SUITE_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    exe_ = std::string(bin) + "/hostctl/hostctl";
    ASSERT_TRUE(std::filesystem::exists(exe_)) << exe_;
    // The paths have to be set before the first Run, which builds its command line and its output
    // files from them.
    root_ = host::test_folder::NewFolder("hostctltest");
    base_ = root_ + "/base";
    data_ = root_ + "/data";
    Result r = Run("init " + base_ + " " + data_);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // args goes into the shell command as it stands, so a test must quote what the shell would
  // otherwise split or interpret. Both output files are overwritten by each run, which is why
  // their contents are returned in the Result.
  Result Run(const std::string& args) {
    std::string out = root_ + "/out.txt", err = root_ + "/err.txt";
    std::string cmd = exe_ + " --base '" + base_ + "' --data '" + data_ + "' " + args + " >" + out + " 2>" + err;
    Result r;
    int w = std::system(cmd.c_str());
    // A program ended by a signal has no exit status and gives -1, which matches none of the
    // statuses the tests expect.
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  // Returns the full path so that it can be put straight into a command. The unnamed stream is
  // closed at the end of its statement, so the text is in the file before hostctl runs.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string exe_, root_, base_, data_;
};

// Every field type code, with keys over an account, a date and a text.
const char* const kEveryType =
    "# every field type\n"
    "field Long 0 9\n"
    "field Title 1 12\n"
    "field Dollars 2 12 2\n"
    "field Born 3 8\n"
    "field Note4 4 5\n"
    "field Qty 5 10 4\n"
    "field Flag 6 1\n"
    "field Clock 7 8\n"
    "field Account 8 11\n"
    "field Small 9 3\n"
    "field Text10 10 3\n"
    "field Short 11 6\n"
    "field Long12 12 9\n"
    "field Short13 13 6\n"
    "field Text14 14 1\n"
    "field Text15 15 2\n"
    "field Short16 16 6\n"
    "field Long17 17 9\n"
    "field Flag18 18 1\n"
    "field Raw19 19 5 3\n"
    "field Raw20 20 5 1\n"
    "field Raw21 21 4\n"
    "field Raw22 22 6\n"
    "key 1 Account,Born\n"
    "key 2 Title\n";

// Written exactly as dump writes it, with upper-case hexadecimal digits and all decimals of an
// amount, because the same text is both input and expected output. The rows hold limits such as
// 2147483647 and -32768, quotes, commas and empty values. One text contains a line break, so the
// four records take up six lines.
const char* const kEveryTypeCsv =
    "Long,Title,Dollars,Born,Note4,Qty,Flag,Clock,Account,Small,Text10,Short,Long12,Short13,Text14,Text15,Short16,"
    "Long17,Flag18,Raw19,Raw20,Raw21,Raw22\n"
    "2147483647,ABCDEFGHIJKL,1234567.89,2026-12-21,five5,12.3456,T,23:59:59,1000-01-000,255,abc,32767,-1,0,x,yz,"
    "-32768,-2147483648,T,00FF10,7F,DEADBEEF,abcdef\n"
    "-5,\"Smith, \"\"Jr\"\"\",-0.01,,,-0.0001,F,00:00:00,9999-99-999,0,,-1,0,7,,,1,1,F,000000,00,00000000,ab\n"
    "0,,0.00,1900-01-01,\"tw\nlo\",0.0000,F,12:00:00,,1,\"a,b\",0,60,-7,\",\",\"\"\"\",0,0,F,ABCDEF,01,01020304,\n"
    "1,x,-99999.99,1900-02-29,e,999999.9999,T,01:02:03,0001-00-001,9,z,5,5,5,q,qq,5,5,T,FFFFFF,FF,FFFFFFFF,zzzzzz\n";

// Loads one column for each type code and expects the dump to equal the input byte for byte.
TEST_F(Hostctl, DefineLoadDumpRoundTripsEveryFieldType) {
  Result r = Run("define EVERY " + Write("every.txt", kEveryType));
  ASSERT_EQ(r.status, 0) << r.err;
  r = Run("load EVERY " + Write("every.csv", kEveryTypeCsv));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("4 records"), std::string::npos) << r.out;
  // The name in lower case has to find the same data file.
  r = Run("dump every");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kEveryTypeCsv);

  // Loading again replaces the file.
  r = Run("load EVERY " + Write("one.csv", "Long,Title\n42,only\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  r = Run("dump EVERY");
  // Only two columns were loaded; the others must show their empty forms, such as 0.00 for an
  // amount and nothing for a date.
  EXPECT_NE(r.out.find("\n42,only,0.00,,,0.0000,F,00:00:00,,0,"), std::string::npos) << r.out;
  // Two line ends are the header and the one new record, so none of the four earlier records is
  // left.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
}

// Each case spoils a single row, and the message must give the file, the line and, where one value
// is at fault, the field.
TEST_F(Hostctl, ABadLineNamesFileLineAndFieldAndChangesNothing) {
  ASSERT_EQ(Run("define EVERY " + Write("every.txt", kEveryType)).status, 0);
  ASSERT_EQ(Run("load EVERY " + Write("every.csv", kEveryTypeCsv)).status, 0);
  // Born stands before Dollars here, unlike in the definition, and many columns are missing:
  // columns are matched by name.
  const std::string header = "Long,Title,Born,Dollars,Account,Flag,Raw21\n";
  const std::string good = "1,a,2026-01-01,1.00,1000-01-000,T,00000000\n";
  struct Case {
    std::string line, expected;
  } cases[] = {
      {"1,a,2026-13-01,1.00,1000-01-000,T,00000000\n", "line 3, field Born"},
      {"1,ABCDEFGHIJKLM,2026-01-01,1.00,1000-01-000,T,00000000\n", "line 3, field Title"},
      {"1,a,2026-01-01,1.001,1000-01-000,T,00000000\n", "line 3, field Dollars"},
      {"1,a,2026-01-01,1.00,10000-01-000,T,00000000\n", "line 3, field Account"},
      {"1,a,2026-01-01,1.00,1000-01-000,Y,00000000\n", "line 3, field Flag"},
      {"1,a,2026-01-01,1.00,1000-01-000,T,0000000G\n", "line 3, field Raw21"},
      {"2147483648,a,2026-01-01,1.00,1000-01-000,T,00000000\n", "line 3, field Long"},
      {"1,a,2026-01-01\n", "line 3: 3 fields"},
      {"1,\"a,2026-01-01,1.00,1000-01-000,T,00000000\n", "line 3: a quoted field is never closed"},
  };
  for (const Case& c : cases) {
    std::string csv = Write("bad.csv", header + good + c.line + good);
    Result r = Run("load EVERY " + csv);
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_NE(r.err.find(csv + ", " + c.expected), std::string::npos) << r.err;
    EXPECT_EQ(Run("dump EVERY").out, kEveryTypeCsv) << "nothing changed by " << c.line;
  }
  Result r = Run("load EVERY " + Write("bad.csv", "Long,Nosuch\n1,2\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 1: the column \"Nosuch\""), std::string::npos) << r.err;
}

// Comment lines count in the line numbers, as the case with "# fine" shows. The key of only three
// account fields goes over 8 segments because an account takes up more than one segment.
TEST_F(Hostctl, ABadDescriptionNamesLineAndProblem) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"field A 23 4\n", "line 1: the type of A"},
      {"field A 1 4\n# fine\nfield B 1 0\n", "line 3: the length of B"},
      {"field A 1 4\nfield a 1 4\n", "line 2: the field a is defined twice"},
      {"field A 19 4\n", "line 1: types 19 and 20 need their storage size"},
      {"field A 1 4 2\n", "line 1: decimals apply only"},
      {"field A 1 4\nkey 1 A,B\n", "line 2: the key field B"},
      {"field A 1 4\nkey 9 A\n", "line 2: the key number"},
      {"field A 8 4\nfield B 8 4\nkey 1 A,B,A\n", "line 3: the key takes more than 8 segments"},
      {"feld A 1 4\n", "line 1: unknown line"},
  };
  for (const Case& c : cases) {
    std::string file = Write("bad.txt", c.text);
    Result r = Run("define BAD " + file);
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.err.find(file + ", " + c.expected), std::string::npos) << r.err;
  }
  // Had any of the bad descriptions been stored, the dump would find a definition and succeed.
  EXPECT_FALSE(Run("dump BAD").status == 0) << "no definition was written";
}

TEST_F(Hostctl, AHostileNameIsRefusedAndTheStoreStaysSound) {
  ASSERT_EQ(Run("define EVERY " + Write("every.txt", kEveryType)).status, 0);
  ASSERT_EQ(Run("load EVERY " + Write("every.csv", kEveryTypeCsv)).status, 0);
  // The double quotes make the shell pass the whole name as one argument. Status 2 marks it as a
  // usage error, like any other name that does not fit.
  Result r = Run("load \"x'); DROP TABLE catalog;--\" " + root_ + "/every.csv");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is not a data file name"), std::string::npos) << r.err;
  EXPECT_EQ(Run("dump EVERY").out, kEveryTypeCsv);

  sqlite3* db = nullptr;
  // Opened for reading only, so the check itself cannot alter the store.
  ASSERT_EQ(sqlite3_open_v2((data_ + "/STORE.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  // SQLite answers this check with a single row "ok" when it finds no damage.
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
  sqlite3_finalize(s);
  // Table names are the store's own, never a file's name.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, table_name FROM catalog", -1, &s, nullptr), SQLITE_OK);
  int files = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++files;
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "EVERY");
    std::string table = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    EXPECT_EQ(table.find_first_not_of("t0123456789"), std::string::npos) << table;
  }
  // One catalog row means the refused name left no entry behind.
  EXPECT_EQ(files, 1);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// Status 2 stands for a wrong command line and 1 for a command that was understood but failed.
// LONGERNAME has 10 characters where 8 are allowed, and gives 2 although x.txt was never written,
// because the name is checked first.
TEST_F(Hostctl, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::string args, expected;
    int status;
  } cases[] = {
      {"", "usage: hostctl", 2},
      {"frobnicate", "no command \"frobnicate\"", 2},
      {"load EVERY", "give the data file name and the CSV file", 2},
      {"load EVERY /nonexistent.csv", "/nonexistent.csv: cannot be read", 1},
      {"dump NODEF", "no file definition", 1},
      {"define LONGERNAME x.txt", "is not a data file name", 2},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.args << ": " << r.err;
  }
  // Help that was asked for goes to standard output with status 0, unlike the usage text after an
  // error.
  Result r = Run("load --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: hostctl load NAME CSV"), std::string::npos);
}

// SetUp has already run init, so this test only looks at what it made.
TEST_F(Hostctl, InitMakesTheDataSet) {
  for (const char* f : {"/MESSAGES.TXT", "/STORE.DB", "/filedefs/STORE.DB", "/Blank.Qgd"})
    EXPECT_TRUE(std::filesystem::exists(base_ + f)) << f;
  for (const char* f : {"/STORE.DB", "/HOST.INI"}) EXPECT_TRUE(std::filesystem::exists(data_ + f)) << f;
  // The message file must be an exact copy of the one in the source tree, whose folder comes from
  // the environment.
  EXPECT_EQ(Slurp(base_ + "/MESSAGES.TXT"), Slurp(std::string(std::getenv("SUITE_SOURCE_DIR")) + "/data/MESSAGES.TXT"));
}

}  // namespace
