/*
 * Exports small sets of records and compares the finished files byte for byte with expected bytes
 * built here, then checks the size limits and what a failed open, write or sync leaves on the
 * disk. The fixture gives each test its own base and data folders, puts the worksheet template
 * into base and starts the host. Its Export helper runs the whole order of open, puts and close
 * and returns the file's bytes; the tests of refusals and failures make these calls themselves to
 * look at each status. The writers take no handle, so a test always works on the one open export.
 */
#include "interchange/export_writers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/output_file.h"
#include "host/status_codes.h"
#include "host/test_folder.h"
#include "interchange/full_disk_fixture.h"
#include "interchange/text_files.h"
#include "interchange/worksheet_template.h"
#include "values/value_format.h"

namespace interchange {
namespace {

// A letter and a number ("k12"), built in place: g++ 12 at -O3 warns falsely on the
// concatenation of a one-letter literal and a number's text.
std::string Numbered(char letter, int number) {
  std::string text = std::to_string(number);
  text.insert(0, 1, letter);
  return text;
}

namespace fs = std::filesystem;

// Functions, not constants: the host's calendar is not ready during static initialisation.
std::int32_t Dec31_1987() { return host::DayNumberOf(1987, 12, 31); }
std::int32_t Jan15_2026() { return host::DayNumberOf(2026, 1, 15); }

// Byte builders for the expected files.
std::string Hex(const char* text) {
  // Takes two digits at a time and skips blanks between pairs, so a pair may not be split: "0A 00"
  // gives the bytes 10 and 0. A zero byte is kept, since it is appended as a character and not as
  // the end of a string.
  std::string out;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}
// The eight bytes are copied as they lie in memory, so the expected worksheet cells follow the
// byte order of the machine that runs the tests.
std::string Dbl(double v) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &v, 8);
  return out;
}
std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// Made to stand after a put and a comma: the comma operator finishes the put, which sets the
// status, before the status is copied into this call. The pair is then one statement and can be
// the body of a for loop without braces.
void Ok(host::Status s) { EXPECT_EQ(s, 0); }

class ExportWritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("ew");
    fs::create_directories(root_ / "base");
    fs::create_directories(root_ / "data");
    auto bytes = WorksheetTemplateBytes();
    // A Quillgrid4 open reads its header from this file, so it has to be in base before such an
    // export starts.
    std::ofstream(root_ / "base" / "Blank.Qgd", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(host::StartHost("RECOUTER", (root_ / "base").string() + "/", (root_ / "data").string() + "/",
                                Jan15_2026()));
  }
  void TearDown() override {
    // Lifts the limit a test may have set on writes, so that a test that ended early does not make
    // the next one fail.
    SetTextWriteBudget(-1);
    host::StopHost();
    fs::remove_all(root_);
  }
  std::string Target(const char* name = "OUT.TXT") const { return (root_ / "data" / name).string(); }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Opens, runs the puts, closes; returns the file.
  std::string Export(std::uint8_t format, std::int16_t fieldCount, const std::function<void()>& records,
                     const char* name = "OUT.TXT") {
    // The statuses are checked with EXPECT because ASSERT returns without a value and so cannot be
    // used in a function that returns a string.
    host::Status s;
    OpenExport(Target(name), fieldCount, format, s);
    EXPECT_EQ(s, 0);
    records();
    CloseExport(s);
    EXPECT_EQ(s, 0);
    return Slurp(Target(name));
  }
  // Static, so that the record lambdas can call it without capturing the fixture.
  static void End() {
    host::Status s;
    EndExportRecord(s);
    Ok(s);
  }
  // The Quillgrid4 file: the template with its header fields set, the cells, the padding.
  static std::string Qg4File(int fieldCount, int rows, const std::string& columnTable, const std::string& cells) {
    auto t = WorksheetTemplateBytes();
    std::string file(reinterpret_cast<const char*>(t.data()), t.size());
    file[0x83] = static_cast<char>(fieldCount);
    file[0x84] = static_cast<char>(rows & 0xFF);
    file[0x85] = static_cast<char>(rows >> 8);
    file.replace(0x223, columnTable.size(), columnTable);
    file += cells;
    file += std::string(128 - file.size() % 128, '\x1A');
    return file;
  }
  fs::path root_;
};

