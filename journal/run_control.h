// Run control of JRNLIN: every posting run gets a run number and keeps what it posted
// (ledger/import_runs.h); the runs can be listed (--runs), one shown with its transactions
// (--run N), and a run undone (--undo N): a reversing entry for every entry it posted that
// is not undone yet, each in its own unit of the commit group, its mark and the release of
// the entry's import identity in the same unit, so that an undo stopped anywhere and run
// again reverses every entry exactly once, and the corrected file can be imported again.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"
#include "journal/journal_entry.h"

namespace jrnlin {

// Messages of set 8.
inline constexpr std::int16_t kMessageNoSuchRun = 271;       // "There is no import run %1"
inline constexpr std::int16_t kMessageNotReversible = 272;   // "Transaction %1 of run %2 cannot be reversed: ..."
inline constexpr std::int16_t kMessageRunsUnusable = 273;    // "The import runs cannot be read or written: %S1"
inline constexpr std::int16_t kMessageUnfinishedRun = 290;   // "Run %1 of this import file did not finish ..."
inline constexpr std::int16_t kMessageUnfinishedRepeats = 291;  // the same, with --post-repeats

// ---- the runs of the posting loop ----

// Opens (creating them when create is set) the run files; false, with the message shown,
// when they cannot be opened.
bool OpenRunFiles(bool create);
void CloseRunFiles();
// Starts the run as the first unit of the commit group: its number, date, time, user and
// import file, state "posting". False (message shown) when it cannot be written.
bool BeginImportRun(std::int32_t runTime);
// In the entry's unit: the transactions it posted (its own, and the reversing entry's when
// it reversed itself), each with its period.
bool RecordRunTransactions(std::int32_t entryTransaction, std::int16_t entryPeriod, std::int32_t reversingTransaction,
                           std::int16_t reversingPeriod);
// After the commit group: the run's counts and batch totals, state "posted" when it
// completed, "stopped" when an error ended it before its file's end.
void FinishImportRun(bool completed);
// The run under way (0: none, as in a dry run).
std::int32_t CurrentRunNumber();

// ---- unfinished runs of the same import file ----

// Before the run posts: the runs of this import file (by its name as the request gives it)
// that did not finish, killed or stopped by an error, and that no later run of the file
// finished since.
// Each is announced, naming it and --undo N: the entries it committed are in the ledger.
// Without --post-repeats they are skipped as posted anyway; with it they count as posted by
// this request, so that only what the unfinished run did not commit is posted.
void NoteUnfinishedRuns();
bool UnfinishedRunsOfThisFile();
// The unfinished run of this file that posted the transaction; 0 when none did.
std::int32_t UnfinishedRunThatPosted(std::int32_t transaction, host::Status& status);
// The run that posted the transaction, found by the run date, time and file its import
// identity recorded; 0 when no run is known (identities kept before runs were).
std::int32_t RunThatPosted(std::int32_t transaction, std::int32_t runDate, std::int32_t runTime,
                           std::string_view importFile);

// ---- the run commands ----

void ListRuns();
void ShowRun(std::int32_t runNumber);
void UndoRun(std::int32_t runNumber, bool dryRun);

// The undo's commit group holds at most this many units (tests make it small, so that a
// killed undo has committed some of its units and not others).
void SetUndoCommitGroupForTesting(std::int32_t units);

}  // namespace jrnlin
