// JRNLIN end to end: data sets made with the real hostctl, imports run unattended by the
// real executable, the ledger read back with hostctl dump.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/store/test_stores.h"
#include "journal/demo_set_fixture.h"

namespace jrnlin::testing {
namespace {

class JrnlinEndToEnd : public host::store::StoreCase {};
SUITE_STORE_INSTANTIATE(JrnlinEndToEnd);

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The batch totals a run prints on standard output: read = posted + already posted +
// rejected in entries, debits and credits, and the posted debits equal the posted credits.
void ExpectBatchTotalsBalance(const std::string& out, int read, int posted, int alreadyPosted, int rejected) {
  std::map<std::string, std::vector<double>> groups;  // count, debits, credits
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    for (const char* name : {"Read", "Posted", "Already posted", "Rejected"}) {
      std::string n = name;
      if (line.rfind(n, 0) == 0 && line.size() > 16 && line[n.size()] == ' ') {
        std::istringstream fields(line.substr(16));
        double count = 0, debits = 0, credits = 0;
        fields >> count >> debits >> credits;
        groups[n] = {count, debits, credits};
      }
    }
  }
  ASSERT_EQ(groups.size(), 4u) << out;
  EXPECT_EQ(groups["Read"][0], read);
  EXPECT_EQ(groups["Posted"][0], posted);
  EXPECT_EQ(groups["Already posted"][0], alreadyPosted);
  EXPECT_EQ(groups["Rejected"][0], rejected);
  for (int column = 0; column < 3; ++column)
    EXPECT_NEAR(groups["Read"][column],
                groups["Posted"][column] + groups["Already posted"][column] + groups["Rejected"][column], 0.001)
        << "column " << column << "\n" << out;
  EXPECT_NEAR(groups["Posted"][1], groups["Posted"][2], 0.001) << out;
}

// Sixteen entries on the demo ledger: four good ones (journal GJ with lines 1, 2 and 5,
// journal AP with the defaults, a December accrual reversing itself into January 2027,
// one using line 48), one that cannot be read, one for each validation error, and one
// with seven errors at once.
TEST_P(JrnlinEndToEnd, DemoLedgerImportMatchesTheExpectedRecordsAndReport) {
  DemoSet set(Store());
  ASSERT_TRUE(set.ok());
  set.OpenJanuary2027();
  const std::string import = set.root() + "/journal.del", layout = set.root() + "/journal.lay";
  const std::string records = ReadFile(TestData("journal.del"));
  fs::copy_file(TestData("journal.del"), import);
  fs::copy_file(TestData("journal.lay"), layout);

  RunResult r = set.Import(import, layout, "delimited");
  EXPECT_EQ(r.exitStatus, 3) << "some entries rejected, their records saved: " << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* file : {"gjheader", "gjdetail", "gjtext", "glsum"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(set.Dump(file), ReadFile(TestData(std::string("expected_") + file + ".csv")));
  }
  EXPECT_EQ(ReadFile(set.data() + "/EXCEPT.RPT"), ReadFile(TestData("expected_report.rpt")));
  ExpectBatchTotalsBalance(r.out, 16, 4, 0, 12);
  // The exceptions file: exactly the raw records 5 to 16, in order, and the end mark.
  std::vector<std::string> lines = CrLfLines(records);
  ASSERT_EQ(lines.size(), 16u);
  std::string rejected;
  for (std::size_t i = 4; i < lines.size(); ++i) rejected += lines[i] + "\r\n";
  EXPECT_EQ(ReadFile(set.data() + "/EXCEPT.DEL"), rejected + "\x1a");
  EXPECT_FALSE(fs::exists(import));  // a complete run removes its import file
  EXPECT_TRUE(fs::exists(layout));
}

// RECOUTER exports journal entries kept in a data file whose fields carry the import
// names; JRNLIN imports each format it reads into the same journal records.
TEST_P(JrnlinEndToEnd, EntriesExportedByRecouterImportInEveryFormat) {
  const std::string definition =
      "field GLPeriod 11 2\nfield Date 3 4\nfield Source 1 8\nfield Folio 1 4\nfield AutoReverse 6 1\n"
      "field Remark1 1 40\nfield Reference1 1 10\nfield GLAcct1 8 6\nfield Amt1 2 12 2\nfield GLAcct2 8 6\n"
      "field Amt2 2 12 2\nfield GLAcct48 8 6\nfield Amt48 2 12 2\n";
  const std::string csv =
      "GLPeriod,Date,Source,Folio,AutoReverse,Remark1,Reference1,GLAcct1,Amt1,GLAcct2,Amt2,GLAcct48,Amt48\n"
      "7,2026-07-15,ADJ,GJ,F,\"Rent, July\",R-1,6010-00-000,1500.00,1010-00-000,-1500.00,0000-00-000,0.00\n"
      "11,2026-11-30,ACCRUAL,GJ,T,Accrued wages,,6020-00-000,800.00,2200-00-000,-800.00,0000-00-000,0.00\n"
      "12,2026-12-15,SALES,AR,F,Counter sales,Z-1,1010-00-000,1070.00,4010-01-000,-1000.00,2100-00-000,-70.00\n"
      "8,2026-08-01,ADJ,GJ,F,Out of balance,,1010-00-000,10.00,1020-00-000,-9.00,0000-00-000,0.00\n";
  const std::string widths[] = {"GLPeriod:2", "Date:8",   "Source:8", "Folio:4",  "AutoReverse:1",
                                "Remark1:40", "Reference1:10", "GLAcct1:11", "Amt1:12", "GLAcct2:11",
                                "Amt2:12",    "GLAcct48:11",   "Amt48:12"};
  std::string fields, layoutText;
  for (const std::string& w : widths) {
    fields += " --field " + w;
    layoutText += w.substr(0, w.find(':')) + "," + w.substr(w.find(':') + 1) + "\r\n";
  }
  const std::string expectedDetails =
      "TransactionNumber,LineNumber,Account,JournalIndex,Amount,Reference,SubledgerAccount,SubledgerName\n"
      "5001,1,6010-00-000,7,1500.00,R-1,,\n"
      "5001,2,1010-00-000,7,-1500.00,,,\n"
      "5002,1,6020-00-000,7,800.00,,,\n"
      "5002,2,2200-00-000,7,-800.00,,,\n"
      "5003,1,6020-00-000,7,-800.00,,,\n"
      "5003,2,2200-00-000,7,800.00,,,\n"
      "5004,1,1010-00-000,1,1070.00,Z-1,,\n"
      "5004,2,4010-01-000,1,-1000.00,,,\n"
      "5004,48,2100-00-000,1,-70.00,,,\n";
  struct Case {
    const char* exportFormat;
    const char* importFormat;
    const char* extension;
    bool layout = true;  // false: the fields by the header row of the XLSX or CSV file
  } cases[] = {{"fixed", "fixed", "SDF"},         {"delimited", "delimited", "DEL"}, {"dif", "dif", "DIF"},
               {"quillgrid4", "worksheet", "QGD"}, {"xlsx", "xlsx", "XLSX"},          {"csv", "csv", "CSV"},
               {"xlsx", "xlsx", "XLSX", false},    {"csv", "csv", "CSV", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.importFormat) + (c.layout ? "" : " by its header"));
    DemoSet set(Store());
    ASSERT_TRUE(set.ok());
    WriteFile(set.root() + "/jsrc.def", definition);
    WriteFile(set.root() + "/jsrc.csv", csv);
    WriteFile(set.root() + "/jsrc.lay", layoutText);
    ASSERT_EQ(set.Ctl("define JSRC " + Quote(set.root() + "/jsrc.def")).exitStatus, 0);
    ASSERT_EQ(set.Ctl("load JSRC " + Quote(set.root() + "/jsrc.csv")).exitStatus, 0);
    RunResult r = set.Ctl(std::string("expdef JSRC --format ") + c.exportFormat + fields);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    r = set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(Recouter()) + " --base " + Quote(set.base()) +
                  " --data " + Quote(set.data()) + " --today 2026-12-22 JSRC");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string exported = set.data() + "/JSRC." + c.extension;
    ASSERT_TRUE(fs::exists(exported));
    if (c.layout) {
      r = set.Import(exported, set.root() + "/jsrc.lay", c.importFormat, "JEXC");
    } else {
      r = set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN SUITE_TIME=10:00:00 " + Quote(Jrnlin()) + " --base " +
                    Quote(set.base()) + " --data " + Quote(set.data()) + " --today 2026-12-22 --import " +
                    Quote(exported) + " --format " + c.importFormat + " --exceptions JEXC");
    }
    EXPECT_EQ(r.exitStatus, 3) << r.err;
    EXPECT_EQ(set.Dump("GJDETAIL"), expectedDetails);
    std::string report = ReadFile(set.data() + "/JEXC.RPT");
    EXPECT_NE(report.find("^201 The entry does not balance"), std::string::npos);
    EXPECT_NE(report.find("Out of balance"), std::string::npos);
    // Text imports are removed after a complete run; a worksheet or workbook stays, and a
    // worksheet keeps no exceptions file.
    const bool worksheet = std::string(c.importFormat) == "worksheet";
    EXPECT_EQ(fs::exists(exported), worksheet || std::string(c.importFormat) == "xlsx");
    EXPECT_EQ(fs::exists(set.data() + "/JEXC." + c.extension), !worksheet);
  }
}