// One record of every kind of value, as each text format writes it.
void PutEveryKind(std::int16_t w) {
  host::Status s;
  PutTextField("He said \"hi\", ok", w, s), Ok(s);
  PutLongField(-42, w, s), Ok(s);
  PutShortField(-5, w, s), Ok(s);
  PutLogicalField(1, w, s), Ok(s);
  PutLogicalField(0, w, s), Ok(s);
  PutAmountField(host::Amount{2, -1250}, w, s), Ok(s);
  PutNumberField(host::Amount{0, 7}, w, s), Ok(s);
  PutAccountField(host::Account{{1000, 1, 0}}, w, s), Ok(s);
  PutDateField(0, "mm/dd/yy", w, s), Ok(s);
  PutDateField(Dec31_1987(), "mm/dd/yy", w, s), Ok(s);
  PutDateField(Jan15_2026(), "yyyymmdd", w, s), Ok(s);
  PutEmptyField(w, s), Ok(s);
}
// Has to equal the number of puts in PutEveryKind: a smaller count would have the last puts
// refused, and the DIF header expected below carries the 12.
constexpr std::int16_t kEveryKindFields = 12;

TEST_F(ExportWritersTest, TextFormatsByteForByte) {
  struct Case {
    const char* name;
    std::uint8_t format;
    std::int16_t fieldCount;
    std::function<void()> records;
    std::string expected;
  };
  // The table's name is the file name without its folder, and the record count is padded with
  // blanks to five places.
  const std::string difHeader =
      "TABLE\r\n0,1\r\n\"OUT.TXT\"\r\nVECTORS\r\n0,12\r\n\"\"\r\nTUPLES\r\n0,    1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n";
  // Width 5 shows the Fixed-Field rules: numbers stand right ("  -42"), texts and logicals left
  // ("True "), and what is too long loses its end, so -12.50 becomes "-12.5" and the account
  // "1000-". Delimited ignores the width, doubles the quotes inside a text and leaves dates bare;
  // date 0 is nothing between two commas, while an empty field is a pair of quotes. DIF keeps
  // inner quotes single and writes dates as texts.
  const Case cases[] = {
      {"fixed: no records", kFixedField, 3, [] {}, "\x1A"},
      {"delimited: no records", kDelimited, 3, [] {}, "\x1A"},
      {"dif: no records", kDif, 2, [] {},
       "TABLE\r\n0,1\r\n\"OUT.TXT\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,    0\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
       "-1,0\r\nEOD\r\n\x1A"},
      {"fixed: every kind, width 5", kFixedField, kEveryKindFields, [] { PutEveryKind(5), End(); },
       std::string("He sa") + "  -42" + "   -5" + "True " + "False" + "-12.5" + "    7" + "1000-" + "     " +
           "12/31" + "20260" + "     " + "\r\n\x1A"},
      {"delimited: every kind", kDelimited, kEveryKindFields, [] { PutEveryKind(5), End(); },
       "\"He said \"\"hi\"\", ok\",-42,-5,T,F,-12.50,7,\"1000-01-000\",,12/31/87,20260115,\"\"\r\n\x1A"},
      {"dif: every kind", kDif, kEveryKindFields, [] { PutEveryKind(5), End(); },
       difHeader +
           "-1,0\r\nBOT\r\n"
           "1,0\r\n\"He said \"hi\", ok\"\r\n"
           "0,-42\r\nV\r\n"
           "0,-5\r\nV\r\n"
           "0,1\r\nTRUE\r\n"
           "0,0\r\nFALSE\r\n"
           "0,-12.50\r\nV\r\n"
           "0,7\r\nV\r\n"
           "1,0\r\n\"1000-01-000\"\r\n"
           "1,0\r\n\"\"\r\n"
           "1,0\r\n\"12/31/87\"\r\n"
           "1,0\r\n\"20260115\"\r\n"
           "1,0\r\n\"\"\r\n"
           "-1,0\r\nEOD\r\n\x1A"},
      {"fixed: cut before justified, padded to widths above 80", kFixedField, 4,
       [] {
         // A number too wide for its field keeps its first digits: 123456 at width 4 gives "1234".
         // The text of 90 characters is first cut to 80 and then padded with 20 blanks to its
         // width of 100.
         host::Status s;
         PutLongField(123456, 4, s), Ok(s);
         PutTextField("abcdefgh", 3, s), Ok(s);
         PutDateField(Dec31_1987(), "mmddyyyy", 10, s), Ok(s);
         PutTextField(std::string(90, 'x'), 100, s), Ok(s);
         End();
       },
       "1234abc12311987  " + std::string(80, 'x') + std::string(20, ' ') + "\r\n\x1A"},
      {"delimited: two records, each its own line; an empty record writes no line", kDelimited, 2,
       [] {
         // The comma belongs between two fields of one record, so the second record must start
         // without one.
         host::Status s;
         PutTextField("a", 1, s), Ok(s);
         PutLongField(1, 1, s), Ok(s);
         End();
         PutTextField("b", 1, s), Ok(s);
         PutLongField(2, 1, s), Ok(s);
         End();
       },
       "\"a\",1\r\n\"b\",2\r\n\x1A"},
      {"fixed: a record of zero-width fields writes no line", kFixedField, 1,
       [] {
         // Width 0 leaves the line empty although a field was put; ending the record still
         // succeeds, and the file holds only its end mark.
         host::Status s;
         PutTextField("x", 0, s), Ok(s);
         End();
       },
       "\x1A"},
      {"dates by picture carry the real year", kDelimited, 6,
       [] {
         host::Status s;
         for (const char* picture : {"yyyymmdd", "ddmmyy", "mm/dd/yy", "mmddyyyy", "dd/mm/yy", "yymmdd"})
           PutDateField(Jan15_2026(), picture, 8, s), Ok(s);
         End();
       },
       "20260115,150126,01/15/26,01152026,15/01/26,260115\r\n\x1A"},
  };
  for (const Case& c : cases) {
    // All cases use the same name, so each close also replaces the file the case before put there.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Export(c.format, c.fieldCount, c.records), c.expected);
  }
}

