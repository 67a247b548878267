// The import of XLSX and UTF-8 CSV: rows as spreadsheets write them, fields by header or
// layout, numbers as written, dates as cells or ISO texts, texts in the code page, and
// rejected rows saved in the import's own format.
#include "interchange/typed_import.h"

#include <vector>

#include "host/amounts.h"
#include "interchange/import_test_fixture.h"

namespace interchange {
namespace {

using typed_import::Cell;
using typed_import::Row;

std::vector<std::vector<std::string>> Texts(const std::vector<Row>& rows) {
  std::vector<std::vector<std::string>> out;
  for (const Row& r : rows) {
    out.emplace_back();
    for (const Cell& c : r.cells) out.back().push_back(c.text);
  }
  return out;
}

TEST(CsvRows, QuotingLineBreaksAndGuards) {
  using T = std::vector<std::vector<std::string>>;
  struct Case {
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
  EXPECT_FALSE(typed_import::ReadCsvRows("a\r\n\"open,b\r\n", ',', rows, problem));
  EXPECT_EQ(problem, "a quoted field that never ends (it begins at byte 4, row 2)");
}

class TypedImport : public testing::ImportFixture {
 protected:
  // Opens an import without a layout file: the header row names the fields.
  std::int16_t OpenByHeader(std::string_view bytes, std::int16_t format, std::string_view name) {
    std::string import = Path(name);
    WriteFile(import, bytes);
    std::int16_t count = -1;
    host::Status status = -1;
    OpenImport(import, "", "EXCEPT", format, count, status);
    EXPECT_EQ(status, 0);
    return count;
  }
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
  MatchImportFields("REMARK1,DATE,AMT1,AUTOREVERSE");
  host::Status s;
  ReadImportRecord(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(CurrentFieldCode(), 2);
  std::int32_t day = 0;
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
  EXPECT_EQ(text.view(), "Caf\x82, \"best\"") << "UTF-8 to the code page";

  ReadImportRecord(s);
  ASSERT_EQ(s, 0);
  GetImportDate(day, s);
  GetImportAmount(amount, 2, s);
  EXPECT_EQ(AmountText(amount), "-12.50");
  GetImportLogical(flag, s);
  GetImportText(40, text, 40, s);
  EXPECT_EQ(s, 101) << "the euro sign is not in code page 437";
  ReadImportRecord(s);
  EXPECT_EQ(s, 101);
}

TEST_F(TypedImport, PlainNumbersLayoutLineEndsImpliedDecimalsInTheOldFormats) {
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
  std::string second = "\"two\r\nlines\",x\r\n";
  ASSERT_EQ(OpenByHeader(header + "ok,1\r\n" + second, kImportCsv, "R.CSV"), 2);
  host::Status s;
  ReadImportRecord(s);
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
  EXPECT_TRUE(LastSaveFoundRecordSaved());
  CloseImport(s);
  EXPECT_EQ(ReadFile(DataPath("EXCEPT.CSV")), header + second);
}

TEST_F(TypedImport, XlsxByLayoutWithDateCellsAndAnExceptionsWorkbook) {
  std::vector<Row> rows(3);
  auto cell = [](Cell::Kind kind, std::string text, std::int32_t day = 0) { return Cell{kind, std::move(text), day}; };
  rows[0].cells = {cell(Cell::kText, "Date"), cell(Cell::kText, "Amt1"), cell(Cell::kText, "Remark1")};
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
  ASSERT_TRUE(typed_import::ReadXlsxSheet(DataPath("EXCEPT.XLSX"), saved, problem)) << problem;
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].cells[1].text, "Amt1");
  EXPECT_EQ(saved[1].cells[0].text, "06/02/50");
  EXPECT_EQ(saved[1].cells[1].kind, Cell::kNumber);
  EXPECT_EQ(saved[1].cells[1].text, "1.5");
}

TEST_F(TypedImport, FilesThatAreNotTheirFormatAreRefused) {
  for (std::int16_t format : {kImportXlsx, kImportCsv}) {
    std::string import = Path("BAD");
    WriteFile(import, format == kImportXlsx ? "not a zip" : "\"never closed");
    std::int16_t count = -1;
    host::Status s = 0;
    OpenImport(import, "", "EXCEPT", format, count, s);
    EXPECT_EQ(s, 101) << format;
    EXPECT_EQ(count, 0);
  }
}

}  // namespace
}  // namespace interchange
