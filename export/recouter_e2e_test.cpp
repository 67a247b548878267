// RECOUTER end to end: data sets made with hostctl, definitions written with hostctl
// expdef, exports run unattended by the real executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "host/store/test_stores.h"
#include "host/terminal/tmux_pane.h"

namespace recouter::testing {
namespace {

constexpr const char* kFixedFields =
    "--field Name:12 --field Amount:10 --field Sold:8 --field Qty:5 --field Count:6 --field Paid:5 --field Acct:11";

// Every case runs on SQLite and, with a test server given, on PostgreSQL.
class RecouterRun : public host::store::StoreCase {
 protected:
  void SetUp() override {
    StoreCase::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(set.MakeSales());
  }
  DataSet set{host::store::FreshStoreAddress(GetParam())};
};
SUITE_STORE_INSTANTIATE(RecouterRun);

TEST_P(RecouterRun, TextFormatsMatchTheirExpectedBytes) {
  struct Case {
    const char* expdef;
    const char* output;
    const char* expected;
  } cases[] = {
      // Physical order, every kind of value padded and justified, mm/dd/yy, an empty date.
      {"--format fixed", "SALES.SDF", "sales_fixed.sdf"},
      // Key order, texts and accounts quoted (an inner quote doubled), dates with their real year.
      {"--format delimited --sort 1 --date yyyymmdd", "SALES.DEL", "sales_key1.del"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expdef);
    std::string fields = std::string(c.output).ends_with("SDF") ? kFixedFields : "";
    RunResult r = set.Ctl("expdef", "SALES " + std::string(c.expdef) + " " + fields);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    r = set.Export("SALES");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(set.data() + "/" + c.output), ReadFile(TestData(c.expected)));
  }
}

TEST_P(RecouterRun, TargetGivenAsBareNameLandsInTheDataDirectory) {
  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited --target out.csv").exitStatus, 0);
  RunResult r = set.Export("SALES");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(fs::exists(set.data() + "/out.csv"));
  EXPECT_FALSE(fs::exists(set.data() + "/SALES.DEL"));
  // An unattended run says on standard output what it wrote and its control totals, and
  // nothing else.
  EXPECT_EQ(r.out, "3 of the 3 records read went to " + set.data() +
                       "/out.csv\nControl totals: Records: 3, Amount: 1010.75, Qty: 1, Count: 95\n");
  // With a sift, the records read and the ones that went differ.
  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited --target out.csv --sift 1 \"Qty > 99999\" --active 1").exitStatus, 0);
  r = set.Export("SALES");
  EXPECT_EQ(r.out, "0 of the 3 records read went to " + set.data() +
                       "/out.csv\nControl totals: Records: 0, Amount: 0.00, Qty: 0, Count: 0\n")
      << r.err;
  // A folder as the target: one message that says so, and nothing written.
  fs::create_directory(set.data() + "/OUT");
  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited --target " + set.data() + "/OUT").exitStatus, 0);
  r = set.Export("SALES");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "RECOUTER: OpenTargetFile: " + set.data() + "/OUT is a folder: give the name of a file to export to\n");
  EXPECT_EQ(r.out, "");
}

TEST_P(RecouterRun, MarkingMarksExactlyTheExportedRecords) {
  std::vector<std::string> before = set.Dump("SALES");
  ASSERT_EQ(before.size(), 4u);
  for (std::size_t i = 1; i < before.size(); ++i) EXPECT_TRUE(before[i].ends_with(",F")) << before[i];

  // Only Alpha has a positive quantity.
  const std::string criteria = " --sift 1 'Qty > 0' --active 1";
  const std::string expectedMarks = "FTF";
  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited --mark" + criteria).exitStatus, 0);
  RunResult r = set.Export("SALES");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::vector<std::string> after = set.Dump("SALES");
  ASSERT_EQ(after.size(), 4u);
  std::string marks;
  for (std::size_t i = 1; i < after.size(); ++i) {
    marks += after[i].back();
    // Nothing but the mark changed.
    EXPECT_EQ(after[i].substr(0, after[i].size() - 1), before[i].substr(0, before[i].size() - 1));
  }
  EXPECT_EQ(marks, expectedMarks);
  std::string exported = ReadFile(set.data() + "/SALES.DEL");
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), std::count(marks.begin(), marks.end(), 'T'));
}

