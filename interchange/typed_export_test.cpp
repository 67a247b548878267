// The typed formats of the export writers: the exact bytes of a UTF-8 CSV export, and an
// XLSX export read back cell by cell (kind and value).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/test_folder.h"
#include "interchange/csv_writer.h"
#include "interchange/export_writers.h"
#include "interchange/full_disk_fixture.h"
#include "interchange/typed_import.h"
#include "interchange/typed_values.h"
#include "interchange/xlsx_writer.h"
#include "values/field_types.h"

namespace interchange {
namespace {

namespace fs = std::filesystem;
using typed_import::Cell;

// Each test gets a fresh folder with a running host on top of it. The exports are written into its
// "data" folder, then compared byte for byte or read back through typed_import.
class TypedExport : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("typed");
    fs::create_directories(root_ / "base");
    fs::create_directories(root_ / "data");
    // A fatal assertion here makes GoogleTest skip the test body, but TearDown still runs and
    // removes the folder.
    ASSERT_TRUE(host::StartHost("RECOUTER", (root_ / "base").string(), (root_ / "data").string(),
                                host::DayNumberOf(2026, 12, 24)));
  }
  void TearDown() override {
    // The host goes down before its base and data folders are deleted, so that it does not run on
    // folders that are gone.
    host::StopHost();
    fs::remove_all(root_);
  }

  // The awkward values, one record a row: a text, an amount, a date, a logical, a number.
  // Texts are in the host's code page (0x82 is e-acute in 437).
  void WriteAwkwardRows(std::uint8_t format, const std::string& path, std::string_view picture) {
    host::Status s;
    OpenExport(path, 5, format, s);
    ASSERT_EQ(s, 0);
    std::string_view names[] = {"Name", "Amt", "Born", "Ok", "Qty"};
    PutExportHeader(names, s);
    ASSERT_EQ(s, 0);
    // An amount is given as its decimals and then its units, so {2, 50000} is 500.00 and {4,
    // 15000} is 1.5000. A day is a day number: 0 is no date, 1 is 1900-01-01 and 60 is the
    // 1900-02-29 that spreadsheets count.
    struct Row {
      std::string_view text;
      host::Amount amount;
      std::int32_t day;
      bool ok;
      std::int32_t qty;
    } rows[] = {
        {"Jos\x82", {2, 50000}, host::DayNumberOf(2026, 1, 31), true, 5},
        {"a,\"b\"\r\nc", {2, -1234567890}, 0, false, -3},
        {"=1+2", {2, 0}, host::DayNumberOf(1900, 2, 28), true, 0},
        {"00123", {4, 15000}, 1, false, 2147483647},
        {"-5", {0, 999999999999}, 60, true, -7},
    };
    // The puts must follow the order of the header names, because a field's column comes only from
    // its place in the record. The status is checked before the record is ended, so a refused
    // field is not mistaken for a failed record.
    for (const Row& r : rows) {
      PutTextField(r.text, 20, s);
      PutAmountField(r.amount, 12, s);
      PutDateField(r.day, picture, 8, s);
      PutLogicalField(r.ok, 1, s);
      PutLongField(r.qty, 9, s);
      ASSERT_EQ(s, 0);
      EndExportRecord(s);
      ASSERT_EQ(s, 0);
    }
    // CloseExport must succeed and leave this field out. The tests built on these rows therefore
    // expect exactly five records after the header.
    PutTextField("not ended", 20, s);  // a record whose fields were put but that was not ended
    CloseExport(s);
    ASSERT_EQ(s, 0);
  }

  // The file is read in binary mode so that CR LF pairs and bare CRs reach the comparison
  // unchanged.
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
};

