// Run control of JRNLIN: the run records of the posting loop, and --runs, --run N, --undo N.
#include "journal/run_control.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/keyed_files.h"
#include "host/messages.h"
#include "host/status_codes.h"
#include "host/transactions.h"
#include "journal/entry_posting.h"
#include "journal/import_totals.h"
#include "journal/listing_texts.h"
#include "ledger/import_runs.h"
#include "ledger/journal_records.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_status.h"
#include "ledger/periods.h"

namespace jrnlin {

namespace {

// UndoRun gives the commit group two limits, a number of units and this time, so several reversed
// entries can share one commit.
constexpr std::int32_t kUndoGroupMillis = 200;
std::int32_t undoGroupUnits = kGroupEntries;

// Stays false when OpenRunFiles(false) finds no run files, although that call still returns true;
// code that reads runs must test this flag as well.
bool runFilesOpen = false;
// 0 means that no run is being recorded, and RecordRunTransactions and FinishImportRun then do
// nothing. BeginImportRun sets it only after the run's record is committed.
std::int32_t currentRun = 0;
// The runs held when this run began, and those of them unfinished on this import file.
std::vector<ledger::ImportRun> knownRuns;
// Holds run numbers only, without the runs that a later finished run of the same file took up.
std::vector<std::int32_t> unfinishedRuns;

std::string Text(std::int32_t n) { return std::to_string(n); }

// An absolute period as "period/fiscal year" ("8/2026").
std::string PeriodText(std::int16_t id) {
  return Text(ledger::PeriodNumberInYear(id)) + "/" + Text(ledger::CalendarYearOfPeriod(id));
}

// The default covers kRunPosting, the state a killed run is left in because it never reached
// FinishImportRun.
std::string StateText(std::int16_t state) {
  switch (state) {
    case ledger::kRunPosted: return "posted";
    case ledger::kRunUndone: return "undone";
    case ledger::kRunStopped: return "stopped";
    default: return "unfinished";
  }
}

void ReportRunsStatus(host::Status status, std::string_view routine) {
  host::LString<40> detail{};
  host::HostStatusText(status, 1, detail);
  host::HostReportError(kMessageRunsUnusable, 8, detail.view(), routine);
}

// Packs the local clock time as HHMMSS in decimal digits, the form TimeText takes apart: 14:05:09
// is 14 * 10000 + 5 * 100 + 9 = 140509.
std::int32_t TimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
}

// The day comes from the host environment while TimeNow reads the system clock, so the date and
// the time of an undo have different sources.
std::int32_t TodayOfEnvironment() {
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  return env.GetLong(host::env::kToday);
}

void Add(host::Amount& sum, const host::Amount& value) {
  host::Amount result;
  host::HostAmountArith(host::kAmountAdd, sum, value, result);
  sum = result;
}

// The debits and credits of the details of a transaction.
void TransactionAmounts(const std::vector<ledger::JournalDetail>& details, host::Amount& debits,
                        host::Amount& credits) {
  // Both sums start at zero with two decimals, and credits are summed as positive amounts. Details
  // of 100.00, -60.00 and -40.00 give debits 100.00 and credits 100.00; a zero detail adds to
  // neither.
  debits = host::Amount{2, 0};
  credits = host::Amount{2, 0};
  for (const ledger::JournalDetail& d : details) {
    host::Amount amount = d.Amount;
    if (amount.value > 0) {
      Add(debits, amount);
    } else if (amount.value < 0) {
      host::Amount positive;
      host::HostAmountUnary(host::kAmountNegate, amount, positive);
      Add(credits, positive);
    }
  }
}

// The journal records of transaction t.
bool ReadTransaction(std::int32_t t, ledger::JournalHeader& header, std::vector<ledger::JournalDetail>& details,
                     std::vector<ledger::JournalText>& texts, host::Status& status) {
  header = ledger::JournalHeader{};
  header.TransactionNumber = t;
  ledger::ReadHeader(header, host::kReadExact, kPostingJournal, status);
  if (status != 0) return false;
  details.clear();
  ledger::JournalDetail d{};
  d.TransactionNumber = t;
  // Starting at the lowest possible line number finds the first detail of t whatever number it
  // has. The loop stops at the first record of another transaction, so the reads for 120 end on a
  // detail of 121, which is not kept.
  d.LineNumber = INT16_MIN;
  for (ledger::ReadDetail(d, host::kReadAtOrAfter, kPostingJournal, status);
       status == 0 && d.TransactionNumber == t; ledger::ReadDetail(d, host::kReadNext, kPostingJournal, status))
    details.push_back(d);
  // End of file is a normal end here: it comes when t is the last transaction with details.
  // Another status is a failure and goes back to the caller.
  if (status != 0 && status != host::status::kEndOfFile) return false;
  texts.clear();
  ledger::JournalText x{};
  x.TransactionNumber = t;
  x.LineNumber = INT16_MIN;
  for (ledger::ReadText(x, host::kReadAtOrAfter, kPostingJournal, status);
       status == 0 && x.TransactionNumber == t; ledger::ReadText(x, host::kReadNext, kPostingJournal, status))
    texts.push_back(x);
  if (status != 0 && status != host::status::kEndOfFile) return false;
  // Clears an end of file left by the last read, so that a true result goes with status 0.
  status = 0;
  return true;
}

// The first read positions on the run and the later ones continue from there. A run without
// transactions gives an empty list and status 0; after a failed read the list may be incomplete,
// so callers must test status before using it.
std::vector<ledger::RunTransaction> TransactionsOfRun(std::int32_t run, host::Status& status) {
  std::vector<ledger::RunTransaction> all;
  ledger::RunTransaction record{};
  for (ledger::ReadRunTransaction(run, true, record, status); status == 0;
       ledger::ReadRunTransaction(run, false, record, status))
    all.push_back(record);
  if (status == host::status::kEndOfFile) status = 0;
  return all;
}

// What a run committed, from its transactions: the entries it posted and their debits and
// credits (a reversing entry it made is not an entry of the batch). The journal is open.
struct CommittedPart {
  std::int32_t entries = 0;
  host::Amount debits{2, 0}, credits{2, 0};
};
bool CommittedPartOf(std::int32_t runNumber, bool withAmounts, CommittedPart& part, host::Status& status) {
  part = CommittedPart{};
  std::vector<ledger::RunTransaction> transactions = TransactionsOfRun(runNumber, status);
  if (status != 0) return false;
  for (const ledger::RunTransaction& t : transactions) {
    // RecordRunTransactions stores an entry under its own number and its reversing entry under the
    // entry's. Entry 500 with reversing entry 501 gives the pairs 500/500 and 501/500, and only
    // the first is counted.
    if (t.TransactionNumber != t.EntryTransaction) continue;
    ++part.entries;
    // A plain count needs no journal records, which lets NoteUnfinishedRuns ask for it without
    // amounts.
    if (!withAmounts) continue;
    ledger::JournalHeader header{};
    std::vector<ledger::JournalDetail> details;
    std::vector<ledger::JournalText> texts;
    if (!ReadTransaction(t.TransactionNumber, header, details, texts, status)) return false;
    host::Amount d, c;
    TransactionAmounts(details, d, c);
    Add(part.debits, d);
    Add(part.credits, c);
  }
  return true;
}

// A run that never finished shows what it committed, counted from its transactions.
bool Unfinished(const ledger::ImportRun& run) { return run.State == ledger::kRunPosting; }
// A run that left part of its file: killed, or stopped by an error.
bool LeftPartOfItsFile(const ledger::ImportRun& run) {
  // Wider than Unfinished: a stopped run went through FinishImportRun and has its totals on
  // record, while a killed run has to be counted from its transactions.
  return run.State == ledger::kRunPosting || run.State == ledger::kRunStopped;
}
// Changes only the copy in memory that is about to be printed; the stored record keeps its state
// and its figures.
void TakeCommittedPart(ledger::ImportRun& run, const CommittedPart& part) {
  run.Posted = part.entries;
  run.PostedTotals.Debits = part.debits;
  run.PostedTotals.Credits = part.credits;
}

// The runs of one import file: the names as the requests gave them, blanks aside.
bool SameImportFile(std::string_view a, std::string_view b) {
  auto trim = [](std::string_view t) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    // Only trailing blanks are dropped, so "GL.TXT  " matches "GL.TXT", but leading blanks and
    // differences of case still make two files.
    return t;
  };
  return trim(a) == trim(b);
}

