// A backend for tests that passes every call to another backend and fails the ones it is
// told to: the nth write (record insert, update or erase, file creation, deletion or
// renaming) with a given status (104 by default), the nth read with a given status, or the
// next commit; or kills the process (SIGKILL, as a crash) at the nth write; it can also tell
// a test of every commit done.
//
//   host::store::FaultyBackend faulty(host::store::SqliteBackend());
//   faulty.failWriteAt = 3;                 // the third write from now gives 104
//   host::store::SetBackend(&faulty);
//   ...
//   host::store::SetBackend(nullptr);
#pragma once

#include "host/status_codes.h"
#include "host/store/backend.h"

namespace host::store {

class FaultyBackend final : public Backend {
 public:
  explicit FaultyBackend(Backend& inner) : inner_(inner) {}

  int failWriteAt = 0;  // 1: the next write fails; 0: no write fails
  Status writeStatus = status::kDiskFull;
  int failReadAt = 0;   // 1: the next read fails; 0: no read fails
  Status readStatus = status::kNotReady;
  bool failCommit = false;  // the next commit fails (after rolling back) with writeStatus
  int killAtWrite = 0;  // 1: the process dies by SIGKILL at the next write, before it; 0: never
  // Called after every commit that succeeded (a test looks at what a crash would keep).
  void (*afterCommit)(void* context) = nullptr;
  void* afterCommitContext = nullptr;
  int writes = 0;       // writes and reads seen so far
  int reads = 0;

  Status OpenDatabase(const DatabaseLocation& where, bool create, DatabaseId& db) override {
    return inner_.OpenDatabase(where, create, db);
  }
  void CloseDatabase(DatabaseId db) override { inner_.CloseDatabase(db); }
  Status Begin(DatabaseId db) override { return inner_.Begin(db); }
  Status Commit(DatabaseId db) override;
  Status Rollback(DatabaseId db) override { return inner_.Rollback(db); }
  Status DeferKeyIndexes(DatabaseId db, std::string_view name) override { return inner_.DeferKeyIndexes(db, name); }
  bool InTransaction(DatabaseId db) override { return inner_.InTransaction(db); }
  Status Savepoint(DatabaseId db) override { return inner_.Savepoint(db); }
  Status ReleaseSavepoint(DatabaseId db) override { return inner_.ReleaseSavepoint(db); }
  Status RollbackToSavepoint(DatabaseId db) override { return inner_.RollbackToSavepoint(db); }
  Status ReadCatalogRow(DatabaseId db, std::string_view name, CatalogRow& row) override {
    return inner_.ReadCatalogRow(db, name, row);
  }
  Status ReadCatalog(DatabaseId db, std::vector<CatalogRow>& rows) override { return inner_.ReadCatalog(db, rows); }
  Status TakeTableNumber(DatabaseId db, std::int64_t& number) override { return inner_.TakeTableNumber(db, number); }
  // A file's creation, deletion and renaming count as one write each, at their table or
  // catalog row (a rename that replaces a file also drops that file's table).
  Status CreateTable(DatabaseId db, const std::string& table, const FileLayout& layout) override;
  Status DropTable(DatabaseId db, const std::string& table) override;
  Status InsertCatalogRow(DatabaseId db, const CatalogRow& row) override { return inner_.InsertCatalogRow(db, row); }
  Status DeleteCatalogRow(DatabaseId db, std::string_view name) override { return inner_.DeleteCatalogRow(db, name); }
  Status RenameCatalogRow(DatabaseId db, std::string_view from, std::string_view to, std::string_view shownTo) override;
  Status CatalogSavepoint(DatabaseId db) override { return inner_.CatalogSavepoint(db); }
  Status ReleaseCatalogSavepoint(DatabaseId db) override { return inner_.ReleaseCatalogSavepoint(db); }
  Status RollbackToCatalogSavepoint(DatabaseId db) override { return inner_.RollbackToCatalogSavepoint(db); }
  Status ReadSettings(DatabaseId db, std::vector<Setting>& settings) override {
    return inner_.ReadSettings(db, settings);
  }
  Status PutSetting(DatabaseId db, std::string_view name, std::string_view value) override {
    return inner_.PutSetting(db, name, value);
  }
  Status OpenCursor(DatabaseId db, std::string_view name, int keyNumber, CursorId& cursor) override {
    return inner_.OpenCursor(db, name, keyNumber, cursor);
  }
  void CloseCursor(CursorId cursor) override { inner_.CloseCursor(cursor); }
  Status RecordCount(CursorId cursor, std::int32_t& count) override { return inner_.RecordCount(cursor, count); }
  Status ReadNumber(CursorId cursor, std::int32_t recordNumber, Row& row) override;
  Status ReadKey(CursorId cursor, KeyedReadMode mode, std::span<const std::uint8_t> key, Row& row) override;
  // ReadFirstOfKeys is the interface's own, one ReadKey a key, so that each key tried counts
  // as a read (and can fail) as it would when read on its own.
  Status Insert(CursorId cursor, std::span<const std::uint8_t> data, const EncodedKeys& keys,
                std::int32_t& recordNumber) override;
  Status Update(CursorId cursor, std::int32_t recordNumber, std::span<const std::uint8_t> data,
                const EncodedKeys& keys) override;
  Status Erase(CursorId cursor, std::int32_t recordNumber) override;
  Status TakeRunLock(DatabaseId db, const std::string& holder, bool& taken, std::string& heldBy) override {
    return inner_.TakeRunLock(db, holder, taken, heldBy);
  }
  void ReleaseRunLock(DatabaseId db) override { inner_.ReleaseRunLock(db); }

 private:
  bool WriteFails();
  bool ReadFails();
  Backend& inner_;
};

}  // namespace host::store