// The worksheet formats and DIF as a spreadsheet program reads them.
TEST_P(RecouterRun, SpreadsheetReadsWorksheetAndDifValues) {
  if (std::system("command -v ssconvert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ssconvert (gnumeric) is not installed";
  const std::string rows[] = {
      "Gamma,1000,1987/12/31,0,0,TRUE,0000-00-000",
      "Alpha,12.5,2026/01/15,3,100,TRUE,1000-01-000",
      "\"Beta, \"\"B\"\"\",-1.75,,-2,-5,FALSE,2000-10-123",
  };
  for (const char* format : {"123", "dif"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(set.Ctl("expdef", std::string("SALES --format ") + format).exitStatus, 0);
    RunResult r = set.Export("SALES");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::string file = set.data() + (std::string(format) == "dif" ? "/SALES.DIF" : "/SALES.WKS");
    std::string csv = set.root().string() + "/read.csv";
    r = set.Shell("LC_ALL=C ssconvert -T Gnumeric_stf:stf_csv " + Quote(file) + " " + Quote(csv));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(csv));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      std::string expected = rows[i];
      // A worksheet label is the text "T" or "F"; gnumeric's DIF reader shows every value
      // indicator TRUE or FALSE as TRUE, so the false logical of DIF is not compared.
      if (std::string(format) == "123") {
        expected.replace(expected.find(i == 2 ? "FALSE" : "TRUE"), i == 2 ? 5 : 4, 1, i == 2 ? 'F' : 'T');
        EXPECT_EQ(lines[i], expected);
      } else if (i < 2) {
        EXPECT_EQ(lines[i], expected);
      } else {
        EXPECT_EQ(lines[i].substr(0, lines[i].find(",TRUE")), expected.substr(0, expected.find(",FALSE")));
      }
    }
  }
}

TEST_P(RecouterRun, Quillgrid4ExportIsTheTemplateWithItsCells) {
  ASSERT_EQ(set.Ctl("expdef", "SALES --format quillgrid4").exitStatus, 0);
  RunResult r = set.Export("SALES");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::string sheet = ReadFile(set.data() + "/SALES.QGD");
  ASSERT_GT(sheet.size(), 2560u);
  EXPECT_EQ(sheet.size() % 128, 0u);
  EXPECT_EQ(sheet.substr(0, 16), "Quillgrid ver.  ");
  EXPECT_EQ(static_cast<unsigned char>(sheet[0x84]), 3);  // rows written
  EXPECT_NE(sheet.find("DATE(12,31,87)"), std::string::npos);
  EXPECT_NE(sheet.find("DATE(01,15,126)"), std::string::npos);
}

TEST_P(RecouterRun, WithoutMarkingTheDataFileIsUnchanged) {
  std::vector<std::string> before = set.Dump("SALES");
  ASSERT_EQ(set.Ctl("expdef", "SALES --format dif").exitStatus, 0);
  ASSERT_EQ(set.Export("SALES").exitStatus, 0);
  EXPECT_EQ(set.Dump("SALES"), before);
}

// The list file wins over a saved definition; headless with no keys the form is left at once.
TEST_P(RecouterRun, AnExportListFileChoosesTheInteractiveMode) {
  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited").exitStatus, 0);
  { std::ofstream(set.base() + "/SALES.TXT") << "|Sales|  SALES\r\n"; }
  // The form opens; the empty key script leaves it with Esc, so nothing is exported.
  const std::string screen = set.data() + "/screen.txt";
  RunResult r = set.Export("SALES", "--keys /dev/null --screen " + Quote(screen));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::ifstream dump(screen);
  std::string shown((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
  EXPECT_NE(shown.find("Ready to Export? (Y/N)"), std::string::npos) << shown;
  EXPECT_FALSE(fs::exists(set.data() + "/SALES.DEL"));
}

// F7 in the field order editor sends the listing where the data set's settings or --report
// say: the printer (a print file or a print command) or the disk.
TEST_P(RecouterRun, TheFieldOrderListingGoesWhereTheSettingsOrTheOptionSay) {
  { std::ofstream(set.base() + "/SALESX.TXT") << "|Sales data|  SALES\r\n"; }
  const std::string keys = (set.root() / "keys.txt").string();
  // The file, the format, the target, the field order editor: every field, the listing, save.
  { std::ofstream(keys) << "Enter Enter Enter Enter \"Y\" Enter F9 F7 F10 Esc \"Y\"\n"; }
  const std::string printed = (set.root() / "printed.txt").string();
  struct Case {
    const char* what;
    std::string settings;  // lines added to HOST.INI
    std::string option;
    std::string file;      // where the listing lands
  } cases[] = {
      {"a print file, by the setting", "report_destination = printer\nprinter_target = LISTING.PRN\n", "",
       set.data() + "/LISTING.PRN"},
      {"a print command, by the option", "printer_kind = 1\nprinter_target = cat > " + printed + "\n", "--report printer",
       printed},
      {"the disk, by the option over the setting", "report_destination = printer\n", "--report disk",
       set.data() + "/RECOUTER.RPT"},
  };
  const std::string settings = ReadFile(set.data() + "/HOST.INI");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(set.data() + "/HOST.INI") << settings << c.settings; }
    RunResult r = set.Export("SALESX", "--keys " + Quote(keys) + " " + c.option);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::string listing = ReadFile(c.file);
    EXPECT_NE(listing.find("Export Field Order"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Page 1"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Name" + std::string(38, ' ') + "12       Text"), std::string::npos) << listing;
    fs::remove(c.file);
  }
  RunResult r = set.Export("SALESX", "--keys /dev/null --report paper");
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("--report: \"paper\" is not one of screen, printer, disk"), std::string::npos) << r.err;
}