void PrintRunHeading(const ledger::ImportRun& run) {
  host::HostWriteOutput("Run " + Text(run.RunNumber) + ": " + run.ImportFile.str() + ", " + DateText(run.RunDate) +
                            " " + TimeText(run.RunTime) + " by " + run.UserName.str() + ", " + StateText(run.State));
  // The count of reversed entries includes those that earlier, incomplete undos of the run had
  // reversed, because UndoRun adds both numbers before it marks the run.
  if (run.State == ledger::kRunUndone)
    host::HostWriteOutput("Undone " + DateText(run.UndoDate) + " " + TimeText(run.UndoTime) + " by " +
                              run.UndoUser.str() + ": " + Text(run.Reversed) + " entries reversed");
}

// The run's batch totals as the posting run printed them.
void PrintRunTotals(const ledger::ImportRun& run) {
  // The callers must have put the committed part into the run with TakeCommittedPart first;
  // otherwise the figures printed here are those the record was created with.
  if (Unfinished(run)) {
    ImportTotals totals{};
    // Index 1 is the posted group, as in the arrays further down. The other groups stay empty, and
    // their lines are left out because a zero would read as a known count.
    totals.groups[1] = GroupTotals{run.Posted, run.PostedTotals.Debits, run.PostedTotals.Credits};
    const std::vector<std::string> lines = ImportTotalsLines(totals);
    host::HostWriteOutput(lines[0]);
    host::HostWriteOutput(lines[2]);
    host::HostWriteOutput("The run did not finish: its posted entries are counted from its transactions; what it");
    host::HostWriteOutput("read, skipped and rejected is not known. jrnlin --undo " + Text(run.RunNumber) +
                          " takes it back.");
    return;
  }
  ImportTotals totals{};
  // Sums and counts must keep the same order, read, posted, already posted, rejected, since index
  // i picks the group in both arrays and in the totals.
  const ledger::RunGroupTotals* sums[] = {&run.ReadTotals, &run.PostedTotals, &run.AlreadyTotals, &run.RejectedTotals};
  const std::int32_t counts[] = {run.Read, run.Posted, run.AlreadyPosted, run.Rejected};
  for (int i = 0; i < 4; ++i) totals.groups[i] = GroupTotals{counts[i], sums[i]->Debits, sums[i]->Credits};
  // The run record supplies only the four groups above, so the fifth is given explicit zeros with
  // two decimals.
  totals.groups[4] = GroupTotals{0, host::Amount{2, 0}, host::Amount{2, 0}};
  for (const std::string& line : ImportTotalsLines(totals)) host::HostWriteOutput(line);
}

