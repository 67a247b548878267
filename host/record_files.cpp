/*
 * Gives programs numbered access to the records of the store's files. Calls on a whole file go by
 * path; opening one yields a handle, which the record calls turn into the open file before they
 * pass the work to the store. A handle that names no open file gives kInvalidHandle in those
 * calls, and nothing is read or written.
 */
#include "host/record_files.h"

#include "host/status_codes.h"
#include "host/store/store.h"

namespace host {

void HostOpenRecordFile(std::string_view path, Handle& handle, Status& status) {
  status = store::OpenHandle(path, 0, handle);
}

void HostCreateRecordFile(std::string_view path, std::int16_t recordLength, Status& status) {
  // Accepts positive lengths and -1 for variable length; 0 and anything from -2 down are refused
  // before the store is asked.
  if (recordLength == 0 || recordLength < kVariableLength) {
    status = status::kBadRecordLength;
    return;
  }
  store::FileLayout layout;
  layout.recordLength = recordLength;
  status = store::CreateStoreFile(path, layout);
}

void HostDeleteFile(std::string_view path, Status& status) { status = store::DeleteStoreFile(path); }

void HostRenameFile(std::string_view fromPath, std::string_view toPath, Status& status) {
  status = store::RenameStoreFile(fromPath, toPath);
}

void HostCloseRecordFile(Handle handle, Status& status) { status = store::CloseHandle(handle); }

void HostReadRecord(Handle handle, std::int32_t recordNumber, std::span<std::uint8_t> buffer, Status& status) {
  store::OpenFile* f = store::FileOf(handle);
  status = f ? store::ReadByNumber(*f, recordNumber, buffer) : status::kInvalidHandle;
}

void HostReadLiveRecord(Handle handle, std::int32_t& recordNumber, std::span<std::uint8_t> buffer,
                        Status& status) {
  store::OpenFile* f = store::FileOf(handle);
  if (!f) {
    status = status::kInvalidHandle;
    return;
  }
  bool deleted = false;
  status = store::ReadByNumber(*f, recordNumber, buffer, &deleted);
  // Steps over deleted records until a live one or a failing read. With 3 and 4 deleted, a start
  // at 3 ends at 5. At the end of the file recordNumber is left on the number that failed.
  while (status == status::kOk && deleted) {
    ++recordNumber;
    status = store::ReadByNumber(*f, recordNumber, buffer, &deleted);
  }
}

void HostAppendRecord(Handle handle, std::span<const std::uint8_t> record, Status& status) {
  store::OpenFile* f = store::FileOf(handle);
  status = f ? store::AppendTo(*f, record) : status::kInvalidHandle;
}

void HostRewriteRecord(Handle handle, std::int32_t recordNumber, std::span<const std::uint8_t> record,
                       Status& status) {
  store::OpenFile* f = store::FileOf(handle);
  status = f ? store::RewriteIn(*f, recordNumber, record) : status::kInvalidHandle;
}

// An invalid handle counts as 0, the same answer as for an empty file.
std::int32_t HostRecordCount(Handle handle) {
  store::OpenFile* f = store::FileOf(handle);
  return f ? store::CountOf(*f) : 0;
}

}  // namespace host