// The expected text comes from FormatDateByPicture and not from literals, so the writer must agree
// with it also for odd pictures: runs of three or five y, single letters, and one picture without
// any y, m or d.
TEST_F(ExportWritersTest, DatesAreWrittenAsTheSharedPictureFormattingWritesThem) {
  const char* pictures[] = {"mm/dd/yy", "yyyymmdd", "mmddyy", "dd/mm/yy", "ddmmyy", "yymmdd", "mmddyyyy",
                            "ddmmyyyy", "yyy-m-d", "Y.M.D yyyyy", "no letters"};
  // The days run from the first one to just below the largest 32-bit value. Day 0 is left out
  // because the writer takes it for no date and leaves the field empty.
  const std::int32_t days[] = {1, 60, 61, host::DayNumberOf(1999, 12, 31), host::DayNumberOf(2000, 2, 29),
                               Jan15_2026(), host::DayNumberOf(9999, 12, 31), 0x7FFFFFF0};
  constexpr int kDays = sizeof days / sizeof days[0];
  for (const char* picture : pictures) {
    SCOPED_TRACE(picture);
    std::string expected;
    for (std::int32_t day : days) {
      host::LString<80> text;
      values::FormatDateByPicture(day, picture, text);
      if (!expected.empty()) expected += ',';
      expected += text.str();
    }
    std::string file = Export(kDelimited, kDays, [&] {
      host::Status s;
      for (std::int32_t day : days) PutDateField(day, picture, 8, s), Ok(s);
      End();
    });
    EXPECT_EQ(file, expected + "\r\n\x1A");
  }
}

// Amounts are given as decimals and value, {2, -5} being -0.05. The extremes of the 64-bit value,
// 18 and 19 decimals and a negative count of decimals must all come out as HostAmountToText writes
// them.
TEST_F(ExportWritersTest, NumbersAreWrittenAsTheHostWritesThem) {
  const host::Amount amounts[] = {{0, 0},       {2, 0},         {2, -5},       {2, 123456},     {0, 7},
                                  {3, -1000},   {18, -1},       {18, INT64_MIN}, {0, INT64_MIN}, {0, INT64_MAX},
                                  {19, 12345},  {-2, 5}};
  constexpr int kAmounts = sizeof amounts / sizeof amounts[0];
  const std::int32_t longs[] = {0, -1, 9, 10, 99, 100, INT32_MIN, INT32_MAX};
  constexpr int kLongs = sizeof longs / sizeof longs[0];
  std::string expected;
  for (const host::Amount& a : amounts) {
    host::LString<40> text;
    host::HostAmountToText(a, text);
    if (!expected.empty()) expected += ',';
    // At most 21 characters of the host's text are expected in the field. The smallest 64-bit
    // value with 18 decimals, -9.223372036854775808, takes exactly 21 with its sign and point.
    expected += text.str().substr(0, 21);
  }
  for (std::int32_t v : longs) expected.append(1, ',').append(std::to_string(v));
  std::string file = Export(kDelimited, kAmounts + kLongs, [&] {
    host::Status s;
    for (const host::Amount& a : amounts) PutNumberField(a, 0, s), Ok(s);
    for (std::int32_t v : longs) PutLongField(v, 0, s), Ok(s);
    End();
  });
  EXPECT_EQ(file, expected + "\r\n\x1A");
}

