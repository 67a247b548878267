/*
 * Checks the arguments and handles of keyed file calls and passes the work to the store, which
 * keeps the records and the key order. Calls on an open file first turn the handle into a
 * store::OpenFile, whose current field links them: a rewrite or delete acts on the record number
 * found there, and a negative number means there is none. Failures are reported through status and
 * not thrown here. The key information call needs no handle, as it looks the file up by path and
 * lays its layout out as bytes.
 */
#include "host/keyed_files.h"

#include <cstring>

#include "host/status_codes.h"
#include "host/store/key_encoding.h"
#include "host/store/store.h"

namespace host {

namespace {

// The open file of handle, standing on a record; nullptr, with status saying which is
// missing, when there is no such file or it stands on no record.
store::OpenFile* FileOnCurrentRecord(Handle handle, Status& status) {
  store::OpenFile* f = store::FileOf(handle);
  if (!f) {
    status = status::kInvalidHandle;
    return nullptr;
  }
  if (f->current < 0) {
    status = status::kNoCurrentRecord;
    return nullptr;
  }
  return f;
}

}  // namespace

void CreateKeyedFile(std::string_view path, std::int16_t recordLength, const KeyDefinitions& keys, Status& status) {
  if (recordLength <= 0) {
    status = status::kBadRecordLength;
    return;
  }
  store::FileLayout layout;
  layout.recordLength = recordLength;
  layout.keys = keys;
  if (layout.KeyCount() == 0) {
    status = status::kNotKeyed;
    return;
  }
  // Undefined keys, with segmentCount 0, are skipped because their segments mean nothing. The keys
  // that are defined must fit the record, and this is settled before anything is created.
  for (const KeyDefinition& k : keys.key)
    if (k.segmentCount && !store::KeyFitsRecord(k, recordLength)) {
      status = status::kBadRecordLength;
      return;
    }
  status = store::CreateStoreFile(path, layout);
}

void HostOpenKeyedFile(std::string_view path, std::int16_t keyNumber, std::int16_t /*mode*/, Handle& handle,
                       Status& status) {
  // The handle is cleared first, so that a caller who gets a bad key number back is not left with
  // an older handle.
  handle = kNoHandle;
  if (keyNumber < 1 || keyNumber > 8) {
    status = status::kNotKeyed;
    return;
  }
  status = store::OpenHandle(path, keyNumber, handle);
}

void HostCloseKeyedFile(Handle handle, Status& status) { status = store::CloseHandle(handle); }

void HostReadKeyed(Handle handle, std::span<std::uint8_t> record, std::int16_t mode, Status& status) {
  store::OpenFile* f = store::FileOf(handle);
  if (!f) {
    status = status::kInvalidHandle;
    return;
  }
  status = store::ReadByKey(*f, static_cast<KeyedReadMode>(mode), record);
}

void HostReadKeyedFirstOf(Handle handle, std::span<const std::span<std::uint8_t>> records, int& which,
                          Status& status) {
  // Set before the handle is checked, so which names no buffer when the handle is invalid.
  which = -1;
  store::OpenFile* f = store::FileOf(handle);
  if (!f) {
    status = status::kInvalidHandle;
    return;
  }
  status = store::ReadByFirstOfKeys(*f, records, which);
}

void HostAddKeyed(Handle handle, std::span<const std::uint8_t> record, Status& status) {
  store::OpenFile* f = store::FileOf(handle);
  status = f ? store::AppendTo(*f, record) : status::kInvalidHandle;
}

void HostRewriteKeyed(Handle handle, std::span<const std::uint8_t> record, Status& status) {
  // When there is no file or no current record, FileOnCurrentRecord has already set status, so
  // nothing more is done here.
  if (store::OpenFile* f = FileOnCurrentRecord(handle, status)) status = store::RewriteIn(*f, f->current, record);
}

std::int32_t HostCurrentRecordNumber(Handle handle) {
  store::OpenFile* f = store::FileOf(handle);
  // -1 also answers an invalid handle, so a caller can't tell that from a file that stands on no
  // record.
  return f ? f->current : -1;
}

void HostDeleteKeyed(Handle handle, Status& status) {
  store::OpenFile* f = FileOnCurrentRecord(handle, status);
  if (!f) return;
  status = store::EraseIn(*f, f->current);
  // After a successful delete the handle stands on no record, so a second delete or a rewrite gets
  // kNoCurrentRecord. A failed delete keeps the position.
  if (status == status::kOk) f->current = -1;
}

void HostGetKeyInfo(std::string_view path, KeyInfo& info, Status& status) {
  // Cleared before the lookup: a failed call returns all zeros, and slots that are not filled keep
  // length 0, which marks no segment.
  std::memset(info.bytes, 0, sizeof info.bytes);
  store::FileEntry entry;
  status = store::FindStoreFile(path, entry);
  if (status != status::kOk) return;
  const store::FileLayout& layout = entry.layout;
  PutInt16(info.bytes + 2, layout.recordLength);
  PutInt16(info.bytes + 4, static_cast<std::int16_t>(layout.KeyCount()));
  for (int k = 1; k <= 8; ++k) {
    const KeyDefinition& key = layout.keys.key[k - 1];
    if (!key.segmentCount) continue;
    // Key 1 sets bit 6 of byte 0 (0x40), key 7 sets bit 0 of byte 0, and key 8 moves on to bit 7
    // of byte 1 (0x80).
    info.bytes[k / 8] |= static_cast<std::uint8_t>(1u << (7 - k % 8));
    int slot = 0;
    auto put = [&](std::uint16_t offset, std::uint16_t length, SegmentType type) {
      // A key has room for 8 slots of 4 bytes. Stopping here keeps a key with many account fields
      // from writing into the next key's area, or past the end of the block for key 8.
      if (slot >= 8) return;
      // For key 2 and slot 1 this is 6 + 32 + 4 = byte 42.
      std::uint8_t* p = info.bytes + 6 + 32 * (k - 1) + 4 * slot;
      PutInt16(p, static_cast<std::int16_t>(offset));
      // The length has one byte, so a 256-byte text field is given as 255 and does not wrap to 0,
      // which would read as no segment.
      p[2] = static_cast<std::uint8_t>(length > 255 ? 255 : length);
      p[3] = static_cast<std::uint8_t>(type);
      ++slot;
    };
    for (int j = 0; j < key.segmentCount; ++j) {
      const KeySegment& s = key.segments[j];
      // An account field at offset 10 gives four slots: the whole field at 10, then 2-byte parts
      // at 10, 12 and 14.
      put(s.offset, s.length, s.type);
      // An account field is the whole field followed by its three parts.
      if (s.type == SegmentType::kAccount)
        for (int part = 0; part < 3; ++part)
          put(static_cast<std::uint16_t>(s.offset + 2 * part), 2, SegmentType::kInt16);
    }
  }
}

}  // namespace host
