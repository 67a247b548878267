// The import runs of the general journal: every posting run of JRNLIN gets a run number,
// and what it posted is kept with it, so that a run can be listed, shown and undone.
//
// File GJruns, a keyed file of the data directory beside GJimport, one record (272 bytes)
// per run, key 1 RunNumber (unique):
//
//   offset  field            type           meaning
//   0       RunNumber        long           1 for the first run of the data set, then one up
//   4       State            short          0 posting (a run that never finished: killed or
//                                           stopped before its counts were written), 1
//                                           posted, 2 undone, 3 stopped (by an error: its
//                                           counts are written, it did not read or post
//                                           its whole file)
//   6       RunDate          date           the day of the run
//   10      RunTime          time           the time of day it started (HHMMSS)
//   14      UserName         LSTRING(32)    who ran it: the user name of the process
//   48      ImportFile       LSTRING(80)    the import file's name as the request gave it
//   130     Read, Posted, AlreadyPosted, Rejected          long each: entries
//   146     ReadDebits, ReadCredits, PostedDebits, ...     dollar each: the batch totals
//   226     UndoDate, UndoTime, UndoUser                   when and by whom it was undone
//   268     Reversed         long           entries reversed by its undo
//
// File GJrunTx, a keyed file, one record (18 bytes) per transaction a run posted, key 1
// RunNumber, TransactionNumber (unique):
//
//   0   RunNumber          long
//   4   TransactionNumber  long   a journal transaction of the run
//   8   EntryTransaction   long   the imported entry it belongs to (its own transaction for
//                                 the entry, the entry's for the reversing entry it made);
//                                 key 2 of GJimport holds this number
//   12  ReversedBy         long   the transaction that undid it; 0 while not undone
//   16  Period             short  the absolute period it was posted in
//
// A transaction's record is added in the unit of its entry, and ReversedBy is set in the
// unit of its reversal, so that a reversal and its mark are durable together: an undo that
// is killed and run again reverses every transaction once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/types.h"

namespace ledger {

inline constexpr const char* kImportRunFileName = "GJruns";
inline constexpr const char* kRunTransactionFileName = "GJrunTx";

enum RunState : std::int16_t { kRunPosting = 0, kRunPosted = 1, kRunUndone = 2, kRunStopped = 3 };

#pragma pack(push, 1)
struct RunGroupTotals {
  host::Amount Debits;
  host::Amount Credits;
};

struct ImportRun {
  std::int32_t RunNumber;          // 0: key 1
  std::int16_t State;              // 4
  std::int32_t RunDate;            // 6
  std::int32_t RunTime;            // 10
  host::LString<32> UserName;      // 14
  std::uint8_t pad47;
  host::LString<80> ImportFile;    // 48
  std::uint8_t pad129;
  std::int32_t Read;               // 130
  std::int32_t Posted;             // 134
  std::int32_t AlreadyPosted;      // 138
  std::int32_t Rejected;           // 142
  RunGroupTotals ReadTotals;       // 146
  RunGroupTotals PostedTotals;     // 166
  RunGroupTotals AlreadyTotals;    // 186
  RunGroupTotals RejectedTotals;   // 206
  std::int32_t UndoDate;           // 226
  std::int32_t UndoTime;           // 230
  host::LString<32> UndoUser;      // 234
  std::uint8_t pad267;
  std::int32_t Reversed;           // 268
};

struct RunTransaction {
  std::int32_t RunNumber;          // 0 \ key 1
  std::int32_t TransactionNumber;  // 4 /
  std::int32_t EntryTransaction;   // 8
  std::int32_t ReversedBy;         // 12
  std::int16_t Period;             // 16
};
#pragma pack(pop)
static_assert(sizeof(ImportRun) == 272);
static_assert(offsetof(ImportRun, UserName) == 14);
static_assert(offsetof(ImportRun, ImportFile) == 48);
static_assert(offsetof(ImportRun, Read) == 130);
static_assert(offsetof(ImportRun, ReadTotals) == 146);
static_assert(offsetof(ImportRun, RejectedTotals) == 206);
static_assert(offsetof(ImportRun, UndoDate) == 226);
static_assert(offsetof(ImportRun, UndoUser) == 234);
static_assert(offsetof(ImportRun, Reversed) == 268);
static_assert(sizeof(RunTransaction) == 18);
static_assert(offsetof(RunTransaction, ReversedBy) == 12);
static_assert(offsetof(RunTransaction, Period) == 16);

// Opens GJruns and GJrunTx (key 1) for reading and writing, creating them empty when
// create is set and they are missing (a data set set up before they existed); else
// status 2 for a missing file.
void OpenImportRuns(bool create, host::Status& status);
void CloseImportRuns(host::Status& status);

// The number the next run takes: one more than the highest run number held (1 for none).
void NextRunNumber(std::int32_t& number, host::Status& status);
void PutImportRun(const ImportRun& run, host::Status& status);
// The run of that number: 0 when found, 101 when none.
void ReadImportRun(std::int32_t number, ImportRun& run, host::Status& status);
// Rewrites the run of run.RunNumber (read again first, so any run may be rewritten).
void UpdateImportRun(const ImportRun& run, host::Status& status);
// Removes the run of that number (a run that never opened its import file).
void DeleteImportRun(std::int32_t number, host::Status& status);
// The runs in number order: first (mode 3) then next (mode 1); 101 after the last.
void ReadRuns(ImportRun& run, std::int16_t mode, host::Status& status);

void PutRunTransaction(const RunTransaction& record, host::Status& status);
// The transactions of a run in number order: first with first set, then the next; 101
// after its last.
void ReadRunTransaction(std::int32_t runNumber, bool first, RunTransaction& record, host::Status& status);
// The record of that run and transaction: 0 when found, 101 when the run did not post it.
void FindRunTransaction(std::int32_t runNumber, std::int32_t transactionNumber, RunTransaction& record,
                        host::Status& status);
// Rewrites the record of record.RunNumber and record.TransactionNumber.
void UpdateRunTransaction(const RunTransaction& record, host::Status& status);

// Removes the import identity of an entry (key 2 of GJimport: its transaction number), so
// that its record can be imported again; 0 also when it has none (a run with repeats).
void ReleaseImportIdentity(std::int32_t entryTransaction, host::Status& status);

}  // namespace ledger