TEST_F(TypedExport, CsvRowsAreRfc4180Utf8WithGuardedFormulasAndIsoDates) {
  std::string path = (root_ / "data" / "OUT.CSV").string();
  WriteAwkwardRows(kCsv, path, "");
  // Filled text fields are quoted even when plain, as "00123" is, while header names and numbers
  // stand bare. The guard's apostrophe goes inside the quotes and only on texts: the text -5 gets
  // one, the amount -12345678.90 does not. Day 0 leaves its field empty.
  EXPECT_EQ(Slurp(path),
            "Name,Amt,Born,Ok,Qty\r\n"
            "\"Jos\u00E9\",500.00,2026-01-31,TRUE,5\r\n"
            "\"a,\"\"b\"\"\r\nc\",-12345678.90,,FALSE,-3\r\n"
            "\"'=1+2\",0.00,1900-02-28,TRUE,0\r\n"
            "\"00123\",1.5000,1900-01-01,FALSE,2147483647\r\n"
            "\"'-5\",999999999999,1900-02-29,TRUE,-7\r\n");
}

TEST_F(TypedExport, CsvDatesFollowAPictureWhenTheDefinitionNamesOne) {
  std::string path = (root_ / "data" / "PIC.CSV").string();
  host::Status s;
  OpenExport(path, 1, kCsv, s);
  // Day 4 and month 3 differ, so a swap of the two would show as 03/04/26. No header is put, so
  // the file begins with the row itself.
  PutDateField(host::DayNumberOf(2026, 3, 4), "dd/mm/yy", 8, s);
  EndExportRecord(s);
  CloseExport(s);
  EXPECT_EQ(Slurp(path), "04/03/26\r\n");
}

// A CSV file that the disk cannot take whole is not put in place: the old file stays.
TEST_F(TypedExport, CsvOnAFullDiskLeavesTheOldFile) {
  // The old content is written first because the test has to show that it survives a failed export
  // to the same path.
  std::string path = (root_ / "data" / "FULL.CSV").string();
  std::ofstream(path, std::ios::binary) << "old rows\r\n";
  host::Status s;
  OpenExport(path, 1, kCsv, s);
  ASSERT_EQ(s, 0);
  // The budget is set only after the open has succeeded, so the failure comes while rows are being
  // written. The loop's 100,000 rows need far more than this allows; its bound only stops the test
  // from running on if no failure ever comes.
  SetTextWriteBudget(1000);
  host::Status failed = 0;
  for (int i = 0; i < 100000 && failed == 0; ++i) {
    PutTextField("row " + std::to_string(i), 20, s);
    // Each step runs only if the one before succeeded, so the first failure stays in s and is not
    // overwritten by a later call. Flushing after each record brings the failure out soon instead
    // of at the close.
    if (s == 0) EndExportRecord(s);
    if (s == 0) FlushExport(s);
    failed = s;
  }
  EXPECT_EQ(failed, 104);
  CloseExport(s);
  // The budget is lifted only after CloseExport, so the close also runs under it. This fixture's
  // TearDown does not reset it, so no fatal assertion may come between setting it and this line.
  SetTextWriteBudget(-1);
  EXPECT_EQ(s, 104);
  EXPECT_EQ(ExportRecordsWritten(), 0);
  EXPECT_EQ(Slurp(path), "old rows\r\n");
}

