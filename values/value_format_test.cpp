/*
 * Checks the conversions between stored field bytes, dates and texts with tables of cases, each
 * run through one function and compared with a literal result. Field values are built as raw
 * bytes, as a record would hold them, and formatted into a counted text. Day numbers come from the
 * host's own conversion, so the date cases depend on it as well as on the code under test. The
 * tables concentrate on edges: short or empty values, leap years, the two-digit year boundary and
 * texts too small for the result.
 */
#include "values/value_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/conversions.h"

namespace values {
namespace {

// The object's bytes as they lie in memory, which FormatValue copies back. The caller gives the
// size, so it can also pass a counted text with spare bytes behind it.
std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
  auto b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}
// Written with the host's PutInt32, the counterpart of the GetInt32 that FormatValue reads with.
std::vector<std::uint8_t> Int32Bytes(std::int32_t v) {
  std::vector<std::uint8_t> out(4);
  host::PutInt32(out.data(), v);
  return out;
}

// Capacity 255 is the most a length byte can count, so none of the expected texts is cut.
std::string Formatted(const std::vector<std::uint8_t>& value, std::uint8_t type) {
  host::LString<255> text;
  FormatValue(value, type, text);
  return text.str();
}

TEST(FormatValueTest, EachTypeAsText) {
  std::int16_t minusFive = -5;
  // Two decimals and -1250 units, hence "-12.50".
  host::Amount amount{2, -1250};
  // The length byte counts three characters; the 'z' behind them must not show up in the result.
  std::uint8_t text[] = {3, 'a', 'b', 'c', 'z'};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> value;
    std::uint8_t type;
    std::string expected;
  };
  // The types are given as stored codes, several of them second codes of a kind, such as 17 for a
  // 32-bit number and 18 for a logical. The value {9, 'a', 'b'} claims more characters than it
  // has, and the empty value relies on missing bytes reading as zero.
  const Case cases[] = {
      {"16-bit with its sign", Bytes(&minusFive, 2), 11, "-5"},
      {"byte 0..255", {200}, 9, "200"},
      {"32-bit", Int32Bytes(-70000), 17, "-70000"},
      {"amount", Bytes(&amount, sizeof amount), 2, "-12.50"},
      {"logical: bit 0", {3}, 6, "True"},
      {"logical false", {2}, 18, "False"},
      {"no date", Int32Bytes(0), 3, "MM/DD/YY"},
      {"date", Int32Bytes(host::DayNumberOf(1987, 12, 31)), 3, "12/31/87"},
      {"date from 2000 on: year counted from 1900", Int32Bytes(host::DayNumberOf(2026, 1, 5)), 3, "01/05/126"},
      {"time of day", Int32Bytes(93005), 7, "09:30:05"},
      {"text", Bytes(text, sizeof text), 1, "abc"},
      {"a length byte beyond the field's bytes", {9, 'a', 'b'}, 14, "ab"},
      {"empty value", {}, 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Formatted(c.value, c.type), c.expected);
  }
}

