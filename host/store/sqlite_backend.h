// The SQLite backend of the file store: one database file STORE.DB in every directory that
// holds host files. Its catalog table maps each folded host file name to a table whose name
// the store generates (t1, t2, ...); nothing from outside is ever spliced into SQL. Beside
// it, store_info holds the counter of table names and settings the data set's own settings.
//
// A file's table: recno INTEGER PRIMARY KEY (record numbers from 0), data BLOB (NULL for a
// deleted record, which keeps its number), and one BLOB column kN per key holding the
// encoded key (NULL for a deleted record), indexed on (kN, recno).
//
// Reads keep their statement stepping while the caller asks for the next record number or
// the next key, so a sequential read costs one sqlite3_step a record. Before any write or
// transaction statement on a database, every stepping statement on it saves its position
// and is reset, so that no read holds the database open across a write (an unfinished
// statement would keep an automatic transaction from committing).
#pragma once

#include "host/store/backend.h"

namespace host::store {

inline constexpr const char* kStoreFileName = "STORE.DB";
inline constexpr const char* kRunLockFileName = "POSTING.LCK";

// The one SQLite backend of the process.
Backend& SqliteBackend();

}  // namespace host::store