// A CSV row built straight from the record (PutExportRecord) holds the bytes the field puts
// give, for every kind of field and the awkward values of each.
TEST_F(TypedExport, CsvRowsFromTheRecordAreTheRowsOfTheFieldPuts) {
  // Offset, type, descriptor length, export length; the last is a type no kind has.
  const ExportColumn columns[] = {
      {0, values::kLong, 0, 9},       {4, values::kText, 10, 10},  {15, values::kDollar, 12, 12},
      {25, values::kDate, 8, 8},      {29, values::kNumericAmount, 12, 12},
      {39, values::kLogical, 1, 1},   {40, values::kTime, 8, 8},   {44, values::kGLAccount, 11, 11},
      {50, values::kByte, 3, 3},      {51, values::kShort, 6, 6},  {53, values::kRaw21, 3, 3},
      {56, 99, 4, 4},
  };
  // Each record is exported twice, once field by field and once from its packed bytes. The values
  // include the ends of the integer ranges, negative decimals, times that are no time of day, and
  // days outside the calendar.
  struct Record {
    std::int32_t number;
    std::string text;  // host code page; its length byte may pass the field's 10 characters
    std::uint8_t lengthByte;
    host::Amount dollars;
    std::int32_t day;
    host::Amount amount;
    std::uint8_t logical;
    std::int32_t time;
    host::Account account;
    std::uint8_t byte;
    std::int16_t shortNumber;
  } records[] = {
      {42, "Jos\x82", 4, {2, 50000}, host::DayNumberOf(2026, 1, 31), {4, 15000}, 2, 235959, {{1010, 0, 0}}, 255, -32768},
      {-1, "a,\"b\"", 5, {2, -1}, 0, {0, 999999999999}, 0, 250000, {{0, 0, 0}}, 0, 7},
      {2147483647, "=1+2", 4, {19, 5}, 60, {18, -123}, 1, 0, {{1, 2, 3}}, 9, 32767},
      {0, "'=x", 3, {2, 0}, 1, {3, -5}, 0, -1, {{1010, 0, 0}}, 1, 0},
      {-2147483648, "'abc", 4, {0, -7}, host::DayNumberOf(9999, 12, 31), {2, 100}, 1, 120000, {{2, 0, 0}}, 2, -1},
      {5, "0123456789ABC", 200, {2, 99}, 2958465 + 1, {1, 1}, 0, 10203, {{0, 0, 0}}, 3, 1},
      {6, "", 0, {-1, 5}, -5, {2, -999999999999}, 1, 235960, {{3, 0, 1}}, 4, 2},
  };
  // Packs a record at the offsets that the columns table names, so the two must change together.
  // The 0xEE filler makes a read from a wrong offset visible, and it also fills the last two
  // columns, which must come out empty whatever their bytes are.
  auto recordBytes = [](const Record& r) {
    std::vector<std::uint8_t> b(60, 0xEE);
    host::PutInt32(b.data(), r.number);
    // The length byte is stored as given, even when it is false. The sixth record says 200 for a
    // 13-character text; 10 characters are copied, and both ways must export 0123456789.
    b[4] = r.lengthByte;
    std::memcpy(b.data() + 5, r.text.data(), std::min<std::size_t>(r.text.size(), 10));
    // Offsets such as 15 need not be aligned for the type, so the value is copied as bytes and not
    // assigned through a pointer.
    std::memcpy(b.data() + 15, &r.dollars, sizeof r.dollars);
    host::PutInt32(b.data() + 25, r.day);
    std::memcpy(b.data() + 29, &r.amount, sizeof r.amount);
    b[39] = r.logical;
    host::PutInt32(b.data() + 40, r.time);
    std::memcpy(b.data() + 44, &r.account, sizeof r.account);
    b[50] = r.byte;
    host::PutInt16(b.data() + 51, r.shortNumber);
    return b;
  };
  // Written from the data folder by bare names, whatever the length of the folder's path.
  struct InFolder {
    // This member is initialised before the constructor's body changes the folder, so it holds the
    // folder to go back to. The destructor also runs when an ASSERT leaves the test early, so
    // TearDown does not delete the current folder.
    fs::path before = fs::current_path();
    explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before); }
  } inData(root_ / "data");
  for (std::string_view picture : {"", "dd/mm/yy"}) {
    SCOPED_TRACE(picture);
    const std::string byFields = "FIELDS.CSV", byRecord = "RECORD.CSV";
    host::Status s;
    OpenExport(byFields, 12, kCsv, s);
    ASSERT_EQ(s, 0);
    for (const Record& r : records) {
      std::vector<std::uint8_t> b = recordBytes(r);
      // These puts mirror the columns table entry by entry. The byte and the short both go through
      // PutShortField, and the raw column and the unknown type 99 each match an empty field.
      PutLongField(r.number, 9, s);
      PutTextField(std::string_view(reinterpret_cast<const char*>(b.data() + 5), std::min<std::size_t>(b[4], 10)), 10, s);
      PutAmountField(r.dollars, 12, s);
      PutDateField(r.day, picture, 8, s);
      PutNumberField(r.amount, 12, s);
      // Any nonzero byte counts as true; the first record holds 2 to check that the record path
      // does not test for 1 alone.
      PutLogicalField(r.logical != 0, 1, s);
      PutTimeField(r.time, 8, s);
      PutAccountField(r.account, 11, s);
      PutShortField(r.byte, 3, s);
      PutShortField(r.shortNumber, 6, s);
      PutEmptyField(3, s);
      PutEmptyField(4, s);
      ASSERT_EQ(s, 0);
      EndExportRecord(s);
    }
    CloseExport(s);
    ASSERT_EQ(s, 0);
    OpenExport(byRecord, 12, kCsv, s);
    ASSERT_TRUE(ExportTakesRecords());
    for (const Record& r : records) {
      std::vector<std::uint8_t> b = recordBytes(r);
      PutExportRecord(b.data(), columns, picture, s);
      ASSERT_EQ(s, 0);
      EndExportRecord(s);
    }
    CloseExport(s);
    ASSERT_EQ(s, 0);
    EXPECT_EQ(Slurp(byRecord), Slurp(byFields));
    // The count belongs to the latest export, so it is the seven records of this one and not
    // fourteen for both.
    EXPECT_EQ(ExportRecordsWritten(), 7);
  }
  // Only the CSV export takes whole records; a record of more fields than the export has is refused.
  host::Status s;
  // The columns table has twelve entries but the export is opened for two, so the record must be
  // refused with its own status.
  OpenExport("FEW.CSV", 2, kCsv, s);
  std::vector<std::uint8_t> b = recordBytes(records[0]);
  PutExportRecord(b.data(), columns, "", s);
  EXPECT_EQ(s, kTooManyExportFields);
  AbandonExport();
  OpenExport("OUT.DEL", 12, kDelimited, s);
  EXPECT_FALSE(ExportTakesRecords());
  PutExportRecord(b.data(), columns, "", s);
  // The test fixes only that the delimited format refuses a whole record, not which status it
  // gives.
  EXPECT_NE(s, 0);
  AbandonExport();
}

