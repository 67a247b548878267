// The status record, the counters, InitGL and the fiscal calendar navigation.
#include "ledger/ledger_status.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "host/amounts.h"
#include "host/messages.h"
#include "host/record_files.h"
#include "host/startup.h"
#include "host/windows.h"
#include "ledger/file_access.h"

namespace ledger {

// Keeps the ledger's status record and fiscal calendar in memory for the whole program, hands out
// numbers from the counters in the record, and steps through the periods of the calendar. The
// state sits in one StatusLibrary object. ReadGLStatus opens the status file when needed and loads
// the calendar the first time; the period functions only look at the copy in memory, so a read,
// usually through InitGL, has to come first. A period is addressed by a PeriodRef made of year
// index and period number, and year 3 means no period.
const char* const kMonthNames[12] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                     "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};

namespace {

struct StatusLibrary {
  LedgerStatus status{};
  FiscalCalendar calendar{};
  host::Amount zero{};
  host::Handle statusHandle = host::kNoHandle;
  // The buffer of the last successful read, not owned. TakeNumber reads into it again, so a buffer
  // given to ReadGLStatus must outlive later number requests or be replaced by another read.
  LedgerStatus* remembered = nullptr;
};

StatusLibrary& Lib() {
  static StatusLibrary lib;
  return lib;
}

void LoadCalendar(host::Status& status) {
  host::Handle handle = host::kNoHandle;
  host::HostOpenRecordFile(DataPathOf(kCalendarFileName), handle, status);
  if (status != 0) return;
  host::HostReadRecord(handle, 0, BytesOf(Lib().calendar), status);
  host::Status ignored;
  host::HostCloseRecordFile(handle, ignored);
}

}  // namespace

LedgerStatus& GLStatus() { return Lib().status; }
FiscalCalendar& GLCalendar() { return Lib().calendar; }
const host::Amount& AmountZero() { return Lib().zero; }

void ResetLedgerLibrary() {
  host::Status ignored;
  // Closes first, while the handle is still known; CloseGLStatus also resets it.
  CloseGLStatus(ignored);
  StatusLibrary& lib = Lib();
  lib.status = LedgerStatus{};
  // An empty calendar has PeriodCount 0, which makes the next ReadGLStatus load it afresh.
  lib.calendar = FiscalCalendar{};
  lib.zero = host::Amount{};
  lib.remembered = nullptr;
}

// ---- status record ----

void OpenGLStatus(host::Status& status) {
  status = 0;
  if (Lib().statusHandle != host::kNoHandle) return;
  host::HostOpenRecordFile(DataPathOf(kStatusFileName), Lib().statusHandle, status);
  // Forgetting the handle after a failure lets the next call try again.
  if (status != 0) Lib().statusHandle = host::kNoHandle;
}

void ReadGLStatus(LedgerStatus& buffer, host::Status& status) {
  OpenGLStatus(status);
  if (status != 0) return;
  host::HostReadRecord(Lib().statusHandle, 0, BytesOf(buffer), status);
  if (status != 0) return;
  Lib().remembered = &buffer;
  // A first year without periods means that the calendar is not loaded yet. If loading fails,
  // status reports it although buffer already holds the record.
  if (Lib().calendar.Year[0].PeriodCount == 0) LoadCalendar(status);
}

// Replaces the whole of record 0, so buffer should come from a recent read; otherwise older
// counter values go back to the file.
void WriteGLStatus(const LedgerStatus& buffer, host::Status& status) {
  OpenGLStatus(status);
  if (status != 0) return;
  host::HostRewriteRecord(Lib().statusHandle, 0, ConstBytesOf(buffer), status);
}

void CloseGLStatus(host::Status& status) {
  status = 0;
  if (Lib().statusHandle == host::kNoHandle) return;
  host::HostCloseRecordFile(Lib().statusHandle, status);
  // The handle is dropped even if closing failed, so it is never used again.
  Lib().statusHandle = host::kNoHandle;
}

void NextStatusCounter(std::int32_t& counter) {
  // Computed wide so that a counter already at the top of int32 wraps instead of overflowing.
  std::int64_t next = static_cast<std::int64_t>(counter) + 1;
  // 1999999999 becomes 2000000000, and the step after that gives 1, as does any higher value.
  counter = next > 2000000000 ? 1 : static_cast<std::int32_t>(next);
}

namespace {
// Which counter a take-a-number operation advances.
enum class Counter { kTransaction, kThird };

// Reads the record again, advances one counter and writes the record back. The number given out is
// the advanced value: with 41 on file the caller gets 42, and 42 is stored. The read overwrites
// the remembered buffer, so unsaved changes in it are lost.
void TakeNumber(Counter which, std::int32_t& number, host::Status& status) {
  LedgerStatus& buffer = Lib().remembered ? *Lib().remembered : Lib().status;
  ReadGLStatus(buffer, status);
  if (status != 0) return;
  // The packed fields are copied out and back: a reference to them would not be aligned.
  std::int32_t value = which == Counter::kTransaction ? buffer.NextTransactionNumber : buffer.ThirdCounter;
  NextStatusCounter(value);
  if (which == Counter::kTransaction) buffer.NextTransactionNumber = value; else buffer.ThirdCounter = value;
  // Set before the write, so the caller may use number only when status is 0.
  number = value;
  WriteGLStatus(buffer, status);
}
}  // namespace

void TakeTransactionNumber(std::int32_t& number, host::Status& status) {
  TakeNumber(Counter::kTransaction, number, status);
}
void TakeThirdCounterNumber(std::int32_t& number, host::Status& status) {
  TakeNumber(Counter::kThird, number, status);
}

void InitGL(bool requireConfigured) {
  host::HostSetAttribute(1);
  host::HostSetWindowAttribute(0);
  host::Status status;
  OpenGLStatus(status);
  if (status != 0) {
    host::HostReportError(2, 1, "", "InitGL - Open GLStatus");
    CloseAndExit();
  }
  ReadGLStatus(Lib().status, status);
  if (status != 0) {
    host::LString<80> detail{};
    host::HostStatusText(status, 1, detail);
    host::HostReportError(11, 1, detail.view(), "InitGL - Read GLStatus");
    CloseAndExit();
  }
  // Can only be checked after the read, since the flag is part of the record.
  if (requireConfigured && !Lib().status.Configured) {
    host::HostReportError(267, 1, "", "InitGL - Configure");
    CloseAndExit();
  }
  host::HostLongToAmount(0, Lib().zero);
}

void CloseAndExit() {
  host::Status ignored;
  CloseGLStatus(ignored);
  host::HostExitProgram();
}

// ---- fiscal calendar ----

namespace {
// Month 0 and day 1 on both sides, so PeriodRangeText shows "Jan  1 - Jan  1" for a missing
// period.
PeriodEntry EmptyEntry() {
  PeriodEntry e{};
  e.StartDay = 1;
  e.EndDay = 1;
  return e;
}
}  // namespace

int PeriodsInYear(int yearIndex) {
  // The zero for other indexes makes NextRef leave year 3 by its rollover branch, where the clamp
  // returns it to year 3.
  if (yearIndex < 0 || yearIndex > 2) return 0;
  return Lib().calendar.Year[yearIndex].PeriodCount;
}

void GetPeriodEntry(PeriodRef ref, PeriodEntry& entry) {
  int year = RefYear(ref), period = RefPeriod(ref);
  // A period number outside 1..13 has no slot either; it must never index past the year.
  if (year > 2 || period < 1 || period > kMaxPeriodsPerYear) {
    entry = EmptyEntry();
    return;
  }
  entry = Lib().calendar.Year[year].Periods[period - 1];
}

std::int16_t FiscalYearOf(int yearIndex) {
  if (yearIndex < 0 || yearIndex > 2) return 0;
  return Lib().calendar.Year[yearIndex].YearNumber;
}

// Looks at the year only; GetPeriodEntry checks the period number itself.
bool IsValidRef(PeriodRef ref) { return RefYear(ref) != kNoYear; }

// With 12 periods in year 0, period 12 steps to year 1, period 1.
void NextRef(PeriodRef& ref) {
  int year = RefYear(ref), period = RefPeriod(ref) + 1;
  if (period > PeriodsInYear(year)) {
    year += 1;
    period = 1;
  }
  // Stepping past the last year lands on year 3, the no-period value.
  if (year > kNoYear) year = kNoYear;
  ref = MakeRef(year, period);
}

void PrevRef(PeriodRef& ref) {
  int year = RefYear(ref), period = RefPeriod(ref) - 1;
  if (period < 1) {
    if (year < 1) {
      ref = kNoPeriodRef;
      return;
    }
    year -= 1;
    // Uses the count of the year just entered, as years may differ in length.
    period = PeriodsInYear(year);
  }
  ref = MakeRef(year, period);
}

// The current period is the one after the last closed: 0 closed gives period 1, and a fully closed
// year gives period 1 of the next.
void CurrentRef(PeriodRef& ref) {
  ref = MakeRef(kCurrentYear, Lib().calendar.LastClosedPeriod);
  NextRef(ref);
}

// The starting ref is tested first and may match at once. Without a match ref ends up invalid,
// which callers must check.
void FindPeriod(std::int16_t value, bool forward, bool byId, PeriodRef& ref) {
  PeriodEntry entry;
  while (IsValidRef(ref)) {
    GetPeriodEntry(ref, entry);
    if ((byId ? entry.PeriodId : entry.PeriodNo) == value) return;
    if (forward) NextRef(ref); else PrevRef(ref);
  }
}

std::uint8_t PeriodStatus(std::int16_t periodId) {
  PeriodRef ref;
  CurrentRef(ref);
  FindPeriod(periodId, true, true, ref);
  // The search runs forward from the current period, so an earlier period is not found and counts
  // as closed.
  if (!IsValidRef(ref)) return static_cast<std::uint8_t>(PeriodState::kClosed);
  PeriodEntry entry;
  GetPeriodEntry(ref, entry);
  return entry.PeriodStatus;
}

std::int16_t SamePeriodLastYear() {
  PeriodRef ref;
  CurrentRef(ref);
  PeriodEntry entry;
  GetPeriodEntry(ref, entry);
  std::int16_t n = entry.PeriodNo;
  // Steps back before searching, or the current period would match its own number.
  PrevRef(ref);
  while (IsValidRef(ref)) {
    GetPeriodEntry(ref, entry);
    if (entry.PeriodNo == n) break;
    PrevRef(ref);
  }
  // Without such an earlier period the first slot stands in.
  if (!IsValidRef(ref)) ref = kFirstSlot;
  GetPeriodEntry(ref, entry);
  return entry.PeriodId;
}

void PeriodRangeText(PeriodRef ref, host::LString<40>& text) {
  PeriodEntry e;
  GetPeriodEntry(ref, e);
  // Months count from 0. Four blanks for a bad month keep the columns in place.
  auto month = [](int m) { return (m >= 0 && m < 12) ? kMonthNames[m] : "    "; };
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%2d - %s%2d", month(e.StartMonth), e.StartDay % 100, month(e.EndMonth),
                e.EndDay % 100);
  // Two 6-character dates and " - " make 15 characters, as in "Jan  1 - Jan 31"; longer text is
  // cut.
  text.assign(std::string_view(buf).substr(0, 15));
}

// Writes the file only; the calendar in memory, which the period functions use, stays as it is.
void WriteFiscalCalendar(const FiscalCalendar& buffer, host::Status& status) {
  host::Handle handle = host::kNoHandle;
  host::HostOpenRecordFile(DataPathOf(kCalendarFileName), handle, status);
  if (status != 0) return;
  host::HostRewriteRecord(handle, 0, ConstBytesOf(buffer), status);
  host::Status ignored;
  host::HostCloseRecordFile(handle, ignored);
}

}  // namespace ledger
