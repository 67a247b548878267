// The status record, its counters and the navigation over the fiscal calendar.
#include "ledger/ledger_status.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "host/paths.h"
#include "host/startup.h"
#include "host/record_files.h"
#include "ledger/ledger_test_support.h"

namespace ledger {
namespace {

using testing::IdOf;
using testing::MakeCalendar;

// Covers the counter wrap, navigation over calendar slots, the two record files and the library's
// start-up. The navigation tests fill GLCalendar() in memory and need no files. The file tests
// build a data set on disk and compare whole records byte by byte with what RecordZero reads
// through its own handle. The start-up tests run an entry function through host::RunProgram and
// learn from gInitReturned whether InitGL came back. The library's buffers are program-wide, so
// tests that use them begin with a reset, made directly or by TempDataSet.
TEST(NextStatusCounter, CountsUpAndWrapsAboveTwoBillion) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 1}, {41, 42}, {1999999999, 2000000000}, {2000000000, 1}, {INT32_MAX, 1}, {-5, -4},
  };
  for (auto [before, after] : cases) {
    std::int32_t counter = before;
    NextStatusCounter(counter);
    EXPECT_EQ(counter, after) << before;
  }
}

class CalendarNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLedgerLibrary();
    // Years 2025 to 2027 carry ids 101 to 136. Periods 1 to 5 of 2026 are closed, so the current
    // period is slot (1, 6) with id 118.
    GLCalendar() = MakeCalendar(2025, 12, 5);
  }
  void TearDown() override { ResetLedgerLibrary(); }
};

TEST_F(CalendarNavigation, StepsAcrossYearsAndOffBothEnds) {
  struct Case {
    PeriodRef from;
    bool forward;
    PeriodRef to;
  };
  // Leaving either end gives the same slot, year index 3 with period 1, so one IsValidRef test
  // serves both directions.
  const Case cases[] = {
      {MakeRef(1, 6), true, MakeRef(1, 7)},
      {MakeRef(1, 12), true, MakeRef(2, 1)},
      {MakeRef(2, 12), true, MakeRef(3, 1)},  // off the end: no period
      {MakeRef(1, 1), false, MakeRef(0, 12)},
      {MakeRef(0, 1), false, kNoPeriodRef},   // off the start: no period
      {MakeRef(0, 2), false, kFirstSlot},
  };
  for (const Case& c : cases) {
    PeriodRef ref = c.from;
    if (c.forward) NextRef(ref); else PrevRef(ref);
    EXPECT_EQ(ref, c.to) << std::hex << c.from << (c.forward ? " next" : " prev");
  }
  EXPECT_FALSE(IsValidRef(MakeRef(3, 1)));
  EXPECT_TRUE(IsValidRef(MakeRef(2, 12)));
}

TEST_F(CalendarNavigation, SlotsOutsideTheCalendarReadEmpty) {
  PeriodEntry e;
  // Covers a year index just past the calendar, one far past it, and period numbers below and
  // above the range of a valid year.
  for (PeriodRef ref : {kNoPeriodRef, MakeRef(5, 2), MakeRef(1, 0), MakeRef(1, 14)}) {
    GetPeriodEntry(ref, e);
    EXPECT_EQ(e.StartDay, 1);
    EXPECT_EQ(e.EndDay, 1);
    // The unary plus passes a promoted copy, so the macro never binds a reference to a field of
    // the packed record.
    EXPECT_EQ(+e.PeriodId, 0);
    EXPECT_EQ(e.PeriodStatus, 0);
  }
  EXPECT_EQ(PeriodsInYear(3), 0);
  EXPECT_EQ(FiscalYearOf(3), 0);
  EXPECT_EQ(FiscalYearOf(2), 2027);
  host::LString<40> text{};
  PeriodRangeText(kNoPeriodRef, text);
  // The empty entry has month 0 and day 1 at both ends, which prints as January 1 twice.
  EXPECT_EQ(text.str(), "Jan  1 - Jan  1");
}

TEST_F(CalendarNavigation, CurrentPeriodFollowsTheLastClosedOne) {
  struct Case {
    int lastClosed;
    PeriodRef current;
    int lastYearPeriod;  // period number of SamePeriodLastYear, in the year before
  };
  const Case cases[] = {
      {5, MakeRef(1, 6), 6},
      {0, MakeRef(1, 1), 1},
      {12, MakeRef(2, 1), 1},  // a fully closed current year: period 1 of the next year
  };
  for (const Case& c : cases) {
    GLCalendar().LastClosedPeriod = static_cast<std::uint8_t>(c.lastClosed);
    PeriodRef ref;
    CurrentRef(ref);
    EXPECT_EQ(ref, c.current) << c.lastClosed;
    // The expected slot lies one year before the current one. With 12 periods closed the current
    // slot is (2, 1), so the answer is (1, 1), id 113.
    EXPECT_EQ(SamePeriodLastYear(), IdOf(GLCalendar(), RefYear(c.current) - 1, c.lastYearPeriod)) << c.lastClosed;
  }
}