// The reversing entry of a posted transaction; false when no period can take it.
bool MakeUndoEntry(std::int32_t run, const ledger::JournalHeader& header,
                   const std::vector<ledger::JournalDetail>& details, JournalEntry& entry) {
  entry = JournalEntry{};
  // The search starts at the transaction's own period, so the reversal stays there while that
  // period is open. It is refused when no period is found (0) or the one found lies beyond the
  // last postable period.
  const std::int16_t period = ledger::FirstOpenPeriod(header.Period);
  if (period == 0 || period > ledger::LastPostablePeriod()) return false;
  entry.PostingPeriod = period;
  entry.Period = ledger::PeriodNumberInYear(period);
  entry.Source = header.Source;
  entry.EntryDate = header.EntryDate;
  if (period != header.Period) {
    // The reversal lands in a later period: it is dated on that period's first day.
    std::int32_t start = 0, end = 0;
    ledger::PeriodDatesOf(period, start, end);
    entry.EntryDate = start;
  }
  // The undo entry makes no reversing entry of its own. If the run's entry had one, that is a
  // separate transaction in the same EntryUnit and gets its own undo entry.
  entry.AutoReverse = 0;
  const ledger::LedgerStatus& status = ledger::GLStatus();
  entry.Folio.assign("GJ");
  for (const ledger::JournalDetail& d : details) {
    if (d.LineNumber < 1 || d.LineNumber > kEntryLines) continue;
    EntryLine& line = entry.Lines[d.LineNumber - 1];
    line.Account = d.Account;
    line.Reference = d.Reference;
    // The amount is copied out of the detail record and negated into the line: a debit of 250.00
    // is undone by -250.00 on the same account, with the same reference.
    host::Amount amount = d.Amount;
    host::HostAmountUnary(host::kAmountNegate, amount, line.Amount);
    entry.SubledgerAccount = d.SubledgerAccount;
    entry.SubledgerName = d.SubledgerName;
    // The folio is the code of the journal the detail was posted to. The test keeps the index
    // below the table's size; "GJ" stays when no detail passes it, and the last detail that does
    // decides.
    if (d.JournalIndex < ledger::kJournalTableSize) entry.Folio.assign(status.JournalTable[d.JournalIndex].code.view());
  }
  entry.Explanation[1].assign("Undoes run " + Text(run) + ", transaction " + Text(header.TransactionNumber));
  return true;
}

}  // namespace

// ---- the runs of the posting loop ----

bool OpenRunFiles(bool create) {
  // Missing files are an error only when they were to be created. With create false the call
  // succeeds and leaves runFilesOpen false, which ListRuns shows as an empty list and ShowRun and
  // UndoRun as an unknown run.
  host::Status status = 0;
  ledger::OpenImportRuns(create, status);
  runFilesOpen = status == 0;
  if (status != 0 && !(status == host::status::kFileNotFound && !create)) ReportRunsStatus(status, "OpenRunFiles");
  return runFilesOpen || (status == host::status::kFileNotFound && !create);
}

// Also forgets the current run and the noted runs, so nothing from one run can be taken for part
// of the next. ShowRun and UndoRun call it even when no run files were found, and the closing
// status is ignored.
void CloseRunFiles() {
  knownRuns.clear();
  unfinishedRuns.clear();
  host::Status ignored = 0;
  ledger::CloseImportRuns(ignored);
  runFilesOpen = false;
  currentRun = 0;
}

std::int32_t CurrentRunNumber() { return currentRun; }

