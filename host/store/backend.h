// The narrow interface between the host's file services and the storage engine. The host
// services (record files, keyed files, transactions) reach storage only through it, so that
// tests can put a fault-injecting backend in front of the real one (faulty_backend.h).
//
// A backend keeps one database per directory that holds host files, with a catalog of the
// files in it: on SQLite a database file in the directory, on PostgreSQL a schema named from
// the data set and the directory's place in it. It offers rows (of the catalog, the files'
// tables and the settings), cursors, transactions, savepoints and locks, and nothing of the
// rules: which catalog changes are allowed, how tables are named and which writes go in one
// unit are the store's, once for every backend (store.h), so that both stores mean the same.
// Files are read and written through cursors; a cursor is opened on one file and, for a keyed
// file, one key. Keys reach the backend already encoded (key_encoding.h), so the backend
// orders them by plain byte comparison, ties by record number.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/keyed_files.h"
#include "host/status_codes.h"
#include "host/types.h"

namespace host::store {

using DatabaseId = int;
using CursorId = int;

// How a file is laid out: its record length (kVariableLength for variable) and its keys
// (none for a plain record file).
struct FileLayout {
  std::int16_t recordLength = 0;
  KeyDefinitions keys{};

  int KeyCount() const {
    int n = 0;
    for (const auto& k : keys.key) n += k.segmentCount != 0;
    return n;
  }
  bool HasKey(int keyNumber) const {
    return keyNumber >= 1 && keyNumber <= 8 && keys.key[keyNumber - 1].segmentCount != 0;
  }
};

// Which directory a database is for: the directory itself (absolute, without a trailing
// '/') and its place in the data set ("base", "filedefs", "data"; "" for a directory that
// is none of them, which only a store kept beside its directory can hold).
struct DatabaseLocation {
  std::string dir;
  std::string place;
};

// One file of the catalog.
struct FileEntry {
  std::string name;       // the folded name, "CUSTOMER", "CUST.FIL"
  std::string shownName;  // the name as it was created, "Customer"
  FileLayout layout;
};

// One setting of a data set: its name and its value as text.
struct Setting {
  std::string name;
  std::string value;
};

// A catalog row: the file's entry and the table that holds its records.
struct CatalogRow {
  FileEntry entry;
  std::string table;
};

// Whether a table name is of the form the store makes (t<N>): only such names are ever put
// into SQL, so a catalog changed behind the store never splices anything else.
bool IsGeneratedTableName(const std::string& table);

// A record found by a read; data and size stay valid until the next call on the cursor.
struct Row {
  std::int32_t recordNumber = -1;
  bool deleted = false;  // a deleted record: no data
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The encoded keys of one record: key k at key[k - 1], empty for keys the file lacks.
struct EncodedKeys {
  std::span<const std::uint8_t> key[8];
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The database of a directory. Without create, a directory without a database gives
  // status 2.
  virtual Status OpenDatabase(const DatabaseLocation& where, bool create, DatabaseId& db) = 0;
  // Closes the database and every cursor still open on it.
  virtual void CloseDatabase(DatabaseId db) = 0;

  virtual Status Begin(DatabaseId db) = 0;
  // A failed commit rolls the transaction back and gives the failure's status.
  virtual Status Commit(DatabaseId db) = 0;
  virtual Status Rollback(DatabaseId db) = 0;
  virtual bool InTransaction(DatabaseId db) = 0;
  // Inside a transaction, for a file just created and still empty: the indexes of its keys
  // that are not unique may be built when the transaction commits rather than record by
  // record (a bulk load then sorts each key once; reads by such a key still work, slower,
  // until the commit). A backend without the choice does nothing.
  virtual Status DeferKeyIndexes(DatabaseId, std::string_view) { return 0; }
  // One unit of writes inside the open transaction, undone alone when it fails (the unit of
  // one entry inside a commit group, transactions.h). Savepoint starts it; ReleaseSavepoint
  // keeps its writes in the transaction (still to be committed); RollbackToSavepoint undoes
  // them and ends the unit. Units do not nest. Status kNoTransaction outside a transaction.
  virtual Status Savepoint(DatabaseId db) = 0;
  virtual Status ReleaseSavepoint(DatabaseId db) = 0;
  virtual Status RollbackToSavepoint(DatabaseId db) = 0;