TEST_F(TypedExport, FormulaGuardCoversEveryStarterAndOnlyThem) {
  struct Case {
    const char* text;
    const char* field;
  } cases[] = {
      {"=SUM(A1)", "\"'=SUM(A1)\""}, {"+1", "\"'+1\""},     {"-1", "\"'-1\""},   {"@x", "\"'@x\""},
      {"\tx", "\"'\tx\""},            {"\rx", "\"'\rx\""},   {"a=b", "a=b"},      {"", ""},
      {"plain", "plain"},             {"a\"b", "\"a\"\"b\""}, {"x\ny", "\"x\ny\""},
  };
  // A starter counts only at the front, so a=b stays bare. A quote or a line break makes the field
  // quoted without adding an apostrophe, and an inner quote is doubled.
  for (const Case& c : cases) {
    std::string row;
    csv::AppendField(row, c.text, true, false);
    EXPECT_EQ(row, c.field) << c.text;
  }
}

TEST_F(TypedExport, XlsxCellsKeepTheirKindsAndValues) {
  std::string path = (root_ / "data" / "OUT.XLSX").string();
  WriteAwkwardRows(kXlsx, path, "dd.mm.yyyy");
  EXPECT_FALSE(fs::exists(path + ".part"));
  std::vector<typed_import::Row> rows;
  std::string problem;
  ASSERT_TRUE(typed_import::ReadXlsxSheet(path, rows, problem)) << problem;
  ASSERT_EQ(rows.size(), 6u) << "the header and five records; the record not ended is left out";
  auto kinds = [](const typed_import::Row& r) {
    std::string k;
    // The kind is used as an index into the letters, so their order must match the values of
    // Cell's kinds: empty, text, number, boolean, date.
    for (const Cell& c : r.cells) k += "-TNBD"[c.kind];
    return k;
  };
  EXPECT_EQ(kinds(rows[0]), "TTTTT");
  EXPECT_EQ(rows[0].cells[2].text, "Born");
  EXPECT_EQ(kinds(rows[1]), "TNDBN");
  EXPECT_EQ(rows[1].cells[0].text, "Jos\u00E9");
  // The reader prints numbers with 15 significant digits and no trailing zeros, so the amount
  // 500.00 comes back as 500. Its two decimals live in the cell's format, not in the value.
  EXPECT_EQ(rows[1].cells[1].text, "500");
  EXPECT_EQ(rows[1].cells[2].day, host::DayNumberOf(2026, 1, 31));
  EXPECT_EQ(rows[1].cells[3].text, "T");
  EXPECT_EQ(kinds(rows[2]), "TN-BN") << "no date: an empty cell";
  EXPECT_EQ(rows[2].cells[0].text, "a,\"b\"\r\nc");
  EXPECT_EQ(rows[2].cells[1].text, "-12345678.9");
  EXPECT_EQ(rows[3].cells[0].text, "=1+2") << "a text, never a formula";
  EXPECT_EQ(kinds(rows[3]), "TNTBN") << "a date before 1 March 1900 is its text";
  EXPECT_EQ(rows[3].cells[2].text, "28.02.1900");
  EXPECT_EQ(rows[4].cells[0].text, "00123");
  EXPECT_EQ(rows[4].cells[4].text, "2147483647");
  EXPECT_EQ(rows[5].cells[1].text, "999999999999");
  EXPECT_EQ(rows[5].cells[2].text, "29.02.1900");
}

