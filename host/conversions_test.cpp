/*
 * Checks the date, number, text and account conversions against fixed tables, walks over the
 * calendar and, for account texts, a plain model of the result. Account texts and today's text
 * depend on the environment block in the shared host state, so those tests write their settings
 * there first and use a fixture that puts the block back. The other tests pass values straight to
 * the functions.
 */
#include "host/conversions.h"

#include <gtest/gtest.h>

#include <string>

#include "host/environment.h"
#include "host/host_state.h"

namespace host {
namespace {

struct DayCase {
  std::int32_t dayNumber;
  int year, month, day;
  // The year has two digits here, so day 1 (1900) and day 36526 (2000) share "01/01/00"; the table
  // therefore checks the text only in the direction from the day number.
  const char* text;
};

// Spreadsheet serials, the fictitious 29 February 1900 included.
const DayCase kDays[] = {
    {1, 1900, 1, 1, "01/01/00"},    {59, 1900, 2, 28, "02/28/00"},  {60, 1900, 2, 29, "02/29/00"},
    {61, 1900, 3, 1, "03/01/00"},   {32142, 1987, 12, 31, "12/31/87"}, {46377, 2026, 12, 21, "12/21/26"},
    {36526, 2000, 1, 1, "01/01/00"}, {36585, 2000, 2, 29, "02/29/00"}, {25569, 1970, 1, 1, "01/01/70"},
};

TEST(DayNumber, ToAndFromParts) {
  for (const DayCase& c : kDays) {
    SCOPED_TRACE(c.dayNumber);
    EXPECT_EQ(DayNumberOf(c.year, c.month, c.day), c.dayNumber);
    int y = 0, m = 0, d = 0;
    ASSERT_TRUE(DatePartsOf(c.dayNumber, y, m, d));
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);

    DateRecord r{};
    Status status = -1;
    r.mode = 1;
    r.dayNumber = c.dayNumber;
    HostDateParts(r, status);
    EXPECT_EQ(status, 0);
    // The record is packed, and a reference may not bind to a packed field; the unary plus hands
    // the macro a plain int instead.
    EXPECT_EQ(+r.year, c.year);
    EXPECT_EQ(+r.month, c.month);
    EXPECT_EQ(+r.day, c.day);
    r.mode = 2;
    // The parts stay from mode 1; clearing the number means mode 2 has to work it out again from
    // them.
    r.dayNumber = 0;
    HostDateParts(r, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(+r.dayNumber, c.dayNumber);

    LString<8> text{};
    HostDateToText(c.dayNumber, text);
    EXPECT_EQ(text.str(), c.text);
  }
}

TEST(DayNumber, ConsecutiveAcrossTheFictitiousLeapDay) {
  // Every day number from 1 to beyond 2100 names a distinct date and comes back to itself.
  for (std::int32_t n = 1; n < 80000; ++n) {
    int y, m, d;
    ASSERT_TRUE(DatePartsOf(n, y, m, d));
    ASSERT_EQ(DayNumberOf(y, m, d), n) << y << "-" << m << "-" << d;
  }
}

TEST(DayNumber, ImpossibleDates) {
  EXPECT_EQ(DayNumberOf(1899, 12, 31), 0);
  EXPECT_EQ(DayNumberOf(2023, 2, 29), 0);
  EXPECT_EQ(DayNumberOf(2100, 2, 29), 0);
  EXPECT_EQ(DayNumberOf(1987, 13, 1), 0);
  EXPECT_EQ(DayNumberOf(1987, 4, 31), 0);
  EXPECT_EQ(DayNumberOf(1987, 4, 0), 0);
  int y, m, d;
  EXPECT_FALSE(DatePartsOf(0, y, m, d));
  EXPECT_FALSE(DatePartsOf(-5, y, m, d));

  DateRecord r{};
  Status status = 0;
  r.mode = 1;
  r.dayNumber = 0;
  HostDateParts(r, status);
  EXPECT_EQ(status, 101);
  r.mode = 2;
  r.year = 1987, r.month = 2, r.day = 30;
  HostDateParts(r, status);
  EXPECT_EQ(status, 101);
  r.mode = 0;
  HostDateParts(r, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(+r.year, 0);
  EXPECT_EQ(+r.month, 0);
  EXPECT_EQ(+r.day, 0);

  LString<8> text{};
  HostDateToText(0, text);
  EXPECT_EQ(text.str(), "  /  /  ");
}

TEST(TwoDigitYears, FollowTheSixtyEightRule) {
  EXPECT_EQ(FullYearOfTwoDigits(0), 2000);
  EXPECT_EQ(FullYearOfTwoDigits(68), 2068);
  EXPECT_EQ(FullYearOfTwoDigits(69), 1969);
  EXPECT_EQ(FullYearOfTwoDigits(99), 1999);
  std::int32_t n = 0;
  EXPECT_TRUE(HostTextToDate("12/21/26", n));
  EXPECT_EQ(n, 46377);
  EXPECT_TRUE(HostTextToDate("12/31/87", n));
  EXPECT_EQ(n, 32142);
  EXPECT_TRUE(HostTextToDate("12/31/1987", n));
  EXPECT_EQ(n, 32142);
  EXPECT_TRUE(HostMakeDate(12, 21, 26, n));
  EXPECT_EQ(n, 46377);
  EXPECT_TRUE(HostMakeDate(12, 31, 1987, n));
  EXPECT_EQ(n, 32142);
  EXPECT_TRUE(HostMakeDate(1, 1, 1900, n));
  EXPECT_EQ(n, 1);
  // Month 13, month 0, 29 February of the common year 2023, a missing slash, a three-digit year,
  // letters and nothing. n comes in as 1, so the first failure has to write the 0.
  for (const char* bad : {"13/01/87", "00/10/87", "02/29/23", "1201/87", "12/31/987", "ab/cd/ef", ""}) {
    EXPECT_FALSE(HostTextToDate(bad, n)) << bad;
    EXPECT_EQ(n, 0);
  }
  EXPECT_FALSE(HostMakeDate(2, 30, 1988, n));
  EXPECT_EQ(n, 0);
}

TEST(WholeNumbers, TextToShortAndLong) {
  struct Case {
    const char* text;
    bool shortOk;
    std::int16_t shortValue;
    bool longOk;
    std::int32_t longValue;
  };
  // Covers the limits of both widths: 32768 fails as a short but passes as a long, 2147483648
  // fails as both. The lowest long is written as a difference because 2147483648 by itself does
  // not fit an int.
  const Case cases[] = {
      {"  -42", true, -42, true, -42},          {"+7", true, 7, true, 7},
      {"32767", true, 32767, true, 32767},      {"-32768", true, -32768, true, -32768},
      {"32768", false, 0, true, 32768},         {"2147483648", false, 0, false, 0},
      {"-2147483648", false, 0, true, -2147483647 - 1},
      {"99999999999999999999999", false, 0, false, 0},
      {"", false, 0, false, 0},                 {"-", false, 0, false, 0},
      {"1 2", false, 0, false, 0},              {"12x", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int16_t s = 99;
    std::int32_t l = 99;
    EXPECT_EQ(HostTextToShort(c.text, s), c.shortOk);
    EXPECT_EQ(s, c.shortValue);
    EXPECT_EQ(HostTextToLong(c.text, l), c.longOk);
    EXPECT_EQ(l, c.longValue);
  }
  std::int16_t part = 5;
  EXPECT_TRUE(HostTakeNumber("", part));
  EXPECT_EQ(part, 0);
  // Leading zeros are padding, not an octal mark. Unlike HostTextToShort, this function refuses a
  // minus sign; 40000 fails because a part ends at 32767.
  EXPECT_TRUE(HostTakeNumber("0042", part));
  EXPECT_EQ(part, 42);
  EXPECT_FALSE(HostTakeNumber("40000", part));
  EXPECT_FALSE(HostTakeNumber("-1", part));
}

TEST(NumberTexts, DigitsAndLongs) {
  LString<20> t{};
  HostNumberToDigits(5, 2, t);
  EXPECT_EQ(t.str(), "05");
  HostNumberToDigits(105, 2, t);
  EXPECT_EQ(t.str(), "105");
  HostLongToText(-2147483647 - 1, t);
  EXPECT_EQ(t.str(), "-2147483648");
  HostLongToText(0, t);
  EXPECT_EQ(t.str(), "0");
  LString<3> small{};
  HostLongToText(123456, small);
  EXPECT_EQ(small.str(), "123");
}

// Saves the whole block by value around each test, since a changed part length or date would
// otherwise reach later tests. TearDown runs after a failed assertion too.
class WithEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = State().environment; }
  void TearDown() override { State().environment = saved_; }
  EnvironmentBlock saved_;
};

TEST_F(WithEnvironment, AccountTextFollowsThePartLengths) {
  EnvironmentBlock& block = State().environment;
  const Account account{{12, 3, 45}};
  LString<20> t{};
  // The lengths are 16-bit words, hence the step of two bytes. All three at 0 brings the fallback
  // lengths; a single 0, as further down, drops just its own part.
  for (int i = 0; i < 3; ++i) block.PutWord(env::kAccountPartLengths + 2 * i, 0);
  HostAccountToText(account, t);
  EXPECT_EQ(t.str(), "0012-03-045") << "no ledger settings: 4, 2, 3";
  block.PutWord(env::kAccountPartLengths, 5);
  block.PutWord(env::kAccountPartLengths + 2, 0);
  block.PutWord(env::kAccountPartLengths + 4, 2);
  HostAccountToText(account, t);
  EXPECT_EQ(t.str(), "00012-45") << "a part of length 0 is left out";
}

TEST_F(WithEnvironment, TodayTextFromTheEnvironment) {
  State().environment.PutLong(env::kToday, 46377);
  LString<8> t{};
  HostTodayText(t);
  EXPECT_EQ(t.str(), "12/21/26");
  LString<8> stamp{};
  HostStampText(stamp);
  // An ASSERT, since the indexing below needs the eight characters. The time changes from run to
  // run, so only the colons are compared.
  ASSERT_EQ(stamp.size(), 8u);
  EXPECT_EQ(stamp.text[2], ':');
  EXPECT_EQ(stamp.text[5], ':');
}

TEST(TextFolding, UpperCaseAndCopy) {
  LString<10> t{};
  HostCopyText("ab-cd ef gh", t);
  EXPECT_EQ(t.str(), "ab-cd ef g") << "cut at the capacity";
  // The hyphen counts among the 4, so the folding reaches c and stops before d.
  HostUpperCase(4, t);
  EXPECT_EQ(t.str(), "AB-Cd ef g") << "only the first 4 characters";
  HostUpperCase(255, t);
  EXPECT_EQ(t.str(), "AB-CD EF G");
}


// The account text as the parts and lengths define it, built the plain way, to hold the
// real one to over a table of settings, values and capacities.
std::string AccountTextModel(const Account& account, const int (&lengths)[3], std::size_t capacity) {
  std::string s;
  for (int i = 0; i < 3; ++i) {
    if (lengths[i] <= 0) continue;
    // Asks whether text is already there, not whether i is above 0, so lengths 0, 0, 6 give no
    // leading dash.
    if (!s.empty()) s += '-';
    // Widened to int first, so that -32768 can be negated to 32768.
    int part = account.part[i];
    std::string digits = std::to_string(part < 0 ? -part : part);
    // The sign is not counted in the length: -7 at length 4 becomes -0007. A part with more digits
    // than its length keeps them all.
    if (static_cast<int>(digits.size()) < lengths[i]) digits.insert(0, lengths[i] - digits.size(), '0');
    s += (part < 0 ? "-" : "") + digits;
  }
  // The cut comes last, over the whole text: -0007-00-099 at capacity 6 ends as -0007-, dash
  // included.
  return s.substr(0, capacity);
}

TEST_F(WithEnvironment, AccountTextPadsSignsAndCutsAtTheCapacity) {
  EnvironmentBlock& block = State().environment;
  // Includes lengths beyond the five digits of a 16-bit number, beyond the widest text (300), zero
  // and negative. The model has no fallback to 4, 2, 3, so each row needs at least one length
  // above 0.
  const int settings[][3] = {{4, 2, 3}, {1, 1, 1}, {5, 0, 2}, {0, 0, 6}, {8, 9, 12}, {300, 2, 3}, {2, -1, 7}};
  const Account accounts[] = {{{0, 0, 0}},      {{12, 3, 45}},         {{-7, 0, 99}},
                              {{32767, 1, 1}}, {{-32768, -1, -10000}}, {{9999, 10, 100}}};
  for (const auto& lengths : settings) {
    for (int i = 0; i < 3; ++i) block.PutWord(env::kAccountPartLengths + 2 * i, static_cast<std::int16_t>(lengths[i]));
    for (const Account& account : accounts) {
      SCOPED_TRACE(::testing::Message() << lengths[0] << "," << lengths[1] << "," << lengths[2] << " "
                                        << account.part[0] << "," << account.part[1] << "," << account.part[2]);
      LString<40> wide{};
      HostAccountToText(account, wide);
      EXPECT_EQ(wide.str(), AccountTextModel(account, lengths, 40));
      LString<255> widest{};
      HostAccountToText(account, widest);
      EXPECT_EQ(widest.str(), AccountTextModel(account, lengths, 255));
      LString<6> narrow{};
      HostAccountToText(account, narrow);
      EXPECT_EQ(narrow.str(), AccountTextModel(account, lengths, 6));
    }
  }
}

TEST(DayNumber, EveryDayOfTheCalendarComesBackToItself) {
  // From the first day number to 31 December 9999, each the day after the one before.
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(DatePartsOf(1, y, m, d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 19000101);
  std::int32_t last = DayNumberOf(9999, 12, 31);
  for (std::int32_t n = 2; n <= last; ++n) {
    int py = y, pm = m, pd = d;
    ASSERT_TRUE(DatePartsOf(n, y, m, d));
    // A step stays in the month, opens the next month or goes from 31 December to 1 January. Day
    // 61 takes the second way, from 29 February to 1 March 1900.
    bool nextDay = (y == py && m == pm && d == pd + 1) || (y == py && m == pm + 1 && d == 1) ||
                   (y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31);
    ASSERT_TRUE(nextDay) << n << ": " << y << "-" << m << "-" << d << " after " << py << "-" << pm << "-" << pd;
    // The way back to 60, the 29 February 1900, is checked through kDays.
    if (n != 60) {
      ASSERT_EQ(DayNumberOf(y, m, d), n);
    }
  }
  EXPECT_FALSE(DatePartsOf(last + 1, y, m, d));
}

}  // namespace
}  // namespace host