// A journal sheet saved by the spreadsheet programs themselves, which write 500.00 as 500:
// CSV and XLSX from Gnumeric and from LibreOffice, read by their header rows, post the same
// amounts as the rows written as Delimited with a layout of plain numbers. Each program's
// files are left out when it is not installed.
TEST_P(JrnlinEndToEnd, JournalSheetsSavedBySpreadsheetsPostTheirWholeAmounts) {
  const std::string sheet =
      "GLPeriod,Date,Source,Folio,Remark1,GLAcct1,Amt1,GLAcct2,Amt2\r\n"
      "12,2026-12-22,SALES,GJ,Whole amounts,1010-00-000,500,4010-01-000,-500\r\n"
      "12,2026-12-22,PETTY,GJ,Cents,6040-00-000,45.2,1020-00-000,-45.2\r\n";
  const std::string expectedDetails =
      "TransactionNumber,LineNumber,Account,JournalIndex,Amount,Reference,SubledgerAccount,SubledgerName\n"
      "5001,1,1010-00-000,7,500.00,,,\n"
      "5001,2,4010-01-000,7,-500.00,,,\n"
      "5002,1,6040-00-000,7,45.20,,,\n"
      "5002,2,1020-00-000,7,-45.20,,,\n";
  auto have = [](const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
  };
  // The files to import: name, format; made in a scratch folder of their own.
  DemoSet scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string dir = scratch.root() + "/sheets";
  fs::create_directories(dir);
  WriteFile(dir + "/src.csv", sheet);
  std::vector<std::pair<std::string, std::string>> files;
  if (have("ssconvert")) {
    for (const char* out : {"ss.csv", "ss.xlsx"})
      ASSERT_EQ(scratch.Shell("ssconvert " + Quote(dir + "/src.csv") + " " + Quote(dir + "/" + out)).exitStatus, 0);
    files = {{"ss.csv", "csv"}, {"ss.xlsx", "xlsx"}};
  }
  if (have("soffice")) {
    std::string office = "timeout 300 soffice -env:UserInstallation=file://" + fs::absolute(dir + "/profile").string() + " --headless ";
    ASSERT_EQ(scratch.Shell(office + "--convert-to xlsx --outdir " + Quote(dir + "/lo") + " " + Quote(dir + "/src.csv"))
                  .exitStatus,
              0);
    ASSERT_EQ(scratch.Shell(office + "--convert-to csv --outdir " + Quote(dir + "/lo") + " " + Quote(dir + "/lo/src.xlsx"))
                  .exitStatus,
              0);
    files.push_back({"lo/src.xlsx", "xlsx"});
    files.push_back({"lo/src.csv", "csv"});
  }
  // The same rows as Delimited without the header, with a plain-numbers layout.
  WriteFile(dir + "/plain.del", sheet.substr(sheet.find("\r\n") + 2));
  WriteFile(dir + "/plain.lay",
            "@plain-numbers ; the amounts are written as plain numbers\r\n"
            "GLPeriod,2\r\nDate,10,YYYY-MM-DD\r\nSource,8\r\nFolio,4\r\nRemark1,40\r\nGLAcct1,11\r\nAmt1,12\r\nGLAcct2,11\r\nAmt2,12\r\n");
  files.push_back({"plain.del", "delimited"});
  for (const auto& [name, format] : files) {
    SCOPED_TRACE(name);
    DemoSet set(Store());
    ASSERT_TRUE(set.ok());
    const std::string import = set.data() + "/" + fs::path(name).filename().string();
    fs::copy_file(dir + "/" + name, import);
    std::string layout = format == "delimited" ? " --layout " + Quote(dir + "/plain.lay") : "";
    RunResult r = set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN SUITE_TIME=10:00:00 " + Quote(Jrnlin()) + " --base " +
                            Quote(set.base()) + " --data " + Quote(set.data()) + " --today 2026-12-22 --import " +
                            Quote(import) + layout + " --format " + format + " --exceptions JEXC");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(set.Dump("GJDETAIL"), expectedDetails);
  }
}

