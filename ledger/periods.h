// Ledger periods: conversions between absolute period numbers (PeriodId) and numbers
// within the fiscal year (PeriodNo), periods of dates, which periods may be posted to,
// and period texts for lists. Everything reads the program's fiscal calendar
// (ledger_status.h); a result of 0 means that there is no such period.
#pragma once

#include <cstdint>

#include "host/types.h"
#include "ledger/ledger_status.h"

namespace ledger {

// Status names of period lists (PeriodState 0..3), each beginning with three blanks.
extern const char* const kPeriodStatusNames[4];
// Column heading of the period list (36 characters).
inline constexpr const char* kPeriodListHeading = "      Start   End           Status  ";

std::int16_t CurrentPeriod();
// PeriodNo of the period with PeriodId id, searched from the first slot.
std::int16_t PeriodNumberInYear(std::int16_t id);
// PeriodId of the first period from the current one forward whose PeriodNo is no.
std::int16_t AbsolutePeriod(std::int16_t no);
// PeriodId of the nearest period before the current one whose PeriodNo is no.
std::int16_t PriorAbsolutePeriod(std::int16_t no);
// PeriodId of period no of the fiscal year whose YearNumber is year.
std::int16_t PeriodOfYear(std::int16_t year, std::int16_t no);
// PeriodId of the first period whose end date is not before date.
std::int16_t PeriodOfDate(std::int32_t date);
// PeriodId of the first Open period at or after period id (id 0: the current period).
std::int16_t FirstOpenPeriod(std::int16_t id);
// The period of the environment's date when it is Open, else FirstOpenPeriod(0).
std::int16_t DefaultPostingPeriod();
std::int16_t FiscalYearOfPeriod(std::int16_t id);
std::int16_t CurrentFiscalYear();
// EndYear + 1900 of period id.
std::int16_t CalendarYearOfPeriod(std::int16_t id);
// First and last day of the period as day numbers.
void PeriodDates(PeriodRef ref, std::int32_t& start, std::int32_t& end);
void PeriodDatesOf(std::int16_t id, std::int32_t& start, std::int32_t& end);
// The last period of the run of Open or Locked periods that starts at the current one.
std::int16_t LastPostablePeriod();
// Converts a within-year number to an absolute one in place (even when the answer is
// false) and says whether the period may be used.
bool ValidatePeriod(std::int16_t& period, bool allowPrior, bool allowForward, bool noStatusCheck = false);
// "  n   Mmm dd - Mmm dd 'yy   Status" for a period list, at most 40 characters.
void PeriodLine(std::int16_t id, host::LString<40>& line);
// Validates period, or lets the user choose one from a list; key 3 when the user left
// with Esc, 0 otherwise (then period holds the absolute number chosen).
void PickPeriod(std::int16_t& period, bool allowPrior, bool allowForward, bool noStatusCheck, std::int16_t& key);
// Thin variants with fixed flags.
inline void PickPostingPeriod(std::int16_t& period, std::int16_t& key) { PickPeriod(period, false, true, false, key); }
inline void PickAnyPeriod(std::int16_t& period, std::int16_t& key) { PickPeriod(period, true, true, true, key); }

}  // namespace ledger