TEST_F(ExportWritersTest, DifTupleCountIsRightJustifiedAndCappedAtFiveDigits) {
  struct Case {
    std::int32_t records;
    const char* line8;
  };
  // 12 is padded to "   12". 100000 needs six digits, so the field shows 99999 while
  // ExportRecordsWritten still gives the true count, also after the close.
  for (Case c : {Case{12, "0,   12\r\n"}, Case{100000, "0,99999\r\n"}}) {
    SCOPED_TRACE(c.records);
    std::string file = Export(kDif, 1, [&] {
      host::Status s;
      for (std::int32_t i = 0; i < c.records; ++i) {
        PutLongField(i, 1, s);
        EndExportRecord(s);
      }
    });
    std::string expectedHead = "TABLE\r\n0,1\r\n\"OUT.TXT\"\r\nVECTORS\r\n0,1\r\n\"\"\r\nTUPLES\r\n" + std::string(c.line8);
    EXPECT_EQ(file.substr(0, expectedHead.size()), expectedHead);
    EXPECT_EQ(ExportRecordsWritten(), c.records);
  }
}

TEST_F(ExportWritersTest, LineOver4096BytesIsRefusedWith1040AndTheFieldLeftOut) {
  host::Status s;
  // Fixed-Field: 16 fields of 255 fill 4080 bytes; 17 more would pass 4096, 16 fit exactly.
  OpenExport(Target("A.SDF"), 18, kFixedField, s);
  for (int i = 0; i < 16; ++i) PutTextField("", 255, s), Ok(s);
  PutTextField("", 17, s);
  EXPECT_EQ(s, kExportRecordTooLong);
  // The refused field has left nothing in the line: "z" follows straight after the 4080 blanks.
  // The line then holds 4096 bytes, and the CR LF behind it is not counted against the limit.
  PutTextField("z", 16, s), Ok(s);
  End();
  CloseExport(s), Ok(s);
  EXPECT_EQ(Slurp(Target("A.SDF")), std::string(4080, ' ') + "z" + std::string(15, ' ') + "\r\n\x1A");
  // Delimited: the quotes and the comma count. 49 quoted texts of 80 take 4066 bytes.
  OpenExport(Target("A.DEL"), 51, kDelimited, s);
  std::string line;
  for (int i = 0; i < 49; ++i) {
    PutTextField(std::string(80, 'a'), 0, s), Ok(s);
    line += (i ? ",\"" : "\"") + std::string(80, 'a') + "\"";
  }
  // 28 letters with two quotes and a comma need 31 bytes, and 4066 + 31 is 4097, one too many. The
  // 27 letters of the next put need 30 and fill the line to exactly 4096.
  PutTextField(std::string(28, 'b'), 0, s);
  EXPECT_EQ(s, kExportRecordTooLong);
  PutTextField(std::string(27, 'c'), 0, s), Ok(s);
  End();
  CloseExport(s), Ok(s);
  line += ",\"" + std::string(27, 'c') + "\"";
  EXPECT_EQ(line.size(), 4096u);
  EXPECT_EQ(Slurp(Target("A.DEL")), line + "\r\n\x1A");
}