// The demo data set's own sample: four entries posted, two rejected.
TEST_P(JrnlinEndToEnd, DemoSampleImports) {
  DemoSet set(Store());
  ASSERT_TRUE(set.ok());
  RunResult r = set.Import(set.data() + "/JRNLDEMO.DEL", set.data() + "/JRNLDEMO.LAY", "delimited", "JRNLEXC");
  EXPECT_EQ(r.exitStatus, 3) << r.err;
  std::string headers = set.Dump("GJHEADER");
  EXPECT_EQ(std::count(headers.begin(), headers.end(), '\n'), 6);  // the heading, four entries and one reversal
  EXPECT_EQ(CrLfLines(ReadFile(set.data() + "/JRNLEXC.DEL")).size(), 2u);
  EXPECT_NE(ReadFile(set.data() + "/JRNLEXC.RPT").find("Entry 6: field DATE could not be read"), std::string::npos);
}

// A layout that cannot be used ends the run before any entry: the import file stays and
// the user is told so, and the program ends with status 1.
// Every file of the data directory by name, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadFile(e.path().string());
  return files;
}

// A dry run does the whole run and changes nothing: every file of the data directory stays
// byte for byte, no exceptions file or report appears, the import stays; the report on
// standard output ends with the net change of every account the run would post to.
TEST_P(JrnlinEndToEnd, DryRunChangesNothingAndProjectsTheTotals) {
  DemoSet set(Store());
  ASSERT_TRUE(set.ok());
  const std::map<std::string, std::string> before = Snapshot(set.data());
  const std::string headers = set.Dump("GJHEADER");
  RunResult r = set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN SUITE_TIME=10:00:00 " + Quote(Jrnlin()) + " --base " +
                          Quote(set.base()) + " --data " + Quote(set.data()) +
                          " --today 2026-12-22 --dry-run --import " + Quote(set.data() + "/JRNLDEMO.DEL") +
                          " --layout " + Quote(set.data() + "/JRNLDEMO.LAY") + " --format delimited --exceptions JRNLEXC");
  EXPECT_EQ(r.exitStatus, 3) << r.err;
  std::map<std::string, std::string> after = Snapshot(set.data());
  if (auto lock = after.find("POSTING.LCK"); lock != after.end() && !before.count("POSTING.LCK")) {
    EXPECT_EQ(lock->second, "") << "the run's lock is left empty";
    after.erase(lock);
  }
  EXPECT_TRUE(after == before) << "a file of the data set changed";
  EXPECT_EQ(set.Dump("GJHEADER"), headers);
  EXPECT_NE(r.out.find("DRY RUN - G/L Journal Entry Exception Report"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("This entry could not be read properly"), std::string::npos) << "the rejected entries are on it";
  const std::size_t table = r.out.find("Dry run: the net change each account would get");
  ASSERT_NE(table, std::string::npos) << r.out;
  const std::string totals = r.out.substr(table);
  EXPECT_NE(totals.find("Net Change"), std::string::npos);
  // Balanced entries: the debits and the credits of the total line cancel.
  const std::size_t total = totals.find("\n               Total");
  ASSERT_NE(total, std::string::npos) << totals;
  const std::string line = totals.substr(total + 1, totals.find('\n', total + 1) - total - 1);
  EXPECT_TRUE(line.ends_with(" 0.00")) << line;
  // Standard output is one text: the report's lines end as the batch totals' lines do.
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "no CR LF on standard output";
}