// Works in two passes: it first loads the runs other than the current one, then picks those that
// left part of this import file. The second pass needs the whole list, because a later run can
// settle an earlier one.
void NoteUnfinishedRuns() {
  knownRuns.clear();
  unfinishedRuns.clear();
  if (!runFilesOpen) return;
  host::Status status = 0;
  ledger::ImportRun run{};
  for (ledger::ReadRuns(run, host::kReadFirst, status); status == 0; ledger::ReadRuns(run, host::kReadNext, status))
    if (run.RunNumber != currentRun) knownRuns.push_back(run);
  // The read loop should end at end of file. After another status the failure is reported and no
  // run is noted as unfinished.
  if (status != host::status::kEndOfFile) {
    ReportRunsStatus(status, "NoteUnfinishedRuns");
    return;
  }
  for (const ledger::ImportRun& r : knownRuns) {
    if (!LeftPartOfItsFile(r) || !SameImportFile(r.ImportFile.view(), ImportFileName())) continue;
    // A later run of the file that finished took up what this one left.
    bool takenUp = false;
    // If run 4 was killed and run 5 then finished the same file, run 4 is not reported. If run 6
    // is killed after that, run 6 is, because no finished run has a higher number.
    for (const ledger::ImportRun& later : knownRuns)
      takenUp = takenUp || (later.RunNumber > r.RunNumber && !LeftPartOfItsFile(later) &&
                            SameImportFile(later.ImportFile.view(), ImportFileName()));
    if (takenUp) continue;
    unfinishedRuns.push_back(r.RunNumber);
    CommittedPart part;
    status = 0;
    CommittedPartOf(r.RunNumber, false, part, status);
    host::LString<255> detail{};
    host::HostStatusText(r.RunNumber, 1, detail);
    host::HostStatusText(part.entries, 2, detail);
    host::HostAppendDetail(DateText(r.RunDate) + " " + TimeText(r.RunTime), 3, detail);
    host::LString<255> text{};
    // The details go in by position: the run number, the entries it committed, then its date and
    // time. PostRepeats chooses which of the two messages carries them.
    host::HostMessageText(PostRepeats() ? kMessageUnfinishedRepeats : kMessageUnfinishedRun, 8, detail.view(),
                          "NoteUnfinishedRuns", text);
    host::HostNotice(text.view());
  }
}

bool UnfinishedRunsOfThisFile() { return !unfinishedRuns.empty(); }

// Returns 0 both when no unfinished run holds the transaction and when a lookup fails; only status
// tells the two apart. It relies on the list filled by NoteUnfinishedRuns.
std::int32_t UnfinishedRunThatPosted(std::int32_t transaction, host::Status& status) {
  status = 0;
  for (std::int32_t run : unfinishedRuns) {
    ledger::RunTransaction record{};
    ledger::FindRunTransaction(run, transaction, record, status);
    if (status == 0) return run;
    // End of file means that this run does not hold the transaction, so the next run is tried.
    // Another status ends the search.
    if (status != host::status::kEndOfFile) return 0;
    status = 0;
  }
  return 0;
}

// Date, time and file name pick the candidate runs, and a stored record of the transaction must
// then confirm one. The search covers the runs loaded by NoteUnfinishedRuns, which leaves out the
// current run; 0 means none was found.
std::int32_t RunThatPosted(std::int32_t transaction, std::int32_t runDate, std::int32_t runTime,
                           std::string_view importFile) {
  if (!runFilesOpen) return 0;
  for (const ledger::ImportRun& r : knownRuns) {
    if (r.RunDate != runDate || r.RunTime != runTime || !SameImportFile(r.ImportFile.view(), importFile)) continue;
    host::Status status = 0;
    ledger::RunTransaction record{};
    ledger::FindRunTransaction(r.RunNumber, transaction, record, status);
    if (status == 0) return r.RunNumber;
  }
  return 0;
}

// Commits the run's record, in state kRunPosting, in a transaction of its own. A run killed later
// therefore still has a record, and its state shows that it never finished.
bool BeginImportRun(std::int32_t runTime) {
  currentRun = 0;
  // Without open run files the import may still go on: currentRun stays 0 and the later calls
  // record nothing.
  if (!runFilesOpen) return true;
  host::Status status = 0;
  host::HostBeginTransaction(status);
  ledger::ImportRun run{};
  std::int32_t number = 0;
  // The number is taken inside the transaction that stores the record, so both belong to the same
  // commit.
  if (status == 0) ledger::NextRunNumber(number, status);
  run.RunNumber = number;
  if (status == 0) {
    run.State = ledger::kRunPosting;
    run.RunDate = TodayOfEnvironment();
    run.RunTime = runTime;
    host::HostUserName(run.UserName);
    run.ImportFile.assign(ImportFileName());
    ledger::PutImportRun(run, status);
  }
  if (status == 0) {
    // The status of the commit becomes the result, so a failed commit is reported and refused in
    // the same way as a failed write.
    status = host::HostEndTransaction();
  } else {
    host::HostAbandonTransaction();
  }
  if (status != 0) {
    ReportRunsStatus(status, "BeginImportRun");
    return false;
  }
  currentRun = run.RunNumber;
  return true;
}