TEST_F(CalendarNavigation, FindsPeriodsAndTheirStatus) {
  PeriodRef ref = kFirstSlot;
  // Slot (2, 4) has id 128: 101 plus 24 periods of two years plus 3.
  FindPeriod(IdOf(GLCalendar(), 2, 4), true, true, ref);
  EXPECT_EQ(ref, MakeRef(2, 4));
  FindPeriod(3, false, false, ref);  // backward by number: stays on a match...
  EXPECT_EQ(ref, MakeRef(2, 3));
  // Each year here has 12 periods, so no slot has number 13 and the search passes the end.
  FindPeriod(13, true, false, ref);  // ...or runs off
  EXPECT_FALSE(IsValidRef(ref));

  // Before the current period everything reads Closed, whatever the entry says.
  GLCalendar().Year[1].Periods[2].PeriodStatus = static_cast<std::uint8_t>(PeriodState::kOpen);
  EXPECT_EQ(PeriodStatus(IdOf(GLCalendar(), 1, 3)), 0);
  // Id 118 is the current period, the first whose own entry status is reported; id 125 below is in
  // the next year and reads Future.
  EXPECT_EQ(PeriodStatus(IdOf(GLCalendar(), 1, 6)), 1);
  EXPECT_EQ(PeriodStatus(IdOf(GLCalendar(), 2, 1)), 3);
  EXPECT_EQ(PeriodStatus(9999), 0);
}

TEST(PeriodRangeText, FifteenCharactersWithBlankPaddedDays) {
  ResetLedgerLibrary();
  FiscalCalendar& c = GLCalendar();
  c.Year[0].PeriodCount = 3;
  // Months count from 0 and days from 1, so {11, 1, 11, 31} is Dec 1 to Dec 31.
  c.Year[0].Periods[0] = {11, 1, 11, 31, 87, 1, 1, 1, 0};
  c.Year[0].Periods[1] = {2, 16, 3, 15, 88, 2, 2, 1, 0};
  c.Year[0].Periods[2] = {0, 1, 0, 31, 88, 3, 3, 1, 0};
  const std::pair<int, const char*> cases[] = {{1, "Dec  1 - Dec 31"}, {2, "Mar 16 - Apr 15"}, {3, "Jan  1 - Jan 31"}};
  for (auto [period, expected] : cases) {
    host::LString<40> text{};
    PeriodRangeText(MakeRef(0, period), text);
    EXPECT_EQ(text.str(), expected);
  }
  // No fixture clears up after this test, so the hand-made calendar is dropped here.
  ResetLedgerLibrary();
}

// ---- the status file ----

std::vector<std::uint8_t> RecordZero(const char* name) {
  // The path comes from the host environment, so the host must be running on the data set before
  // this is called.
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  host::LString<80> path{};
  host::HostDataPath(name, env, path);
  host::Handle h;
  host::Status s;
  host::HostOpenRecordFile(path.view(), h, s);
  EXPECT_EQ(s, 0);
  // The buffer must match the record length of the file: 1358 bytes for the status, 482 for the
  // calendar. Converting to std::string compares the text of the names, not their pointers.
  std::vector<std::uint8_t> bytes(name == std::string(kStatusFileName) ? sizeof(LedgerStatus) : sizeof(FiscalCalendar));
  host::HostReadRecord(h, 0, bytes, s);
  EXPECT_EQ(s, 0);
  host::HostCloseRecordFile(h, s);
  return bytes;
}

class StatusFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The member ds starts the host in its constructor, which cannot fail the test itself, so the
    // outcome is checked here.
    ASSERT_TRUE(ds.ok);
    written = testing::MakeStatus();
    calendar = MakeCalendar(2025, 12, 5);
    host::Status s;
    CreateLedgerFiles(written, calendar, {}, s);
    ASSERT_EQ(s, 0);
  }
  testing::TempDataSet ds;
  LedgerStatus written;
  FiscalCalendar calendar;
};

