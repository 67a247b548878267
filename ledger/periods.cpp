// Period numbering, dates of periods, the postable range and period texts.
#include "ledger/periods.h"

#include <cstdio>
#include <string>

#include "host/conversions.h"
#include "host/environment.h"

namespace ledger {

// Converts between absolute period ids, numbers within the year and dates by walking the slots of
// the program's calendar. A function typically takes a slot from CurrentRef or the first slot,
// moves it with FindPeriod or NextRef, and reads the result through EntryOf. A walk that finds
// nothing ends outside the calendar, where the empty entry supplies the 0 that means no such
// period. Nothing is stored here, so the calendar must be loaded first.
const char* const kPeriodStatusNames[4] = {"   Closed", "   Open", "   Locked", "   Future"};

namespace {

PeriodEntry EntryOf(PeriodRef ref) {
  PeriodEntry e;
  GetPeriodEntry(ref, e);
  return e;
}

// The slot of PeriodId id, searched from the first slot (invalid when there is none).
PeriodRef RefOfId(std::int16_t id) {
  PeriodRef ref = kFirstSlot;
  FindPeriod(id, true, true, ref);
  return ref;
}

bool IsOpen(std::uint8_t status) { return status == static_cast<std::uint8_t>(PeriodState::kOpen); }
// Locked periods extend the postable range, but ValidatePeriod can still refuse them by its own
// Open test.
bool IsPostable(std::uint8_t status) {
  return status == static_cast<std::uint8_t>(PeriodState::kOpen) ||
         status == static_cast<std::uint8_t>(PeriodState::kLocked);
}

}  // namespace

std::int16_t CurrentPeriod() {
  PeriodRef ref;
  CurrentRef(ref);
  return EntryOf(ref).PeriodId;
}

std::int16_t PeriodNumberInYear(std::int16_t id) { return EntryOf(RefOfId(id)).PeriodNo; }

std::int16_t AbsolutePeriod(std::int16_t no) {
  PeriodRef ref;
  CurrentRef(ref);
  // The current slot itself can match. With period 6 current, 6 gives this period and 3 gives
  // period 3 of the next year.
  FindPeriod(no, true, false, ref);
  return EntryOf(ref).PeriodId;
}

std::int16_t PriorAbsolutePeriod(std::int16_t no) {
  PeriodRef ref;
  CurrentRef(ref);
  // Steps back first, or the search would stop on the current period when its own number is asked
  // for.
  PrevRef(ref);
  FindPeriod(no, false, false, ref);
  return EntryOf(ref).PeriodId;
}

std::int16_t PeriodOfYear(std::int16_t year, std::int16_t no) {
  // Goes from period 1 of one year to period 1 of the next; an unknown year ends at year index 3,
  // which is invalid.
  PeriodRef ref = kFirstSlot;
  while (IsValidRef(ref) && FiscalYearOf(RefYear(ref)) != year) ref = MakeRef(RefYear(ref) + 1, 1);
  FindPeriod(no, true, false, ref);
  return EntryOf(ref).PeriodId;
}

void PeriodDates(PeriodRef ref, std::int32_t& start, std::int32_t& end) {
  PeriodEntry e = EntryOf(ref);
  int endYear = e.EndYear + 1900;
  host::HostMakeDate(static_cast<std::int16_t>(e.EndMonth + 1), e.EndDay, static_cast<std::int16_t>(endYear), end);
  // A period that wraps the turn of a calendar year starts in the year before it ends.
  bool wraps = e.EndMonth < e.StartMonth || (e.EndMonth == e.StartMonth && e.EndDay < e.StartDay);
  // Only the end year is stored. Dec 16 to Jan 15 with EndYear 88 ends in 1988 and so starts in
  // 1987.
  int startYear = wraps ? endYear - 1 : endYear;
  host::HostMakeDate(static_cast<std::int16_t>(e.StartMonth + 1), e.StartDay, static_cast<std::int16_t>(startYear),
                     start);
}

void PeriodDatesOf(std::int16_t id, std::int32_t& start, std::int32_t& end) { PeriodDates(RefOfId(id), start, end); }

std::int16_t PeriodOfDate(std::int32_t date) {
  PeriodRef ref = kFirstSlot;
  while (IsValidRef(ref)) {
    std::int32_t start, end;
    PeriodDates(ref, start, end);
    // Only the end is compared, so a date before the whole calendar yields its first period, and
    // one after it yields 0.
    if (end >= date) break;
    NextRef(ref);
  }
  return EntryOf(ref).PeriodId;
}

std::int16_t FirstOpenPeriod(std::int16_t id) {
  PeriodRef ref;
  if (id == 0) CurrentRef(ref); else ref = RefOfId(id);
  while (IsValidRef(ref) && !IsOpen(EntryOf(ref).PeriodStatus)) NextRef(ref);
  PeriodEntry e = EntryOf(ref);
  // The walk also stops off the calendar, where the empty entry reads Closed and the result is 0.
  return IsOpen(e.PeriodStatus) ? e.PeriodId : 0;
}

std::int16_t DefaultPostingPeriod() {
  host::EnvironmentBlock environment;
  host::HostGetEnvironment(environment);
  std::int16_t r = PeriodOfDate(environment.GetLong(host::env::kToday));
  // PeriodStatus reads Closed before the current period, so a date back there also falls through
  // to the first open one.
  if (r == 0 || !IsOpen(PeriodStatus(r))) r = FirstOpenPeriod(0);
  return r;
}

std::int16_t FiscalYearOfPeriod(std::int16_t id) { return FiscalYearOf(RefYear(RefOfId(id))); }

std::int16_t CurrentFiscalYear() { return FiscalYearOf(kCurrentYear); }

std::int16_t CalendarYearOfPeriod(std::int16_t id) {
  PeriodRef ref = RefOfId(id);
  // Without this test the empty entry's EndYear of 0 would come out as 1900.
  if (!IsValidRef(ref)) return 0;
  return static_cast<std::int16_t>(EntryOf(ref).EndYear + 1900);
}

std::int16_t LastPostablePeriod() {
  // Counting up works because ids rise by 1 across years. With 118 to 124 Open and 125 Future, n
  // stops at 125 and 124 is returned.
  std::int16_t n = CurrentPeriod();
  // PeriodStatus reads Closed off the end of the calendar, so the walk always stops.
  while (IsPostable(PeriodStatus(n))) ++n;
  return static_cast<std::int16_t>(n - 1);
}

bool ValidatePeriod(std::int16_t& period, bool allowPrior, bool allowForward, bool noStatusCheck) {
  bool ok = period != 0;
  // Computed before period is overwritten. With 118 current and 124 last postable, number 8
  // becomes 120, while 3 would be 127 and turns into 115 if prior periods are allowed.
  std::int16_t forward = AbsolutePeriod(period);
  if (allowForward && forward <= LastPostablePeriod()) {
    period = forward;
  } else if (allowPrior) {
    period = PriorAbsolutePeriod(period);
  } else {
    period = 0;
  }
  ok = ok && period != 0;
  if (noStatusCheck) return ok;
  return ok && (IsOpen(PeriodStatus(period)) || allowPrior);
}

void PeriodLine(std::int16_t id, host::LString<40>& line) {
  PeriodRef ref = RefOfId(id);
  PeriodEntry e = EntryOf(ref);
  host::LString<40> range{};
  PeriodRangeText(ref, range);
  // Taken from PeriodStatus, not the entry, so periods before the current one are listed as
  // Closed.
  std::uint8_t status = PeriodStatus(id);
  const char* statusName = status < 4 ? kPeriodStatusNames[status] : "";
  char number[16];
  std::snprintf(number, sizeof number, "%3d", e.PeriodNo);
  std::string text = std::string(number) + "   " + range.str() + " '" + std::to_string(e.EndYear) + statusName;
  line.assign(text.substr(0, 40));
}

void PickPeriod(std::int16_t& period, bool allowPrior, bool allowForward, bool noStatusCheck, std::int16_t& key) {
  key = 0;
  if (ValidatePeriod(period, allowPrior, allowForward, noStatusCheck)) return;
  // The host offers no list picker to choose from: the choice ends as Esc would end it,
  // the period left as ValidatePeriod converted it.
  key = 3;
}

}  // namespace ledger
