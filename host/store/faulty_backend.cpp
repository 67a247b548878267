/*
 * Counts the reads and writes passing through and turns a chosen one into a failure. Each counted
 * method asks WriteFails or ReadFails first, so an injected failure never reaches the wrapped
 * backend. All write kinds share one countdown, and reads have their own.
 */
#include "host/store/faulty_backend.h"

#include <csignal>

namespace host::store {

// With failWriteAt = 3 the calls leave 2, 1, then 0, and the third returns true; at 0 the
// countdown is disarmed and later writes pass.
bool FaultyBackend::WriteFails() {
  ++writes;
  // Tested before failWriteAt, so a write that both countdowns pick kills the process instead of
  // returning a status.
  if (killAtWrite > 0 && --killAtWrite == 0) ::raise(SIGKILL);
  if (failWriteAt <= 0) return false;
  if (--failWriteAt == 0) return true;
  return false;
}

bool FaultyBackend::ReadFails() {
  ++reads;
  if (failReadAt <= 0) return false;
  if (--failReadAt == 0) return true;
  return false;
}

Status FaultyBackend::Commit(DatabaseId db) {
  if (failCommit) {
    // Cleared first, so a second commit goes through to the wrapped backend.
    failCommit = false;
    inner_.Rollback(db);
    return writeStatus;
  }
  Status s = inner_.Commit(db);
  if (s == status::kOk && afterCommit != nullptr) afterCommit(afterCommitContext);
  return s;
}

Status FaultyBackend::CreateTable(DatabaseId db, const std::string& table, const FileLayout& layout) {
  return WriteFails() ? writeStatus : inner_.CreateTable(db, table, layout);
}

Status FaultyBackend::DropTable(DatabaseId db, const std::string& table) {
  return WriteFails() ? writeStatus : inner_.DropTable(db, table);
}

Status FaultyBackend::RenameCatalogRow(DatabaseId db, std::string_view from, std::string_view to,
                                       std::string_view shownTo) {
  return WriteFails() ? writeStatus : inner_.RenameCatalogRow(db, from, to, shownTo);
}

Status FaultyBackend::ReadNumber(CursorId cursor, std::int32_t recordNumber, Row& row) {
  return ReadFails() ? readStatus : inner_.ReadNumber(cursor, recordNumber, row);
}

// A read that finds no record still counts, as the countdown runs before the lookup.
Status FaultyBackend::ReadKey(CursorId cursor, KeyedReadMode mode, std::span<const std::uint8_t> key, Row& row) {
  return ReadFails() ? readStatus : inner_.ReadKey(cursor, mode, key, row);
}

// An injected failure leaves recordNumber as the caller passed it.
Status FaultyBackend::Insert(CursorId cursor, std::span<const std::uint8_t> data, const EncodedKeys& keys,
                             std::int32_t& recordNumber) {
  return WriteFails() ? writeStatus : inner_.Insert(cursor, data, keys, recordNumber);
}

Status FaultyBackend::Update(CursorId cursor, std::int32_t recordNumber, std::span<const std::uint8_t> data,
                             const EncodedKeys& keys) {
  return WriteFails() ? writeStatus : inner_.Update(cursor, recordNumber, data, keys);
}

Status FaultyBackend::Erase(CursorId cursor, std::int32_t recordNumber) {
  return WriteFails() ? writeStatus : inner_.Erase(cursor, recordNumber);
}

}  // namespace host::store
