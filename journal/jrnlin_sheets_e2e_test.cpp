// Journal sheets as spreadsheets and other programs write them, imported by the real JRNLIN
// on the demo ledger: each posts what the sheet shows, or nothing is posted and the message
// names the cell, the header or the value.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "journal/demo_set_fixture.h"
#include "interchange/typed_import.h"
#include "interchange/workbook_fixture.h"

namespace jrnlin::testing {
namespace {

using interchange::testing::WorkbookShape;
using interchange::testing::WriteWorkbook;

// The column line a GJDETAIL dump gives when no detail is posted. Comparing a whole dump with it
// proves that nothing posted, and Details() starts from the same line.
constexpr const char* kNoDetails =
    "TransactionNumber,LineNumber,Account,JournalIndex,Amount,Reference,SubledgerAccount,SubledgerName\n";

// An unattended import by header (no layout file).
RunResult ImportSheet(const DemoSet& set, const std::string& file, const std::string& format,
                      const std::string& limits = "") {
  // The text in limits goes unquoted in front of the command, so it must be complete shell text
  // ending in its own joiner, such as "&& ". The two env -u options keep settings of the calling
  // shell out of the run, and the fixed time and date make it repeatable. JEXC gives the report
  // the tests read its name, JEXC.RPT.
  return set.Shell(limits + "env -u SUITE_KEYS -u SUITE_SCREEN SUITE_TIME=10:00:00 " + Quote(Jrnlin()) + " --base " +
                   Quote(set.base()) + " --data " + Quote(set.data()) + " --today 2026-12-22 --import " + Quote(file) +
                   " --format " + format + " --exceptions JEXC");
}

// The expected dump after exactly one posted entry, numbered 5001. The amount must be positive and
// carry two decimals, because the second line just puts a minus before it: "25.00" gives 25.00 and
// -25.00.
std::string Details(const std::string& amount) {
  return std::string(kNoDetails) + "5001,1,1010-00-000,7," + amount + ",,,\n5001,2,4010-01-000,7,-" + amount + ",,,\n";
}

// The cells of a sheet row: text cells inline, numbers as numbers.
std::string Cells(int row, const std::vector<std::string>& values) {
  std::string xml = "<row r=\"" + std::to_string(row) + "\">";
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The column index counts from 0, so index 3 in row 2 is D2, the cell the formula test expects
    // to see named.
    std::string ref = interchange::typed_import::CellName(i, row);
    // Text counts as a number when strtod consumes all of it: "25" does, while "2026-12-22" stops
    // at its first hyphen and becomes inline text. The empty check is needed because an empty
    // string would also end at its terminator and pass as a number. Values are not escaped for
    // XML.
    const std::string& v = values[i];
    // The leading "<" is a marker that gets dropped. "< s=\"1\"><v>44916</v></c>" in B2 becomes a
    // B2 cell with style 1, and "<>" closes the start tag without attributes. Such a value must
    // bring its own closing tag.
    if (v.rfind("<", 0) == 0)
      xml += "<c r=\"" + ref + "\"" + v.substr(1);  // the cell's own markup after its reference
    else if (char* end = nullptr; !v.empty() && (std::strtod(v.c_str(), &end), *end == '\0'))
      xml += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
    else
      xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + v + "</t></is></c>";
  }
  return xml + "</row>";
}

// The order fixes the cell letters the messages are checked for: Amt1 is column D and Amt2 column
// F. Data rows built with Cells() must list their values in this order.
const std::vector<std::string> kHeader = {"GLPeriod", "Date", "GLAcct1", "Amt1", "GLAcct2", "Amt2"};

TEST(JrnlinSheets, A1904WorkbookPostsTheDatesItShows) {
  DemoSet set;
  ASSERT_TRUE(set.ok());
  WorkbookShape book;
  // 2026-12-22 is serial 46378 in the 1900 system, 44916 in the 1904 system.
  book.date1904 = true;
  // The two date systems lie 1462 days apart (46378 - 44916). If the workbook's flag were ignored,
  // 44916 would read as 2022-12-21 and the search for the date in GJHEADER would fail.
  book.sheetData = Cells(1, kHeader) +
                   Cells(2, {"12", "< s=\"1\"><v>44916</v></c>", "1010-00-000", "25", "4010-01-000", "-25"});
  const std::string file = set.data() + "/mac.xlsx";
  ASSERT_TRUE(WriteWorkbook(file, book));
  RunResult r = ImportSheet(set, file, "xlsx");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(set.Dump("GJHEADER").find(",2026-12-22,"), std::string::npos) << set.Dump("GJHEADER");
  EXPECT_EQ(set.Dump("GJDETAIL"), Details("25.00"));
}

// Header mistakes stop the run before anything posts: exit 1, the file kept, each mistake named.
TEST(JrnlinSheets, HeaderMistakesPostNothingAndAreNamed) {
  // All the messages of a case must appear in the same run, so a header with several mistakes has
  // to report them together.
  struct Case {
    std::string header;
    std::vector<std::string> messages;
  } cases[] = {
      {"GLPeriod,Datum,GLAcct1,Amt1,GLAcct2,Amt2",
       {"cell B1 holds \"Datum\", which names no field (the nearest is Date)", "no column is headed Date",
        "separated by the comma"}},
      {"Date,GLAcct1,Amt1,GLAcct2,Amt2", {"no column is headed GLPeriod"}},
      {"GLPeriod,Date,GLAcct1,Amount1,GLAcct2,Amt2",
       {"cell D1 holds \"Amount1\", which names no field (the nearest is Amt1)", "no column is headed Amt1"}},
      {"GLPeriod,Date,GLAcct1,Amt1,GLAcct2,Amt1", {"the header Amt1 stands in more than one column (D, F)"}},
      {"GLPeriod;Datum;GLAcct1;Amt1;GLAcct2;Amt2", {"cell B1 holds \"Datum\"", "separated by the semicolon"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // A fresh ledger for each case, so that a posting in one cannot affect the dump checked in the
    // next.
    DemoSet set;
    ASSERT_TRUE(set.ok());
    const std::string file = set.data() + "/head.csv";
    const char sep = c.header.find(';') != std::string::npos ? ';' : ',';
    // The row is a balanced entry with six values, even where the header has five columns. The run
    // has to stop at the header, before the row matters.
    std::string row = "12,2026-12-22,1010-00-000,10,4010-01-000,-10";
    // None of the values contains a comma, so this changes separators alone.
    if (sep == ';') std::replace(row.begin(), row.end(), ',', ';');
    WriteFile(file, c.header + "\r\n" + row + "\r\n");
    RunResult r = ImportSheet(set, file, "csv");
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
    EXPECT_NE(r.err.find("Nothing was posted from"), std::string::npos) << r.err;
    EXPECT_EQ(set.Dump("GJDETAIL"), kNoDetails);
    EXPECT_TRUE(fs::exists(file));
  }
}

// Entries whose values are not what the sheet shows as numbers, or no values at all, are
// rejected naming the cell and the text; the others post as written.
TEST(JrnlinSheets, AmountsPostAsWrittenOrTheEntryIsRejectedNamingTheCell) {
  struct Case {
    // The bytes are a std::string because one case holds a NUL. A plain literal would be cut there
    // on conversion, so that case joins the '\0' as a separate character.
    std::string name, format, bytes;
    // Rejected cases still balance under a careless reading, so imbalance cannot be what stops
    // them: "12,5" with its comma dropped is 125 against -125, and 0.001 stands against -0.001.
    std::string posted;  // the amount of the entry posted, empty: rejected
    std::string reported;
  } cases[] = {
      {"semicolons.csv", "csv", "GLPeriod;Date;GLAcct1;Amt1;GLAcct2;Amt2\r\n12;2026-12-22;1010-00-000;12,5;4010-01-000;-12,5\r\n",
       "12.50", ""},
      {"thousands.csv", "csv",
       "GLPeriod,Date,GLAcct1,Amt1,GLAcct2,Amt2\r\n12,2026/12/22,1010-00-000,\"1,234.50\",4010-01-000,\"-1,234.50\"\r\n",
       "1234.50", ""},
      {"comma.csv", "csv", "GLPeriod,Date,GLAcct1,Amt1,GLAcct2,Amt2\r\n12,2026-12-22,1010-00-000,\"12,5\",4010-01-000,-125\r\n",
       "", "Entry 1: field AMT1 could not be read: \"12,5\" in cell D2: a comma that is no thousands separator"},
      {"precise.csv", "csv",
       "GLPeriod,Date,GLAcct1,Amt1,GLAcct2,Amt2\r\n12,2026-12-22,1010-00-000,1234.565,4010-01-000,-1234.565\r\n", "",
       "Entry 1: field AMT1 could not be read: \"1234.565\" in cell D2: more decimals than the ledger keeps (2)"},
      {"tiny.csv", "csv", "GLPeriod,Date,GLAcct1,Amt1,GLAcct2,Amt2\r\n12,2026-12-22,1010-00-000,0.001,4010-01-000,-0.001\r\n",
       "", "\"0.001\" in cell D2: more decimals than the ledger keeps (2)"},
      {"nul.csv", "csv",
       std::string("GLPeriod,Date,GLAcct1,Amt1,GLAcct2,Amt2,Remark1\r\n12,2026-12-22,1010-00-000,5,4010-01-000,-5,\"a") +
           '\0' + "b\"\r\n",
       "", "field REMARK1 could not be read: \"a<00>b\" in cell G2: it holds the control character U+0000"},
      {"date.csv", "csv", "GLPeriod,Date,GLAcct1,Amt1,GLAcct2,Amt2\r\n12,11/30/2026,1010-00-000,5,4010-01-000,-5\r\n", "",
       "field DATE could not be read: \"11/30/2026\" in cell B2: not a date as YYYY-MM-DD, YYYY/MM/DD or MM/DD/YY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoSet set;
    ASSERT_TRUE(set.ok());
    const std::string file = set.data() + "/" + c.name;
    WriteFile(file, c.bytes);
    RunResult r = ImportSheet(set, file, c.format);
    if (!c.posted.empty()) {
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(set.Dump("GJDETAIL"), Details(c.posted));
    } else {
      // Status 3 means the file was read but entries were rejected; a file refused as a whole ends
      // with 1.
      EXPECT_EQ(r.exitStatus, 3) << r.err;
      EXPECT_EQ(set.Dump("GJDETAIL"), kNoDetails);
      std::string report = ReadFile(set.data() + "/JEXC.RPT");
      EXPECT_NE(report.find(c.reported), std::string::npos) << report;
    }
  }
}

// Sheet row 2 is entry 1, because the header takes row 1. Entries 1 and 2 fail on D2 and F3, and
// entry 3 posts from the saved value of its formula.
TEST(JrnlinSheets, FormulaAndErrorCellsRejectTheirEntryNamingTheCell) {
  DemoSet set;
  ASSERT_TRUE(set.ok());
  WorkbookShape book;
  book.sheetData =
      Cells(1, kHeader) +
      Cells(2, {"12", "2026-12-22", "1010-00-000", "<><f>SUM(D5:D9)</f></c>", "4010-01-000", "-10"}) +
      Cells(3, {"12", "2026-12-22", "1010-00-000", "10", "4010-01-000", "< t=\"e\"><v>#DIV/0!</v></c>"}) +
      Cells(4, {"12", "2026-12-22", "1010-00-000", "<><f>20+5</f><v>25</v></c>", "4010-01-000", "-25"});
  const std::string file = set.data() + "/formulas.xlsx";
  ASSERT_TRUE(WriteWorkbook(file, book));
  RunResult r = ImportSheet(set, file, "xlsx");
  EXPECT_EQ(r.exitStatus, 3) << r.err;
  // The posted entry is the third read yet has number 5001, so rejected entries use up no
  // transaction number.
  EXPECT_EQ(set.Dump("GJDETAIL"), Details("25.00")) << "the formula with its saved value posts";
  std::string report = ReadFile(set.data() + "/JEXC.RPT");
  EXPECT_NE(report.find("Entry 1: field AMT1 could not be read: an empty text in cell D2: it holds a formula without "
                        "a saved value (=SUM(D5:D9))"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Entry 2: field AMT2 could not be read: an empty text in cell F3: it holds the error value "
                        "#DIV/0!"),
            std::string::npos)
      << report;
}

// Each workbook breaks one rule: a string index past a table of one, rows out of order, a column
// one past XFD (the 16,384th and last), or a part stored twice.
TEST(JrnlinSheets, DamagedWorkbooksPostNothingAndNameThePartAndCell) {
  struct Case {
    // The cases fill this by position: sheet data, shared strings, the 1904 flag, then extra parts
    // as path and content.
    WorkbookShape book;
    std::string message;
  } cases[] = {
      {{Cells(1, kHeader) + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>7</v></c></row>", "<si><t>x</t></si>", false, {}},
       "cell A2 gives shared string 7, past the 1 strings of xl/sharedStrings.xml"},
      {{Cells(2, kHeader) + Cells(1, {"12", "2026-12-22", "1010-00-000", "5", "4010-01-000", "-5"}), "", false, {}},
       "row 1 comes after row 2"},
      {{Cells(1, kHeader) + "<row r=\"2\"><c r=\"XFE2\"><v>5</v></c></row>", "", false, {}},
       "\"XFE2\" in row 2 is not a cell reference within XFD1048576"},
      {{Cells(1, kHeader) + Cells(2, {"12", "2026-12-22", "1010-00-000", "5", "4010-01-000", "-5"}), "", false,
        {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>"}}},
       "its part xl/worksheets/sheet1.xml is in the zip file twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    DemoSet set;
    ASSERT_TRUE(set.ok());
    const std::string file = set.data() + "/damaged.xlsx";
    ASSERT_TRUE(WriteWorkbook(file, c.book));
    RunResult r = ImportSheet(set, file, "xlsx");
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the workbook is damaged"), std::string::npos) << r.err;
    EXPECT_EQ(set.Dump("GJDETAIL"), kNoDetails);
    EXPECT_TRUE(fs::exists(file));
  }
}

// The hostile files run under a 1 GB address-space limit: each is refused with its cap
// named, or read, and none runs out of memory. The address sanitizer reserves far more
// address space than that for itself, so its build measures nothing here.
TEST(JrnlinSheets, HostileFilesStayWithinAGigabyte) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
  // One ledger serves all the cases, since none of them posts anything.
  DemoSet set;
  ASSERT_TRUE(set.ok());
  // ulimit -v counts in KiB, so 1048576 is 1 GiB. The && keeps the import from running without the
  // limit if it cannot be set.
  const std::string limit = "ulimit -v 1048576 && ";
  struct Case {
    std::string name, format, message;  // message empty: the file is read (no entry in it)
  };
  std::vector<Case> cases;
  {
    // One empty cell at XFD in each of 200,000 rows.
    WorkbookShape bomb;
    bomb.sheetData = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>GLPeriod</t></is></c></row>";
    // A reader that stored the full grid would need about 3.3 billion cells (some 200,000 rows of
    // 16,384 columns). These cells hold no value, so the run gets as far as the header check.
    for (int r = 2; r <= 200000; ++r) bomb.sheetData += "<row r=\"" + std::to_string(r) + "\"><c r=\"XFD" + std::to_string(r) + "\"/></row>";
    ASSERT_TRUE(WriteWorkbook(set.data() + "/bomb.xlsx", bomb));
    cases.push_back({"bomb.xlsx", "xlsx", ""});
  }
  {
    WorkbookShape strings;
    strings.sheetData = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    // 2,100,000 items of 5 bytes make 10,500,000, which fits without the string growing again.
    strings.sharedStrings.reserve(11000000);
    for (int i = 0; i < 2100000; ++i) strings.sharedStrings += "<si/>";
    ASSERT_TRUE(WriteWorkbook(set.data() + "/strings.xlsx", strings));
    cases.push_back({"strings.xlsx", "xlsx", "more than 2,000,000 shared strings, the most this import holds"});
  }
  {
    std::string wide = "GLPeriod\r\n";
    // The 1 stands in column 1,000,001, far past AMJ, the 1,024th. Row 2 is the first such row, so
    // the refusal must name it.
    for (int r = 0; r < 20; ++r) wide += std::string(1000000, ',') + "1\r\n";
    WriteFile(set.data() + "/wide.csv", wide);
    cases.push_back({"wide.csv", "csv", "row 2 holds a value past column AMJ"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = ImportSheet(set, set.data() + "/" + c.name, c.format, limit);
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
    // The status is 1 even for the workbook that is read to its end, because its header has
    // GLPeriod but no Date.
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    if (!c.message.empty()) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find("no column is headed Date"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace jrnlin::testing