TEST_F(StatusFile, ReadLoadsTheCalendarAndWriteKeepsUnusedBytes) {
  LedgerStatus buffer;
  host::Status s;
  ReadGLStatus(buffer, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(std::memcmp(&buffer, &written, sizeof buffer), 0);
  // Nothing asked for the calendar; it was loaded as a side effect of the first ReadGLStatus.
  EXPECT_EQ(std::memcmp(&GLCalendar(), &calendar, sizeof calendar), 0);

  buffer.HighestPostedPeriod = 107;
  WriteGLStatus(buffer, s);
  ASSERT_EQ(s, 0);
  LedgerStatus expected = written;
  expected.HighestPostedPeriod = 107;
  std::vector<std::uint8_t> onFile = RecordZero(kStatusFileName);
  // Only HighestPostedPeriod differs from the original, so a lost marker byte planted by
  // MakeStatus would show up here.
  EXPECT_EQ(std::memcmp(onFile.data(), &expected, sizeof expected), 0);
  CloseGLStatus(s);
  EXPECT_EQ(s, 0);
  CloseGLStatus(s);  // closing twice is harmless
  EXPECT_EQ(s, 0);
}

TEST_F(StatusFile, TakeANumberAdvancesTheFileAndTheRememberedBuffer) {
  // Starts one counter at its limit, so the next number is 1, while the other goes plainly from 9
  // to 10.
  written.NextTransactionNumber = 2000000000;
  written.ThirdCounter = 9;
  host::Status s;
  WriteGLStatus(written, s);
  ASSERT_EQ(s, 0);
  LedgerStatus buffer;
  // This read makes buffer the remembered one. The take-a-number calls update it without receiving
  // it, so it must stay alive until they are done.
  ReadGLStatus(buffer, s);
  std::int32_t number = 0;
  TakeTransactionNumber(number, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(+buffer.NextTransactionNumber, 1);
  TakeThirdCounterNumber(number, s);
  EXPECT_EQ(number, 10);
  LedgerStatus expected = written;
  expected.NextTransactionNumber = 1;
  expected.ThirdCounter = 10;
  EXPECT_EQ(std::memcmp(RecordZero(kStatusFileName).data(), &expected, sizeof expected), 0);
}

TEST_F(StatusFile, CalendarIsReadOnceAndWrittenWhole) {
  LedgerStatus buffer;
  host::Status s;
  ReadGLStatus(buffer, s);
  FiscalCalendar changed = calendar;
  changed.LastClosedPeriod = 6;
  // A marker in an unused byte shows that the whole record is written, not just the known fields.
  changed.unused1 = 0xEE;
  WriteFiscalCalendar(changed, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(std::memcmp(RecordZero(kCalendarFileName).data(), &changed, sizeof changed), 0);
  // The loaded calendar stays as it was read.
  ReadGLStatus(buffer, s);
  // The file now says 6, but a loaded calendar is not read again, so memory still says 5.
  EXPECT_EQ(GLCalendar().LastClosedPeriod, 5);
}

TEST(StatusFileMissing, ReadReportsTheOpenFailure) {
  // Creates the directories but no ledger files, so opening GLSTATUS must fail.
  testing::TempDataSet ds;
  ASSERT_TRUE(ds.ok);
  LedgerStatus buffer;
  host::Status s;
  ReadGLStatus(buffer, s);
  EXPECT_EQ(s, host::status::kFileNotFound);
}


// ---- InitGL, run as a program's start-up ----

bool gInitReturned = false;
void EntryNeedingConfigured() {
  // InitGL leaves through CloseAndExit on failure and does not return, so the flag below is set
  // only after a successful start-up.
  InitGL(true);
  gInitReturned = true;
}
void EntryAcceptingAny() {
  InitGL(false);
  gInitReturned = true;
}

int RunAsProgram(const testing::TempDataSet& ds, host::ProgramEntry entry) {
  std::vector<std::string> args = {"ledgertest", "--base", ds.base, "--data", ds.data, "--today", "2026-12-22"};
  // argv points into the strings of args, so args must not change or go away before RunProgram
  // returns.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gInitReturned = false;
  // Without this reset, a calendar loaded by an earlier run would be kept instead of being read
  // from this data set.
  ResetLedgerLibrary();
  return host::RunProgram(static_cast<int>(args.size()), argv.data(), "LEDGERTEST", entry);
}

TEST(InitGL, RefusesAnUnconfiguredLedgerOnlyWhenConfigurationIsRequired) {
  testing::TempDataSet ds;
  ASSERT_TRUE(ds.ok);
  LedgerStatus status = testing::MakeStatus();
  status.Configured = 0;
  host::Status s;
  CreateLedgerFiles(status, MakeCalendar(2025, 12, 5), {}, s);
  ASSERT_EQ(s, 0);
  // Stops the host that TempDataSet started, because the program run receives the directories
  // through its own arguments.
  host::StopHost();

  EXPECT_EQ(RunAsProgram(ds, EntryAcceptingAny), 0);
  EXPECT_TRUE(gInitReturned);
  // The library's buffers outlive the program run, so what InitGL loaded can be checked
  // afterwards.
  EXPECT_EQ(GLStatus().CompanyName.str(), "Test Company");
  EXPECT_EQ(+GLCalendar().Year[1].YearNumber, 2026);
  std::int64_t zero = AmountZero().value;  // a copy: the packed field is not aligned
  EXPECT_EQ(zero, 0);

  EXPECT_EQ(RunAsProgram(ds, EntryNeedingConfigured), 1);  // message 267 shown, program ended
  EXPECT_FALSE(gInitReturned);
}

TEST(InitGL, EndsTheProgramWhenThereIsNoLedger) {
  testing::TempDataSet ds;
  ASSERT_TRUE(ds.ok);
  host::StopHost();
  // Even the entry that accepts an unconfigured ledger must end with 1, since there is no status
  // record to read.
  EXPECT_EQ(RunAsProgram(ds, EntryAcceptingAny), 1);
  EXPECT_FALSE(gInitReturned);
}

}  // namespace
}  // namespace ledger