TEST_F(ExportWritersTest, Quillgrid4ByteForByte) {
  // No records: the template with its header fields, padded by a whole block.
  std::string empty = Export(kQuillgrid4, 3, [] {});
  EXPECT_EQ(empty.size(), 2688u);
  EXPECT_EQ(empty, Qg4File(3, 0, "", ""));

  std::string file = Export(kQuillgrid4, 9, [] {
    host::Status s;
    PutTextField("Smith", 10, s), Ok(s);
    PutLongField(42, 5, s), Ok(s);
    PutAmountField(host::Amount{2, -1250}, 8, s), Ok(s);
    PutDateField(Dec31_1987(), "yyyymmdd", 8, s), Ok(s);
    PutDateField(Jan15_2026(), "yyyymmdd", 8, s), Ok(s);
    PutDateField(0, "yyyymmdd", 8, s), Ok(s);  // no cell
    PutTextField("", 4, s), Ok(s);             // no cell
    PutShortField(7, 1, s), Ok(s);
    PutLogicalField(0, 1, s), Ok(s);
    End();
    // The second row does not change the column widths.
    PutTextField("Jones", 30, s), Ok(s);
    // Empty fields write no cell here, yet the record still needs all its puts and counts as a
    // row: the header expected below says 2.
    for (int i = 0; i < 8; ++i) PutEmptyField(30, s), Ok(s);
    End();
  });
  // Two bytes a column, from the first record's widths. Texts keep theirs (10 and 4), the long and
  // the dates get one more (5 gives 6, 8 gives 9), the amount also has 01 in its second byte, and
  // the two fields of width 1 are raised to 3.
  std::string columns = Hex("0A 00 06 00 09 01 09 00 09 00 09 00 04 00 03 00 03 00");
  // Each cell starts with six bytes, the last of them u, and is filled with zeros to 11 + 8 * u
  // bytes. The value 42 has 6 + 8 + 2 + 2 = 18 bytes before its zeros; u = 2 makes it 27, so nine
  // zeros follow. A wrong count of zeros would shift every later cell.
  std::string cells =
      // label Smith: u = 1, 19 bytes
      Hex("00 00 00 00 00 01") + "\"Smith" + Zeros(7) +
      // value 42: u = 2, 27 bytes
      Hex("01 00 00 40 00 02") + Dbl(42) + Hex("00 00") + "42" + Zeros(9) +
      Hex("02 00 00 40 00 02") + Dbl(-12.5) + Hex("00 00") + "-12.50" + Zeros(5) +
      // dates: the day number counted from the worksheet's own epoch, the year from 1900
      Hex("03 00 00 40 00 03") + Dbl(Dec31_1987() - 59) + Hex("00 02") + "DATE(12,31,87)" + Zeros(5) +
      Hex("04 00 00 40 00 03") + Dbl(Jan15_2026() - 59) + Hex("00 02") + "DATE(01,15,126)" + Zeros(4) +
      Hex("07 00 00 40 00 01") + Dbl(7) + Hex("00 00") + "7" + Zeros(2) +
      // label F: u = 0, 11 bytes
      Hex("08 00 00 00 00 00") + "\"F" + Zeros(3) +
      // second row
      Hex("00 00 01 00 00 01") + "\"Jones" + Zeros(7);
  EXPECT_EQ(file, Qg4File(9, 2, columns, cells));
}

TEST_F(ExportWritersTest, Worksheet123ByteForByte) {
  // Every record of this format is a two-byte type, a two-byte length and its data. The two header
  // records take 6 and 35 bytes, together the 41 that the row overflow test counts from.
  const std::string header = Hex(
      "00 00 02 00 04 04"
      "07 00 1F 00 00 00 00 00 71 00 09 00 08 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00 04 00 48 00 00");
  const std::string eof = Hex("01 00 00 00");
  EXPECT_EQ(Export(kWorksheet123, 2, [] {}), header + eof);

  std::string file = Export(kWorksheet123, 8, [] {
    host::Status s;
    PutShortField(-5, 6, s), Ok(s);
    PutLongField(42, 8, s), Ok(s);
    PutAmountField(host::Amount{2, -1250}, 10, s), Ok(s);
    PutDateField(Dec31_1987(), "mm/dd/yy", 8, s), Ok(s);
    PutDateField(0, "mm/dd/yy", 8, s), Ok(s);  // no cell: a 0 date would show as a date of 1899
    PutTextField("Smith", 12, s), Ok(s);
    PutLogicalField(1, 1, s), Ok(s);
    PutEmptyField(4, s), Ok(s);
    End();
    PutShortField(1, 99, s), Ok(s);  // later records write no column widths
    for (int i = 0; i < 7; ++i) PutEmptyField(99, s), Ok(s);
    End();
  });
  // The column width records come before the first cells, one for each field, also for the empty
  // date that gets no cell. A date column is widened from 8 to 10 and the short from 6 to 7. Only
  // the short becomes a two-byte integer cell; the long 42 is written as a double. A label's
  // length counts five bytes of position and format, the apostrophe, the text and a closing zero:
  // 5 + 6 + 1 = 12 for Smith. Dates hold the day number itself, without the 59 taken off in
  // Quillgrid4.
  std::string expected =
      header +
      Hex("08 00 03 00 00 00 07  08 00 03 00 01 00 08  08 00 03 00 02 00 0A  08 00 03 00 03 00 0A"
          "08 00 03 00 04 00 0A  08 00 03 00 05 00 0C  08 00 03 00 06 00 01  08 00 03 00 07 00 04") +
      Hex("0D 00 07 00 00 00 00 00 00 FB FF") +
      Hex("0E 00 0D 00 7F 01 00 00 00") + Dbl(42) +
      Hex("0E 00 0D 00 22 02 00 00 00") + Dbl(-12.5) +
      Hex("0E 00 0D 00 72 03 00 00 00") + Dbl(Dec31_1987()) +
      Hex("0F 00 0C 00 75 05 00 00 00") + "'Smith" + Zeros(1) +
      Hex("0F 00 08 00 75 06 00 00 00") + "'T" + Zeros(1) +
      Hex("0F 00 07 00 75 07 00 00 00") + "'" + Zeros(1) +
      Hex("0D 00 07 00 00 00 00 01 00 01 00");
  // Unlike Quillgrid4, an empty field does write a cell here, a label of the apostrophe alone.
  for (int c = 1; c < 8; ++c) {
    expected += Hex("0F 00 07 00 75") + static_cast<char>(c) + Hex("00 01 00") + "'" + Zeros(1);
  }
  expected += eof;
  EXPECT_EQ(file, expected);
}

