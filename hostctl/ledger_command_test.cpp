// hostctl ledger init and show, run as the real executable on fresh data sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/test_folder.h"

namespace {

namespace fs = std::filesystem;

// The build folder (the tests' main sets SUITE_BINARY_DIR).
std::string BuildFolder() {
  // Without SUITE_BINARY_DIR the result is empty, so the executable's path becomes the relative
  // hostctl/hostctl and SetUp stops the test unless that exists in the working directory.
  const char* bin = std::getenv("SUITE_BINARY_DIR");
  return bin ? bin : "";
}

// The outcome of one run: its exit code, or -1 when the shell did not end normally, and everything
// it wrote to the two streams.
struct RunResult {
  int status;
  std::string out, err;
};

// Reads in binary so that carriage returns and the \x1A end mark reach the comparisons unchanged.
// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own folder with a freshly initialised base and data set. No ledger is set up
// here, so a test that needs one runs ledger init itself.
class LedgerCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    hostctl = fs::path(BuildFolder()) / "hostctl" / "hostctl";
    // A failed ASSERT in SetUp keeps the test body from running, but TearDown still runs, with
    // root still empty when it is this check that fails.
    ASSERT_TRUE(fs::exists(hostctl)) << hostctl;
    root = host::test_folder::NewFolder("ledgercmd.");
    base = root / "base";
    data = root / "data";
    ASSERT_EQ(Hostctl("init " + base.string() + " " + data.string()).status, 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // Runs hostctl through the shell on the fixture's base and data set. The paths built here are
  // quoted, but args goes in as it stands: callers quote what needs it, as in 'AccountType = 9',
  // and a path with a space would split into two arguments.
  RunResult Hostctl(const std::string& args) {
    fs::path out = root / "out.txt", err = root / "err.txt";
    std::string cmd = "'" + hostctl.string() + "' --base '" + base.string() + "' --data '" + data.string() + "' " +
                      args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    int raw = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked first. Both
    // files are read before returning because the next run overwrites them.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
  }

  // The demo's ledger description, as hostctl demo writes it.
  fs::path DemoDescription() {
    // The demo gets a folder of its own, so its ledger does not land in the fixture's data set and
    // a first ledger init there needs no --replace.
    fs::path demo = root / "demo";
    RunResult r = Hostctl("demo " + demo.string());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(r.status, 0) << r.err;
    return demo / "demo_ledger.txt";
  }

  fs::path Write(const std::string& name, const std::string& text) {
    fs::path p = root / name;
    // The temporary stream is closed at the end of this statement, so the text is complete on disk
    // before hostctl is started on it.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  fs::path hostctl, root, base, data;
};

TEST_F(LedgerCommand, DemoDescriptionSetsUpAndShowsTheLedger) {
  fs::path description = DemoDescription();
  RunResult init = Hostctl("ledger init " + description.string());
  ASSERT_EQ(init.status, 0) << init.err;
  RunResult show = Hostctl("ledger show");
  ASSERT_EQ(show.status, 0) << show.err;
  const std::string& o = show.out;
  // Period rows show the absolute number, then the number within the year: June 2026 is 12 periods
  // of 2025 plus 6, so 18. The star marks the current period, the one after last_closed 5.
  for (const char* expected : {
           "Company: Harbour Lane Trading Co.",
           "Configured: yes",
           "Last entry number: 1000   Last transaction number: 5000",
           "Earnings account: 3900-00-000   Contra account: 3999-00-000",
           "Journals: 0 AP 1 AR 2 SE 3 PR 4 CR 5 CD 6 IN 7 GJ 8 CL",
           "Fiscal calendar: last closed period 5, current period 18 (period 6 of 2026)",
           "Year 2025 (previous), 12 periods",
           "       1   1  2025-01-01  2025-01-31  Closed",
           "      17   5  2026-05-01  2026-05-31  Closed",
           "  *   18   6  2026-06-01  2026-06-30  Open",
           "      24  12  2026-12-01  2026-12-31  Open",
           "Year 2027 (next), 12 periods",
           "      26   2  2027-02-01  2027-02-28  Future",
           "  1000-00-000      11     0  Assets",
           "  1590-00-000       1     1  Delivery van (sold)",
           "  3900-00-000       3     0  Retained earnings  (earnings)",
           "  3999-00-000       3     0  Current earnings contra  (contra)",
           "  4010-02-000       6     0  Sales - wholesale",
           "  7200-00-000       9     0  Gain or loss on sale of assets",
           "36 accounts",
       }) {
    EXPECT_NE(o.find(expected), std::string::npos) << "missing: " << expected << "\n" << o;
  }
  // The accounts come in account order.
  EXPECT_LT(o.find("4010-01-000"), o.find("4010-02-000"));
  EXPECT_LT(o.find("6070-00-000"), o.find("7000-00-000"));
}

TEST_F(LedgerCommand, LedgerFilesReadLikeAnyDataFile) {
  ASSERT_EQ(Hostctl("ledger init " + DemoDescription().string()).status, 0);
  RunResult bal = Hostctl("dump GLBAL");
  ASSERT_EQ(bal.status, 0) << bal.err;
  EXPECT_NE(bal.out.find("Account"), std::string::npos) << bal.out;
  EXPECT_NE(bal.out.find("6010-00-000"), std::string::npos) << bal.out;
  EXPECT_NE(bal.out.find("Rent"), std::string::npos) << bal.out;
  RunResult status = Hostctl("dump GLSTATUS");
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("Harbour Lane Trading Co."), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("3999-00-000"), std::string::npos) << status.out;
  // For these files only the exit status is checked: each must be readable through its file
  // definition, whatever it holds.
  for (const char* file : {"GLFINCAL", "GLSUM", "GJheader", "GJdetail", "GJtext", "SEheader", "SEdetail", "SEtext"}) {
    RunResult r = Hostctl(std::string("dump ") + file);
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
  }
}

// The export program reads the ledger through its file definitions like any data file:
// the accounts by their name key, selected by a sift criterion, without a question asked.
TEST_F(LedgerCommand, TheExportProgramExportsTheAccountsUnattended) {
  // Two steps up from the hostctl executable is the build folder, where export stands beside
  // hostctl.
  fs::path recouter = hostctl.parent_path().parent_path() / "export" / "recouter";
  if (!fs::exists(recouter)) GTEST_SKIP() << "the export program is not built: " << recouter;
  ASSERT_EQ(Hostctl("ledger init " + DemoDescription().string()).status, 0);
  // The sift keeps the three accounts of type 9 out of the 36, and sort 2 picks the name key,
  // which gives an order different from that of the account numbers.
  RunResult def = Hostctl("expdef GLBAL --format delimited --field Account:11 --field AccountName:40 "
                          "--field AccountType:3 --sort 2 --sift 1 'AccountType = 9' --active 1");
  ASSERT_EQ(def.status, 0) << def.err;
  std::string cmd = "'" + recouter.string() + "' --base '" + base.string() + "' --data '" + data.string() +
                    "' --today 2026-12-22 GLBAL >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string exported = ReadAll(data / "GLBAL.DEL");
  // The mark is dropped only when present, and the empty check comes first because back() on an
  // empty string is undefined.
  if (!exported.empty() && exported.back() == '\x1A') exported.pop_back();  // the text file's end mark
  // Ordered by name, so 7200 (Gain) comes before 7100 and 7000. Text fields are quoted, the
  // numeric type is not, and records end in \r\n.
  EXPECT_EQ(exported,
            "\"7200-00-000\",\"Gain or loss on sale of assets\",9\r\n"
            "\"7100-00-000\",\"Interest expense\",9\r\n"
            "\"7000-00-000\",\"Interest income\",9\r\n");
}

// Every setting a clerk sets is shown back by hostctl settings.
TEST_F(LedgerCommand, SettingsShowsEachClerksSettingAsSet) {
  const std::pair<const char*, const char*> settings[] = {
      {"printer_target", "LISTING.PRN"}, {"report_destination", "disk"}, {"posting_wait", "45"}};
  // All settings are made before any is read back, so a later one that wiped out an earlier one
  // would show.
  for (const auto& [name, value] : settings) {
    RunResult set = Hostctl(std::string("settings ") + name + " " + value);
    EXPECT_EQ(set.status, 0) << name << ": " << set.err;
  }
  RunResult shown = Hostctl("settings");
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The leading spaces and the newline make this match to the end of the line: a value of 450
  // would not pass for 45.
  for (const auto& [name, value] : settings)
    EXPECT_NE(shown.out.find(std::string("  ") + name + " = " + value + "\n"), std::string::npos) << shown.out;
}

// The account part lengths of the description reach the data set's host settings, so
// every later run shows accounts by them.
TEST_F(LedgerCommand, AccountPartLengthsAreKeptWithTheDataSetAndALocalLineMustAgree) {
  // A length of 0 drops the middle part, so accounts here have two parts. Some are written short
  // on purpose: 29990-1 must match the account 29990-01, and 12-7 must be filled out to 00012-07.
  fs::path description = Write("small.txt", R"(company Small Co
account_parts 5 0 2
journal 7 GJ
journal 8 CL
year 0 2025
year 1 2026
year 2 2027
period 0 1 2025-01-01 2025-12-31 closed
period 1 1 2026-01-01 2026-12-31 open
period 2 1 2027-01-01 2027-12-31 future
earnings 29000-00
contra 29990-1
account 29000-00 3 0 Earnings
account 29990-01 3 0 Contra
account 12-7 1 1 Short numbers
)");
  RunResult init = Hostctl("ledger init " + description.string());
  ASSERT_EQ(init.status, 0) << init.err;
  // The lengths show up in hostctl settings without a line in HOST.INI, which leaves that file
  // free for the clerk's own line added at the end of this test.
  EXPECT_EQ(ReadAll(data / "HOST.INI").find("account_part_lengths"), std::string::npos) << ReadAll(data / "HOST.INI");
  RunResult settings = Hostctl("settings");
  EXPECT_NE(settings.out.find("account_part_lengths = 5 0 2"), std::string::npos) << settings.out;
  RunResult show = Hostctl("ledger show");
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("Earnings account: 29000-00   Contra account: 29990-01"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("  00012-07"), std::string::npos) << show.out;
  // The description has no last_closed line, and the first period of 2026 is current. Its absolute
  // number is 2 because 2025 has a single period.
  EXPECT_NE(show.out.find("  *    2   1  2026-01-01  2026-12-31  Open"), std::string::npos) << show.out;
  // An account field is as wide as its text by these lengths (5 + 2 and a dash): a
  // Fixed-Field export of every field at its offered length writes each account whole.
  fs::path recouter = hostctl.parent_path().parent_path() / "export" / "recouter";
  // An if instead of a skip, so that the HOST.INI checks below still run when the export program
  // is absent.
  if (fs::exists(recouter)) {
    ASSERT_EQ(Hostctl("expdef GLBAL --format fixed --sort 1").status, 0);
    std::string cmd = "'" + recouter.string() + "' --base '" + base.string() + "' --data '" + data.string() +
                      "' --today 2026-12-22 GLBAL >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string exported = ReadAll(data / "GLBAL.SDF");
    // The account takes 5 + 1 + 2 = 8 characters and the name follows at once. A narrower field
    // would cut the account, a wider one would put blanks before the name.
    EXPECT_TRUE(exported.starts_with("00012-07Short numbers ")) << exported.substr(0, 80);
    EXPECT_NE(exported.find("\r\n29000-00Earnings "), std::string::npos) << exported.substr(0, 200);
  }

  // A clerk's line that says the same is read; one that says otherwise refuses every run,
  // naming both, before anything is read.
  std::string clerk = ReadAll(data / "HOST.INI");
  // Opening the file truncates it, so the clerk's text is written back with the line added. The
  // double space shows that the lengths are compared as numbers, not as text.
  std::ofstream(data / "HOST.INI") << clerk << "account_part_lengths = 5  0 2\n";
  EXPECT_EQ(Hostctl("ledger show").status, 0);
  // Starts again from the saved text, so the agreeing line is gone and only the conflicting one
  // remains.
  std::ofstream(data / "HOST.INI") << clerk << "account_part_lengths = 4 2 3\n";
  RunResult refused = Hostctl("ledger show");
  EXPECT_EQ(refused.status, 1);
  // Empty output shows that the refusal came before any of the ledger was printed.
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("account_part_lengths = 4 2 3 disagrees with the data set's account_part_lengths = 5 0 2"),
            std::string::npos)
      << refused.err;
}