// Begins and ends no transaction, so the records belong to the unit the caller has open. On a
// false result the caller must not commit that unit, or postings would stand without their run
// records.
bool RecordRunTransactions(std::int32_t entryTransaction, std::int16_t entryPeriod, std::int32_t reversingTransaction,
                           std::int16_t reversingPeriod) {
  if (currentRun == 0) return true;
  host::Status status = 0;
  // The second and third fields are equal for the entry itself, which is how CommittedPartOf
  // recognises it. The 0 is ReversedBy, meaning not undone yet.
  ledger::RunTransaction record{currentRun, entryTransaction, entryTransaction, 0, entryPeriod};
  ledger::PutRunTransaction(record, status);
  if (status == 0 && reversingTransaction != 0) {
    // The reversing entry keeps its own number and period but names the original entry, so that
    // EntryUnitsOf can put the two into one unit.
    record = ledger::RunTransaction{currentRun, reversingTransaction, entryTransaction, 0, reversingPeriod};
    ledger::PutRunTransaction(record, status);
  }
  if (status != 0) ReportPostingError(status, "Import Run", "PutGJRunTx");
  return status == 0;
}

// Closes the record made by BeginImportRun with the totals and the final state. It does nothing
// when no run is being recorded.
void FinishImportRun(bool completed) {
  if (currentRun == 0) return;
  host::Status status = 0;
  if (!Program().importOpened) {
    // An import file that could not be opened makes no run.
    host::HostBeginTransaction(status);
    if (status == 0) ledger::DeleteImportRun(currentRun, status);
    if (status == 0) status = host::HostEndTransaction();
    else host::HostAbandonTransaction();
    if (status != 0) ReportRunsStatus(status, "FinishImportRun");
    currentRun = 0;
    return;
  }
  ledger::ImportRun run{};
  // The record is read back before it is changed, so that the date, time, user and file name
  // stored at the start are kept in the update.
  ledger::ReadImportRun(currentRun, run, status);
  if (status == 0) {
    const ImportTotals& t = RunTotals();
    const EntryGroup groups[] = {EntryGroup::kRead, EntryGroup::kPosted, EntryGroup::kAlreadyPosted,
                                 EntryGroup::kRejected};
    // The record is packed: its members are set by value, never through pointers.
    run.Read = t.of(EntryGroup::kRead).entries;
    run.Posted = t.of(EntryGroup::kPosted).entries;
    run.AlreadyPosted = t.of(EntryGroup::kAlreadyPosted).entries;
    run.Rejected = t.of(EntryGroup::kRejected).entries;
    ledger::RunGroupTotals* sums[] = {&run.ReadTotals, &run.PostedTotals, &run.AlreadyTotals, &run.RejectedTotals};
    for (int i = 0; i < 4; ++i) {
      sums[i]->Debits = t.of(groups[i]).debits;
      sums[i]->Credits = t.of(groups[i]).credits;
    }
    // The state decides what the next run of the file sees: a stopped run is reported as having
    // left part of it, while a posted run also settles the earlier ones.
    run.State = completed ? ledger::kRunPosted : ledger::kRunStopped;
    host::HostBeginTransaction(status);
    if (status == 0) ledger::UpdateImportRun(run, status);
    if (status == 0) status = host::HostEndTransaction();
    else host::HostAbandonTransaction();
  }
  // currentRun keeps its number after a normal finish, until CloseRunFiles clears it.
  if (status != 0) ReportRunsStatus(status, "FinishImportRun");
}

// ---- the run commands ----

void ListRuns() {
  if (!OpenRunFiles(false)) return;
  char line[200];
  // The widths here must match those of the rows and of the total line below. Up to the file name
  // they take 104 characters, and snprintf cuts what does not fit the buffer.
  std::snprintf(line, sizeof line, "%5s  %-8s  %-8s  %-12s  %-10s  %6s  %6s  %7s  %8s  %14s  %s", "Run", "Date", "Time",
                "User", "State", "Read", "Posted", "Already", "Rejected", "Posted debits", "File");
  host::HostWriteOutput(line);
  if (!runFilesOpen) return;  // a data set that never ran an import
  host::Status status = 0;
  std::vector<ledger::ImportRun> all;
  ledger::ImportRun run{};
  for (ledger::ReadRuns(run, host::kReadFirst, status); status == 0; ledger::ReadRuns(run, host::kReadNext, status))
    all.push_back(run);
  if (status == host::status::kEndOfFile) status = 0;
  bool journalOpen = false;
  std::int32_t posted = 0;
  host::Amount debits{2, 0};
  for (ledger::ImportRun& r : all) {
    if (status != 0) break;
    const bool unfinished = Unfinished(r);
    if (unfinished) {
      // The journal is needed only for the amounts of unfinished runs, so it is opened at the
      // first one and kept open for the rest.
      if (!journalOpen) ledger::OpenJournal(0, kPostingJournal, status);
      journalOpen = status == 0;
      CommittedPart part;
      if (status == 0 && CommittedPartOf(r.RunNumber, true, part, status)) TakeCommittedPart(r, part);
      if (status != 0) break;
    }
    // Of a run that did not finish only what it committed is known.
    auto count = [unfinished](std::int32_t n) { return unfinished ? std::string("-") : Text(n); };
    // The strings behind the c_str() calls are temporaries that live until this call ends. Keeping
    // one of the pointers for later use would leave it dangling.
    std::snprintf(line, sizeof line, "%5d  %-8s  %-8s  %-12s  %-10s  %6s  %6d  %7s  %8s  %14s  %s", r.RunNumber,
                  DateText(r.RunDate).c_str(), TimeText(r.RunTime).c_str(), r.UserName.str().c_str(),
                  StateText(r.State).c_str(), count(r.Read).c_str(), r.Posted, count(r.AlreadyPosted).c_str(),
                  count(r.Rejected).c_str(), MoneyText(r.PostedTotals.Debits).c_str(), r.ImportFile.str().c_str());
    host::HostWriteOutput(line);
    // An undone run has its row but no share in the total: with 10 entries posted by one run and 5
    // by an undone one, the total shows 10.
    if (r.State == ledger::kRunUndone) continue;
    posted += r.Posted;
    Add(debits, r.PostedTotals.Debits);
  }
  if (journalOpen) {
    host::Status ignored = 0;
    ledger::CloseJournal(kPostingJournal, ignored);
  }
  // After an error the sums would cover only some of the runs, so no total is printed. The
  // 18-character label spans the date and time columns with the gap between them, 8 + 2 + 8.
  if (status == 0 && !all.empty()) {
    // What the runs not undone posted: the imported entries that stand in the ledger.
    std::snprintf(line, sizeof line, "%5s  %-18s  %-12s  %-10s  %6s  %6d  %7s  %8s  %14s", "Total", "not undone", "",
                  "", "", posted, "", "", MoneyText(debits).c_str());
    host::HostWriteOutput(line);
  }
  if (status != 0) ReportRunsStatus(status, "ListRuns");
  CloseRunFiles();
}

