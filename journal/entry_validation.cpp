// Entry validation: every check of an imported entry, each recording its own error.
#include "journal/entry_validation.h"

#include "host/amounts.h"
#include "host/conversions.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_status.h"
#include "ledger/periods.h"

namespace jrnlin {

namespace {

// Checks an entry's period, journal code, line accounts, line amounts and balance, and fills in
// what posting needs later. ValidateEntry runs the checks one after another and goes on after a
// failure; each check records its own error under a form field number and returns false. The
// amounts gather in the entry's own total while the lines are walked, so the balance can be judged
// only after the last line.
constexpr std::int16_t kSetLedger = 1;
constexpr std::int16_t kSetImport = 8;

constexpr std::int16_t kPeriodNotOpen = 1;        // set 8
constexpr std::int16_t kNoReversingPeriod = 155;  // set 1
constexpr std::int16_t kUnknownJournal = 60;      // set 8
constexpr std::int16_t kAccountRequired = 157;    // set 1
constexpr std::int16_t kAmountWithoutAccount = 7; // set 8
constexpr std::int16_t kOutOfBalance = 49;        // set 1

constexpr std::uint8_t kPeriodField = 4;
constexpr std::uint8_t kFolioField = 6;

}  // namespace

bool CheckPeriod(std::int16_t period, bool autoReverse, std::int16_t& absolutePeriod) {
  absolutePeriod = 0;
  std::int16_t p = period;
  // ValidatePeriod works on p in place: it goes in as the number within the year and comes back as
  // the absolute period.
  if (!ledger::ValidatePeriod(p, false, true)) {
    RecordEntryError(kPeriodField, kPeriodNotOpen, kSetImport, {});
    return false;
  }
  absolutePeriod = p;
  if (autoReverse && ledger::FirstOpenPeriod(static_cast<std::int16_t>(p + 1)) == 0) {
    RecordEntryError(kPeriodField, kNoReversingPeriod, kSetLedger, {});
    return false;
  }
  return true;
}

bool CheckFolio(host::LString<4> folio) {
  host::HostUpperCase(4, folio);
  const ledger::LedgerStatus& status = ledger::GLStatus();
  for (int i = 0; i < ledger::kJournalTableSize; ++i) {
    if (status.JournalTable[i].code.view() == folio.view()) return true;
  }
  RecordEntryError(kFolioField, kUnknownJournal, kSetImport, {});
  return false;
}

bool CheckLineAccount(EntryLine& line, int n) {
  if (ledger::BlankAccount(line.Account)) {
    if (n > 2) return true;
    RecordEntryError(static_cast<std::uint8_t>(AccountField(n)), kAccountRequired, kSetLedger, {});
    return false;
  }
  ledger::BalanceRecord record{};
  record.Account = line.Account;
  host::Status status = 0;
  ledger::ValGLAccount(record, kLineAccountChecks, false, status);
  if (status == 0) {
    line.AccountName = record.AccountName;
    return true;
  }
  // The ledger's status serves directly as the message number in set 1, so a new status there
  // needs a message of the same number.
  RecordEntryError(static_cast<std::uint8_t>(AccountField(n)), status, kSetLedger, {});
  return false;
}

bool CheckLineAmount(const EntryLine& line, int n, host::Amount& total, bool& overflow) {
  // Such an amount is reported and left out of the total, so the entry can be reported as out of
  // balance as well.
  if (ledger::BlankAccount(line.Account) && !host::HostAmountCompare(host::kEqual, line.Amount, ledger::AmountZero())) {
    RecordEntryError(static_cast<std::uint8_t>(AmountField(n)), kAmountWithoutAccount, kSetImport, {});
    return false;
  }
  host::Amount sum{};
  host::HostAmountArith(host::kAmountAdd, total, line.Amount, sum);
  // The flag is set here but never cleared, because later lines could bring an overflowed sum back
  // to zero.
  if (host::HostOverflow()) overflow = true;
  total = sum;
  return true;
}

// The total is added to and not cleared here, so the entry must arrive with a total of zero.
bool ValidateEntry(JournalEntry& entry) {
  bool result = true;
  bool overflow = false;
  entry.PostingPeriod = 0;
  // The checks in the order of the import field codes: period, journal, then per line the
  // account before the amount, lines 1 to 48.
  if (!CheckPeriod(entry.Period, entry.AutoReverse != 0, entry.PostingPeriod)) result = false;
  if (!CheckFolio(entry.Folio)) result = false;
  for (int n = 1; n <= kEntryLines; ++n) {
    EntryLine& line = entry.Lines[n - 1];
    if (!CheckLineAccount(line, n)) result = false;
    // Runs even when the account was refused: the amount of an unknown account still counts
    // towards the balance.
    if (!CheckLineAmount(line, n, entry.Total, overflow)) result = false;
  }
  // A sum that overflowed cannot be shown to balance.
  if (overflow || host::HostAmountCompare(host::kNotEqual, entry.Total, ledger::AmountZero())) {
    result = false;
    RecordEntryError(kTotalField, kOutOfBalance, kSetLedger, {});
  }
  return result;
}

}  // namespace jrnlin