TEST_F(LedgerCommand, AnExistingLedgerIsReplacedOnlyWhenAsked) {
  fs::path description = DemoDescription();
  ASSERT_EQ(Hostctl("ledger init " + description.string()).status, 0);
  RunResult again = Hostctl("ledger init " + description.string());
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("--replace"), std::string::npos) << again.err;

  std::string text = ReadAll(description);
  // 32 is the length of the company line being replaced, and the rest of the description stays as
  // it was.
  text.replace(text.find("company Harbour Lane Trading Co."), 32, "company Second Company");
  RunResult replaced = Hostctl("ledger init " + Write("second.txt", text).string() + " --replace");
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_NE(Hostctl("ledger show").out.find("Company: Second Company"), std::string::npos);
}

TEST_F(LedgerCommand, BadDescriptionsNameTheLineAndWriteNothing) {
  const std::string good = ReadAll(DemoDescription());
  auto lineOf = [&](const std::string& needle) {
    std::size_t at = good.find(needle);
    return 1 + static_cast<int>(std::count(good.begin(), good.begin() + static_cast<long>(at), '\n'));
  };
  struct Case {
    std::string find, replace;  // a line of the good description and what it becomes
    std::string message;
    std::string errorLine = "";  // the line the error names, when not the changed one
  };
  // Each find text must match the description exactly, including the two blanks in "period 1  3"
  // that come from the %2d format. Most cases fail on the changed line itself. A second GJ at
  // index 6 is noticed only when journal 7 GJ is read, hence its errorLine, and 6010-0-0 clashes
  // because it fills out to 6010-00-000.
  const Case cases[] = {
      {"account_parts 4 2 3", "account_parts 4 2 9", "must be 0 to 6"},
      {"journal 7 GJ", "journal 7 GJXX", "longer than 3 characters"},
      {"journal 6 IN", "journal 6 GJ", "journal code GJ given twice", "journal 7 GJ"},
      {"period 1  3 2026-03-01 2026-03-31 closed", "period 1  3 2026-03-02 2026-03-31 closed", "the day after"},
      {"period 1  3 2026-03-01 2026-03-31 closed", "period 1  3 2026-03-01 2026-02-31 closed", "not a date"},
      {"period 1  3 2026-03-01 2026-03-31 closed", "period 1  3 2026-03-01 2026-03-31 shut", "closed, open, locked or future"},
      {"period 1  3 2026-03-01 2026-03-31 closed", "period 1  4 2026-03-01 2026-03-31 closed", "expected period 3 of year 1"},
      {"account 6010-00-000  8 0 Rent", "account 6010-00-000  8 0 Rent\naccount 6010-0-0 8 0 Rent again", "given twice"},
      {"account 6010-00-000  8 0 Rent", "account 6010-000-000  8 0 Rent", "part 2 must be 1 to 2 digits"},
      {"account 6010-00-000  8 0 Rent", "account 6010-00  8 0 Rent", "must have 3 parts"},
      {"account 6010-00-000  8 0 Rent", "account 6010-00-000  8 3 Rent", "state \"3\" must be 0, 1 or 2"},
      {"earnings 3900-00-000", "earnings 3901-00-000", "not among the accounts"},
      {"last_closed 5", "last_closed 14", "last_closed takes a period number"},
      {"year 2 2027", "year 2 2025", "must increase"},
      {"next_entry 1000", "next_entry many", "next_entry takes a number"},
      {"journal 8 CL", "jornal 8 CL", "unknown item \"jornal\""},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh copy, so a description carries just one fault.
    std::string text = good;
    std::size_t at = text.find(c.find);
    // Stops the test if the demo description no longer has this text, since replace would throw on
    // npos.
    ASSERT_NE(at, std::string::npos) << c.find;
    text.replace(at, c.find.size(), c.replace);
    fs::path bad = Write("bad.txt", text);
    RunResult r = Hostctl("ledger init " + bad.string());
    EXPECT_EQ(r.status, 1) << c.replace;
    // The error names the file and the line, except for what is missing from the whole file.
    std::string where = bad.string() + ":";
    EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.replace << "\n" << r.err;
    if (c.find != "year 2 2027") {
      // The "given twice" case inserts a second account line below the one it matches, so its
      // error is expected one line further down.
      int line = c.errorLine.empty() ? lineOf(c.find) + (c.message == "given twice" ? 1 : 0) : lineOf(c.errorLine);
      EXPECT_NE(r.err.find(where + std::to_string(line) + ":"), std::string::npos) << c.replace << "\n" << r.err;
    }
    // The data set is shared by all cases. A ledger left by one would make later inits fail for
    // lack of --replace, so its absence is checked after each.
    EXPECT_NE(Hostctl("ledger show").status, 0) << "a ledger was written for: " << c.replace;
  }
  std::string missing = good;
  // Erases the 12 characters of the entry but leaves its newline, so the other lines keep their
  // numbers.
  missing.erase(missing.find("journal 8 CL"), 12);
  RunResult r = Hostctl("ledger init " + Write("missing.txt", missing).string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no journal at index 8"), std::string::npos) << r.err;
  // A command line that is incomplete or names an unknown subcommand exits with 2, while a
  // description that is refused exits with 1.
  EXPECT_EQ(Hostctl("ledger init").status, 2);
  EXPECT_EQ(Hostctl("ledger frobnicate").status, 2);
}

}  // namespace