// Each failure of the entry and the run modes ends the run with its message and status 1.
TEST_P(RecouterRun, FailuresOfTheRunModesAreReported) {
  // A definition whose data file does not exist (OTHER is defined but never loaded); an
  // earlier export named like it lies in the data directory and must not pass for it.
  ASSERT_EQ(set.Ctl("define", "OTHER " + Quote(TestData("sales.def"))).exitStatus, 0);
  ASSERT_EQ(set.Ctl("expdef", "OTHER --format delimited").exitStatus, 0);
  { std::ofstream(set.data() + "/OTHER.SDF") << "an earlier export\r\n\x1a"; }

  struct Case {
    const char* what;
    std::string command;
    const char* routine;
  } cases[] = {
      {"no data set chosen (125)",
       "env -u SUITE_DATA " + Quote(Recouter()) + " --base " + Quote(set.base()) + " SALES", "RECOUTER"},
      {"empty export name (48)", "", "RECOUTER"},
      {"neither list nor definition (39)", "", "ExportTheSucker"},
      {"data file missing (154)", "", "RECOUTER"},
  };
  cases[1].command = Quote(Recouter()) + " --base " + Quote(set.base()) + " --data " + Quote(set.data()) + " ''";
  cases[2].command = Quote(Recouter()) + " --base " + Quote(set.base()) + " --data " + Quote(set.data()) + " NOSUCH";
  cases[3].command = Quote(Recouter()) + " --base " + Quote(set.base()) + " --data " + Quote(set.data()) + " OTHER";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = set.Shell(c.command);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("RECOUTER: ") + c.routine + ":"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(set.data() + "/SALES.DEL"));
    EXPECT_FALSE(fs::exists(set.data() + "/OTHER.DEL"));
  }
}