TEST(DateIsValidTest, PicturesAndCalendar) {
  struct Case {
    const char* text;
    const char* picture;
    bool valid;
  };
  // The leading "&" is an ordinary picture character and only has to be matched in length. The
  // invalid cases fail at different steps: "&1/01/87" by length, "&1a/01/87" by its letter,
  // "&13/01/87" by the month, "&04/31/87" by the day, and 1899 by the year limit.
  const Case cases[] = {
      {"&02/29/00", "&MM/DD/YY", true},     // 2000 is a leap year
      {"&13/01/87", "&MM/DD/YY", false},
      {"&00/10/87", "&MM/DD/YY", false},
      {"&1/01/87", "&MM/DD/YY", false},     // one character short
      {"&02/29/01", "&MM/DD/YY", false},
      {"&04/31/87", "&MM/DD/YY", false},
      {"&12/31/87", "&MM/DD/YY", true},
      {"&1a/01/87", "&MM/DD/YY", false},
      {"02/29/1900", "MM/DD/YYYY", true},   // the host's calendar has 29 February 1900
      {"02/29/2100", "MM/DD/YYYY", false},
      {"12/31/1899", "MM/DD/YYYY", false},  // before the first day number
      {"31.12.2026", "DD.MM.YYYY", true},
      {"20260230", "YYYYMMDD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.picture);
    EXPECT_EQ(DateIsValid(c.text, c.picture), c.valid);
  }
}

TEST(ExtractDateTest, TwoDigitYearsFollowTheHostRuleFourDigitYearsAreThemselves) {
  struct Case {
    const char* text;
    const char* picture;
    int month, day, year;
  };
  // 68 and 69 stand on either side of the century change. "0087" has four year digits and so stays
  // 87. The lower-case picture matches nothing, which leaves month and day 0 and sends year 0
  // through the two-digit rule to 2000.
  const Case cases[] = {
      {"011568", "MMDDYY", 1, 15, 2068},
      {"011569", "MMDDYY", 1, 15, 1969},
      {"311200", "DDMMYY", 12, 31, 2000},
      {"01152026", "MMDDYYYY", 1, 15, 2026},
      {"01150087", "MMDDYYYY", 1, 15, 87},
      {"01-15-26", "mm-dd-yy", 0, 0, 2000},  // only capital letters count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int16_t month, day, year;
    ExtractDate(c.text, c.picture, month, day, year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(year, c.year);
  }
}

TEST(FormatDateByPictureTest, DigitsFromTheRightWithTheRealYear) {
  const std::int32_t dec31_1987 = host::DayNumberOf(1987, 12, 31);
  const std::int32_t jan15_2026 = host::DayNumberOf(2026, 1, 15);
  struct Case {
    std::int32_t day;
    const char* picture;
    const char* expected;
  };
  // Counting from the right shows where the letters are fewer than the digits: "yyy" drops the 2
  // of 2026 and gives "026", and "d" keeps only the 5 of 15. Day number 0 blanks the letters but
  // leaves the slashes.
  const Case cases[] = {
      {dec31_1987, "yyyymmdd", "19871231"}, {dec31_1987, "ddmmyy", "311287"},
      {dec31_1987, "mm/dd/yy", "12/31/87"}, {dec31_1987, "mmddyyyy", "12311987"},
      {jan15_2026, "yyyymmdd", "20260115"}, {jan15_2026, "dd/mm/yy", "15/01/26"},
      {jan15_2026, "MMDDYYYY", "01152026"}, {jan15_2026, "yyymmdd", "0260115"},
      {jan15_2026, "d.m.yy", "5.1.26"},  // one letter: the last digit only
      {0, "mm/dd/yy", "  /  /  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    host::LString<80> text;
    FormatDateByPicture(c.day, c.picture, text);
    EXPECT_EQ(text.str(), c.expected);
  }
  // The picture is cut to "yyyy", yet the day and month letters beyond the cut still take their
  // digits, so the year is left whole.
  host::LString<4> small;
  FormatDateByPicture(jan15_2026, "yyyymmdd", small);
  EXPECT_EQ(small.str(), "2026");
}

TEST(TrimBlanksTest, Modes) {
  struct Case {
    std::int16_t mode;
    const char* expected;
  };
  // The same text has two blanks at each end, so a mode that trimmed the wrong end would show.
  for (Case c : {Case{kTrimBoth, "ab"}, Case{kTrimLeading, "ab  "}, Case{kTrimTrailing, "  ab"}}) {
    host::LString<20> text;
    text.assign("  ab  ");
    TrimBlanks(text, c.mode);
    EXPECT_EQ(text.str(), c.expected);
  }
  // With nothing but blanks, trimming the leading end alone must already empty the text.
  host::LString<20> blanks;
  blanks.assign("   ");
  TrimBlanks(blanks, kTrimLeading);
  EXPECT_EQ(blanks.str(), "");
}

}  // namespace
}  // namespace values