// Returns the sheet's XML as stored, or an empty string when the workbook or the part cannot be
// opened. The tests need it because ReadXlsxSheet decodes the escapes and does not report column
// widths.
std::string SheetXml(const std::string& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) return {};
  zip_file_t* f = zip_fopen(zip, "xl/worksheets/sheet1.xml", 0);
  std::string xml;
  char buffer[1 << 16];
  for (zip_int64_t n; f != nullptr && (n = zip_fread(f, buffer, sizeof buffer)) > 0;)
    xml.append(buffer, static_cast<std::size_t>(n));
  if (f != nullptr) zip_fclose(f);
  zip_discard(zip);
  return xml;
}

// Times as times, a blank account blank, columns as wide as their export lengths, a CR as
// the character itself and a text that looks like an escape as it stands.
TEST_F(TypedExport, TimesAccountsWidthsAndCarriageReturnsReadAsTheyStand) {
  for (std::uint8_t format : {kXlsx, kCsv}) {
    SCOPED_TRACE(format);
    std::string path = (root_ / "data" / (format == kXlsx ? "T.XLSX" : "T.CSV")).string();
    host::Status s;
    OpenExport(path, 4, format, s);
    std::string_view names[] = {"At", "Acct", "Note", "Amount"};
    PutExportHeader(names, s);
    // Times are packed as hhmmss, so 235959 is 23:59:59. The 250000 further down has hour 25 and
    // is exported as the plain number.
    PutTimeField(235959, 8, s);
    PutAccountField(host::Account{{0, 0, 0}}, 11, s);
    PutTextField("a\rb _x0041_", 30, s);
    PutAmountField({2, 999999999999}, 16, s);
    EndExportRecord(s);
    PutTimeField(250000, 8, s);  // no time of day
    PutAccountField(host::Account{{1010, 0, 0}}, 11, s);
    PutTextField("", 30, s);
    PutAmountField({2, 0}, 16, s);
    EndExportRecord(s);
    CloseExport(s);
    ASSERT_EQ(s, 0);
    if (format == kCsv) {
      EXPECT_EQ(Slurp(path), "At,Acct,Note,Amount\r\n23:59:59,,\"a\rb _x0041_\",9999999999.99\r\n"
                             "250000,\"1010-00-000\",,0.00\r\n");
      continue;
    }
    std::vector<typed_import::Row> rows;
    std::string problem;
    ASSERT_TRUE(typed_import::ReadXlsxSheet(path, rows, problem)) << problem;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].cells[0].kind, Cell::kNumber);
    // 23:59:59 is second 86399 of 86400, which is 0.99998842592592... and rounds to this at 15
    // digits.
    EXPECT_EQ(rows[1].cells[0].text, "0.999988425925926") << "23:59:59 as the fraction of a day";
    EXPECT_EQ(rows[1].cells[1].kind, Cell::kEmpty) << "a blank account is no text";
    EXPECT_EQ(rows[2].cells[0].text, "250000");
    std::string xml = SheetXml(path);
    // An XML parser turns a bare CR into LF, so the CR must be written as a character reference.
    // The underscore of _x0041_ is written as _x005F_, or a reader would decode the text to the
    // letter A.
    EXPECT_NE(xml.find("a&#13;b _x005F_x0041_"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("_x000D_"), std::string::npos);
    // The widths begin with the export length plus two: 8 gives 10 and 16 gives 18. The closing
    // quote is left out of the search so that a fraction may follow.
    EXPECT_NE(xml.find("<cols><col min=\"1\" max=\"1\" width=\"10"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<col min=\"4\" max=\"4\" width=\"18"), std::string::npos) << xml;
    EXPECT_EQ(rows[1].cells[2].text, "a\rb _x0041_");
  }
}