TEST_F(ExportWritersTest, WorksheetRowOverflowShowsOneMessageAndKeepsTheCellsThatFit) {
  for (std::uint8_t format : {kQuillgrid4, kWorksheet123}) {
    SCOPED_TRACE(static_cast<int>(format));
    // The host's counter runs on through both formats, so only the difference belongs to this
    // export.
    int before = host::ErrorsShown();
    host::Status s;
    OpenExport(Target(), 100, format, s);
    ASSERT_EQ(s, 0);
    for (int i = 0; i < 100; ++i) {
      PutTextField(std::string(80, 'a' + i % 26), 80, s);
      EXPECT_EQ(s, 0);  // the export goes on
    }
    End();
    // This record fits, at 11 or 12 bytes a cell, so it must show no message of its own and must
    // be written whole after the cut row.
    for (int i = 0; i < 100; ++i) PutTextField("b", 80, s), Ok(s);
    End();
    CloseExport(s);
    Ok(s);
    // 55 of the 100 cells did not fit, but the user sees a single message.
    EXPECT_EQ(host::ErrorsShown() - before, 1);
    std::string file = Slurp(Target());
    // Quillgrid4 label cells of 81 characters take 91 bytes (45 fit into 4096); 1-2-3 labels 91 too.
    std::size_t fullRowCells = 4096 / 91;
    if (format == kQuillgrid4) {
      // 45 cells of 91 bytes make 4095. A cell's first byte is its column, so the last one kept
      // must say 44, with row 1 directly behind it.
      std::size_t cellsStart = kWorksheetHeaderSize;
      EXPECT_EQ(static_cast<std::uint8_t>(file[cellsStart + 91 * (fullRowCells - 1)]), fullRowCells - 1);
      // The next cell is the first of row 1 (column 0, row 0x0001).
      EXPECT_EQ(file.substr(cellsStart + 91 * fullRowCells, 3), Hex("00 00 01"));
    } else {
      // The 41 header bytes are followed by 100 column width records of 7 bytes, so the cells
      // start at 741. All 100 widths are there although only 45 cells of the row were kept.
      std::size_t cellsStart = 41 + 7 * 100;
      EXPECT_EQ(file.substr(cellsStart + 91 * fullRowCells, 12), Hex("0F 00 08 00 75 00 00 01 00") + "'" "b" + Zeros(1));
    }
  }
}

TEST_F(ExportWritersTest, WorksheetStopsAtItsRowLimitAndStaysValid) {
  for (std::uint8_t format : {kQuillgrid4, kWorksheet123}) {
    SCOPED_TRACE(static_cast<int>(format));
    host::Status s;
    OpenExport(Target(), 1, format, s);
    for (std::int32_t i = 0; i < kWorksheetRowLimit; ++i) {
      PutShortField(1, 3, s);
      EndExportRecord(s);
      ASSERT_EQ(s, 0);
    }
    // The refusal comes with the first put of the row, not at its end, so the full sheet holds no
    // part of a further record and can still be closed normally.
    PutShortField(1, 3, s);
    EXPECT_EQ(s, kWorksheetFull);
    CloseExport(s);
    Ok(s);
    std::string file = Slurp(Target());
    if (format == kQuillgrid4) {
      EXPECT_EQ(file.substr(0x84, 2), Hex("FF 7F"));
      EXPECT_EQ(file.size() % 128, 0u);
    } else {
      // The last 15 bytes are one integer cell of 11 and the end record of 4. The cell's row is FE
      // 7F, 32766, since rows count from 0, while the Quillgrid4 header above holds the count, FF
      // 7F or 32767.
      EXPECT_EQ(file.substr(file.size() - 15), Hex("0D 00 07 00 00 00 00 FE 7F 01 00 01 00 00 00"));
    }
  }
}