void ShowRun(std::int32_t runNumber) {
  if (!OpenRunFiles(false)) return;
  host::Status status = 0;
  ledger::ImportRun run{};
  if (runFilesOpen) ledger::ReadImportRun(runNumber, run, status);
  // A data set without run files is answered like a run number that is not on file. The flag has
  // to be tested too, since status is still 0 when nothing was read.
  if (!runFilesOpen || status == host::status::kEndOfFile) {
    host::HostReportError(kMessageNoSuchRun, 8, Text(runNumber), "ShowRun");
    CloseRunFiles();
    return;
  }
  if (status == 0) {
    std::vector<ledger::RunTransaction> transactions = TransactionsOfRun(runNumber, status);
    if (status == 0) ledger::OpenJournal(0, kPostingJournal, status);
    if (status == 0) {
      CommittedPart part;
      if (Unfinished(run) && CommittedPartOf(runNumber, true, part, status)) TakeCommittedPart(run, part);
    }
    if (status == 0) {
      PrintRunHeading(run);
      PrintRunTotals(run);
      char line[160];
      std::snprintf(line, sizeof line, "%11s  %-8s  %-8s  %14s  %14s  %s", "Transaction", "Period", "Date", "Debits",
                    "Credits", "Undone by");
      host::HostWriteOutput(line);
      for (const ledger::RunTransaction& t : transactions) {
        ledger::JournalHeader header{};
        std::vector<ledger::JournalDetail> details;
        std::vector<ledger::JournalText> texts;
        // A transaction that cannot be read ends the table. The rows already printed stay, and the
        // status is reported after the journal is closed.
        if (!ReadTransaction(t.TransactionNumber, header, details, texts, status)) break;
        host::Amount debits, credits;
        TransactionAmounts(details, debits, credits);
        std::snprintf(line, sizeof line, "%11d  %-8s  %-8s  %14s  %14s  %s", t.TransactionNumber,
                      PeriodText(t.Period).c_str(), DateText(header.EntryDate).c_str(), MoneyText(debits).c_str(),
                      MoneyText(credits).c_str(), t.ReversedBy != 0 ? Text(t.ReversedBy).c_str() : "");
        host::HostWriteOutput(line);
      }
    }
    // The closing status goes into a separate variable so that it cannot replace an earlier error
    // still to be reported.
    host::Status ignored = 0;
    ledger::CloseJournal(kPostingJournal, ignored);
  }
  if (status != 0) ReportRunsStatus(status, "ShowRun");
  CloseRunFiles();
}

// Zero or a negative number restores the normal group size.
void SetUndoCommitGroupForTesting(std::int32_t units) { undoGroupUnits = units > 0 ? units : kGroupEntries; }

namespace {

// The transactions of one imported entry: its own and the reversing entry it made for
// itself, reversed together, marked together and its identity released with them.
struct EntryUnit {
  std::int32_t entryTransaction;
  std::vector<std::size_t> members;  // indexes into the run's transactions
};

// Joins neighbouring records with the same EntryTransaction, so the records of one entry must
// follow each other in the list. Entry transactions 500, 500, 502 give two units, with members 0
// and 1 and with member 2.
std::vector<EntryUnit> EntryUnitsOf(const std::vector<ledger::RunTransaction>& transactions) {
  std::vector<EntryUnit> units;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    if (units.empty() || units.back().entryTransaction != transactions[i].EntryTransaction)
      units.push_back({transactions[i].EntryTransaction, {}});
    units.back().members.push_back(i);
  }
  return units;
}

