// Posting an entry into the general journal and the ledger summaries.
#include "journal/entry_posting.h"

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/counted_text.h"
#include "host/messages.h"
#include "host/status_codes.h"
#include "host/windows.h"
#include "ledger/journal_records.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_status.h"
#include "ledger/periods.h"

namespace jrnlin {

namespace {

// Writes one entry as a header, its detail lines and its explanation lines, adds each detail to
// the ledger summaries, and repeats this for a reversing entry when one is asked for. The header
// step must come first, because it takes the transaction number that the detail and text records
// carry. One status value runs through the steps, and the first non-zero value turns the later
// ones into no-ops. Both passes use the same JournalEntry, rewritten in place between them, while
// the number counters live in the shared ledger status record.
constexpr std::int16_t kRecordNotWritten = 43;  // set 1
constexpr std::int16_t kNoReversingPeriod = 155;  // set 1
constexpr std::string_view kReversingNote = "Reversing entry for J.E. # ";
constexpr std::int16_t kAmountDoesNotFit = 196;  // set 8

// Message 196: the account whose amount does not fit, named as the ledger prints it.
void ReportOverflow(const host::Account& account, std::string_view routine) {
  host::LString<40> text{};
  host::HostAccountToText(account, text);
  host::LString<255> detail{};
  host::HostAppendDetail(text.view(), 1, detail);
  host::HostReportError(kAmountDoesNotFit, 8, detail.view(), routine);
}

// The journal steps of one entry (the entry itself, or its reversing entry).
void PostingSteps(JournalEntry& entry, host::Status& status) {
  PutGJHead(entry, status);
  PutGJDetail(entry, status);
  PutGJText(entry, status);
}

}  // namespace

void ReportPostingError(host::Status status, std::string_view description, std::string_view routine) {
  host::LString<255> detail{};
  host::HostStatusText(status, 1, detail);
  host::HostAppendDetail(description, 2, detail);
  host::HostReportError(kRecordNotWritten, 1, detail.view(), routine);
}

// The folio is a copy, so the upper-casing does not reach the entry. The first matching slot wins.
// The posting steps do not treat 21 as an error: PutGJDetail would store it as the index, so
// CheckFolio has to have refused unknown codes beforehand.
std::uint8_t JournalIndexOfFolio(host::LString<4> folio) {
  host::HostUpperCase(4, folio);
  const ledger::LedgerStatus& status = ledger::GLStatus();
  for (std::uint8_t i = 0; i <= 20; ++i) {
    if (status.JournalTable[i].code.view() == folio.view()) return i;
  }
  return 21;
}

void PutGJHead(JournalEntry& entry, host::Status& status) {
  if (status != 0) return;
  ledger::LedgerStatus& ledgerStatus = ledger::GLStatus();
  // A fresh copy for every entry: the counters are read, advanced and stored in the
  // entry's transaction.
  ledger::ReadGLStatus(ledgerStatus, status);
  if (status != 0) {
    ReportPostingError(status, "G/L Status", "PutGJHead");
    return;
  }
  // The counters hold the last number given out and are advanced before use: a stored 700 makes
  // this entry 701, and 701 is what goes back to the record. After a failure below, the shared
  // copy in memory stays advanced until the next read replaces it.
  ++ledgerStatus.NextTransactionNumber;
  // Other journals take no entry number: entry.EntryNumber then goes into the header as it came
  // in.
  if (JournalIndexOfFolio(entry.Folio) == ledger::kNumberedJournalIndex) {
    ++ledgerStatus.NextEntryNumber;
    host::HostLongToText(ledgerStatus.NextEntryNumber, entry.EntryNumber);
    host::LString<80> progress{};
    progress.assign("Adding journal entry # ");
    host::HostAppendText(progress, entry.EntryNumber.view());
    host::HostShowProgress(progress.view());
  }
  entry.TransactionNumber = ledgerStatus.NextTransactionNumber;

  ledger::JournalHeader header{};
  header.TransactionNumber = entry.TransactionNumber;
  header.Source = entry.Source;
  header.Period = entry.PostingPeriod;
  header.EntryDate = entry.EntryDate;
  header.EntryNumber = entry.EntryNumber;
  header.AutoReverse = entry.AutoReverse;
  header.Flag31 = 1;
  header.Word32 = 0;
  ledger::PutHeader(header, kPostingJournal, status);
  if (status != 0) {
    // The status record is not written: the numbers taken above are not used up.
    ReportPostingError(status, "Transaction Header", "PutGJHead");
    return;
  }
  ledger::WriteGLStatus(ledgerStatus, status);
  if (status != 0) ReportPostingError(status, "G/L Status", "PutGJHead");
}

// A failure at a later line leaves the details and summary amounts of the earlier lines written.
// Nothing here takes them back, so that is left to the caller's transaction.
void PutGJDetail(const JournalEntry& entry, host::Status& status) {
  if (status != 0) return;
  ledger::JournalDetail detail{};
  const std::uint8_t journalIndex = JournalIndexOfFolio(entry.Folio);
  for (int n = 1; n <= kEntryLines; ++n) {
    const EntryLine& line = entry.Lines[n - 1];
    if (ledger::BlankAccount(line.Account)) continue;
    detail.TransactionNumber = entry.TransactionNumber;
    detail.JournalIndex = journalIndex;
    detail.SubledgerAccount = entry.SubledgerAccount;
    detail.SubledgerName = entry.SubledgerName;
    detail.LineNumber = static_cast<std::int16_t>(n);
    detail.Account = line.Account;
    detail.Amount = line.Amount;
    detail.Reference = line.Reference;
    ledger::PutDetail(detail, kPostingJournal, status);
    if (status != 0) {
      ReportPostingError(status, "Detail Record", "PutGJDetail");
      return;
    }
    const host::Account account = detail.Account;
    const host::Amount amount = detail.Amount;
    ledger::PostToLedger(account, amount, entry.PostingPeriod, journalIndex, status);
    // Tested before the general check, because an overflow is a non-zero status too and would
    // otherwise be reported as a record that was not written.
    if (status == host::status::kAmountOverflow) {
      ReportOverflow(ledger::OverflowedAccount(), "PutGJDetail");
      return;
    }
    if (status != 0) {
      ReportPostingError(status, "Ledger Summary", "PutGJDetail");
      return;
    }
  }
}

void PutGJText(const JournalEntry& entry, host::Status& status) {
  if (status != 0) return;
  ledger::JournalText text{};
  for (int n = 1; n <= kExplanationLines; ++n) {
    if (entry.Explanation[n - 1].empty()) continue;
    text.TransactionNumber = entry.TransactionNumber;
    text.LineNumber = static_cast<std::int16_t>(n);
    text.Text = entry.Explanation[n - 1];
    ledger::PutText(text, kPostingJournal, status);
    if (status != 0) {
      ReportPostingError(status, "Explanation Record", "PutGJText");
      return;
    }
  }
}

// Changes the entry in stages, so a false return can leave it half turned, with negated amounts
// and the old period; it must not be posted after that. The date, the Folio and AutoReverse stay
// as they were.
bool MakeReversingEntry(JournalEntry& entry) {
  for (EntryLine& line : entry.Lines) {
    host::Amount negated{};
    host::HostAmountUnary(host::kAmountNegate, line.Amount, negated);
    // Tested before the result is stored: the line that does not fit keeps its amount, while the
    // lines before it are already negated.
    if (host::HostOverflow()) {
      ReportOverflow(line.Account, "MakeReversingEntry");
      return false;
    }
    line.Amount = negated;
  }
  // The first open period after the reversed entry's absolute period: the period that
  // validation found for it.
  std::int16_t period = ledger::FirstOpenPeriod(static_cast<std::int16_t>(entry.PostingPeriod + 1));
  if (period == 0) {
    host::HostReportError(kNoReversingPeriod, 1, {}, "MakeReversingEntry");
    return false;
  }
  entry.PostingPeriod = period;
  entry.Period = ledger::PeriodNumberInYear(period);
  // The note goes below the last remark used (line 2 when there is none, 6 after line 5).
  int k = 5;
  while (k > 1 && entry.Explanation[k - 1].empty()) --k;
  ++k;
  host::LString<40>& note = entry.Explanation[k - 1];
  // The note takes 27 characters and the number at most 12, so the 40 of an explanation line are
  // enough.
  note.assign(kReversingNote);
  host::LString<12> number{};
  // In the numbered journal the counter still holds the number just given to the reversed entry,
  // so this has to run before the reversing entry's header takes the next one.
  host::HostLongToText(ledger::GLStatus().NextEntryNumber, number);
  host::HostAppendText(note, number.view());
  return true;
}

bool PostEntry(JournalEntry& entry) {
  std::int32_t postedAs = 0;
  return PostEntry(entry, postedAs);
}

bool PostEntry(JournalEntry& entry, std::int32_t& postedAs) {
  host::Status status = 0;
  PostingSteps(entry, status);
  // Taken now, because posting the reversing entry overwrites the entry's transaction number.
  postedAs = entry.TransactionNumber;
  // AutoReverse stays set in the reversing entry, yet it is not reversed in turn: its steps are
  // run directly and not through PostEntry.
  if (status == 0 && entry.AutoReverse != 0) {
    // The status is still 0 here although the entry itself is already written, so the caller has
    // to go by the returned value.
    if (!MakeReversingEntry(entry)) return false;
    PostingSteps(entry, status);
  }
  return status == 0;
}

}  // namespace jrnlin
