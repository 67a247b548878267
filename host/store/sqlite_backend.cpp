#include "host/store/sqlite_backend.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>

#include "host/host_state.h"
#include "host/status_codes.h"
#include "host/store/catalog_keys.h"
#include "host/store/dos_status.h"

namespace host::store {

namespace {

// The catalog's record_length column: an integer of the int16 range (kVariableLength or a
// positive length is checked above the backend). Anything else means the catalog was
// changed behind the store.
bool GetRecordLength(sqlite3_stmt* s, int col, std::int16_t& length) {
  length = 0;
  // The stored type is tested first, because sqlite3_column_int64 converts instead of failing: a
  // text such as 'abc' would come back as a plausible 0.
  if (sqlite3_column_type(s, col) != SQLITE_INTEGER) return false;
  sqlite3_int64 v = sqlite3_column_int64(s, col);
  // Without the range test the cast would wrap: a stored 40000 would become -25536.
  if (v < INT16_MIN || v > INT16_MAX) return false;
  length = static_cast<std::int16_t>(v);
  return true;
}

// The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067
// & 0xFF is 19, SQLITE_CONSTRAINT. SQLITE_ROW and SQLITE_DONE both give kOk, so a caller that must
// know whether a row came has to test rc itself.
Status StatusOfSqlite(int rc, sqlite3* conn) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return status::kOk;
    case SQLITE_FULL: return status::kDiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return status::kStoreBusy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA: return status::kStoreCorrupt;
    // Only a unique index refuses a row for its key; any other constraint (a trigger's
    // abort, a NOT NULL) is a failure of the store, never a duplicate.
    case SQLITE_CONSTRAINT:
      // The full code decides here, not the masked one: SQLITE_CONSTRAINT_NOTNULL (1299) has the
      // same low byte as a unique violation but gives kStoreError.
      return rc == SQLITE_CONSTRAINT || rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY
                 ? status::kDuplicateKey
                 : status::kStoreError;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return status::kAccessDenied;
    case SQLITE_NOMEM: return 8;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: {
      // The system's errno says more than SQLite's code, for example that permission was refused.
      // conn may be null, since a failed open need not yield a handle.
      int e = conn ? sqlite3_system_errno(conn) : 0;
      if (e != 0) return StatusOfErrno(e);
      return (rc & 0xFF) == SQLITE_CANTOPEN ? status::kAccessDenied : status::kNotReady;
    }
    default: return status::kStoreError;
  }
}

// One open connection and what hangs on it. It has no destructor of its own: CloseDatabase
// finalizes the statements and closes conn, so an entry must be given up through that method.
struct Database {
  sqlite3* conn = nullptr;
  std::string dir;
  // Ids of the open cursors on this connection. Quiesce walks this list and uses each entry
  // without a null test, so a closed cursor must be taken out of it.
  std::vector<CursorId> cursors;
  // Prepared by the first Lookup and kept until the database closes, as nearly every call by file
  // name needs it.
  sqlite3_stmt* findFile = nullptr;
  std::vector<std::string> deferredIndexes;  // built before the transaction commits
  // The savepoint steps of a unit, prepared once: they run for every entry of a posting run.
  sqlite3_stmt* unitSteps[3] = {};
};

// The values index both Database::unitSteps and the SQL texts in UnitStep, so the three must keep
// one order.
enum UnitStepKind { kUnitBegin = 0, kUnitRelease = 1, kUnitRollback = 2 };

struct Cursor {
  DatabaseId db = -1;
  std::string table;
  int keyNumber = 0;
  FileLayout layout;
  // A file that defines keys 1 and 3 gives 3 here: column k2 exists, has no index and is bound as
  // NULL.
  int keyColumns = 0;  // k1 .. kN exist for the keys the file defines (N = the highest)

  sqlite3_stmt* byNumber = nullptr;  // recno, data from recno ?1 on
  bool numberLive = false;           // byNumber is stepping
  // Together with numberLive this tells ReadNumber whether the wanted record is simply the next
  // step of byNumber.
  std::int32_t numberLast = -1;      // the record it stands on

  // Key order: recno, key, data of the records whose key is at or after ?1 (fromKey), or
  // equal to ?1 with a record number after ?2 (ties), or after ?1 (afterKey). A read
  // continues from a saved place with ties and then afterKey, so that it never steps
  // over the ties it has read already.
  sqlite3_stmt* fromKey = nullptr;
  sqlite3_stmt* ties = nullptr;
  sqlite3_stmt* afterKey = nullptr;
  // Points to fromKey, ties or afterKey and owns nothing, so it is not finalized itself.
  sqlite3_stmt* active = nullptr;    // the one stepping
  bool keyLive = false;              // active stands on the last record read
  // Consulted when keyLive is false. With kNone the next read starts at the first key, with kAt it
  // goes on after positionKey and positionRecno, and with kEnd it reports the end of the file.
  enum class Position { kNone, kAt, kEnd } position = Position::kNone;
  std::vector<std::uint8_t> positionKey;  // with positionRecno: where the key order continues
  // The value -1 lies below record number 0, so a place saved with it stands before all the
  // records of positionKey.
  std::int32_t positionRecno = -1;
  std::vector<std::uint8_t> seekKey;      // the bound key (bound in place, so kept here)

  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* updateData = nullptr;  // the data alone, where every key column holds its new value
  sqlite3_stmt* erase = nullptr;
  sqlite3_stmt* count = nullptr;
};

// Setting the pointer to null makes the statement count as not yet prepared, which is what the
// tests before each late prepare look at.
void Finalize(sqlite3_stmt*& s) {
  if (s) sqlite3_finalize(s);
  s = nullptr;
}

class Sqlite final : public Backend {
 public:
  // Goes through CloseDatabase so that cursors and statements are finalized before their
  // connection is closed.
  ~Sqlite() override {
    for (std::size_t i = 0; i < databases_.size(); ++i)
      if (databases_[i]) CloseDatabase(static_cast<DatabaseId>(i));
  }

  // Opens or makes the store file of one directory, sets up the connection and checks what the
  // file holds. The id is given out at the very end, so on any failure it stays -1 and no
  // connection is left open.
  Status OpenDatabase(const DatabaseLocation& where, bool create, DatabaseId& id) override {
    id = -1;
    const std::string& dir = where.dir;
    std::string path = dir + "/" + kStoreFileName;
    struct stat st;
    // The file is looked at before SQLite opens it, so that a missing store gives kFileNotFound,
    // whereas SQLite would report just that it could not open the file.
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists) {
      if (errno != ENOENT) return StatusOfErrno(errno);
      if (!create) return status::kFileNotFound;
    } else if (!S_ISREG(st.st_mode)) {
      // A directory or device of that name cannot be a store.
      return status::kStoreCorrupt;
    }

