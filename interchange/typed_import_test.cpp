// The import of XLSX and UTF-8 CSV: rows as spreadsheets write them, fields by header or
// layout, numbers as written, dates as cells or ISO texts, texts in the code page, and
// rejected rows saved in the import's own format.
#include "interchange/typed_import.h"

#include <vector>

#include "host/amounts.h"
#include "interchange/import_test_fixture.h"
#include "interchange/workbook_fixture.h"

namespace interchange {
namespace {

using typed_import::Cell;
using typed_import::Row;

// Keeps just the texts, so a comparison through this helper says nothing of a cell's kind, its day
// or the row's number. A row whose empty cells at the end were dropped comes out shorter, not
// padded with empty strings.
std::vector<std::vector<std::string>> Texts(const std::vector<Row>& rows) {
  std::vector<std::vector<std::string>> out;
  for (const Row& r : rows) {
    out.emplace_back();
    for (const Cell& c : r.cells) out.back().push_back(c.text);
  }
  return out;
}

// The cases cover what the reader removes and what it must keep. A row of one empty line and a row
// of one separator both vanish, and a last line without a line end still gives a row. An
// apostrophe goes only where a formula sign follows it: '+x becomes +x, while '00123 keeps its
// apostrophe because a digit follows, and a'-b keeps the one inside the text.
TEST(CsvRows, QuotingLineBreaksAndGuards) {
  using T = std::vector<std::vector<std::string>>;
  struct Case {
    // The text reaches the reader as a C string, so a case here cannot hold a NUL byte; it would
    // end the input there. The byte order mark in the first case is a literal of its own because a
    // hex escape takes every hex digit after it, and the a of the first field would be read into
    // the escape.
    const char* bytes;
    T rows;
  } cases[] = {
      {"\xEF\xBB\xBF" "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n\"x,\"\"y\"\"\r\nz\",\n", {{"a", "b"}, {"x,\"y\"\r\nz"}}},  // empty fields at the end take no room
      {"a\r\n\r\n,\r\nb", {{"a"}, {"b"}}},  // rows without a value are left out
      {"\"'=1+2\",'+x,'00123,a'-b\r\n", {{"=1+2", "+x", "'00123", "a'-b"}}},
      {"a,\"\"\r\n", {{"a"}}},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows;
    std::string problem;
    ASSERT_TRUE(typed_import::ReadCsvRows(c.bytes, ',', rows, problem)) << c.bytes;
    EXPECT_EQ(Texts(rows), c.rows) << c.bytes;
  }
  std::vector<Row> rows;
  std::string problem;
  // The byte in the message counts from 1: the letter a, CR and LF are bytes 1 to 3, so the
  // opening quote is byte 4. The place named is where the field begins, not the end of the file
  // where the reader runs out of text.
  EXPECT_FALSE(typed_import::ReadCsvRows("a\r\n\"open,b\r\n", ',', rows, problem));
  EXPECT_EQ(problem, "a quoted field that never ends (it begins at byte 4, row 2)");
}

class TypedImport : public testing::ImportFixture {
 protected:
  // Opens an import without a layout file: the header row names the fields.
  std::int16_t OpenByHeader(std::string_view bytes, std::int16_t format, std::string_view name) {
    std::string import = Path(name);
    WriteFile(import, bytes);
    // Both results start at -1, which no successful open gives, so an OpenImport that left them
    // untouched would be noticed. The status is checked with EXPECT because ASSERT needs a
    // function that returns void; the caller checks the count, which is the number of header
    // fields and not of records.
    std::int16_t count = -1;
    host::Status status = -1;
    OpenImport(import, "", "EXCEPT", format, count, status);
    EXPECT_EQ(status, 0);
    return count;
  }
  // Gives amounts as text so that the tests compare the decimals too: 500 kept with two decimals
  // reads "500.00". The zero amount reads plain "0", which the tests of refused numbers rely on.
  std::string AmountText(const host::Amount& a) {
    host::LString<40> t;
    host::HostAmountToText(a, t);
    return t.str();
  }
};

TEST_F(TypedImport, CsvByHeaderTakesNumbersAsWrittenAndIsoDates) {
  ASSERT_EQ(OpenByHeader("Date,Amt1,AutoReverse,Remark1\r\n"
                         "2026-12-15,500,TRUE,\"Caf\u00E9, \"\"best\"\"\"\r\n"
                         "2026-12-16,-12.5,FALSE,\"5 \u20AC\"\r\n",
                         kImportCsv, "J.CSV"),
            4);
  // The order of this list differs from the file's columns on purpose. The getters follow the
  // columns, while a field's code is its place in this list counted from 1: the first column is
  // Date, which stands second here, so CurrentFieldCode gives 2.
  MatchImportFields("REMARK1,DATE,AMT1,AUTOREVERSE");
  host::Status s;
  ReadImportRecord(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(CurrentFieldCode(), 2);
  std::int32_t day = 0;
  // Each getter takes the current field and moves on to the next, so the calls must follow the
  // header: date, amount, logical, text. Leaving one out would hand the next getter a field of
  // another kind; SkipImportField is the way to pass over one.
  GetImportDate(day, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(day, host::DayNumberOf(2026, 12, 15));
  host::Amount amount{};
  GetImportAmount(amount, 2, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(AmountText(amount), "500.00") << "no implied decimals";
  bool flag = false;
  GetImportLogical(flag, s);
  EXPECT_TRUE(flag);
  host::LString<40> text;
  GetImportText(40, text, 40, s);
  EXPECT_EQ(s, 0);
  // In code page 437 the byte 0x82 is the e with an acute accent, two bytes in the UTF-8 file but
  // one here. The doubled quotes of the CSV field have become single ones, and the comma inside
  // the quotes did not split it.
  EXPECT_EQ(text.view(), "Caf\x82, \"best\"") << "UTF-8 to the code page";

  ReadImportRecord(s);
  ASSERT_EQ(s, 0);
  GetImportDate(day, s);
  GetImportAmount(amount, 2, s);
  EXPECT_EQ(AmountText(amount), "-12.50");
  GetImportLogical(flag, s);
  GetImportText(40, text, 40, s);
  EXPECT_EQ(s, 101) << "the euro sign is not in code page 437";
  // The file has two rows after the header, so a third read finds no record. It reports this with
  // the same status 101 that a field gives when it cannot be converted, so the status alone does
  // not tell the two apart.
  ReadImportRecord(s);
  EXPECT_EQ(s, 101);
}

TEST_F(TypedImport, PlainNumbersLayoutLineEndsImpliedDecimalsInTheOldFormats) {
  // The same bytes are read twice, with and without the setting line at the head of the layout.
  // Without it the last two digits are decimals, so 500 is 5.00; with it the amount stands as
  // written and is 500.00. The count stays 1 both times because only the Amt1 line describes a
  // field.
  for (bool plain : {false, true}) {
    std::string layout = std::string(plain ? "@plain-numbers ; amounts as written\r\n" : "") + "Amt1,12\r\n";
    ASSERT_EQ(Open("500\r\n", layout, kImportDelimited), 1) << "the setting is no field";
    MatchImportFields("AMT1");
    host::Status s;
    ReadImportRecord(s);
    host::Amount amount{};
    GetImportAmount(amount, 2, s);
    EXPECT_EQ(AmountText(amount), plain ? "500.00" : "5.00");
    CloseImport(s);
  }
}

TEST_F(TypedImport, RejectedCsvRowsKeepTheirBytesAfterTheHeader) {
  std::string header = "Remark1,Amt1\r\n";
  // A record that spans two lines, with a line break inside its quotes. It must be saved byte for
  // byte, quotes and inner CR LF included, so the expected file is simply the header and this
  // string; building the row again from its cells could change the quoting.
  std::string second = "\"two\r\nlines\",x\r\n";
  ASSERT_EQ(OpenByHeader(header + "ok,1\r\n" + second, kImportCsv, "R.CSV"), 2);
  host::Status s;
  ReadImportRecord(s);
  // The second read makes the two-line row the current record, and that is the one
  // SaveRejectedRecord takes. No field has to be read first. The row with "ok" was passed over and
  // must not turn up in the exceptions file.
  ReadImportRecord(s);
  SaveRejectedRecord(s);
  EXPECT_EQ(s, 0);
  CloseImport(s);
  EXPECT_EQ(ReadFile(DataPath("EXCEPT.CSV")), header + second) << "no end-of-text byte";

  // The same import again: the row of two lines is in the file already and is not added.
  ASSERT_EQ(OpenByHeader(header + "ok,1\r\n" + second, kImportCsv, "R.CSV"), 2);
  ReadImportRecord(s);
  ReadImportRecord(s);
  SaveRejectedRecord(s);
  EXPECT_EQ(s, 0);
  // A save that finds the record there already still succeeds with status 0; only this flag tells
  // it from a real addition. The file compared below must hold one header and one copy of the row
  // after both runs.
  EXPECT_TRUE(LastSaveFoundRecordSaved());
  CloseImport(s);
  EXPECT_EQ(ReadFile(DataPath("EXCEPT.CSV")), header + second);
}

TEST_F(TypedImport, AnExceptionsWorkbookKeepsTextsThatLookLikeEscapes) {
  std::vector<Row> rows(1);
  // In the XLSX format _xHHHH_ inside a text stands for the character with that code, so a text
  // that merely looks like this must have its underscore escaped when written. Otherwise _x0041_
  // would come back as A and a_x005F_b as a_b. The third cell claims to be a number but its text
  // is none; the reader refuses a numeric cell with such a value, so the text must survive the
  // writing in another form. Its kind after reading is not checked.
  rows[0].cells = {Cell{Cell::kText, "_x0041_", 0}, Cell{Cell::kText, "a_x005F_b", 0},
                   Cell{Cell::kNumber, "_x0042_", 0}};
  std::string problem;
  ASSERT_TRUE(typed_import::WriteXlsxRows(Path("E.XLSX"), rows, problem)) << problem;
  std::vector<Row> back;
  ASSERT_TRUE(typed_import::ReadXlsxSheet(Path("E.XLSX"), back, problem)) << problem;
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].cells.size(), 3u);
  EXPECT_EQ(back[0].cells[0].text, "_x0041_");
  EXPECT_EQ(back[0].cells[1].text, "a_x005F_b");
  EXPECT_EQ(back[0].cells[2].text, "_x0042_");
}

TEST_F(TypedImport, XlsxByLayoutWithDateCellsAndAnExceptionsWorkbook) {
  std::vector<Row> rows(3);
  auto cell = [](Cell::Kind kind, std::string text, std::int32_t day = 0) { return Cell{kind, std::move(text), day}; };
  rows[0].cells = {cell(Cell::kText, "Date"), cell(Cell::kText, "Amt1"), cell(Cell::kText, "Remark1")};
  // The two records give their dates in different ways. This one is a real date cell, which
  // carries a day number and so a full year. The next has the text 06/02/50, whose two-digit year
  // is read as 2050. The amounts are numeric cells and take no implied decimals, so -640 is
  // -640.00 and not -6.40.
  rows[1].cells = {cell(Cell::kDate, "", host::DayNumberOf(1950, 6, 1)), cell(Cell::kNumber, "-640"),
                   cell(Cell::kText, "Jos\u00E9")};
  rows[2].cells = {cell(Cell::kText, "06/02/50"), cell(Cell::kNumber, "1.5"), cell(Cell::kEmpty, "")};
  std::string problem;
  ASSERT_TRUE(typed_import::WriteXlsxRows(Path("J.XLSX"), rows, problem)) << problem;
  std::string import = Path("J.XLSX");
  std::int16_t count = -1;
  host::Status s = -1;
  OpenImport(import, Layout("Date,10\r\nAmt1,12\r\nRemark1,40\r\n"), "EXCEPT", kImportXlsx, count, s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(count, 3);
  MatchImportFields("DATE,AMT1,REMARK1");
  ReadImportRecord(s);
  ASSERT_EQ(s, 0) << "the header row is no record";
  std::int32_t day = 0;
  GetImportDate(day, s);
  EXPECT_EQ(day, host::DayNumberOf(1950, 6, 1)) << "a date cell keeps its century";
  host::Amount amount{};
  GetImportAmount(amount, 2, s);
  EXPECT_EQ(AmountText(amount), "-640.00");
  host::LString<40> text;
  GetImportText(40, text, 40, s);
  EXPECT_EQ(text.view(), "Jos\x82");
  ReadImportRecord(s);
  ASSERT_EQ(s, 0);
  GetImportDate(day, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(day, host::DayNumberOf(2050, 6, 2)) << "a text date by the picture";
  SaveRejectedRecord(s);
  CloseImport(s);
  ASSERT_EQ(s, 0);
  std::vector<Row> saved;
  // The saved workbook holds the header and the one rejected record, with the first record absent.
  // Cells keep what the source held and not what the getters made of it: the date is still the
  // text 06/02/50 although it was read as a day in 2050, and 1.5 is still a number.
  ASSERT_TRUE(typed_import::ReadXlsxSheet(DataPath("EXCEPT.XLSX"), saved, problem)) << problem;
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].cells[1].text, "Amt1");
  EXPECT_EQ(saved[1].cells[0].text, "06/02/50");
  EXPECT_EQ(saved[1].cells[1].kind, Cell::kNumber);
  EXPECT_EQ(saved[1].cells[1].text, "1.5");
}

TEST_F(TypedImport, FilesThatAreNotTheirFormatAreRefused) {
  for (std::int16_t format : {kImportXlsx, kImportCsv}) {
    // The name has no extension, so the format argument alone decides how the file is read. The
    // status starts at 0 and the count at -1, the reverse of what a refusal must leave, so both
    // have to be set by the failing call.
    std::string import = Path("BAD");
    WriteFile(import, format == kImportXlsx ? "not a zip" : "\"never closed");
    std::int16_t count = -1;
    host::Status s = 0;
    OpenImport(import, "", "EXCEPT", format, count, s);
    EXPECT_EQ(s, 101) << format;
    EXPECT_EQ(count, 0);
  }
}

// A sheet's cell elements: "r" is a reference or empty (none written).
std::string C(std::string_view ref, std::string_view type, std::string_view inner, int style = 0) {
  // The arguments go into the XML as given, with nothing escaped. That lets callers put a formula
  // and a value together in inner, and write references and types that no spreadsheet would. A
  // style of 0 is left out, as it is the default of a cell without the attribute.
  std::string c = "<c";
  if (!ref.empty()) c += " r=\"" + std::string(ref) + "\"";
  if (!type.empty()) c += " t=\"" + std::string(type) + "\"";
  if (style != 0) c += " s=\"" + std::to_string(style) + "\"";
  return c + ">" + std::string(inner) + "</c>";
}
std::string V(std::string_view v) { return "<v>" + std::string(v) + "</v>"; }
// The row number and the references of the cells inside are independent, so a caller can make them
// disagree, as the case with cell A2 inside row 1 does.
std::string RowXml(int n, std::string_view cells) {
  return "<row r=\"" + std::to_string(n) + "\">" + std::string(cells) + "</row>";
}

TEST(XlsxSheet, DatesFollowTheWorkbooksDateSystem) {
  testing::ScratchFolder folder;
  for (bool date1904 : {false, true}) {
    testing::WorkbookShape book;
    book.date1904 = date1904;
    // 47086 is 29 November 2028 in the 1900 system and 30 November 2032 (four years and a
    // day later) in the 1904 system.
    book.sheetData = RowXml(1, C("A1", "", V("47086"), 1));
    const std::string path = folder.path + "/dates.xlsx";
    ASSERT_TRUE(testing::WriteWorkbook(path, book));
    std::vector<Row> rows;
    std::string problem;
    ASSERT_TRUE(typed_import::ReadXlsxSheet(path, rows, problem)) << problem;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells[0].kind, Cell::kDate);
    EXPECT_EQ(rows[0].cells[0].day, date1904 ? host::DayNumberOf(2032, 11, 30) : host::DayNumberOf(2028, 11, 29));
  }
}

TEST(XlsxSheet, CellsThatHoldNoValueSayWhatTheyHold) {
  testing::ScratchFolder folder;
  testing::WorkbookShape book;
  // One cell for each way a value can be missing or shown differently from what is stored. A
  // formula counts by its saved value, and without one there is nothing to import, so the formula
  // itself goes into the text for the message. The last two carry more digits than a spreadsheet
  // shows: 0.30000000000000004 must read 0.3.
  book.sheetData = RowXml(1, C("A1", "", "<f>SUM(B1:C1)</f>") + C("B1", "e", V("#DIV/0!")) +
                                 C("C1", "", "<f>1+1</f>" + V("2")) + C("D1", "n", V("0.30000000000000004")) +
                                 C("E1", "", V("45.2000000000000000007")));
  const std::string path = folder.path + "/cells.xlsx";
  ASSERT_TRUE(testing::WriteWorkbook(path, book));
  std::vector<Row> rows;
  std::string problem;
  ASSERT_TRUE(typed_import::ReadXlsxSheet(path, rows, problem)) << problem;
  // The two cells without a value still count among the five. They are kept as kNotAValue and not
  // dropped as empty, so that a later message can say what stands there. Using at(0) makes a
  // result without rows throw instead of reading past the vector.
  ASSERT_EQ(rows.at(0).cells.size(), 5u);
  EXPECT_EQ(rows[0].cells[0].kind, Cell::kNotAValue);
  EXPECT_EQ(rows[0].cells[0].text, "a formula without a saved value (=SUM(B1:C1))");
  EXPECT_EQ(rows[0].cells[1].kind, Cell::kNotAValue);
  EXPECT_EQ(rows[0].cells[1].text, "the error value #DIV/0!");
  EXPECT_EQ(rows[0].cells[2].text, "2") << "a formula's saved value is what the sheet shows";
  EXPECT_EQ(rows[0].cells[3].text, "0.3");
  EXPECT_EQ(rows[0].cells[4].text, "45.2");
}

TEST(XlsxSheet, DamagedWorkbooksAreRefusedNamingThePartAndCell) {
  const std::string sheet = "xl/worksheets/sheet1.xml: the workbook is damaged: ";
  struct Case {
    // The cases go from shared strings to references, order, values and parts. An index must be
    // plain digits, so 1e0 and -0 are refused although they would parse as 1 and 0. Rows and cells
    // must strictly ascend, so a repeated one fails like one out of order. XFE and row 1048577 are
    // each one past the sheet's limit, while AMK is a valid column, number 1,025, just past the
    // import's own cap; its message therefore does not call the workbook damaged.
    std::string sheetData, sharedStrings;
    // Parts added to the zip file beside the usual ones. The two cases that use it repeat the
    // sheet's part, once in other letter case, since part names are compared without regard to
    // case.
    std::vector<testing::WorkbookPart> extra;
    std::string problem;
  } cases[] = {
      {RowXml(1, C("A1", "s", V("3"))), "<si><t>a</t></si>", {},
       sheet + "cell A1 gives shared string 3, past the 1 strings of xl/sharedStrings.xml"},
      {RowXml(1, C("A1", "s", V("1e0"))), "<si><t>a</t></si><si><t>b</t></si>", {},
       sheet + "cell A1 gives the shared string index \"1e0\", not a plain number"},
      {RowXml(1, C("A1", "s", V("-0"))), "<si><t>a</t></si>", {},
       sheet + "cell A1 gives the shared string index \"-0\", not a plain number"},
      {RowXml(1, C("XFE1", "", V("1"))), "", {}, sheet + "\"XFE1\" in row 1 is not a cell reference within XFD1048576"},
      {RowXml(1, C("a1", "", V("1"))), "", {}, sheet + "\"a1\" in row 1 is not a cell reference within XFD1048576"},
      {RowXml(1, C("A01", "", V("1"))), "", {}, sheet + "\"A01\" in row 1 is not a cell reference within XFD1048576"},
      {RowXml(1, C("A2", "", V("1"))), "", {}, sheet + "cell A2 is inside row 1"},
      {RowXml(1, C("B1", "", V("1")) + C("A1", "", V("2"))), "", {}, sheet + "cell A1 comes after cell B1"},
      {RowXml(1, C("A1", "", V("1")) + C("A1", "", V("2"))), "", {}, sheet + "cell A1 comes after cell A1"},
      {RowXml(2, C("A2", "", V("1"))) + RowXml(1, C("A1", "", V("1"))), "", {}, sheet + "row 1 comes after row 2"},
      {RowXml(2, C("A2", "", V("1"))) + RowXml(2, C("A2", "", V("1"))), "", {}, sheet + "row 2 comes after row 2"},
      {"<row r=\"1048577\"></row>", "", {}, sheet + "\"1048577\" is not a row number"},
      {RowXml(1, C("A1", "", V("12,5"))), "", {}, sheet + "cell A1 holds \"12,5\", not a number"},
      {RowXml(1, C("A1", "x", V("1"))), "", {}, sheet + "cell A1 is of the unknown type \"x\""},
      // A long text is cut at a character's start.
      {RowXml(1, C("A1", "a\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", V("1"))), "", {},
       sheet + "cell A1 is of the unknown type \"a\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9...\""},
      {RowXml(1, C("A1", "", V("1"))), "",
       {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>"}},
       "the workbook is damaged: its part xl/worksheets/sheet1.xml is in the zip file twice"},
      {RowXml(1, C("A1", "", V("1"))), "",
       {{"XL/Worksheets/Sheet1.xml", "<worksheet><sheetData/></worksheet>"}},
       "the workbook is damaged: its part XL/Worksheets/Sheet1.xml is in the zip file twice"},
      {RowXml(1, C("AMK1", "", V("1"))), "", {},
       "xl/worksheets/sheet1.xml: cell AMK1 holds a value past column AMJ, the last of the 1,024 columns this import reads"},
  };
  testing::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheetData);
    testing::WorkbookShape book{c.sheetData, c.sharedStrings, false, c.extra};
    const std::string path = folder.path + "/damaged.xlsx";
    ASSERT_TRUE(testing::WriteWorkbook(path, book));
    std::vector<Row> rows;
    std::string problem;
    EXPECT_FALSE(typed_import::ReadXlsxSheet(path, rows, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(XlsxSheet, EmptyCellsFarOutTakeNoRoomAndRowsKeepTheirNumbers) {
  testing::ScratchFolder folder;
  testing::WorkbookShape book;
  // Fills rows 2, 4 and 6, each with a value in A and an empty cell in XFD, column 16,384. That is
  // far past the 1,024 columns the import reads, but the cap is on values, so the empty cell
  // neither fails the read nor widens the row. The last row must keep the number 6 although it is
  // third in the vector.
  for (int r = 1; r <= 3; ++r)
    book.sheetData += RowXml(r * 2, C("A" + std::to_string(r * 2), "", V(std::to_string(r))) +
                                        "<c r=\"XFD" + std::to_string(r * 2) + "\"/>");
  const std::string path = folder.path + "/wide.xlsx";
  ASSERT_TRUE(testing::WriteWorkbook(path, book));
  std::vector<Row> rows;
  std::string problem;
  ASSERT_TRUE(typed_import::ReadXlsxSheet(path, rows, problem)) << problem;
  ASSERT_EQ(rows.size(), 3u);
  for (const Row& row : rows) EXPECT_EQ(row.cells.size(), 1u);
  EXPECT_EQ(rows[2].number, 6);
}

TEST(CsvRows, SeparatorComesFromTheHeaderLineAndRowsCountAsASheetShowsThem) {
  // The header holds two semicolons and no comma. The comma in 1,5 is on the second line and has
  // no say, which matters because files separated by semicolons often write decimal commas.
  EXPECT_EQ(typed_import::CsvSeparator("GLPeriod;Date;Amt1\r\n12;1,5;x\r\n"), ';');
  EXPECT_EQ(typed_import::CsvSeparator("GLPeriod\tDate\r\n"), '\t');
  EXPECT_EQ(typed_import::CsvSeparator("\"A;B\",C\r\n"), ',') << "a quoted separator does not count";
  EXPECT_EQ(typed_import::CsvSeparator("Amt1\r\n"), ',');
  std::vector<Row> rows;
  std::string problem;
  ASSERT_TRUE(typed_import::ReadCsvRows("a;b\r\n\r\n\"x\r\ny\";2\r\n", ';', rows, problem));
  ASSERT_EQ(rows.size(), 2u);
  // The vector index is not the row number: this row is at index 1 but is row 3. Messages that
  // name a cell need the number, since rows without values leave gaps.
  EXPECT_EQ(rows[1].number, 3) << "the empty line is a row of the sheet";
  EXPECT_EQ(rows[1].cells[1].text, "2");
}

TEST(CsvRows, FilesPastACapAreRefusedNamingIt) {
  std::vector<Row> rows;
  std::string problem;
  // A million separators put the x in column 1,000,001. The same separators with nothing after
  // them hold no value, so the second text passes, its middle row is left out and two rows remain.
  // The vector is reused after the refused read, so that count also shows that nothing of the
  // failed read stays in it.
  std::string wide = "a\r\n" + std::string(1000000, ',') + "x\r\n";
  EXPECT_FALSE(typed_import::ReadCsvRows(wide, ',', rows, problem));
  EXPECT_EQ(problem, "row 2 holds a value past column AMJ, the last of the 1,024 columns this import reads");
  std::string empties = "a\r\n" + std::string(1000000, ',') + "\r\nb\r\n";
  EXPECT_TRUE(typed_import::ReadCsvRows(empties, ',', rows, problem)) << "empty fields at a row's end are no values";
  EXPECT_EQ(rows.size(), 2u);
}

// The fields of an import by header, each read with the getter of its kind, and what a
// failed getter says of it.
TEST_F(TypedImport, NumbersAreTakenAsTheSheetShowsThemOrRefusedWithTheText) {
  struct Case {
    char separator;
    const char* amount;
    const char* posted;  // nullptr: refused
    // Compared only for refused amounts; nullptr there means that the refusal counts but its
    // wording is not checked.
    const char* problem;
  } cases[] = {
      {',', "\"1,234,567.5\"", "1234567.50", ""},
      {',', "\"12,5\"", nullptr,
       "\"12,5\" in cell B2: a comma that is no thousands separator (a decimal comma only in files separated by "
       "semicolons)"},
      {',', "\"1,23,456\"", nullptr, nullptr},
      {',', "1234.565", nullptr, "\"1234.565\" in cell B2: more decimals than the ledger keeps (2)"},
      {',', "0.001", nullptr, "\"0.001\" in cell B2: more decimals than the ledger keeps (2)"},
      {',', "1234.500", "1234.50", ""},
      {',', "50%", nullptr, "\"50%\" in cell B2: a percentage, not a number"},
      {',', "1.5E+3", "1500.00", ""},
      {';', "12,5", "12.50", ""},
      {';', "1.234,56", "1234.56", ""},
      {';', "1.234", nullptr, "\"1.234\" in cell B2: more decimals than the ledger keeps (2)"},
      {';', "12,345", nullptr, "\"12,345\" in cell B2: more decimals than the ledger keeps (2)"},
      {';', "1,2,3", nullptr, "\"1,2,3\" in cell B2: not a number with a decimal comma"},
  };
  // The separator decides what a comma means. In a comma file it can only group thousands, so
  // 1,23,456 is refused; in a semicolon file it is the decimal mark, and 1.234,56 is 1234.56. A
  // point without a comma stays a decimal point even there, so 1.234 has three decimals and is
  // refused, not taken as 1234. Nothing is rounded: 1234.565 fails, while 1234.500 passes because
  // only zeros are lost.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    const std::string sep(1, c.separator);
    ASSERT_EQ(OpenByHeader("Remark1" + sep + "Amt1\r\nx" + sep + c.amount + "\r\n", kImportCsv, "N.CSV"), 2);
    MatchImportFields("REMARK1,AMT1");
    host::Status s;
    ReadImportRecord(s);
    SkipImportField();
    host::Amount amount{};
    GetImportAmount(amount, 2, s);
    std::string problem;
    LastFieldProblem(problem);
    if (c.posted != nullptr) {
      EXPECT_EQ(s, 0);
      EXPECT_EQ(AmountText(amount), c.posted);
    } else {
      EXPECT_EQ(s, 101);
      EXPECT_EQ(AmountText(amount), "0") << "the zero amount";
      if (c.problem != nullptr) {
        EXPECT_EQ(problem, c.problem);
      }
    }
    CloseImport(s);
  }
}

TEST_F(TypedImport, TextsWithControlCharactersOrCharactersThePageLacksAreRefusedNamed) {
  // An array and not a pointer, because the text holds a NUL byte: sizeof less the closing NUL
  // gives the full length, where a C string would end after the a.
  static const char kFile[] = "Remark1,Remark2,Date,GLPeriod\r\n\"a\0b\",5 \u20AC,12/32/26,12.5\r\n";
  ASSERT_EQ(OpenByHeader(std::string(kFile, sizeof kFile - 1),
                         kImportCsv, "T.CSV"),
            4);
  MatchImportFields("REMARK1,REMARK2,DATE,GLPERIOD");
  host::Status s;
  ReadImportRecord(s);
  host::LString<40> text;
  std::string problem;
  GetImportText(40, text, 40, s);
  LastFieldProblem(problem);
  EXPECT_EQ(s, 101);
  EXPECT_EQ(problem, "\"a<00>b\" in cell A2: it holds the control character U+0000");
  // A getter that fails still moves on to the next field, so this call reads B2 and not A2 again.
  // Each problem is fetched before the next getter runs, as LastFieldProblem tells of the latest
  // one.
  GetImportText(40, text, 40, s);
  LastFieldProblem(problem);
  EXPECT_EQ(s, 101);
  EXPECT_EQ(problem,
            "\"5 \u20AC\" in cell B2: the character \"\u20AC\" (U+20AC, character 3) is not in code page 437");
  std::int32_t day = 0;
  GetImportDate(day, s);
  LastFieldProblem(problem);
  EXPECT_EQ(s, 101);
  EXPECT_EQ(problem, "\"12/32/26\" in cell C2: not a date as YYYY-MM-DD, YYYY/MM/DD or MM/DD/YY");
  std::int16_t period = 0;
  GetImportShort(period, s);
  LastFieldProblem(problem);
  EXPECT_EQ(s, 101);
  EXPECT_EQ(problem, "\"12.5\" in cell D2: not a whole number");
}

TEST_F(TypedImport, HeaderMistakesAreNamedWithTheNearestKnownName) {
  struct Case {
    const char* header;
    // The expected messages in their order: the cells at fault, then the required fields that no
    // column has, then the note on the separator, which comes only when there is something else to
    // report. A near name is a hint and no match, so Amount1 is both unknown and the reason Amt1
    // is missing.
    std::vector<std::string> problems;
  } cases[] = {
      {"GLPeriod,Date,GLAcct1,Amt1", {}},
      {" glperiod ,DATE,glacct1,AMT1", {}},
      {"GLPeriod,Datum,GLAcct1,Amt1",
       {"cell B1 holds \"Datum\", which names no field (the nearest is Date)", "no column is headed Date",
        "row 1 was read as separated by the comma, the separator its line holds most (comma, semicolon or tab)"}},
      {"Date,GLAcct1,Amount1",
       {"cell C1 holds \"Amount1\", which names no field (the nearest is Amt1)", "no column is headed GLPeriod",
        "no column is headed Amt1",
        "row 1 was read as separated by the comma, the separator its line holds most (comma, semicolon or tab)"}},
      {"GLPeriod,Date,GLAcct1,Amt1,Amt1",
       {"the header Amt1 stands in more than one column (D, E)",
        "row 1 was read as separated by the comma, the separator its line holds most (comma, semicolon or tab)"}},
      {"GLPeriod,,Date,GLAcct1,Amt1",
       {"cell B1 names no field",
        "row 1 was read as separated by the comma, the separator its line holds most (comma, semicolon or tab)"}},
      {"GLPeriod;Date;GLAcct1;Amt1", {}},
      {"GLPeriod,Date,GLAcct1,Amt1\r\n1,2,3,4,,5",
       {"cell F2 holds a value in a column without a header",
        "row 1 was read as separated by the comma, the separator its line holds most (comma, semicolon or tab)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // A faulty header does not stop the opening: the helper expects status 0 for every case here,
    // and the mistakes come from CheckImportHeader alone. The count is not used, as it differs
    // from header to header.
    OpenByHeader(std::string(c.header) + "\r\n1\r\n", kImportCsv, "H.CSV");
    std::vector<std::string> problems;
    // The first list holds the names a header may use, the second those it must have. GLAcct2 and
    // Amt2 are only in the first, so their absence is no problem.
    CheckImportHeader("GLPeriod,Date,GLAcct1,Amt1,GLAcct2,Amt2", "GLPeriod,Date,GLAcct1,Amt1", problems);
    EXPECT_EQ(problems, c.problems);
    host::Status s;
    CloseImport(s);
  }
}

}  // namespace
}  // namespace interchange