TEST_F(TypedExport, XlsxSheetHoldsItsMillionRowsAndRefusesTheNext) {
  std::string path = (root_ / "data" / "BIG.XLSX").string();
  host::Status s;
  OpenExport(path, 1, kXlsx, s);
  std::string_view names[] = {"N"};
  PutExportHeader(names, s);
  // Empty rows cost nothing in the sheet; the last row the sheet has gets a value.
  for (std::int32_t row = 1; row < xlsx::kSheetRows - 1 && s == 0; ++row) {
    PutEmptyField(1, s);
    EndExportRecord(s);
  }
  // The header, kSheetRows - 2 empty records and this one fill the sheet exactly. With a sheet of
  // 10 rows that would be 1 + 8 + 1.
  PutLongField(42, 1, s);
  EndExportRecord(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(ExportRecordsWritten(), xlsx::kSheetRows - 1);
  // The refusal comes at the put, before the record is ended. It does not spoil the export: the
  // close below still succeeds and the file keeps its rows.
  PutLongField(43, 1, s);
  EXPECT_EQ(s, kWorksheetFull);
  CloseExport(s);
  ASSERT_EQ(s, 0);
  std::vector<typed_import::Row> rows;
  std::string problem;
  ASSERT_TRUE(typed_import::ReadXlsxSheet(path, rows, problem)) << problem;
  // The reader drops rows without a value, so only the header and the row holding 42 remain.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].cells[0].text, "42");
}

TEST_F(TypedExport, XlsxNumberFormatsFollowDecimalsAndThePicture) {
  std::string path = (root_ / "data" / "FMT.XLSX").string();
  WriteAwkwardRows(kXlsx, path, "mm/dd/yy");
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  zip_file_t* f = zip_fopen(zip, "xl/styles.xml", 0);
  ASSERT_NE(f, nullptr);
  std::string styles(1 << 16, '\0');
  styles.resize(static_cast<std::size_t>(zip_fread(f, styles.data(), styles.size())));
  zip_fclose(f);
  zip_discard(zip);
  // The first three codes come from amounts with 2, 4 and 0 decimals in the awkward rows, the last
  // from the picture.
  for (const char* code : {"formatCode=\"0.00\"", "formatCode=\"0.0000\"", "formatCode=\"0\"",
                           "formatCode=\"mm/dd/yy\""})
    EXPECT_NE(styles.find(code), std::string::npos) << code;

  // No picture means the ISO form, and capitals are lowered. The # is escaped because in a number
  // format it stands for a digit.
  struct Case {
    const char* picture;
    const char* format;
  } cases[] = {{"", "yyyy-mm-dd"}, {"ddmmyyyy", "ddmmyyyy"}, {"dd/mm/yy", "dd/mm/yy"}, {"MM#DD#YY", "mm\\#dd\\#yy"}};
  for (const Case& c : cases) EXPECT_EQ(DateNumberFormat(c.picture), c.format) << c.picture;
  EXPECT_EQ(DecimalsNumberFormat(0), "0");
  EXPECT_EQ(DecimalsNumberFormat(3), "0.000");
}

}  // namespace
}  // namespace interchange