    sqlite3* conn = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so one connection
    // must not be used by two threads at once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &conn, flags, nullptr);
    if (rc != SQLITE_OK) {
      // The status is worked out before the close, because StatusOfSqlite asks the handle for its
      // errno. A failed open usually still yields a handle, which has to be closed.
      Status s = StatusOfSqlite(rc, conn);
      sqlite3_close(conn);
      return s;
    }
    // Without extended codes StatusOfSqlite could not tell a duplicate key from other constraint
    // failures.
    sqlite3_extended_result_codes(conn, 1);
    // A lock held by another connection is waited for up to 5000 milliseconds before SQLite gives
    // SQLITE_BUSY, which becomes kStoreBusy.
    sqlite3_busy_timeout(conn, 5000);
    // The order matters: the settings come before the first statement on the file, and Prepare has
    // to make or find the catalog before CheckSchema reads it.
    Status s = Harden(conn);
    if (s == status::kOk) s = Prepare(conn, create);
    if (s == status::kOk) s = CheckSchema(conn, path);
    if (s != status::kOk) {
      sqlite3_close(conn);
      return s;
    }
    auto db = std::make_unique<Database>();
    db->conn = conn;
    db->dir = dir;
    id = Store(databases_, std::move(db));
    return status::kOk;
  }

  void CloseDatabase(DatabaseId id) override {
    Database* db = Db(id);
    if (!db) return;
    // A copy is walked, because CloseCursor removes the cursor from db->cursors and would upset a
    // loop over the list itself.
    std::vector<CursorId> cursors = db->cursors;
    for (CursorId c : cursors) CloseCursor(c);
    Finalize(db->findFile);
    for (sqlite3_stmt*& step : db->unitSteps) Finalize(step);
    // Work that was not committed is given up. The statements are finalized above because
    // sqlite3_close refuses a connection that still has some.
    if (!sqlite3_get_autocommit(db->conn)) sqlite3_exec(db->conn, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db->conn);
    databases_[id].reset();
  }

  Status Begin(DatabaseId id) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Quiesce(*db);
    db->deferredIndexes.clear();
    // IMMEDIATE takes the write lock now, so a wait for another writer happens here and not at
    // some later write, after reads that could by then be out of date.
    return Exec(*db, "BEGIN IMMEDIATE");
  }

  // Builds the deferred indexes and commits. On return no transaction is open, except when SQLite
  // cannot even roll back: a failure gives up all of its work and reports the first error.
  Status Commit(DatabaseId id) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    // SQLite leaves autocommit mode for as long as a transaction is open, so a nonzero answer
    // means there is nothing to commit.
    if (sqlite3_get_autocommit(db->conn)) return status::kNoTransaction;
    Quiesce(*db);
    Status s = status::kOk;
    // The indexes are built inside the transaction, so other connections never see the table
    // without them. After the first failure the remaining ones are skipped.
    for (const std::string& sql : db->deferredIndexes)
      if (s == status::kOk) s = Exec(*db, sql.c_str());
    db->deferredIndexes.clear();
    if (s == status::kOk) s = Exec(*db, "COMMIT");
    // A refused COMMIT, for example a busy one, leaves the transaction open, while some errors
    // make SQLite roll back by itself; the autocommit test tells the two apart.
    if (s != status::kOk && !sqlite3_get_autocommit(db->conn))
      sqlite3_exec(db->conn, "ROLLBACK", nullptr, nullptr, nullptr);
    return s;
  }

  Status Rollback(DatabaseId id) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    if (sqlite3_get_autocommit(db->conn)) return status::kNoTransaction;
    Quiesce(*db);
    // The rollback also undoes the DROP INDEX statements, so the old indexes are back and none has
    // to be built.
    db->deferredIndexes.clear();
    return Exec(*db, "ROLLBACK");
  }

  // Drops a file's non-unique key indexes for the rest of the transaction and notes the statements
  // that make them again, so that many inserts are followed by one build instead of an index
  // change per record. Reads by such a key still work meanwhile, but must scan and sort the table.
  Status DeferKeyIndexes(DatabaseId id, std::string_view name) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    if (sqlite3_get_autocommit(db->conn)) return status::kNoTransaction;
    FileEntry entry;
    std::string table;
    Status s = Lookup(*db, name, entry, table);
    for (int k = 1; k <= 8 && s == status::kOk; ++k) {
      const auto& key = entry.layout.keys.key[k - 1];
      // A unique key keeps its index, since that index is what refuses a duplicate at the insert.
      if (!key.segmentCount || key.unique) continue;
      std::string index = table + "_k" + std::to_string(k);
      // For table t7 and key 2 this gives CREATE INDEX t7_k2 ON t7 (k2, recno). It must stay the
      // same index that CreateFile makes, and DropFile searches this text for the table's name.
      std::string create = "CREATE INDEX " + index + " ON " + table + " (k" + std::to_string(k) + ", recno)";
      // An index deferred by an earlier call is already gone, and a second entry would make Commit
      // create it twice and fail.
      if (std::find(db->deferredIndexes.begin(), db->deferredIndexes.end(), create) != db->deferredIndexes.end())
        continue;
      // SQLite refuses to drop an index while a read on the connection is still stepping.
      Quiesce(*db);
      s = Exec(*db, ("DROP INDEX IF EXISTS " + index).c_str());
      if (s == status::kOk) db->deferredIndexes.push_back(create);
    }
    return s;
  }

  bool InTransaction(DatabaseId id) override {
    Database* db = Db(id);
    return db && !sqlite3_get_autocommit(db->conn);
  }

  Status Savepoint(DatabaseId id) override { return UnitStep(id, kUnitBegin); }
  Status ReleaseSavepoint(DatabaseId id) override { return UnitStep(id, kUnitRelease); }
  Status RollbackToSavepoint(DatabaseId id) override {
    // ROLLBACK TO undoes the work but leaves the savepoint itself open; the release takes it off
    // the stack, so that units do not nest deeper with each one undone.
    Status s = UnitStep(id, kUnitRollback);
    return s == status::kOk ? UnitStep(id, kUnitRelease) : s;  // the unit is over either way
  }

  Status ReadCatalogRow(DatabaseId id, std::string_view name, CatalogRow& row) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    return Lookup(*db, name, row.entry, row.table);
  }

  Status ReadCatalog(DatabaseId id, std::vector<CatalogRow>& rows) override {
    rows.clear();
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db->conn,
                                "SELECT name, shown_name, record_length, keys, table_name FROM catalog ORDER BY name",
                                -1, &s, nullptr);
    // Every row of the catalog (the prepare's SQLITE_OK is tested once, not on every row).
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      if ((rc = sqlite3_step(s)) != SQLITE_ROW) break;
      CatalogRow row;
      row.entry.name = Text(s, 0);
      row.entry.shownName = Text(s, 1);
      row.table = Text(s, 4);
      if (!GetRecordLength(s, 2, row.entry.layout.recordLength) ||
          !GetKeys(sqlite3_column_blob(s, 3), sqlite3_column_bytes(s, 3), row.entry.layout.keys)) {
        sqlite3_finalize(s);
        rows.clear();
        return status::kStoreCorrupt;
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? status::kOk : StatusOfSqlite(rc, db->conn);
  }

  Status TakeTableNumber(DatabaseId id, std::int64_t& number) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Quiesce(*db);
    return NextTableNumber(*db, number);
  }

  Status CreateTable(DatabaseId id, const std::string& table, const FileLayout& layout) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    if (!IsGeneratedTableName(table)) return status::kStoreError;
    Quiesce(*db);
    int keyColumns = 0;
    for (int k = 0; k < 8; ++k)
      if (layout.keys.key[k].segmentCount) keyColumns = k + 1;
    std::string sql = "CREATE TABLE " + table + " (recno INTEGER PRIMARY KEY, data BLOB";
    for (int k = 1; k <= keyColumns; ++k) sql += ", k" + std::to_string(k) + " BLOB";
    sql += ")";
    Status s = Exec(*db, sql.c_str());
    for (int k = 1; k <= keyColumns && s == status::kOk; ++k) {
      if (!layout.keys.key[k - 1].segmentCount) continue;
      std::string col = std::string("k").append(std::to_string(k));
      // A unique key's index is on the key alone (the row id follows it in every index).
      sql = layout.keys.key[k - 1].unique
                ? "CREATE UNIQUE INDEX " + table + "_" + col + " ON " + table + " (" + col + ")"
                : "CREATE INDEX " + table + "_" + col + " ON " + table + " (" + col + ", recno)";
      s = Exec(*db, sql.c_str());
    }
    return s;
  }

  Status DropTable(DatabaseId id, const std::string& table) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    if (!IsGeneratedTableName(table)) return status::kStoreError;
    Quiesce(*db);
    Status s = Exec(*db, ("DROP TABLE " + table).c_str());
    if (s == status::kOk)
      std::erase_if(db->deferredIndexes,
                    [&](const std::string& sql) { return sql.find(" ON " + table + " (") != std::string::npos; });
    return s;
  }

  Status InsertCatalogRow(DatabaseId id, const CatalogRow& row) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Quiesce(*db);
    std::uint8_t keys[kKeysBlobSize];
    PutKeys(row.entry.layout.keys, keys);
    sqlite3_stmt* ins = nullptr;
    int rc = sqlite3_prepare_v2(db->conn,
                                "INSERT INTO catalog (name, shown_name, table_name, record_length, keys) "
                                "VALUES (?1, ?2, ?3, ?4, ?5)",
                                -1, &ins, nullptr);
    if (rc == SQLITE_OK) {
      const FileEntry& e = row.entry;
      sqlite3_bind_text(ins, 1, e.name.data(), static_cast<int>(e.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 2, e.shownName.data(), static_cast<int>(e.shownName.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, row.table.data(), static_cast<int>(row.table.size()), SQLITE_STATIC);
      sqlite3_bind_int(ins, 4, e.layout.recordLength);
      sqlite3_bind_blob(ins, 5, keys, kKeysBlobSize, SQLITE_STATIC);
      rc = sqlite3_step(ins);
    }
    Status s = rc == SQLITE_DONE ? status::kOk : StatusOfSqlite(rc, db->conn);
    sqlite3_finalize(ins);
    return s;
  }

  Status DeleteCatalogRow(DatabaseId id, std::string_view name) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Quiesce(*db);
    return ChangeCatalog(*db, "DELETE FROM catalog WHERE name = ?1", name, {}, {});
  }

  Status RenameCatalogRow(DatabaseId id, std::string_view from, std::string_view to,
                          std::string_view shownTo) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Quiesce(*db);
    return ChangeCatalog(*db, "UPDATE catalog SET name = ?2, shown_name = ?3 WHERE name = ?1", from, to, shownTo);
  }

  Status CatalogSavepoint(DatabaseId id) override { return CatalogStep(id, "SAVEPOINT catalog_change"); }
  Status ReleaseCatalogSavepoint(DatabaseId id) override { return CatalogStep(id, "RELEASE catalog_change"); }
  Status RollbackToCatalogSavepoint(DatabaseId id) override {
    Status s = CatalogStep(id, "ROLLBACK TO catalog_change");
    Status released = CatalogStep(id, "RELEASE catalog_change");
    return s != status::kOk ? s : released;
  }

  Status ReadSettings(DatabaseId id, std::vector<Setting>& settings) override {
    settings.clear();
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    bool exists = false;
    Status s = HasSettingsTable(db->conn, exists);
    if (s != status::kOk || !exists) return s;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db->conn, "SELECT name, value FROM settings ORDER BY name", -1, &st, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      if ((rc = sqlite3_step(st)) != SQLITE_ROW) break;
      if (sqlite3_column_type(st, 0) != SQLITE_TEXT || sqlite3_column_type(st, 1) != SQLITE_TEXT) {
        rc = SQLITE_CORRUPT;
        break;
      }
      settings.push_back({Text(st, 0), Text(st, 1)});
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) settings.clear();
    return rc == SQLITE_DONE ? status::kOk : StatusOfSqlite(rc, db->conn);
  }

  Status PutSetting(DatabaseId id, std::string_view name, std::string_view value) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Quiesce(*db);
    // A store made before the settings were kept gets their table with the first of them.
    Status s = Exec(*db, kCreateSettings);
    if (s == status::kOk)
      s = ChangeCatalog(*db,
                        "INSERT INTO settings (name, value) VALUES (?1, ?2) "
                        "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                        name, value, {});
    return s;
  }

  // Prepares the read statements for one file. Key number 0 opens a cursor for reading by record
  // number; any other must be a key the file defines.
  Status OpenCursor(DatabaseId id, std::string_view name, int keyNumber, CursorId& cursor) override {
    cursor = -1;
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    FileEntry entry;
    auto c = std::make_unique<Cursor>();
    Status s = Lookup(*db, name, entry, c->table);
    if (s != status::kOk) return s;
    if (!IsGeneratedTableName(c->table)) return status::kStoreCorrupt;
    if (keyNumber != 0 && !entry.layout.HasKey(keyNumber)) return status::kNotKeyed;
    c->db = id;
    c->keyNumber = keyNumber;
    c->layout = entry.layout;
    for (int k = 0; k < 8; ++k)
      if (entry.layout.keys.key[k].segmentCount) c->keyColumns = k + 1;

    const std::string& t = c->table;
    // The condition is >= and not =, so that one statement serves a direct read and the sequential
    // reads after it.
    s = PrepareInto(*db, "SELECT recno, data FROM " + t + " WHERE recno >= ?1 ORDER BY recno", c->byNumber);
    if (s == status::kOk && keyNumber != 0) {
      std::string col = std::string("k").append(std::to_string(keyNumber));
      std::string select = "SELECT recno, " + col + ", data FROM " + t + " WHERE ";
      std::string order = " ORDER BY " + col + ", recno";
      s = PrepareInto(*db, select + col + " >= ?1" + order, c->fromKey);
      // After key K at record 5, this statement gives the records of key K from number 6 on, and
      // afterKey then gives those with a key above K.
      if (s == status::kOk) s = PrepareInto(*db, select + col + " = ?1 AND recno > ?2 ORDER BY recno", c->ties);
      if (s == status::kOk) s = PrepareInto(*db, select + col + " > ?1" + order, c->afterKey);
    }
    if (s != status::kOk) {
      // Destroying the Cursor object does not finalize its statements, so those prepared before
      // the failure are released here.
      for (sqlite3_stmt** st : {&c->byNumber, &c->fromKey, &c->ties, &c->afterKey}) Finalize(*st);
      return s;
    }
    cursor = Store(cursors_, std::move(c));
    db->cursors.push_back(cursor);
    return status::kOk;
  }

  void CloseCursor(CursorId id) override {
    Cursor* c = Cur(id);
    if (!c) return;
    for (sqlite3_stmt** s :
         {&c->byNumber, &c->fromKey, &c->ties, &c->afterKey, &c->insert, &c->update, &c->updateData, &c->erase,
          &c->count})
      Finalize(*s);
    if (Database* db = Db(c->db)) std::erase(db->cursors, id);
    cursors_[id].reset();
  }

  // The count is the highest record number plus one, so deleted records are included: with records
  // 0 to 4 and record 2 deleted it is 5, and an empty file gives 0.
  Status RecordCount(CursorId id, std::int32_t& count) override {
    count = 0;
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    Database& db = *Db(c->db);
    if (!c->count) {
      Status s = PrepareInto(db, "SELECT ifnull(max(recno) + 1, 0) FROM " + c->table, c->count);
      if (s != status::kOk) return s;
    }
    int rc = sqlite3_step(c->count);
    if (rc == SQLITE_ROW) count = sqlite3_column_int(c->count, 0);
    Status s = rc == SQLITE_ROW ? status::kOk : StatusOfSqlite(rc, db.conn);
    // Without the reset the statement would keep its read of the database open after the call.
    sqlite3_reset(c->count);
    return s;
  }

  // Reads one record by number. A deleted record is a success with row.deleted set; a number past
  // the highest gives kEndOfFile.
  Status ReadNumber(CursorId id, std::int32_t recordNumber, Row& row) override {
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    if (recordNumber < 0) return status::kEndOfFile;
    sqlite3_stmt* s = c->byNumber;
    // After record 5 a request for 6 just steps on; any other number resets the statement and
    // seeks anew. The reset has to come before the bind, which SQLite refuses on a stepping
    // statement.
    if (!(c->numberLive && recordNumber == c->numberLast + 1)) {
      sqlite3_reset(s);
      sqlite3_bind_int(s, 1, recordNumber);
      c->numberLive = true;
    }
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      std::int32_t found = sqlite3_column_int(s, 0);
      row.recordNumber = recordNumber;
      // With rows 4 and 7 in the table, a request for 5 lands on row 7. The statement then stands
      // beyond the wanted number, so it is reset and the next read seeks again.
      if (found != recordNumber) {
        // A number missing from the table (not written by this store): a deleted record.
        sqlite3_reset(s);
        c->numberLive = false;
        row.deleted = true;
        row.data = nullptr;
        row.size = 0;
        return status::kOk;
      }
      c->numberLast = recordNumber;
      FillRow(s, 1, row);
      return status::kOk;
    }
    sqlite3_reset(s);
    c->numberLive = false;
    return rc == SQLITE_DONE ? status::kEndOfFile : StatusOfSqlite(rc, Db(c->db)->conn);
  }

  // Reads in key order. The mode chooses where the order starts, StepKey fetches the row, and a
  // miss or the end leaves a place from which kReadNext can go on. Records whose key column is
  // NULL do not appear, since no comparison with NULL is true.
  Status ReadKey(CursorId id, KeyedReadMode mode, std::span<const std::uint8_t> key, Row& row) override {
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    if (c->keyNumber == 0) return status::kNotKeyed;
    switch (mode) {
      case kReadFirst:
        // An empty key sorts before every other blob, so the search starts at the first record
        // that has this key.
        SeekFrom(*c, {});
        break;
      case kReadExact:
      case kReadAtOrAfter:
        SeekFrom(*c, key);
        break;
      case kReadNext:
        // The statement still stands on the last record read, so one step gives the next one
        // without a seek.
        if (c->keyLive) break;
        // Once reached, the end stays the end for kReadNext, even if records are added after it; a
        // read in another mode starts afresh.
        if (c->position == Cursor::Position::kEnd) return status::kEndOfFile;
        if (c->position == Cursor::Position::kNone)
          SeekFrom(*c, {});
        else
          SeekAfterPosition(*c);
        break;
      default:
        return status::kStoreError;
    }
    int rc = StepKey(*c);
    sqlite3_stmt* s = c->active;
    if (rc == SQLITE_ROW) {
      if (mode == kReadExact) {
        const void* found = sqlite3_column_blob(s, 1);
        auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, 1));
        // The seek finds the first key at or after the wanted one, so an exact read still compares
        // length and bytes. An empty blob may come back as a null pointer, which is why memcmp is
        // left out for n equal to 0.
        if (n != key.size() || (n != 0 && std::memcmp(found, key.data(), n) != 0)) {
          // The row found belongs to a later key. The place goes before the wanted key, so that
          // kReadNext returns this very row and does not skip it.
          StopBefore(*c, key);
          return status::kEndOfFile;
        }
      }
      row.recordNumber = sqlite3_column_int(s, 0);
      FillRow(s, 2, row);
      return status::kOk;
    }
    sqlite3_reset(s);
    c->keyLive = false;
    if (rc != SQLITE_DONE) return StatusOfSqlite(rc, Db(c->db)->conn);
    // After a failed search the place is just before the wanted key, so a record added there later
    // can still be read next. Reading on past the last record sets kEnd instead.
    if (mode == kReadExact || mode == kReadAtOrAfter)
      StopBefore(*c, key);
    else
      c->position = Cursor::Position::kEnd;
    return status::kEndOfFile;
  }

  // Adds a record under the next free number. If the step fails, as with a duplicate of a unique
  // key, recordNumber stays -1.
  Status Insert(CursorId id, std::span<const std::uint8_t> data, const EncodedKeys& keys,
                std::int32_t& recordNumber) override {
    recordNumber = -1;
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    Database& db = *Db(c->db);
    if (!c->insert) {
      // The number is worked out inside the INSERT itself, so no other writer can come between
      // finding it and using it. An erased record keeps its row, so its number still counts
      // towards the maximum.
      std::string cols = "recno, data", values = "(SELECT ifnull(max(recno) + 1, 0) FROM " + c->table + "), ?1";
      for (int k = 1; k <= c->keyColumns; ++k) {
        cols += ", k" + std::to_string(k);
        values += ", ?" + std::to_string(k + 1);
      }
      Status s = PrepareInto(db, "INSERT INTO " + c->table + " (" + cols + ") VALUES (" + values + ")", c->insert);
      if (s != status::kOk) return s;
    }
    // The stepping reads are put away before the write, so that they go on from a saved place and
    // do not run over a table that changes under them.
    Quiesce(db);
    BindData(c->insert, 1, data);
    BindKeys(*c, c->insert, 2, keys);
    int rc = sqlite3_step(c->insert);
    if (rc == SQLITE_DONE) recordNumber = static_cast<std::int32_t>(sqlite3_last_insert_rowid(db.conn));
    sqlite3_reset(c->insert);
    // The bindings point into the caller's buffers, which may be gone after the return.
    sqlite3_clear_bindings(c->insert);
    return rc == SQLITE_DONE ? status::kOk : StatusOfSqlite(rc, db.conn);
  }

  Status Update(CursorId id, std::int32_t recordNumber, std::span<const std::uint8_t> data,
                const EncodedKeys& keys) override {
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    Database& db = *Db(c->db);
    if (!c->update) {
      // A key column set to the value it holds still has its index entry deleted and put
      // back, at a random place of the index for every record of a run that rewrites each
      // record (marking): the data alone is written when no key changes, and only a
      // record whose keys differ takes the statement that sets them.
      std::string sets = "data = ?1", same;
      for (int k = 1; k <= c->keyColumns; ++k) {
        std::string col = "k" + std::to_string(k), param = "?" + std::to_string(k + 1);
        sets += ", " + col + " = " + param;
        same += " AND " + col + " IS " + param;
      }
      Status s = PrepareInto(db, "UPDATE " + c->table + " SET " + sets + " WHERE recno = ?10", c->update);
      if (s == status::kOk && c->keyColumns > 0)
        s = PrepareInto(db, "UPDATE " + c->table + " SET data = ?1 WHERE recno = ?10" + same, c->updateData);
      if (s != status::kOk) {
        Finalize(c->update);
        return s;
      }
    }
    QuiesceFor(db, *c, recordNumber);
    if (c->updateData) {
      BindData(c->updateData, 1, data);
      BindKeys(*c, c->updateData, 2, keys);
      sqlite3_bind_int(c->updateData, 10, recordNumber);
      Status s = StepChange(db, c->updateData);
      if (s != status::kEndOfFile) return s;
      // No such record, or its keys change.
    }
    BindData(c->update, 1, data);
    BindKeys(*c, c->update, 2, keys);
    sqlite3_bind_int(c->update, 10, recordNumber);
    return StepChange(db, c->update);
  }

  // The row stays, with its data and keys set to NULL, so record numbers do not shift. NULL keys
  // drop out of the key order and do not collide in a unique index. Erasing a deleted record
  // changes no row and gives kEndOfFile.
  Status Erase(CursorId id, std::int32_t recordNumber) override {
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    Database& db = *Db(c->db);
    if (!c->erase) {
      std::string sets = "data = NULL";
      for (int k = 1; k <= c->keyColumns; ++k) sets += ", k" + std::to_string(k) + " = NULL";
      Status s = PrepareInto(db, "UPDATE " + c->table + " SET " + sets + " WHERE recno = ?1 AND data IS NOT NULL",
                             c->erase);
      if (s != status::kOk) return s;
    }
    Quiesce(db);
    sqlite3_bind_int(c->erase, 1, recordNumber);
    return StepChange(db, c->erase);
  }

  // The posting-run lock: an flock on a lock file beside the database, which holds the
  // holder's text for the run that finds it taken.
  Status TakeRunLock(DatabaseId id, const std::string& holder, bool& taken, std::string& heldBy) override {
    taken = false;
    heldBy.clear();
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    ForgetInheritedLock();
    if (runLock_ >= 0) {
      taken = true;
      return status::kOk;
    }
    // The lock belongs to the database file, not to the path it was reached by: two data
    // directories whose STORE.DB is one file (a link, a linked folder) share one lock. It
    // lies beside the file itself, and is never itself a link that could lead elsewhere.
    std::string database = db->dir + "/" + kStoreFileName;
    std::string folder = db->dir;
    if (char* real = ::realpath(database.c_str(), nullptr)) {
      std::string resolved = real;
      std::free(real);
      std::size_t slash = resolved.rfind('/');
      if (slash != std::string::npos) folder = slash == 0 ? "/" : resolved.substr(0, slash);
    }
    std::string path = folder + "/" + kRunLockFileName;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat lockInfo;
    if (fd >= 0 && (::fstat(fd, &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode))) {
      ::close(fd);
      return status::kNotRegularFile;
    }
    if (fd < 0) return StatusOfErrno(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      char text[200];
      ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      ::close(fd);
      if (n > 0) heldBy.assign(text, static_cast<std::size_t>(n));
      while (!heldBy.empty() && (heldBy.back() == '\n' || heldBy.back() == '\r')) heldBy.pop_back();
      return status::kOk;
    }
    std::string line = holder + "\n";
    if (::ftruncate(fd, 0) == 0) {
      ssize_t written = ::pwrite(fd, line.data(), line.size(), 0);
      (void)written;  // the lock holds whatever the text says
    }
    runLock_ = fd;
    runLockPid_ = ::getpid();
    taken = true;
    return status::kOk;
  }

  void ReleaseRunLock(DatabaseId) override {
    ForgetInheritedLock();
    if (runLock_ < 0) return;
    // The text is cleared while the lock is still held; after the close another run could have
    // written its own text already.
    if (::ftruncate(runLock_, 0) != 0) {
      // The lock goes with the close whatever the holder text says.
    }
    ::close(runLock_);
    runLock_ = -1;
  }

 private:
  // A step of the catalog's savepoint inside the open transaction.
  Status CatalogStep(DatabaseId id, const char* sql) {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    if (sqlite3_get_autocommit(db->conn)) return status::kNoTransaction;
    Quiesce(*db);
    return Exec(*db, sql);
  }

  // A savepoint step inside the open transaction, through its prepared statement.
  Status UnitStep(DatabaseId id, UnitStepKind kind) {
    static const char* const kSql[] = {"SAVEPOINT entry_unit", "RELEASE entry_unit", "ROLLBACK TO entry_unit"};
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    // Outside a transaction SAVEPOINT would start one by itself, so the step is refused.
    if (sqlite3_get_autocommit(db->conn)) return status::kNoTransaction;
    Quiesce(*db);
    // A reference, so that the statement prepared at first use is kept in the Database for later
    // units.
    sqlite3_stmt*& stmt = db->unitSteps[kind];
    int rc = stmt ? SQLITE_OK : sqlite3_prepare_v2(db->conn, kSql[kind], -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
    return rc == SQLITE_DONE || rc == SQLITE_OK ? status::kOk : StatusOfSqlite(rc, db->conn);
  }

  static Status Exec(Database& db, const char* sql) {
    int rc = sqlite3_exec(db.conn, sql, nullptr, nullptr, nullptr);
    return StatusOfSqlite(rc, db.conn);
  }

  // The length comes from SQLite and not from a search for the end, so a text with a zero byte
  // inside is kept whole. NULL gives an empty string.
  static std::string Text(sqlite3_stmt* s, int col) {
    const unsigned char* t = sqlite3_column_text(s, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
             : std::string();
  }

  // A store file may come from anywhere: its schema must never run code or change what the
  // host's statements do. Defensive mode refuses writes to the schema and the file's pages
  // through SQL, an untrusted schema may not call functions with side effects, and triggers
  // and views are switched off, so that one placed in the file later is never run either.
  static Status Harden(sqlite3* conn) {
    // Each step runs only if the one before it succeeded, and a failure makes OpenDatabase close
    // the connection, so no store is used with half of these settings.
    int rc = sqlite3_db_config(conn, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_db_config(conn, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_db_config(conn, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_db_config(conn, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(conn, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr);
    return StatusOfSqlite(rc, conn);
  }

  // The store holds only what the host makes: the catalog, store_info and their automatic
  // indexes, one table t<N> per catalog entry and its key indexes t<N>_k<K>. Anything else
  // (a trigger, a view, another table or index) was put there by someone else, and the
  // store is refused with the objects named on standard error.
  static Status CheckSchema(sqlite3* conn, const std::string& path) {
    std::set<std::string> fileTables;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(conn, "SELECT table_name FROM catalog", -1, &s, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      if ((rc = sqlite3_step(s)) != SQLITE_ROW) break;
      fileTables.insert(Text(s, 0));
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return StatusOfSqlite(rc, conn);

    std::string foreign;
    rc = sqlite3_prepare_v2(conn, "SELECT type, name, tbl_name FROM sqlite_master ORDER BY type, name", -1, &s,
                            nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      if ((rc = sqlite3_step(s)) != SQLITE_ROW) break;
      std::string type = Text(s, 0), name = Text(s, 1), table = Text(s, 2);
      if (!IsHostObject(type, name, table, fileTables)) foreign += (foreign.empty() ? "" : ", ") + type + " " + name;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return StatusOfSqlite(rc, conn);
    if (foreign.empty()) return status::kOk;
    std::cerr << ProgramName() << ": " << path << " holds what the host did not make (" << foreign
              << "): the store is refused as damaged (status 2002)\n"
              << std::flush;
    return status::kStoreCorrupt;
  }

  static bool IsHostObject(const std::string& type, const std::string& name, const std::string& table,
                           const std::set<std::string>& fileTables) {
    bool ownTable = table == "catalog" || table == "store_info" || table == "settings";
    if (type == "table") return ownTable ? name == table : fileTables.count(name) != 0 && name == table;
    if (type != "index") return false;
    if (ownTable) return name.rfind("sqlite_autoindex_" + table + "_", 0) == 0;
    if (!fileTables.count(table)) return false;
    // t<N>_k<K>, K 1..8
    return name.size() == table.size() + 3 && name.compare(0, table.size(), table) == 0 &&
           name.compare(table.size(), 2, "_k") == 0 && name.back() >= '1' && name.back() <= '8';
  }

  // Checks (and with create, makes) the store's own tables on a new connection.
  static Status Prepare(sqlite3* conn, bool create) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(conn,
                                "SELECT count(*), sum(name = 'catalog') FROM sqlite_master WHERE type = 'table'",
                                -1, &s, nullptr);
    int tables = 0, catalogs = 0;
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
      tables = sqlite3_column_int(s, 0);
      catalogs = sqlite3_column_int(s, 1);
      rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) return StatusOfSqlite(rc, conn);
    if (catalogs == 0) {
      if (tables != 0 || !create) return status::kStoreCorrupt;
      // A new store: WAL is a setting of the database file, made once here and never by
      // the openers after (switching it on every open races with other processes).
      rc = sqlite3_exec(conn, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK)
        rc = sqlite3_exec(conn,
                          "BEGIN IMMEDIATE;"
                          "CREATE TABLE IF NOT EXISTS catalog (name TEXT PRIMARY KEY, shown_name TEXT NOT NULL,"
                          " table_name TEXT NOT NULL UNIQUE, record_length INTEGER NOT NULL, keys BLOB NOT NULL);"
                          "CREATE TABLE IF NOT EXISTS store_info (item TEXT PRIMARY KEY, value INTEGER NOT NULL);"
                          "INSERT OR IGNORE INTO store_info VALUES ('format', 1), ('next_table', 1);"
                          "CREATE TABLE IF NOT EXISTS settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
                          "COMMIT;",
                          nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) {
        Status st = StatusOfSqlite(rc, conn);
        if (!sqlite3_get_autocommit(conn)) sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
        return st;
      }
    }
    // Synchronous is a setting of the connection, not of the file: every connection sets
    // it, so that a committed transaction survives a crash.
    rc = sqlite3_exec(conn, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    // The savepoint of each unit keeps its undo pages in memory, never in a temporary file.
    if (rc == SQLITE_OK) rc = sqlite3_exec(conn, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    // A posting run touches the journal's and the ledger's index pages over and over.
    if (rc == SQLITE_OK) rc = sqlite3_exec(conn, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
    return StatusOfSqlite(rc, conn);
  }

  static constexpr const char* kCreateSettings =
      "CREATE TABLE IF NOT EXISTS settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)";

  static Status HasSettingsTable(sqlite3* conn, bool& exists) {
    exists = false;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'settings'", -1,
                                &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    exists = rc == SQLITE_ROW;
    sqlite3_finalize(s);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? status::kOk : StatusOfSqlite(rc, conn);
  }

  // Takes the next number and moves the counter on in one statement. RETURNING sees the new value,
  // hence the minus one: a stored 7 becomes 8 and the call gives 7. CreateFile calls it inside its
  // WriteUnit, so a failed creation gives the number back.
  static Status NextTableNumber(Database& db, std::int64_t& number) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db.conn, "UPDATE store_info SET value = value + 1 WHERE item = 'next_table' RETURNING value - 1",
                                -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) number = sqlite3_column_int64(s, 0);
    // No row back means that store_info has lost its next_table item, and no number can be made up
    // for it.
    Status st = rc == SQLITE_ROW ? status::kOk : (rc == SQLITE_DONE ? status::kStoreCorrupt : StatusOfSqlite(rc, db.conn));
    sqlite3_finalize(s);
    return st;
  }

  // Finds a file's catalog row by its exact name and gives its layout and table name. The table
  // name is not checked here: a caller that puts it into SQL must pass it through
  // IsGeneratedTableName first.
  static Status Lookup(Database& db, std::string_view name, FileEntry& entry, std::string& table) {
    if (!db.findFile) {
      int rc = sqlite3_prepare_v2(db.conn,
                                  "SELECT shown_name, table_name, record_length, keys FROM catalog WHERE name = ?1",
                                  -1, &db.findFile, nullptr);
      if (rc != SQLITE_OK) return StatusOfSqlite(rc, db.conn);
    }
    sqlite3_stmt* s = db.findFile;
    sqlite3_bind_text(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    int rc = sqlite3_step(s);
    Status st = status::kOk;
    if (rc == SQLITE_ROW) {
      entry.name = std::string(name);
      entry.shownName = Text(s, 0);
      table = Text(s, 1);
      if (!GetRecordLength(s, 2, entry.layout.recordLength) ||
          !GetKeys(sqlite3_column_blob(s, 3), sqlite3_column_bytes(s, 3), entry.layout.keys))
        st = status::kStoreCorrupt;
    } else {
      // No row is the ordinary answer for an unknown name; CreateFile and RenameFile count on
      // telling it apart from a real failure.
      st = rc == SQLITE_DONE ? status::kFileNotFound : StatusOfSqlite(rc, db.conn);
    }
    // Ends the read on the catalog and frees the statement for the next name; the cleared binding
    // pointed at the caller's text.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return st;
  }

  // One catalog statement with the names bound as ?1, ?2, ?3 (the empty ones unbound).
  static Status ChangeCatalog(Database& db, const char* sql, std::string_view name, std::string_view second,
                              std::string_view third) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db.conn, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      int index = 1;
      for (std::string_view text : {name, second, third}) {
        // The DELETE statement has just ?1, so its two other names are passed empty and skipped.
        if (!text.empty()) sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        ++index;
      }
      rc = sqlite3_step(s);
    }
    // A statement that matches no row also ends with SQLITE_DONE and counts as done, so the
    // callers look the name up beforehand.
    Status st = rc == SQLITE_DONE ? status::kOk : StatusOfSqlite(rc, db.conn);
    sqlite3_finalize(s);
    return st;
  }

  static Status PrepareInto(Database& db, const std::string& sql, sqlite3_stmt*& stmt) {
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and used many times.
    int rc = sqlite3_prepare_v3(db.conn, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    return StatusOfSqlite(rc, db.conn);
  }

  static void FillRow(sqlite3_stmt* s, int col, Row& row) {
    // The blob first, then its size (the order that converts nothing); only an empty
    // column has to be asked whether it is the NULL of a deleted record.
    const void* data = sqlite3_column_blob(s, col);
    int size = sqlite3_column_bytes(s, col);
    // An empty record and a deleted one both have size 0, and the column type tells them apart.
    if (size == 0 && sqlite3_column_type(s, col) == SQLITE_NULL) {
      row.deleted = true;
      row.data = nullptr;
      row.size = 0;
      return;
    }
    row.deleted = false;
    // The row points into SQLite's memory and owns nothing. The pointer is good until this
    // statement is stepped, reset or finalized, so data needed beyond the next read or write must
    // be copied.
    row.data = static_cast<const std::uint8_t*>(data);
    row.size = static_cast<std::size_t>(size);
  }

  // An empty record must be stored as an empty blob: binding a null pointer would store NULL,
  // which marks a deleted record.
  static void BindData(sqlite3_stmt* s, int index, std::span<const std::uint8_t> data) {
    if (data.empty())
      sqlite3_bind_zeroblob(s, index, 0);
    else
      sqlite3_bind_blob(s, index, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
  }

  // Key k goes to parameter first + k - 1, so with first 2 the third key is ?4. An empty key is
  // stored as NULL, which leaves the record out of that key's order and lets several such records
  // share a unique key.
  static void BindKeys(const Cursor& c, sqlite3_stmt* s, int first, const EncodedKeys& keys) {
    for (int k = 1; k <= c.keyColumns; ++k) {
      const auto& key = keys.key[k - 1];
      if (!c.layout.HasKey(k) || key.empty())
        sqlite3_bind_null(s, first + k - 1);
      else
        sqlite3_bind_blob(s, first + k - 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    }
  }

  static Status StepChange(Database& db, sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    // sqlite3_changes speaks of the last finished change, so it is asked directly after the step
    // and only when that succeeded. No row changed means that there is no such record.
    Status st = rc == SQLITE_DONE ? (sqlite3_changes(db.conn) == 0 ? status::kEndOfFile : status::kOk)
                                  : StatusOfSqlite(rc, db.conn);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return st;
  }

  // An empty key is bound as an empty blob, because a comparison with NULL would find nothing.
  // Otherwise the statement points into seekKey, which must not change while it steps.
  static void BindSeekKey(Cursor& c, sqlite3_stmt* s) {
    if (c.seekKey.empty())
      sqlite3_bind_zeroblob(s, 1, 0);
    else
      sqlite3_bind_blob(s, 1, c.seekKey.data(), static_cast<int>(c.seekKey.size()), SQLITE_STATIC);
  }

  // Starts the key order at the first record whose key is at or after key.
  static void SeekFrom(Cursor& c, std::span<const std::uint8_t> key) {
    // The old statement is reset before seekKey is overwritten, since it may still be bound to
    // those bytes.
    if (c.active) sqlite3_reset(c.active);
    c.seekKey.assign(key.begin(), key.end());
    c.active = c.fromKey;
    BindSeekKey(c, c.active);
    c.keyLive = true;
  }

  // Starts the key order after the saved position: its ties first, then the keys after it.
  static void SeekAfterPosition(Cursor& c) {
    if (c.active) sqlite3_reset(c.active);
    c.seekKey.assign(c.positionKey.begin(), c.positionKey.end());
    c.active = c.ties;
    BindSeekKey(c, c.active);
    sqlite3_bind_int(c.active, 2, c.positionRecno);
    c.keyLive = true;
  }

  // Steps the key order, from the ties of a key to the keys after it.
  static int StepKey(Cursor& c) {
    int rc = sqlite3_step(c.active);
    // The ties are used up, so the order goes on with the keys above the same seekKey. When no
    // record shares the saved key, both steps happen within one call.
    if (rc == SQLITE_DONE && c.active == c.ties) {
      sqlite3_reset(c.ties);
      c.active = c.afterKey;
      BindSeekKey(c, c.active);
      rc = sqlite3_step(c.active);
    }
    return rc;
  }

  // A read that found no record: the position goes just before key.
  static void StopBefore(Cursor& c, std::span<const std::uint8_t> key) {
    if (c.active) sqlite3_reset(c.active);
    c.keyLive = false;
    c.positionKey.assign(key.begin(), key.end());
    // With -1 the ties statement takes every record of the key. With keys A and C, a search for B
    // stops here, and the next read finds no ties for B and then gives C.
    c.positionRecno = -1;
    c.position = Cursor::Position::kAt;
  }

  // Before a write or a transaction statement: every stepping read on the database keeps
  // its place and lets go of the database.
  void Quiesce(Database& db) {
    for (CursorId id : db.cursors) {
      Cursor* c = Cur(id);
      if (c->numberLive) {
        // No place has to be saved for the read by number, since ReadNumber is told the number and
        // seeks again.
        sqlite3_reset(c->byNumber);
        c->numberLive = false;
      }
      if (c->keyLive) {
        sqlite3_stmt* s = c->active;
        const auto* k = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 1));
        int n = sqlite3_column_bytes(s, 1);
        c->positionRecno = sqlite3_column_int(s, 0);
        // The key is copied before the reset, which ends the life of the column's memory. Standing
        // on key K at record 5, the cursor will go on with K above number 5 and then with the keys
        // after K.
        c->positionKey.assign(k, k + n);
        c->position = Cursor::Position::kAt;
        sqlite3_reset(s);
        c->keyLive = false;
      }
    }
  }

  // Before an update of one record through cursor: the others let go as before, but a read
  // by number standing on that very record goes on stepping, so that the next record is
  // not looked up again from the top of the table. The update keeps the record's number,
  // and the engine puts a stepping table read back on the number it stood on.
  void QuiesceFor(Database& db, Cursor& cursor, std::int32_t recordNumber) {
    bool keep = cursor.numberLive && cursor.numberLast == recordNumber;
    if (keep) cursor.numberLive = false;
    Quiesce(db);
    if (keep) cursor.numberLive = true;
  }

  // Puts the item into the first free slot and gives its index: with 0, 1 and 2 in use and 1
  // closed, the next item becomes 1.
  template <class T>
  static int Store(std::vector<std::unique_ptr<T>>& v, std::unique_ptr<T> item) {
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!v[i]) {
        v[i] = std::move(item);
        return static_cast<int>(i);
      }
    v.push_back(std::move(item));
    return static_cast<int>(v.size() - 1);
  }

  // Gives null for an id that is negative, too large or closed, which the public methods turn into
  // kInvalidHandle.
  Database* Db(DatabaseId id) {
    return id >= 0 && static_cast<std::size_t>(id) < databases_.size() ? databases_[id].get() : nullptr;
  }
  Cursor* Cur(CursorId id) {
    return id >= 0 && static_cast<std::size_t>(id) < cursors_.size() ? cursors_[id].get() : nullptr;
  }

  // A child made by fork shares its parent's lock; it lets go of its copy without touching
  // the parent's lock.
  void ForgetInheritedLock() {
    // An flock belongs to the open file that parent and child share after a fork, so closing the
    // child's descriptor leaves the parent's lock in place. Unlocking it or cutting the file would
    // reach the parent's.
    if (runLock_ >= 0 && runLockPid_ != ::getpid()) {
      ::close(runLock_);
      runLock_ = -1;
    }
  }

  std::vector<std::unique_ptr<Database>> databases_;
  std::vector<std::unique_ptr<Cursor>> cursors_;
  int runLock_ = -1;       // the lock file while this process holds the posting run
  pid_t runLockPid_ = -1;  // the process that took it
};

}  // namespace

// The backend is made at the first call and destroyed at the normal end of the process, when its
// destructor closes the databases still open.
Backend& SqliteBackend() {
  static Sqlite backend;
  return backend;
}

}  // namespace host::store