// The summaries of the ledger that hold an amount (a summary made by the import stays,
// at zero, after its undo).
std::string NonZeroSummaries(const std::string& dump) {
  std::string kept;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);)
    if (!line.ends_with(",0.00")) kept += line + "\n";
  return kept;
}

// A run through the real program: listed, shown, undone (a dry run first, then twice), and
// the same file imported again posts once.
TEST_P(JrnlinEndToEnd, RunsAreListedShownAndUndone) {
  DemoSet set(Store());
  ASSERT_TRUE(set.ok());
  const std::string import = set.root() + "/journal.del", layout = set.root() + "/journal.lay";
  fs::copy_file(TestData("journal.lay"), layout);
  const std::string summaries = NonZeroSummaries(set.Dump("GLSUM"));
  auto jrnlin = [&](const std::string& options) {
    return set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(Jrnlin()) + " --base " + Quote(set.base()) +
                     " --data " + Quote(set.data()) + " --today 2026-12-22 " + options);
  };
  fs::copy_file(TestData("journal.del"), import);
  RunResult r = set.Import(import, layout, "delimited");
  ASSERT_EQ(r.exitStatus, 3) << r.err;
  ExpectBatchTotalsBalance(r.out, 16, 3, 0, 13);
  ASSERT_NE(NonZeroSummaries(set.Dump("GLSUM")), summaries);

  r = jrnlin("--runs");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string user = ::getpwuid(::geteuid())->pw_name;
  EXPECT_NE(r.out.find("    1  12/22/26"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(user), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("posted          16       3        0        13"), std::string::npos) << r.out;
  r = jrnlin("--run 1");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  for (const char* t : {"5001", "5002", "5003"}) EXPECT_NE(r.out.find(t), std::string::npos) << t << r.out;

  const std::string headers = set.Dump("GJHEADER");
  r = jrnlin("--undo 1 --dry-run");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("3 entries would be reversed"), std::string::npos) << r.out;
  EXPECT_EQ(set.Dump("GJHEADER"), headers);

  r = jrnlin("--undo 1");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Transaction 5001 (period 7/2026) reversed by 5004"), std::string::npos) << r.out;
  EXPECT_EQ(NonZeroSummaries(set.Dump("GLSUM")), summaries);
  EXPECT_NE(set.Dump("GJTEXT").find("Undoes run 1, transaction 5003"), std::string::npos);
  r = jrnlin("--undo 1");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("0 entries reversed (debits 0.00, credits 0.00), 3 reversed before"), std::string::npos)
      << r.out;
  EXPECT_NE(jrnlin("--runs").out.find("undone"), std::string::npos);

  fs::copy_file(TestData("journal.del"), import);
  r = set.Import(import, layout, "delimited");
  EXPECT_EQ(r.exitStatus, 3) << r.err;
  ExpectBatchTotalsBalance(r.out, 16, 3, 0, 13);
  fs::copy_file(TestData("journal.del"), import);
  r = set.Import(import, layout, "delimited");
  ExpectBatchTotalsBalance(r.out, 16, 0, 3, 13);

  // Requests that make no sense are refused before anything runs.
  for (const char* bad : {"--undo x", "--run 0", "--runs --undo 1", "--run 1 --dry-run", "--undo 1 --exceptions E"}) {
    SCOPED_TRACE(bad);
    r = jrnlin(bad);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
  }
  r = jrnlin("--undo 7");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("There is no import run 7"), std::string::npos) << r.err;
}