// What an undo reversed: counted once the units are committed (a failed commit loses the
// units not yet committed, and they are then not reversed).
struct UndoTally {
  // The entries found already reversed or not reversible are counted at once, since no commit can
  // change them. The count and sums of reversed entries wait in the pending fields.
  std::int32_t reversed = 0, alreadyReversed = 0, notReversible = 0;
  host::Amount debits{2, 0}, credits{2, 0};
  std::int32_t pending = 0;
  host::Amount pendingDebits{2, 0}, pendingCredits{2, 0};
  std::vector<std::string> pendingLines;

  // The lines are printed only now, so none announces a reversal that was then lost. Lose empties
  // the pending part at the end, and a second call in a row adds nothing.
  void Commit() {
    reversed += pending;
    Add(debits, pendingDebits);
    Add(credits, pendingCredits);
    for (const std::string& line : pendingLines) host::HostWriteOutput(line);
    Lose();
  }
  void Lose() {
    pending = 0;
    pendingDebits = pendingCredits = host::Amount{2, 0};
    pendingLines.clear();
  }
};

// After kNotReversible UndoRun goes on with the next entry; kFailed ends the undo. In both cases
// the open unit is abandoned.
enum class UnitOutcome { kReversed, kNotReversible, kFailed };

// Reverses the transactions of one entry not reversed yet inside the open unit: their
// reversing entries, their marks, the release of the entry's identity. The caller ends or
// abandons the unit by the outcome; messages are shown here.
UnitOutcome ReverseEntryUnit(std::int32_t runNumber, const EntryUnit& unit,
                             std::vector<ledger::RunTransaction>& transactions, bool dryRun, UndoTally& tally) {
  host::Status status = 0;
  for (std::size_t i : unit.members) {
    ledger::RunTransaction& t = transactions[i];
    // A member reversed by an earlier undo is passed over, so no transaction is reversed twice.
    if (t.ReversedBy != 0) continue;
    ledger::JournalHeader header{};
    std::vector<ledger::JournalDetail> details;
    std::vector<ledger::JournalText> texts;
    if (!ReadTransaction(t.TransactionNumber, header, details, texts, status)) {
      ReportRunsStatus(status, "UndoRun");
      return UnitOutcome::kFailed;
    }
    JournalEntry entry{};
    if (!MakeUndoEntry(runNumber, header, details, entry)) {
      host::LString<255> detail{};
      host::HostStatusText(t.TransactionNumber, 1, detail);
      host::HostStatusText(runNumber, 2, detail);
      host::HostAppendDetail(PeriodText(header.Period), 3, detail);
      host::HostReportError(kMessageNotReversible, 8, detail.view(), "UndoRun");
      return UnitOutcome::kNotReversible;
    }
    // The posting steps report their own failures.
    PutGJHead(entry, status);
    PutGJDetail(entry, status);
    PutGJText(entry, status);
    if (status != 0) return UnitOutcome::kFailed;
    // The mark has to follow the posting steps, because MakeUndoEntry leaves the new entry without
    // a transaction number. It is written from a copy, and the caller's list stays as it was read.
    ledger::RunTransaction marked = t;
    marked.ReversedBy = entry.TransactionNumber;
    ledger::UpdateRunTransaction(marked, status);
    if (status != 0) {
      ReportPostingError(status, "Import Run", "PutGJRunTx");
      return UnitOutcome::kFailed;
    }
    host::Amount d, c;
    TransactionAmounts(details, d, c);
    Add(tally.pendingDebits, d);
    Add(tally.pendingCredits, c);
    char line[160];
    std::snprintf(line, sizeof line, "Transaction %d (period %s) %s %d in period %s", t.TransactionNumber,
                  PeriodText(t.Period).c_str(), dryRun ? "would be reversed by" : "reversed by",
                  entry.TransactionNumber, PeriodText(entry.PostingPeriod).c_str());
    tally.pendingLines.emplace_back(line);
  }
  // Done once for the entry, under its own transaction number, and in the same unit as the
  // reversals, so that both are committed or neither is.
  ledger::ReleaseImportIdentity(unit.entryTransaction, status);
  if (status != 0) {
    ReportRunsStatus(status, "UndoRun");
    return UnitOutcome::kFailed;
  }
  return UnitOutcome::kReversed;
}

// The run is undone, once every entry of it is reversed.
void MarkRunUndone(ledger::ImportRun& run, std::int32_t reversedEntries) {
  // Runs in its own transaction after the commit group has ended. If it fails, the reversals
  // stand, and a repeated undo finds every entry reversed before and only has to mark the run.
  run.State = ledger::kRunUndone;
  run.UndoDate = TodayOfEnvironment();
  run.UndoTime = TimeNow();
  host::HostUserName(run.UndoUser);
  run.Reversed = reversedEntries;
  host::Status status = 0;
  host::HostBeginTransaction(status);
  if (status == 0) ledger::UpdateImportRun(run, status);
  if (status == 0) status = host::HostEndTransaction();
  else host::HostAbandonTransaction();
  if (status != 0) ReportRunsStatus(status, "UndoRun");
}

}  // namespace