TEST_F(ExportWritersTest, Failures) {
  host::Status s;
  // One more than the 255 allowed; the refusal must come before any file is made.
  OpenExport(Target(), 256, kDelimited, s);
  EXPECT_EQ(s, kTooManyExportFields);
  EXPECT_FALSE(fs::exists(Target()));
  OpenExport((root_ / "nodir" / "X.DEL").string(), 1, kDelimited, s);
  EXPECT_EQ(s, 3);
  // After an open that failed on a missing folder the close has nothing to finish and gives 0.
  // After the template failures below a close reports an error instead, as that export had been
  // started.
  CloseExport(s);
  Ok(s);
  PutLongField(1, 1, s);
  EXPECT_EQ(s, 6);  // nothing open

  // More puts than fields are refused.
  OpenExport(Target(), 1, kDelimited, s);
  PutLongField(1, 1, s), Ok(s);
  PutLongField(2, 1, s);
  EXPECT_EQ(s, kTooManyExportFields);
  CloseExport(s);

  // Missing template: message 68, the DOS status, and only the close afterwards.
  fs::remove(root_ / "base" / "Blank.Qgd");
  int before = host::ErrorsShown();
  OpenExport(Target("X.QGD"), 1, kQuillgrid4, s);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(host::ErrorsShown() - before, 1);
  CloseExport(s);
  EXPECT_NE(s, 0);  // nothing was put in place
  EXPECT_FALSE(fs::exists(Target("X.QGD")));
  // A template shorter than a worksheet header.
  std::ofstream(root_ / "base" / "Blank.Qgd", std::ios::binary) << std::string(100, 'q');
  OpenExport(Target("X.QGD"), 1, kQuillgrid4, s);
  EXPECT_EQ(s, 101);
  CloseExport(s);
}

// The names in the target's folder, for aside files left behind.
std::string FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted. Each is followed by a blank,
  // which is why the tests expect "OUT.TXT " with one at its end.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& n : names) joined += n + " ";
  return joined;
}

// A write that comes up short spoils the export: nothing more is written, the close puts
// nothing in place and reports the full disk, and the file that was at the name stays.
TEST_F(ExportWritersTest, DiskFullLeavesTheOldFileAsItWas) {
  for (std::uint8_t format : {kFixedField, kDelimited, kDif, kQuillgrid4, kWorksheet123, kCsv}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::ofstream(Target(), std::ios::binary) << "yesterday's export";
    host::Status s;
    OpenExport(Target(), 1, format, s);
    ASSERT_EQ(s, 0);
    // Set only after the open, so that the open succeeds and the failure falls into the run of
    // records.
    SetTextWriteBudget(4);
    host::Status failed = 0;
    for (int i = 0; i < 5000 && failed == 0; ++i) {
      PutTextField("line" + std::to_string(i), 5, s);
      if (s == 0) EndExportRecord(s);
      // Without the flush the records could wait in the write buffer and the failure would show
      // only at the close. The loop ends at the first status that is not 0.
      if (s == 0) FlushExport(s);
      failed = s;
    }
    PutTextField("more", 5, s);
    EXPECT_NE(s, 0);  // nothing more is written
    // The close runs while the limit still holds, and the limit is lifted before the checks.
    CloseExport(s);
    SetTextWriteBudget(-1);
    EXPECT_EQ(s, 104);
    EXPECT_EQ(ExportRecordsWritten(), 0);
    EXPECT_EQ(Slurp(Target()), "yesterday's export");
    // One name only: the file written aside has to be gone as well.
    EXPECT_EQ(FolderNames(root_ / "data"), "OUT.TXT ");
  }
}

// FailingSync is a plain function without captures, so its count and the number of the call to
// fail, counted from 1, are kept in these globals. Each case sets both anew.
int g_syncs = 0;
int g_failSyncAt = 0;
int FailingSync(int fd) {
  if (++g_syncs == g_failSyncAt) {
    errno = EIO;
    return -1;
  }
  // Every call but the chosen one really syncs, so a later failure cannot come from here.
  return ::fdatasync(fd);
}

