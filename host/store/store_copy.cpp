#include "host/store/store_copy.h"

#include <algorithm>
#include <vector>

#include "host/status_codes.h"
#include "host/store/key_encoding.h"
#include "host/store/store.h"

namespace host::store {

namespace {

// The cursors of one file on both sides, closed on every path.
struct CursorPair {
  Backend& source;
  Backend& target;
  CursorId from = -1, to = -1;
  ~CursorPair() {
    if (from >= 0) source.CloseCursor(from);
    if (to >= 0) target.CloseCursor(to);
  }
};

Status CopyFile(Backend& source, DatabaseId from, Backend& target, DatabaseId to, const FileEntry& entry,
                std::int32_t& count) {
  count = 0;
  FileEntry existing;
  Status s = FindFileIn(target, to, entry.name, existing);
  if (s == status::kOk) s = DropFileIn(target, to, entry.name);
  else if (s == status::kFileNotFound) s = status::kOk;
  if (s != status::kOk) return s;
  if ((s = CreateFileIn(target, to, entry)) != status::kOk) return s;

  CursorPair c{source, target};
  if ((s = source.OpenCursor(from, entry.name, 0, c.from)) != status::kOk) return s;
  if ((s = target.OpenCursor(to, entry.name, 0, c.to)) != status::kOk) return s;
  if ((s = source.RecordCount(c.from, count)) != status::kOk) return s;

  std::vector<std::uint8_t> record, keys[8];
  for (std::int32_t n = 0; n < count; ++n) {
    Row row;
    if ((s = source.ReadNumber(c.from, n, row)) != status::kOk) return s;
    EncodedKeys encoded;
    if (!row.deleted) {
      record.assign(row.data, row.data + row.size);
      // A key reaches past a short record as zeros, as the store's own writes see it.
      std::size_t need = record.size();
      for (const KeyDefinition& k : entry.layout.keys.key)
        for (int g = 0; g < k.segmentCount; ++g)
          need = std::max<std::size_t>(need, static_cast<std::size_t>(k.segments[g].offset) + k.segments[g].length);
      std::vector<std::uint8_t> padded(record);
      padded.resize(need, 0);
      for (int k = 0; k < 8; ++k) {
        if (!entry.layout.keys.key[k].segmentCount) continue;
        EncodeKey(entry.layout.keys.key[k], padded, keys[k]);
        encoded.key[k] = keys[k];
      }
    } else {
      record.clear();
    }
    std::int32_t number = -1;
    if ((s = target.Insert(c.to, record, encoded, number)) != status::kOk) return s;
    if (number != n) return status::kStoreCorrupt;
    if (row.deleted && (s = target.Erase(c.to, n)) != status::kOk) return s;
  }
  return status::kOk;
}

}  // namespace

Status CopyDatabase(Backend& source, DatabaseId from, Backend& target, DatabaseId to, const CopyProgress& progress,
                    std::string& failedFile, bool exact) {
  failedFile.clear();
  std::vector<FileEntry> files;
  Status s = ListFilesIn(source, from, files);
  if (s != status::kOk) return s;
  if (exact) {
    std::vector<FileEntry> there;
    if ((s = ListFilesIn(target, to, there)) != status::kOk) return s;
    for (const FileEntry& old : there) {
      bool kept = std::any_of(files.begin(), files.end(), [&](const FileEntry& f) { return f.name == old.name; });
      if (kept) continue;
      if ((s = DropFileIn(target, to, old.name)) != status::kOk) {
        failedFile = old.shownName;
        return s;
      }
    }
  }
  std::vector<Setting> settings;
  if ((s = source.ReadSettings(from, settings)) != status::kOk) return s;
  for (const Setting& one : settings)
    if ((s = WriteSettingIn(target, to, one.name, one.value)) != status::kOk) return s;
  for (const FileEntry& entry : files) {
    std::int32_t count = 0;
    s = CopyFile(source, from, target, to, entry, count);
    if (s != status::kOk) {
      failedFile = entry.shownName;
      return s;
    }
    if (progress) progress(entry.shownName, count);
  }
  return status::kOk;
}

}  // namespace host::store