// A disk that fills up during the run (a file size limit on the program, the writes past it
// refused as on a full disk), in every format: the run ends with status 1 and the message,
// and the file it leaves ends as its format needs behind its last whole record.
TEST_P(RecouterRun, AFileThatDoesNotFitEndsTheRunWithStatusOneAndTheOldFileKept) {
  std::ofstream csv(set.root() / "many.csv");
  csv << "Name,Amount,Sold,Qty,Count,Paid,Acct,xlpqMark\n";
  for (int i = 0; i < 3000; ++i) csv << "N" << i << "," << i << ".25,2026-03-10,1," << i << ",T,1000-01-000,F\n";
  csv.close();
  ASSERT_EQ(set.Ctl("load", "SALES " + Quote((set.root() / "many.csv").string())).exitStatus, 0);
  struct Case {
    const char* format;
    const char* output;
  } cases[] = {{"fixed", "SALES.SDF"}, {"delimited", "SALES.DEL"}, {"dif", "SALES.DIF"},
               {"quillgrid4", "SALES.QGD"}, {"123", "SALES.WKS"}, {"csv", "SALES.CSV"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(set.Ctl("expdef", std::string("SALES --format ") + c.format + " --mark").exitStatus, 0);
    std::ofstream(set.data() + "/" + c.output, std::ios::binary) << "yesterday's export";
    // 64 blocks (of 512 or 1024 bytes, by the shell): far less than the 3000 records need.
    RunResult r = set.Shell("trap '' XFSZ; ulimit -f 64; env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(Recouter()) +
                            " --base " + Quote(set.base()) + " --data " + Quote(set.data()) +
                            " --today 2026-12-21 SALES");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("disk is full"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");  // no line claims records went anywhere
    EXPECT_EQ(ReadFile(set.data() + "/" + c.output), "yesterday's export");
    for (const auto& e : std::filesystem::directory_iterator(set.data()))
      EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    auto dump = set.Ctl("dump", "SALES");
    EXPECT_EQ(dump.out.find(",T\n"), std::string::npos) << "a record was marked";
  }
}

// The demo data set replays its saved definition: one line per record of the sample file.
class RecouterDemo : public host::store::StoreCase {
 protected:
  DataSet set{host::store::FreshStoreAddress(GetParam())};
};
SUITE_STORE_INSTANTIATE(RecouterDemo);

TEST_P(RecouterDemo, DemoDataSetExportsUnattended) {
  RunResult r = set.Shell(Quote(Hostctl()) + set.StoreOption() + " demo " + Quote(set.root().string()));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  r = set.Export("CUSTOMER");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::string exported = ReadFile(set.data() + "/CUSTOMER.DEL");
  std::size_t records = set.Dump("CUSTOMER").size() - 1;
  EXPECT_GT(records, 0u);
  EXPECT_EQ(static_cast<std::size_t>(std::count(exported.begin(), exported.end(), '\n')), records);
  EXPECT_TRUE(exported.ends_with("\r\n\x1a"));
}

}  // namespace
}  // namespace recouter::testing

namespace recouter::testing {
namespace {

// On a real terminal a failure of the entry shows its message window with the routine
// name, waits for a key, and leaves the terminal as it found it.
TEST_P(RecouterRun, AMessageWindowOnARealTerminal) {
  if (!host::terminal::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  host::terminal::TmuxPane pane("recouter_message",
                                "env -u SUITE_KEYS -u SUITE_SCREEN TERM=screen-256color " + Quote(Recouter()) +
                                    " --base " + Quote(set.base()) + " --data " + Quote(set.data()) +
                                    " NOSUCH; echo PROGRAM-ENDED $?; sleep 60");
  ASSERT_TRUE(pane.WaitFor("ExportTheSucker")) << pane.Capture();
  std::string shown = pane.Capture();
  EXPECT_NE(shown.find("NOSUCH"), std::string::npos) << shown;
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1\n") << "the program draws on its own screen";

  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("PROGRAM-ENDED 1")) << pane.Capture();
  std::string after = pane.Capture();
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0\n") << "the terminal is restored";
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1\n") << "the cursor is shown again";
  EXPECT_EQ(after.find("RECOUTER: ExportTheSucker:"), std::string::npos)
      << "the message was seen in its window: it is not replayed on the restored terminal\n" << after;
}

}  // namespace
}  // namespace recouter::testing
