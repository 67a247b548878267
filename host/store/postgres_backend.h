// The PostgreSQL backend of the file store, through libpq: every directory of a data set is
// one schema of the server's database (store_address.h names it), with the same catalog,
// the same tables and the same meaning as the SQLite backend's, so that several clerks on
// several machines share one data set.
//
// A schema holds catalog (name, shown_name, table_name, record_length, keys),
// store_info (the next table number), run_lock (the posting run's holder text), settings
// (the data set's own settings, name and value) and one table
// per file: recno integer primary key, data bytea (NULL for a deleted record), and one bytea
// column kN per key holding the encoded key, indexed on (kN, recno), or on kN alone for a
// unique key. bytea orders by plain byte comparison, as the encoded keys need. A record's
// number is the file's highest plus one; the lock of the file's catalog row keeps two
// inserters from taking one number.
//
// One connection serves every schema of the data set, so one transaction covers all its
// directories. A transaction first takes the data set's write lock (an advisory lock), so
// that writers follow one another as on SQLite; every connection waits at most 5 s for a
// lock (lock_timeout) and resolves names in pg_catalog only. At open, a schema holding
// anything the host did not make is refused as damaged, its objects named. Reads fetch in batches (keyset pagination:
// the next batch starts after the last key and record number read); every write and every
// transaction statement drops the batches read so far, keeping each cursor's place.
//
// Conflicts the server reports (serialization failures, deadlocks, a lock not granted in
// time) are retried a few times outside a transaction and then reported as busy; a lost
// connection is never made again behind the caller's back: every call then gives 2011.
#pragma once

#include <memory>

#include "host/store/backend.h"
#include "host/store/store_address.h"

namespace host::store {

std::unique_ptr<Backend> MakePostgresBackend(const StoreAddress& address);

}  // namespace host::store