// An undo dry run of more entries than a commit group of the undo holds keeps them all in
// one transaction that is rolled back: it reports line for line what the undo then does,
// and changes nothing.
TEST_P(JrnlinEndToEnd, AnUndoDryRunOfManyEntriesReportsWhatTheUndoDoes) {
  DemoSet set(Store());
  ASSERT_TRUE(set.ok());
  constexpr int kEntries = 600;
  std::string records;
  for (int i = 1; i <= kEntries; ++i) {
    // Two periods, so that two summaries of each account are rewritten turn about.
    // Texts built by appending: g++ 12 at -O3 warns falsely on a literal put before a number's text.
    std::string amount = std::to_string(i % 97 + 1);
    amount += '.';
    amount += std::to_string(i % 90 + 10);
    std::string reference = "K";
    reference += std::to_string(i);
    records += std::string(i % 2 ? "11,\"11/16/2026\"" : "12,\"12/15/2026\"") + ",\"ADJ\",\"GJ\",,,,\"many\",\"" +
               reference + "\",6010-00-000," + amount + ",\"" + reference + "\",1010-00-000,-" + amount + ",,,,,,\r\n";
  }
  WriteFile(set.root() + "/many.del", records);
  const std::string summaries = NonZeroSummaries(set.Dump("GLSUM"));
  auto jrnlin = [&](const std::string& options) {
    return set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(Jrnlin()) + " --base " + Quote(set.base()) +
                     " --data " + Quote(set.data()) + " --today 2026-12-22 " + options);
  };
  RunResult r = jrnlin("--import " + Quote(set.root() + "/many.del") + " --layout " +
                       Quote(set.data() + "/JRNLDEMO.LAY") + " --format delimited --exceptions EXCEPT");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ExpectBatchTotalsBalance(r.out, kEntries, kEntries, 0, 0);

  const char* files[] = {"GJHEADER", "GJDETAIL", "GJTEXT", "GJIMPORT", "GJRUNS", "GJRUNTX", "GLSUM", "GLSTATUS"};
  std::map<std::string, std::string> before;
  for (const char* f : files) before[f] = set.Dump(f);
  RunResult dry = jrnlin("--undo 1 --dry-run");
  ASSERT_EQ(dry.exitStatus, 0) << dry.err;
  EXPECT_EQ(dry.err, "");
  for (const char* f : files) EXPECT_EQ(set.Dump(f), before[f]) << f << " changed in a dry run";

  RunResult undo = jrnlin("--undo 1");
  ASSERT_EQ(undo.exitStatus, 0) << undo.err;
  EXPECT_EQ(undo.err, "");
  std::string expected = dry.out;
  for (auto [from, to] : {std::pair{"would be reversed by", "reversed by"}, std::pair{"Dry run: undo", "Undo"},
                          std::pair{"entries would be reversed", "entries reversed"}})
    for (std::size_t at; (at = expected.find(from)) != std::string::npos;) expected.replace(at, std::strlen(from), to);
  EXPECT_EQ(undo.out, expected);
  std::string reversed = "Undo of run 1: ";
  reversed += std::to_string(kEntries);
  reversed += " entries reversed";
  EXPECT_NE(undo.out.find(reversed), std::string::npos) << undo.out;
  EXPECT_EQ(std::count(undo.out.begin(), undo.out.end(), '\n'), kEntries + 2) << "the heading, a line each, the end";
  EXPECT_EQ(NonZeroSummaries(set.Dump("GLSUM")), summaries);

  // Undone, a dry run finds nothing left to reverse.
  r = jrnlin("--undo 1 --dry-run");
  std::string nothingLeft = "0 entries would be reversed (debits 0.00, credits 0.00), ";
  nothingLeft += std::to_string(kEntries);
  nothingLeft += " reversed before";
  EXPECT_NE(r.out.find(nothingLeft), std::string::npos) << r.out;
}

