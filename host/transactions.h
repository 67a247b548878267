// Transactions (0C00h to 0C02h) and posting runs (1E02h, 1E03h).
//
// One transaction covers every file of the data directory: BEGIN IMMEDIATE / COMMIT /
// ROLLBACK on the data directory's database. Outside a transaction every write commits
// alone. A write that fails inside a transaction is followed by an explicit rollback, and
// the transaction counts as abandoned.
#pragma once

#include <cstdint>

#include "host/types.h"

namespace host {

// 0C00h: status 0, or the store's status when the data set is busy.
void HostBeginTransaction(Status& status);
// 0C02h: commits; a commit that fails is reported, never counted as done.
void HostEndTransaction(Status& status);
// 0C01h: rolls every write since the begin back.
void HostAbandonTransaction(Status& status);
// Most callers ignore the status; these overloads keep their calls short.
inline void HostBeginTransaction() { Status s; HostBeginTransaction(s); }
inline Status HostEndTransaction() { Status s; HostEndTransaction(s); return s; }
inline void HostAbandonTransaction() { Status s; HostAbandonTransaction(s); }

// Group commit: units made durable together. Between HostBeginCommitGroup and
// HostEndCommitGroup each Begin/End/Abandon above is one unit (a savepoint) of a larger
// transaction: a failing unit undoes only itself, exactly as a transaction of its own
// would, but the units are committed (and synced) together, every maxUnits units or
// maxMillis milliseconds after the first pending one, whichever comes first, and always by
// HostCommitGroup and HostEndCommitGroup. A crash loses only the units not yet committed.
// A failed commit (status non-zero from HostEndTransaction, HostCommitGroup or
// HostEndCommitGroup) loses every pending unit. The store behind it (host/store/store.h,
// backend.h) carries the units as backend savepoints.
void HostBeginCommitGroup(std::int32_t maxUnits, std::int32_t maxMillis, Status& status);
void HostCommitGroup(Status& status);
void HostEndCommitGroup(Status& status);
// Leaves the group rolling back every unit not yet committed (a dry run's whole run).
void HostAbandonCommitGroup(Status& status);
// Units ended since the group's last commit: 0 once everything ended is durable.
std::int32_t HostUncommittedUnits();

// 1E02h: takes the exclusive lock of the data set's ledger (a lock file in the data
// directory on SQLite, an advisory lock of the data set on a server; held until
// HostEndPostingRun or the end of the process). False, after a message naming the other run
// and its machine, when the lock is held.
bool HostBeginPostingRun(std::int16_t a, std::int16_t b, std::int16_t c);
// 1E03h
void HostEndPostingRun(std::int16_t a, std::int16_t b, std::int16_t c);

}  // namespace host
