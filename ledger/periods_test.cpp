// Period numbering and checks on a 12-period and a 13-period calendar whose current
// period lies in the middle of the current year.
#include "ledger/periods.h"

#include <gtest/gtest.h>

#include "host/conversions.h"
#include "ledger/ledger_test_support.h"

namespace ledger {
namespace {

using testing::IdOf;
using testing::MakeCalendar;
using testing::Slot;

struct CalendarCase {
  int periodsPerYear;
  int lastClosed;
};

class PeriodConversions : public ::testing::TestWithParam<CalendarCase> {
 protected:
  void SetUp() override {
    ResetLedgerLibrary();
    GLCalendar() = MakeCalendar(2025, GetParam().periodsPerYear, GetParam().lastClosed);
  }
  void TearDown() override { ResetLedgerLibrary(); }
  const FiscalCalendar& cal() { return GLCalendar(); }
  int n() { return GetParam().periodsPerYear; }
  int current() { return GetParam().lastClosed + 1; }
};

TEST_P(PeriodConversions, WithinYearNumbersResolveAroundTheCurrentPeriod) {
  int cur = current();
  EXPECT_EQ(CurrentPeriod(), IdOf(cal(), 1, cur));
  EXPECT_EQ(CurrentFiscalYear(), 2026);
  // Forward from the current period: the current one, later ones this year, earlier
  // numbers in the next year.
  EXPECT_EQ(AbsolutePeriod(cur), IdOf(cal(), 1, cur));
  EXPECT_EQ(AbsolutePeriod(cur + 1), IdOf(cal(), 1, cur + 1));
  EXPECT_EQ(AbsolutePeriod(3), IdOf(cal(), 2, 3));
  EXPECT_EQ(AbsolutePeriod(n()), IdOf(cal(), 1, n()));
  EXPECT_EQ(AbsolutePeriod(n() + 1), 0);
  EXPECT_EQ(AbsolutePeriod(0), 0);
  // Backward from the period before the current one.
  EXPECT_EQ(PriorAbsolutePeriod(3), IdOf(cal(), 1, 3));
  EXPECT_EQ(PriorAbsolutePeriod(cur), IdOf(cal(), 0, cur));
  EXPECT_EQ(PriorAbsolutePeriod(n()), IdOf(cal(), 0, n()));
  EXPECT_EQ(PriorAbsolutePeriod(n() + 1), 0);
}

TEST_P(PeriodConversions, AbsoluteNumbersMapBackToYearsAndNumbers) {
  for (int y = 0; y < 3; ++y) {
    for (int p : {1, 3, n()}) {
      std::int16_t id = IdOf(cal(), y, p);
      EXPECT_EQ(PeriodNumberInYear(id), p);
      EXPECT_EQ(FiscalYearOfPeriod(id), 2025 + y);
      EXPECT_EQ(CalendarYearOfPeriod(id), 2025 + y);
      EXPECT_EQ(PeriodOfYear(static_cast<std::int16_t>(2025 + y), static_cast<std::int16_t>(p)), id);
    }
  }
  std::int16_t beyond = IdOf(cal(), 2, n()) + 1;
  EXPECT_EQ(PeriodNumberInYear(beyond), 0);
  EXPECT_EQ(FiscalYearOfPeriod(beyond), 0);
  EXPECT_EQ(CalendarYearOfPeriod(beyond), 0);
  EXPECT_EQ(PeriodOfYear(2030, 1), 0);
  EXPECT_EQ(PeriodOfYear(2026, static_cast<std::int16_t>(n() + 1)), 0);
}

TEST_P(PeriodConversions, DatesFindTheirPeriods) {
  for (int y = 0; y < 3; ++y) {
    for (int p = 1; p <= n(); ++p) {
      std::int32_t start, end;
      PeriodDatesOf(IdOf(cal(), y, p), start, end);
      ASSERT_GT(end, start);
      EXPECT_EQ(PeriodOfDate(start), IdOf(cal(), y, p));
      EXPECT_EQ(PeriodOfDate(end), IdOf(cal(), y, p));
      if (p < n() || y < 2) {
        EXPECT_EQ(PeriodOfDate(end + 1), IdOf(cal(), y, p) + 1);
      }
    }
  }
  EXPECT_EQ(PeriodOfDate(host::DayNumberOf(2024, 6, 1)), IdOf(cal(), 0, 1));
  EXPECT_EQ(PeriodOfDate(host::DayNumberOf(2028, 1, 1)), 0);
}

TEST_P(PeriodConversions, PostableRangeAndValidation) {
  int cur = current();
  FiscalCalendar& c = GLCalendar();
  // current Open, next Locked, the one after Future.
  Slot(c, 1, cur + 1).PeriodStatus = static_cast<std::uint8_t>(PeriodState::kLocked);
  Slot(c, 1, cur + 2).PeriodStatus = static_cast<std::uint8_t>(PeriodState::kFuture);
  // An Open period before the current one still reads Closed.
  Slot(c, 1, 2).PeriodStatus = static_cast<std::uint8_t>(PeriodState::kOpen);
  EXPECT_EQ(PeriodStatus(IdOf(c, 1, 2)), static_cast<std::uint8_t>(PeriodState::kClosed));
  EXPECT_EQ(LastPostablePeriod(), IdOf(c, 1, cur + 1));

  struct Case {
    int given;
    bool allowPrior, allowForward, noStatusCheck;
    bool ok;
    std::int16_t converted;
  };
  const Case cases[] = {
      {0, false, true, false, false, 0},                              // no period given
      {cur, false, true, false, true, IdOf(c, 1, cur)},               // the current period
      {cur + 1, false, true, false, false, IdOf(c, 1, cur + 1)},      // Locked: in range, fails the status
      {cur + 1, false, true, true, true, IdOf(c, 1, cur + 1)},        // ... unless the status is not checked
      {cur + 2, false, true, false, false, 0},                        // Future: beyond the postable range
      {2, false, true, false, false, 0},                              // next year's period 2: beyond the range
      {2, true, true, false, true, IdOf(c, 1, 2)},                    // prior allowed: this year's period 2
      {3, true, false, false, true, IdOf(c, 1, 3)},                   // prior only
      {cur, true, false, false, true, IdOf(c, 0, cur)},               // prior only: last year's
      {n() + 1, true, true, false, false, 0},                         // no such number
  };
  for (const Case& k : cases) {
    std::int16_t period = static_cast<std::int16_t>(k.given);
    EXPECT_EQ(ValidatePeriod(period, k.allowPrior, k.allowForward, k.noStatusCheck), k.ok) << "given " << k.given;
    EXPECT_EQ(period, k.converted) << "given " << k.given;
  }

  // A current period that is neither Open nor Locked: nothing is postable.
  Slot(c, 1, cur).PeriodStatus = static_cast<std::uint8_t>(PeriodState::kFuture);
  EXPECT_EQ(LastPostablePeriod(), IdOf(c, 1, cur) - 1);
}

TEST_P(PeriodConversions, FirstOpenPeriods) {
  int cur = current();
  FiscalCalendar& c = GLCalendar();
  EXPECT_EQ(FirstOpenPeriod(0), IdOf(c, 1, cur));
  EXPECT_EQ(FirstOpenPeriod(IdOf(c, 0, 1)), IdOf(c, 1, cur));  // Closed periods are skipped
  Slot(c, 1, cur).PeriodStatus = static_cast<std::uint8_t>(PeriodState::kLocked);
  EXPECT_EQ(FirstOpenPeriod(0), IdOf(c, 1, cur + 1));
  // Nothing Open after the last period of the current year.
  EXPECT_EQ(FirstOpenPeriod(IdOf(c, 2, 1)), 0);
  EXPECT_EQ(FirstOpenPeriod(9999), 0);
}

INSTANTIATE_TEST_SUITE_P(Calendars, PeriodConversions,
                         ::testing::Values(CalendarCase{12, 5}, CalendarCase{13, 6}),
                         [](const auto& info) { return std::to_string(info.param.periodsPerYear) + "Periods"; });

TEST(PeriodDates, APeriodAcrossTheTurnOfTheYearStartsTheYearBefore) {
  ResetLedgerLibrary();
  FiscalCalendar& c = GLCalendar();
  c.Year[0].PeriodCount = 1;
  PeriodEntry& e = c.Year[0].Periods[0];
  e = {11, 16, 0, 15, 88, 1, 1, 1, 0};
  std::int32_t start, end;
  PeriodDates(kFirstSlot, start, end);
  EXPECT_EQ(start, host::DayNumberOf(1987, 12, 16));
  EXPECT_EQ(end, host::DayNumberOf(1988, 1, 15));
  e = {2, 16, 3, 15, 88, 1, 1, 1, 0};  // 16 March to 15 April
  PeriodDates(kFirstSlot, start, end);
  EXPECT_EQ(start, host::DayNumberOf(1988, 3, 16));
  ResetLedgerLibrary();
}

TEST(PeriodLine, ShowsNumberRangeYearAndStatus) {
  ResetLedgerLibrary();
  GLCalendar() = MakeCalendar(1986, 12, 0);
  host::LString<40> line{};
  PeriodLine(IdOf(GLCalendar(), 1, 1), line);
  EXPECT_EQ(line.str(), "  1   Jan  1 - Jan 31 '87   Open");
  PeriodLine(IdOf(GLCalendar(), 2, 12), line);
  EXPECT_EQ(line.str(), " 12   Dec  1 - Dec 31 '88   Future");
  // The year is the calendar year less 1900, so this century shows three digits.
  GLCalendar() = MakeCalendar(2025, 12, 5);
  PeriodLine(IdOf(GLCalendar(), 1, 6), line);
  EXPECT_EQ(line.str(), "  6   Jun  1 - Jun 30 '126   Open");
  ResetLedgerLibrary();
}

// The environment's date decides the default posting period.
TEST(DefaultPostingPeriod, UsesTodaysPeriodWhenOpenElseTheFirstOpenOne) {
  struct Case {
    int year, month, day;
    int expectYear, expectPeriod;
  };
  const Case cases[] = {
      {2026, 7, 15, 1, 7},   // an Open period of the current year
      {2026, 2, 10, 1, 6},   // a Closed period: the first Open from the current one
      {2027, 3, 1, 1, 6},    // a Future period
      {2031, 1, 1, 1, 6},    // after the whole calendar
  };
  for (const Case& k : cases) {
    testing::TempDataSet ds(k.year, k.month, k.day);
    ASSERT_TRUE(ds.ok);
    GLCalendar() = MakeCalendar(2025, 12, 5);
    EXPECT_EQ(DefaultPostingPeriod(), IdOf(GLCalendar(), k.expectYear, k.expectPeriod))
        << k.year << "-" << k.month << "-" << k.day;
  }
}

}  // namespace
}  // namespace ledger
