// The ledger's account files: the balance file GLBAL (one record per account), the
// summary file GLSUM (one record per account, journal and period with the running sum of
// what was posted) and the chart image Coa.img; the account checks of ValGLAccount and
// the posting of one amount into the summaries with its mirror postings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/types.h"

namespace ledger {

#pragma pack(push, 1)

struct BalanceRecord {
  host::Account Account;          // 0; key 1
  host::LString<40> AccountName;  // 6; key 2 with Account
  std::uint8_t unused47[11];
  std::uint8_t AccountState;      // 58: 0 not posted to, 1 inactive, 2 has summaries
  std::uint8_t AccountType;       // 59: 6..9 income statement; 11 not postable
  std::int16_t UsageB[7];         // 60
  std::int16_t UsageA[7];         // 74
  std::uint8_t unused88[4];
};
static_assert(sizeof(BalanceRecord) == 92);
static_assert(offsetof(BalanceRecord, AccountName) == 6);
static_assert(offsetof(BalanceRecord, AccountState) == 58);
static_assert(offsetof(BalanceRecord, AccountType) == 59);
static_assert(offsetof(BalanceRecord, UsageB) == 60);
static_assert(offsetof(BalanceRecord, UsageA) == 74);

struct SummaryRecord {
  host::Account Account;      // 0 \ key 1
  std::uint8_t JournalIndex;  // 6  |
  std::uint8_t pad7;          //    |
  std::int16_t Period;        // 8 /  absolute period number
  std::uint8_t AccountType;   // 10: copied from the balance record on creation
  std::uint8_t pad11;
  host::Amount Amount;        // 12
};
static_assert(sizeof(SummaryRecord) == 22);
static_assert(offsetof(SummaryRecord, JournalIndex) == 6);
static_assert(offsetof(SummaryRecord, Period) == 8);
static_assert(offsetof(SummaryRecord, AccountType) == 10);
static_assert(offsetof(SummaryRecord, Amount) == 12);

#pragma pack(pop)

inline constexpr const char* kBalanceFileName = "GLBAL";
inline constexpr const char* kSummaryFileName = "GLSUM";
inline constexpr const char* kChartImageFileName = "Coa.img";

inline constexpr std::uint8_t kAccountStateUnposted = 0;
inline constexpr std::uint8_t kAccountStateInactive = 1;
inline constexpr std::uint8_t kAccountStatePosted = 2;
inline constexpr std::uint8_t kNonPostableType = 11;
inline bool IsIncomeStatementType(std::uint8_t type) { return type >= 6 && type <= 9; }

// The check bits of ValGLAccount and the status (= message number) of each failure.
namespace check {
inline constexpr std::uint16_t kNotType11 = 2;        // 29
inline constexpr std::uint16_t kNotEarnings = 4;      // 310
inline constexpr std::uint16_t kNotContra = 8;        // 311
inline constexpr std::uint16_t kPostedTo = 16;        // 309 when AccountState is 0
inline constexpr std::uint16_t kNotInactive = 32;     // 27
inline constexpr std::uint16_t kUsageAClear = 64;     // 312 + position
inline constexpr std::uint16_t kUsageBClear = 128;    // 319 + position
}  // namespace check
inline constexpr host::Status kNoSuchAccount = 25;
inline constexpr host::Status kAccountUnreadable = 26;

// Opens the balance file by key 1 and key 2 and the summary file by key 1.
void OpenLedgerFiles(std::int16_t mode, host::Status& status);
// Closes every open ledger handle (the chart image too).
void CloseLedgerFiles(host::Status& status);

void OpenChartImage(host::Status& status);
void ReadChartImage(std::span<std::uint8_t> buffer, std::int32_t recordNumber, host::Status& status);
void CloseChartImage(host::Status& status);

// Balance file; reads take the key from record and fill it (modes of HostReadKeyed).
void ReadBalance(BalanceRecord& record, std::int16_t mode, host::Status& status);
void ReadBalanceByKey2(BalanceRecord& record, std::int16_t mode, host::Status& status);
void AddBalance(const BalanceRecord& record, host::Status& status);
// Rewrite and delete act on the record last read through key 1.
void UpdateBalance(const BalanceRecord& record, host::Status& status);
void DeleteBalance(const BalanceRecord& record, host::Status& status);

void ReadSummary(SummaryRecord& record, std::int16_t mode, host::Status& status);
void AddSummary(const SummaryRecord& record, host::Status& status);
void UpdateSummary(const SummaryRecord& record, host::Status& status);
void DeleteSummary(const SummaryRecord& record, host::Status& status);
void ClearSummaryRecord(SummaryRecord& record);

bool SameAccount(const host::Account& a, const host::Account& b);
bool DifferentAccount(const host::Account& a, const host::Account& b);
bool BlankAccount(const host::Account& a);
bool NonBlankAccount(const host::Account& a);

// Reads the balance record of record.Account into record and applies the checks whose
// bits are set; status 0, or the number of the failed check's message (25, 26 when the
// account cannot be read). With showErrors the failure is reported.
void ValGLAccount(BalanceRecord& record, std::uint16_t checks, bool showErrors, host::Status& status);

// Adds amount to the summary of account, journal and period; amounts for income-statement
// accounts are also added to the earnings account and subtracted from the contra account
// under the mirror journal. Changes GLStatus() and rewrites it when its flags changed.
// A sum that does not fit a summary gives host::status::kAmountOverflow, nothing written.
void PostToLedger(const host::Account& account, const host::Amount& amount, std::int16_t period,
                  std::uint8_t journalIndex, host::Status& status);
// The account whose summary a PostToLedger that gave host::status::kAmountOverflow could
// not add to (the summary is left as it was).
const host::Account& OverflowedAccount();

}  // namespace ledger
