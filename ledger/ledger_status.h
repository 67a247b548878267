// The ledger status record (GLSTATUS) and the fiscal calendar (GLFINCAL): their layouts,
// the access operations, the running counters, the library start-up InitGL and the
// navigation over the calendar's slots.
//
// Both records are record 0 of a fixed-length record file in the data directory. The
// library keeps one program-wide copy of each (GLStatus(), GLCalendar()); the bytes that
// the programs do not use belong to the rest of the ledger and are carried through every
// rewrite unchanged (whole records are read, changed and written back).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/types.h"

namespace ledger {

#pragma pack(push, 1)

// One entry of the journal code table: the code, then bytes the rest of the ledger uses.
struct JournalTableEntry {
  host::LString<3> code;
  std::uint8_t rest[44];
};
static_assert(sizeof(JournalTableEntry) == 48);

inline constexpr int kJournalTableSize = 22;
inline constexpr std::uint8_t kNumberedJournalIndex = 7;  // entries of this journal get entry numbers
inline constexpr std::uint8_t kMirrorJournalIndex = 8;    // earnings / contra postings go here

struct LedgerStatus {
  std::uint8_t unused0[16];
  host::LString<40> CompanyName;     // 16
  std::uint8_t unused57[143];
  host::LString<49> CompanyText;     // 200: handed to the report output as its title
  std::int32_t NextEntryNumber;      // 250: last journal entry number given out
  std::uint8_t unused254[4];
  std::int32_t NextTransactionNumber;  // 258: last transaction number given out
  std::int32_t ThirdCounter;         // 262
  std::uint8_t unused266;
  std::uint8_t Configured;           // 267
  host::Account EarningsAccount;     // 268
  host::Account ContraAccount;       // 274
  std::uint8_t unused280[4];
  std::int16_t HighestPostedPeriod;  // 284
  std::uint8_t unused286[4];
  std::uint8_t EarningsClosedFlag;   // 290
  std::uint8_t NewSummaryFlag;       // 291
  std::uint8_t unused292[10];
  JournalTableEntry JournalTable[kJournalTableSize];  // 302
};
static_assert(sizeof(LedgerStatus) == 1358);
static_assert(offsetof(LedgerStatus, CompanyName) == 16);
static_assert(offsetof(LedgerStatus, CompanyText) == 200);
static_assert(offsetof(LedgerStatus, NextEntryNumber) == 250);
static_assert(offsetof(LedgerStatus, NextTransactionNumber) == 258);
static_assert(offsetof(LedgerStatus, ThirdCounter) == 262);
static_assert(offsetof(LedgerStatus, Configured) == 267);
static_assert(offsetof(LedgerStatus, EarningsAccount) == 268);
static_assert(offsetof(LedgerStatus, ContraAccount) == 274);
static_assert(offsetof(LedgerStatus, HighestPostedPeriod) == 284);
static_assert(offsetof(LedgerStatus, EarningsClosedFlag) == 290);
static_assert(offsetof(LedgerStatus, NewSummaryFlag) == 291);
static_assert(offsetof(LedgerStatus, JournalTable) == 302);

enum class PeriodState : std::uint8_t { kClosed = 0, kOpen = 1, kLocked = 2, kFuture = 3 };

struct PeriodEntry {
  std::uint8_t StartMonth;   // 0 = January .. 11 = December
  std::uint8_t StartDay;     // 1..31
  std::uint8_t EndMonth;
  std::uint8_t EndDay;
  std::int16_t EndYear;      // calendar year of the end date minus 1900
  std::int16_t PeriodId;     // absolute period number, increasing by 1 along the calendar
  std::int16_t PeriodNo;     // 1..13 within the fiscal year
  std::uint8_t PeriodStatus; // PeriodState
  std::uint8_t unused11;
};
static_assert(sizeof(PeriodEntry) == 12);
static_assert(offsetof(PeriodEntry, EndYear) == 4);
static_assert(offsetof(PeriodEntry, PeriodId) == 6);
static_assert(offsetof(PeriodEntry, PeriodNo) == 8);
static_assert(offsetof(PeriodEntry, PeriodStatus) == 10);

inline constexpr int kMaxPeriodsPerYear = 13;

struct FiscalYearBlock {
  std::uint8_t unused0;
  std::uint8_t PeriodCount;  // at most 13
  std::int16_t YearNumber;
  PeriodEntry Periods[kMaxPeriodsPerYear];  // Periods[0] is period 1
};
static_assert(sizeof(FiscalYearBlock) == 160);
static_assert(offsetof(FiscalYearBlock, PeriodCount) == 1);
static_assert(offsetof(FiscalYearBlock, YearNumber) == 2);
static_assert(offsetof(FiscalYearBlock, Periods) == 4);

inline constexpr int kPreviousYear = 0, kCurrentYear = 1, kNextYear = 2, kNoYear = 3;

struct FiscalCalendar {
  std::uint8_t LastClosedPeriod;  // last closed period of the current fiscal year, 0 = none
  std::uint8_t unused1;
  FiscalYearBlock Year[3];        // previous, current, next fiscal year
};
static_assert(sizeof(FiscalCalendar) == 482);
static_assert(offsetof(FiscalCalendar, Year) == 2);

#pragma pack(pop)

// A calendar slot: low byte the year index (0..2, 3 = no period), high byte the period
// number within that year (1..13).
using PeriodRef = std::uint16_t;
constexpr PeriodRef MakeRef(int yearIndex, int period) {
  return static_cast<PeriodRef>(((period & 0xFF) << 8) | (yearIndex & 0xFF));
}
constexpr int RefYear(PeriodRef ref) { return ref & 0xFF; }
constexpr int RefPeriod(PeriodRef ref) { return ref >> 8; }
inline constexpr PeriodRef kFirstSlot = MakeRef(0, 1);
inline constexpr PeriodRef kNoPeriodRef = MakeRef(kNoYear, 1);

// The month names of period texts, each four characters with a trailing blank.
extern const char* const kMonthNames[12];

// The file names of the two records.
inline constexpr const char* kStatusFileName = "GLSTATUS";
inline constexpr const char* kCalendarFileName = "GLFINCAL";

// ---- program-wide buffers ----

// The program's copy of the status record (read by InitGL, fresh copies by the posting).
LedgerStatus& GLStatus();
// The program's fiscal calendar, loaded by the first ReadGLStatus.
FiscalCalendar& GLCalendar();
// The zero amount validation compares against (set up by InitGL).
const host::Amount& AmountZero();
// Closes the status file and forgets both buffers and the remembered buffer, so that a
// new data set (a test, a second hostctl step) starts from nothing. Not a ledger service.
void ResetLedgerLibrary();

// ---- status record ----

// Opens GLSTATUS unless it is open.
void OpenGLStatus(host::Status& status);
// Reads record 0 into buffer (opening the file when needed), remembers buffer for the
// take-a-number operations, and loads the fiscal calendar when none is loaded yet.
void ReadGLStatus(LedgerStatus& buffer, host::Status& status);
// Rewrites record 0 from buffer (opening the file when needed).
void WriteGLStatus(const LedgerStatus& buffer, host::Status& status);
void CloseGLStatus(host::Status& status);

// Adds 1; a value above 2,000,000,000 becomes 1.
void NextStatusCounter(std::int32_t& counter);
// Read the status fresh into the remembered buffer, advance the counter, hand out the new
// value and write the status back.
void TakeTransactionNumber(std::int32_t& number, host::Status& status);
void TakeThirdCounterNumber(std::int32_t& number, host::Status& status);

// The library's start-up: environment, status record (into GLStatus()), the configured
// test when requireConfigured, the zero amount. On failure it reports and ends the program
// through CloseAndExit.
void InitGL(bool requireConfigured);
[[noreturn]] void CloseAndExit();

// ---- fiscal calendar (all on GLCalendar()) ----

int PeriodsInYear(int yearIndex);  // 0 for a year index above 2
// The entry of the slot, or the empty entry (StartDay and EndDay 1, all else 0) for a
// slot outside the calendar.
void GetPeriodEntry(PeriodRef ref, PeriodEntry& entry);
std::int16_t FiscalYearOf(int yearIndex);  // 0 for a year index above 2
bool IsValidRef(PeriodRef ref);
void NextRef(PeriodRef& ref);
void PrevRef(PeriodRef& ref);
// The first period after the last closed one of the current year.
void CurrentRef(PeriodRef& ref);
// Steps ref (forward or back) until its PeriodId (byId) or PeriodNo equals value, or ref
// runs off the calendar.
void FindPeriod(std::int16_t value, bool forward, bool byId, PeriodRef& ref);
// The status of period periodId searched from the current period; Closed when the period
// lies before the current one or outside the calendar.
std::uint8_t PeriodStatus(std::int16_t periodId);
// The PeriodId of the period a year before the current one (or of the first slot).
std::int16_t SamePeriodLastYear();
// "Mmm dd - Mmm dd" of the slot, 15 characters.
void PeriodRangeText(PeriodRef ref, host::LString<40>& text);
// Rewrites record 0 of GLFINCAL from buffer.
void WriteFiscalCalendar(const FiscalCalendar& buffer, host::Status& status);

}  // namespace ledger