// A sync that fails (an I/O error of the disk) is final, through the text file seam and in
// the workbook's path alike: the close reports it, the next sync proves nothing, nothing
// is put in place, and the old file stays with its permissions.
TEST_F(ExportWritersTest, AFailedSyncIsFinalInEveryFormat) {
  for (std::uint8_t format : {kFixedField, kDelimited, kDif, kQuillgrid4, kWorksheet123, kXlsx, kCsv}) {
    for (bool syncFirst : {false, true}) {
      SCOPED_TRACE(std::to_string(format) + (syncFirst ? " synced in the run" : ""));
      std::ofstream(Target(), std::ios::binary) << "old";
      // Read and write for the owner alone, a mode that can be told apart if the failed export
      // replaced or changed the old file.
      fs::permissions(Target(), fs::perms::owner_read | fs::perms::owner_write);
      host::Status s;
      OpenExport(Target(), 1, format, s);
      ASSERT_EQ(s, 0);
      PutExportHeader(std::vector<std::string_view>{"Name"}, s);
      // Counting starts after the open, so the first sync of the run or of the close is the one
      // that fails.
      g_syncs = 0;
      g_failSyncAt = 1;
      host::SetOutputSyncCall(FailingSync);
      for (int i = 0; i < 3; ++i) {
        PutTextField(Numbered('r', i), 5, s);
        EndExportRecord(s);
      }
      // A workbook is whole only when closed and refuses SyncExport, so for it both passes fail in
      // the close.
      if (syncFirst && format != kXlsx) {
        SyncExport(s);
        EXPECT_EQ(s, host::status::kIoError);
        // Only the first call of FailingSync fails, so this second error must come from the writer
        // remembering the first. A retry that trusted the disk's new answer would report lost
        // records as saved.
        SyncExport(s);  // the dropped pages are not back: it fails again
        EXPECT_EQ(s, host::status::kIoError);
      }
      CloseExport(s);
      // TearDown does not take this hook away. Between setting and clearing it there are only
      // EXPECT checks, which do not leave the test; an ASSERT there could pass the hook on to
      // later tests.
      host::SetOutputSyncCall(nullptr);
      EXPECT_EQ(s, host::status::kIoError);
      EXPECT_EQ(Slurp(Target()), "old");
      EXPECT_EQ(fs::status(Target()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(FolderNames(root_ / "data"), "OUT.TXT ");
    }
  }
}

// A target that is a link or a special file is refused at the open; what it leads to is
// never written.
TEST_F(ExportWritersTest, ALinkOrAFifoIsRefusedAtTheOpen) {
  std::ofstream(root_ / "victim", std::ios::binary) << "keep";
  for (std::uint8_t format : {kDelimited, kDif, kXlsx, kCsv}) {
    SCOPED_TRACE(static_cast<int>(format));
    // Clears the FIFO the pass before has left, as the link cannot be made while the name is
    // taken.
    fs::remove(Target());
    // The path is made absolute because a relative link is resolved from the link's own folder,
    // not from the working directory.
    fs::create_symlink(fs::absolute(root_ / "victim"), Target());
    host::Status s;
    OpenExport(Target(), 1, format, s);
    EXPECT_EQ(s, host::status::kNotRegularFile);
    CloseExport(s);
    fs::remove(Target());
    // Opening a FIFO for writing normally waits until someone reads it, so a writer that did not
    // check the kind of file first could hang here.
    ASSERT_EQ(::mkfifo(Target().c_str(), 0600), 0);
    OpenExport(Target(), 1, format, s);
    EXPECT_EQ(s, host::status::kNotRegularFile);
    CloseExport(s);
    EXPECT_EQ(Slurp((root_ / "victim").string()), "keep");
  }
}

TEST_F(ExportWritersTest, WrittenBufferedAndFlushedInOrder) {
  // Many records pass through the write buffer in several pieces.
  std::string file = Export(kDelimited, 2, [] {
    // The file comes to 538,891 bytes, end mark included. As each line starts with its own number,
    // a piece that is lost, repeated or out of order shows in the comparison.
    host::Status s;
    for (int i = 0; i < 50000; ++i) {
      PutLongField(i, 1, s);
      PutTextField("x", 1, s);
      EndExportRecord(s);
    }
  });
  std::string expected;
  for (int i = 0; i < 50000; ++i) expected += std::to_string(i) + ",\"x\"\r\n";
  expected += "\x1A";
  EXPECT_EQ(file, expected);
}

}  // namespace
}  // namespace interchange