// Each entry is one unit inside a commit group, so an undo cut short leaves whole entries reversed
// and the rest untouched. Calling it again continues with those still open. The ledger files must
// already be open.
void UndoRun(std::int32_t runNumber, bool dryRun) {
  if (!FilesAreOpen()) return;
  if (!OpenRunFiles(false)) return;
  host::Status status = 0;
  ledger::ImportRun run{};
  if (runFilesOpen) ledger::ReadImportRun(runNumber, run, status);
  std::vector<ledger::RunTransaction> transactions;
  if (runFilesOpen && status == 0) transactions = TransactionsOfRun(runNumber, status);
  if (!runFilesOpen || status == host::status::kEndOfFile) {
    host::HostReportError(kMessageNoSuchRun, 8, Text(runNumber), "UndoRun");
    CloseRunFiles();
    return;
  }
  // A dry run does the real postings, with both limits as high as they go so that the group is not
  // committed on the way, and abandons them all at the end.
  if (status == 0)
    host::HostBeginCommitGroup(dryRun ? INT32_MAX : undoGroupUnits, dryRun ? INT32_MAX : kUndoGroupMillis, status);
  if (status != 0) {
    ReportRunsStatus(status, "UndoRun");
    CloseRunFiles();
    return;
  }
  PrintRunHeading(run);

  UndoTally tally;
  bool stopped = false;
  // An entry counts as reversed before only if none of its transactions is still open; one open
  // member is enough to take the unit up again.
  for (const EntryUnit& unit : EntryUnitsOf(transactions)) {
    bool pending = false;
    for (std::size_t i : unit.members) pending = pending || transactions[i].ReversedBy == 0;
    if (!pending) {
      ++tally.alreadyReversed;
      continue;
    }
    host::HostBeginTransaction(status);
    if (status != 0) {
      ReportRunsStatus(status, "UndoRun");
      stopped = true;
      break;
    }
    // The pending sums may already hold earlier units of the same group. These copies let an
    // abandoned unit take back its own part and leave the others.
    const host::Amount debitsBefore = tally.pendingDebits, creditsBefore = tally.pendingCredits;
    const std::size_t linesBefore = tally.pendingLines.size();
    const UnitOutcome outcome = ReverseEntryUnit(runNumber, unit, transactions, dryRun, tally);
    if (outcome != UnitOutcome::kReversed) {
      // The unit undoes itself; what it had added to the tally goes too.
      host::HostAbandonTransaction();
      for (std::size_t i : unit.members) transactions[i].ReversedBy = 0;
      tally.pendingDebits = debitsBefore;
      tally.pendingCredits = creditsBefore;
      tally.pendingLines.resize(linesBefore);
      if (outcome == UnitOutcome::kNotReversible) {
        ++tally.notReversible;
        continue;  // the other entries go on
      }
      stopped = true;
      break;
    }
    // If ending the unit fails, the units still waiting in the group are lost with it, so the
    // whole pending part of the tally is dropped and the undo stops.
    status = host::HostEndTransaction();
    if (status != 0) {
      ReportRunsStatus(status, "UndoRun");
      tally.Lose();
      stopped = true;
      break;
    }
    // Counts the entry once even if it had two transactions, though both add to the sums: an entry
    // of 100.00 with its reversing entry gives 1 entry and debits of 200.00.
    ++tally.pending;
    // No uncommitted units means that the group has just been committed. With a group of 2 and
    // three entries, the second entry moves 2 into the final count and the third waits for
    // HostEndCommitGroup, unless the time limit commits sooner.
    if (host::HostUncommittedUnits() == 0) tally.Commit();
  }
  if (dryRun) {
    // Nothing of a dry run stays in the ledger; the tally is committed only to print the lines and
    // the totals.
    host::HostAbandonCommitGroup(status);
    tally.Commit();  // what the undo would reverse
  } else {
    // Commits the units still waiting. This runs after a stop as well, so entries already reversed
    // and still pending are kept.
    host::HostEndCommitGroup(status);
    if (status == 0) {
      tally.Commit();
    } else {
      ReportRunsStatus(status, "UndoRun");
      tally.Lose();
      stopped = true;
    }
  }
  // The run is marked only when no entry is left over: not in a dry run, not after a stop or an
  // entry that could not be reversed, and not a second time, which would replace the first undo's
  // date and user.
  if (!dryRun && !stopped && tally.notReversible == 0 && run.State != ledger::kRunUndone)
    MarkRunUndone(run, tally.reversed + tally.alreadyReversed);
  host::HostWriteOutput((dryRun ? "Dry run: undo of run " : "Undo of run ") + Text(runNumber) + ": " +
                            Text(tally.reversed) + (dryRun ? " entries would be reversed" : " entries reversed") +
                            " (debits " + MoneyText(tally.debits) + ", credits " + MoneyText(tally.credits) + "), " +
                            Text(tally.alreadyReversed) + " reversed before, " + Text(tally.notReversible) +
                            " could not be reversed");
  CloseRunFiles();
}

}  // namespace jrnlin
