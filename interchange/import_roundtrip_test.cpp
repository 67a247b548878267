// What the export writers write, the reader reads back: every kind of value in every
// format the reader takes, with dates in every export date picture.
#include <climits>
#include <vector>

#include "host/amounts.h"
#include "interchange/export_writers.h"
#include "interchange/import_test_fixture.h"

namespace interchange {
namespace {

// One record's values, in the order Check writes them. The reader's getters take no column number,
// so this order, the Put calls, the layout text and the Get calls have to change together.
struct Row {
  std::string text;
  std::int16_t shortValue;
  std::int32_t longValue;
  std::int32_t date;
  bool logical;
  host::Account account;
  host::Amount amount;
};

// Several values fill their columns: -32768 takes all 6 characters of Short, -2147483648 all 11 of
// Long and 9999-99-999 all 11 of Account. Amounts are whole numbers at scale 2, so -5 stands for
// -0.05. Day 0 has to come back as 0. The 1969 and 2068 dates pin the window of the two-digit
// years: 69 must read as 1969 and 68 as 2068.
std::vector<Row> Rows() {
  return {
      {"Smith, \"Jr\" & Co", SHRT_MIN, INT32_MIN, host::DayNumberOf(1987, 12, 31), true, {{1000, 1, 0}}, {2, 123400}},
      {"'quoted", SHRT_MAX, INT32_MAX, host::DayNumberOf(2026, 12, 22), false, {{9999, 99, 999}}, {2, -5}},
      {"", 0, 0, 0, false, {{0, 0, 0}}, {2, 0}},
      {"plain", 42, -7, host::DayNumberOf(2000, 2, 29), true, {{1, 2, 3}}, {2, -123456789}},
      {"1969", -1, 1969, host::DayNumberOf(1969, 7, 20), false, {{12, 0, 5}}, {2, 100}},
      {"last", 1, 2068, host::DayNumberOf(2068, 12, 31), true, {{0, 0, 1}}, {2, 99999999999}},
  };
}

class RoundTrip : public testing::ImportFixture {
 protected:
  // Writes the rows through the export writers, then reads them back through the reader.
  void Check(std::uint8_t format, std::string_view picture) {
    // The trace names the combination in a failure message; a failed ASSERT leaves only Check, so
    // the callers' loops go on with the next picture.
    SCOPED_TRACE("format " + std::to_string(format) + " picture " + std::string(picture));
    // The picture's length serves as the column width, 8 for mm/dd/yy and 6 for mmddyy, and the
    // layout below passes the same number to the reader.
    const std::int16_t dateWidth = static_cast<std::int16_t>(picture.size());
    const std::string file = Path("EXPORT.OUT");
    host::Status status = -1;
    OpenExport(file, 7, format, status);
    ASSERT_EQ(status, 0);
    for (const Row& row : Rows()) {
      PutTextField(row.text, 30, status);
      PutShortField(row.shortValue, 6, status);
      PutLongField(row.longValue, 11, status);
      PutDateField(row.date, picture, dateWidth, status);
      PutLogicalField(row.logical ? 1 : 0, 5, status);
      PutAccountField(row.account, 11, status);
      PutAmountField(row.amount, 14, status);
      ASSERT_EQ(status, 0);
      EndExportRecord(status);
      ASSERT_EQ(status, 0);
    }
    CloseExport(status);
    ASSERT_EQ(status, 0);

    // The widths repeat those of the Put calls above, as fixed columns can only be cut where they
    // were written. The line starting with a semicolon is a comment, so the import counts 7
    // entries, not 8.
    std::string layout = "; what the export wrote\r\nText,30\r\nShort,6\r\nLong,11\r\nDate," +
                         std::to_string(dateWidth) + "," + std::string(picture) +
                         "\r\nFlag,5\r\nAccount,11\r\nAmount,14\r\n";
    std::int16_t count = 0;
    OpenImport(file, Layout(layout), "EXCEPT", format, count, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(count, 7);
    for (const Row& row : Rows()) {
      SCOPED_TRACE(row.text);
      ReadImportRecord(status);
      ASSERT_EQ(status, 0);
      host::LString<255> text{};
      GetImportText(255, text, 255, status);
      EXPECT_EQ(text.view(), row.text);
      std::int16_t shortValue = 0;
      GetImportShort(shortValue, status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(shortValue, row.shortValue);
      std::int32_t longValue = 0;
      GetImportLong(longValue, status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(longValue, row.longValue);
      // Starts at -1 because 0 is an expected value: a getter that stored nothing would otherwise
      // pass for the row with day 0.
      std::int32_t date = -1;
      GetImportDate(date, status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(date, row.date);
      // Starts as the opposite of the expected value, so the check passes only if the getter
      // stores something.
      bool logical = !row.logical;
      GetImportLogical(logical, status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(logical, row.logical);
      host::Account account{};
      GetImportAccount(account, status);
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(account == row.account) << account.part[0] << "-" << account.part[1] << "-" << account.part[2];
      host::Amount amount{};
      GetImportAmount(amount, 2, status);
      EXPECT_EQ(status, 0);
      // The unary plus makes a temporary copy, so EXPECT_EQ binds its references to that and not
      // to the member itself.
      EXPECT_EQ(+amount.value, +row.amount.value);
      EXPECT_EQ(+amount.scale, 2);
    }
    // One read past the last row has to give 101, the end of the import, which also shows that no
    // extra record was written.
    ReadImportRecord(status);
    EXPECT_EQ(status, 101);
    CloseImport(status);
    EXPECT_EQ(status, 0);
  }
};

constexpr std::string_view kExportPictures[] = {"mm/dd/yy", "yyyymmdd", "mmddyy",   "dd/mm/yy",
                                                "ddmmyy",   "yymmdd",   "mmddyyyy", "ddmmyyyy"};

TEST_F(RoundTrip, FixedField) {
  for (std::string_view picture : kExportPictures) Check(kFixedField, picture);
}
TEST_F(RoundTrip, Delimited) {
  for (std::string_view picture : kExportPictures) Check(kDelimited, picture);
}
TEST_F(RoundTrip, Dif) {
  for (std::string_view picture : kExportPictures) Check(kDif, picture);
}
TEST_F(RoundTrip, Quillgrid4) {
  // Worksheet dates are day cells; the layout's picture only carries them to the getter.
  for (std::string_view picture : {"mm/dd/yy", "DD.MM.YYYY"}) Check(kQuillgrid4, picture);
}

// Exports rows 1 to 4, rejects the even ones on import, then imports the exceptions file with the
// same layout and expects rows 2 and 4 in that order.
TEST_F(RoundTrip, RejectedExportRecordsReadBackFromTheExceptionsFile) {
  for (std::uint8_t format : {kFixedField, kDelimited, kDif}) {
    // Cast to int because a std::uint8_t would be printed as a character.
    SCOPED_TRACE(int(format));
    host::Status status;
    OpenExport(Path("EXPORT.OUT"), 2, format, status);
    for (int i = 1; i <= 4; ++i) {
      PutLongField(i, 4, status);
      PutTextField("row " + std::to_string(i), 10, status);
      EndExportRecord(status);
    }
    CloseExport(status);
    ASSERT_EQ(status, 0);
    std::int16_t count;
    OpenImport(Path("EXPORT.OUT"), Layout("N,4\r\nText,10\r\n"), "REJ", format, count, status);
    ASSERT_EQ(status, 0);
    for (int i = 1; i <= 4; ++i) {
      ReadImportRecord(status);
      std::int32_t n = 0;
      GetImportLong(n, status);
      // The record is saved after only its first field was fetched, yet its text must also be in
      // the exceptions file, as the second import checks.
      if (n % 2 == 0) SaveRejectedRecord(status);
      ASSERT_EQ(status, 0);
    }
    CloseImport(status);

    std::string rejects = DataPath(format == kFixedField ? "REJ.SDF" : format == kDelimited ? "REJ.DEL" : "REJ.DIF");
    // The layout file written for the first import is still in place. The exceptions name differs
    // here, so that this import's own rejects do not share a name with the file being read.
    OpenImport(rejects, Path("LAYOUT.TXT"), "REJ2", format, count, status);
    ASSERT_EQ(status, 0);
    for (int expected : {2, 4}) {
      ReadImportRecord(status);
      ASSERT_EQ(status, 0);
      std::int32_t n = 0;
      GetImportLong(n, status);
      EXPECT_EQ(n, expected);
      host::LString<40> text{};
      GetImportText(40, text, 40, status);
      EXPECT_EQ(text.view(), "row " + std::to_string(expected));
    }
    ReadImportRecord(status);
    EXPECT_EQ(status, 101);
    CloseImport(status);
  }
}

}  // namespace
}  // namespace interchange