// The exit statuses a script can tell apart.
TEST_P(JrnlinEndToEnd, ExitStatusSaysHowTheRunEnded) {
  DemoSet set(Store());
  ASSERT_TRUE(set.ok());
  const std::string good = set.root() + "/good.del", layout = set.data() + "/JRNLDEMO.LAY";
  const std::string demo = ReadFile(set.data() + "/JRNLDEMO.DEL");
  WriteFile(good, demo.substr(0, demo.find("\r\n") + 2));  // the first entry alone
  struct Case {
    std::string file;
    std::string format;
    int status;
  } cases[] = {
      {good, "delimited", 0},                                         // every entry posted
      {good, "delimited", 0},                                         // ... or posted before
      {set.data() + "/JRNLDEMO.DEL", "delimited", 3},                 // some rejected, saved
      {set.root() + "/missing.del", "delimited", 1},                  // an error message
      {good, "sideways", 2},                                          // bad options
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.format);
    if (c.file == good && !fs::exists(good)) WriteFile(good, demo.substr(0, demo.find("\r\n") + 2));
    RunResult r = set.Import(c.file, layout, c.format);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
  }
  RunResult help = set.Shell(Quote(Jrnlin()) + " --help");
  EXPECT_NE(help.out.find("3 the run completed and"), std::string::npos) << help.out;
  // Both programs' help reads on an 80-column terminal.
  for (const std::string& text : {help.out, set.Shell(Quote(Recouter()) + " --help").out}) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
  EXPECT_NE(help.out.find("--post-repeats"), std::string::npos);
}

TEST_P(JrnlinEndToEnd, BadLayoutKeepsTheImportFile) {
  DemoSet set(Store());
  ASSERT_TRUE(set.ok());
  WriteFile(set.root() + "/bad.lay", "GLPeriod\r\n");
  RunResult r = set.Import(set.data() + "/JRNLDEMO.DEL", set.root() + "/bad.lay", "delimited");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("JRNLIN: OpenImport:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("JRNLDEMO.DEL was kept"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(set.data() + "/JRNLDEMO.DEL"));
  std::string headers = set.Dump("GJHEADER");
  EXPECT_EQ(std::count(headers.begin(), headers.end(), '\n'), 1);
}

}  // namespace
}  // namespace jrnlin::testing