  // The catalog's rows and the files' tables, mechanically: which names may be made,
  // replaced or dropped, how tables are named and which writes go together in one unit are
  // the store's rules (store.h: FindFileIn and the others), the same for every backend.
  // name is always the folded name.
  virtual Status ReadCatalogRow(DatabaseId db, std::string_view name, CatalogRow& row) = 0;  // 2 when none
  virtual Status ReadCatalog(DatabaseId db, std::vector<CatalogRow>& rows) = 0;             // in name order
  // The next number of the store's counter of table names (taken: never given again).
  virtual Status TakeTableNumber(DatabaseId db, std::int64_t& number) = 0;
  // The table of a file, with the indexes of its keys; table is always a generated name
  // (IsGeneratedTableName).
  virtual Status CreateTable(DatabaseId db, const std::string& table, const FileLayout& layout) = 0;
  virtual Status DropTable(DatabaseId db, const std::string& table) = 0;
  // kDuplicateKey when a row of that name is there (another clerk made the file first).
  virtual Status InsertCatalogRow(DatabaseId db, const CatalogRow& row) = 0;
  virtual Status DeleteCatalogRow(DatabaseId db, std::string_view name) = 0;
  virtual Status RenameCatalogRow(DatabaseId db, std::string_view from, std::string_view to,
                                  std::string_view shownTo) = 0;
  // A unit of catalog writes inside the open transaction, nested in an entry unit when one
  // is open; kNoTransaction outside a transaction.
  virtual Status CatalogSavepoint(DatabaseId db) = 0;
  virtual Status ReleaseCatalogSavepoint(DatabaseId db) = 0;
  // Undoes the unit's writes and ends it.
  virtual Status RollbackToCatalogSavepoint(DatabaseId db) = 0;

  // The data set's settings that say what its stored bytes mean (data_set_settings.h names
  // them), kept beside the catalog so that they travel with the files. A store made before
  // they were kept gives none.
  virtual Status ReadSettings(DatabaseId db, std::vector<Setting>& settings) = 0;  // in name order
  // Sets one, replacing its value (the store's table of settings made first when an older
  // store has none); the store puts it in a unit of its own.
  virtual Status PutSetting(DatabaseId db, std::string_view name, std::string_view value) = 0;

  // Cursors. keyNumber 0 reads by record number only.
  virtual Status OpenCursor(DatabaseId db, std::string_view name, int keyNumber, CursorId& cursor) = 0;
  virtual void CloseCursor(CursorId cursor) = 0;
  // The number of records, deleted ones included.
  virtual Status RecordCount(CursorId cursor, std::int32_t& count) = 0;
  // Status 101 beyond the last record; a deleted record gives a deleted Row.
  virtual Status ReadNumber(CursorId cursor, std::int32_t recordNumber, Row& row) = 0;
  // Reads in the order of the cursor's key: kReadExact the first record whose key equals
  // key, kReadAtOrAfter the first whose key is at or after key, kReadFirst the first,
  // kReadNext the one after the last record read (the first when none was read). A read
  // that finds nothing gives 101 and leaves the position just before key (exact and
  // at-or-after) or at the end (first and next).
  virtual Status ReadKey(CursorId cursor, KeyedReadMode mode, std::span<const std::uint8_t> key, Row& row) = 0;
  // A record known by any of several keys, the first preferred: the first record whose key
  // equals keys[0], else the first whose key equals keys[1], and so on; which is the index
  // of the key it was found by. 101 when no key has a record, the position then as after
  // an exact read of the last key; else as after an exact read of the key found. A backend
  // whose reads each cost a round trip asks for them all at once; this one reads in turn.
  virtual Status ReadFirstOfKeys(CursorId cursor, std::span<const std::span<const std::uint8_t>> keys, int& which,
                                 Row& row) {
    which = -1;
    Status s = status::kEndOfFile;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      s = ReadKey(cursor, kReadExact, keys[k], row);
      if (s == status::kEndOfFile) continue;
      if (s == status::kOk) which = static_cast<int>(k);
      return s;
    }
    return s;
  }
  virtual Status Insert(CursorId cursor, std::span<const std::uint8_t> data, const EncodedKeys& keys,
                        std::int32_t& recordNumber) = 0;
  // Status 101 when there is no such record.
  virtual Status Update(CursorId cursor, std::int32_t recordNumber, std::span<const std::uint8_t> data,
                        const EncodedKeys& keys) = 0;
  // Deletes the record; its number stays taken and reads as a deleted record.
  virtual Status Erase(CursorId cursor, std::int32_t recordNumber) = 0;

  // The posting-run lock of the data set whose data directory db is: one holder at a time,
  // across processes and machines, released by ReleaseRunLock or the end of the process.
  // taken false, with heldBy the holder text the one that holds it gave, when it is held.
  virtual Status TakeRunLock(DatabaseId db, const std::string& holder, bool& taken, std::string& heldBy) = 0;
  virtual void ReleaseRunLock(DatabaseId db) = 0;
};

// The backend the host services use: the one the store address of the run chose (see
// UseStore in store.h), unless a test put another in.
Backend& CurrentBackend();
// Puts backend in front (nullptr: back to the chosen backend). The replacement must pass
// ids through to the backend it wraps, as the fault-injecting backend does, because open
// databases and cursors stay where they are.
void SetBackend(Backend* backend);

}  // namespace host::store
