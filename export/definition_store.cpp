// Saving and loading export definitions.
#include "export/definition_store.h"

#include <cstring>
#include <string>

#include "export/program_entry.h"
#include "host/counted_text.h"
#include "host/field_entry.h"
#include "host/keys.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/windows.h"

namespace recouter {
namespace {

// Turns an export request into a list of records and back again. A save runs from
// SaveDefinitionFile through OpenPort, BuildDefinitionRecords and WritePort into a side file,
// which is renamed over the definition once every write and the close have succeeded. A load
// starts in PortDefExists, which checks the header before it changes the request and then calls
// LoadOrder and LoadSifts. Both directions rely on record numbers: header at 0, fields from 1,
// sifts right after the fields. The field count in the header must therefore equal the number of
// field records in the file.
constexpr std::int16_t kSaveFailed = 42;
constexpr std::int16_t kFieldMissing = 43;
constexpr std::int16_t kLoadFailed = 50;
constexpr std::int16_t kNoDefinition = 103;

// The definition is written to this file beside it first ("NAME.EX~"), then renamed into place.
std::string AsidePath(std::string_view path) {
  // Swaps the last character, so the path must not be empty. The result is as long as the
  // definition's own path and fits wherever that fits.
  std::string aside(path);
  aside.back() = '~';
  return aside;
}

// Folds only a to z, so "sales" equals "SALES" while bytes outside that range must match exactly.
bool SameFileName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The zeros matter because the header is stored with the unused bytes between its counted texts,
// and these would otherwise hold leftover memory.
void ClearRecord(DefinitionRecord& record) { std::memset(record.bytes, 0, sizeof record.bytes); }

// Puts a counted text of at most max characters at data offset `at`; returns the data bytes used.
int PutText(DefinitionRecord& record, int at, std::string_view text, std::size_t max) {
  // Longer text is cut without a message. With "SALES" at offset 0 the count byte is 5 and the
  // result is 6, the offset just past the text.
  std::size_t n = std::min(text.size(), max);
  record.bytes[2 + at] = static_cast<std::uint8_t>(n);
  std::memcpy(record.bytes + 2 + at + 1, text.data(), n);
  return at + 1 + static_cast<int>(n);
}

void Finish(DefinitionRecord& record, std::uint8_t type, int dataLength) {
  // The length byte counts the type byte and the data but not itself. A header with an empty
  // target has 43 data bytes, so 44 is stored and stored() gives 45 bytes.
  record.bytes[0] = static_cast<std::uint8_t>(1 + dataLength);
  record.bytes[1] = type;
}

// Searches from the end, so an empty sift before a used one is still counted and keeps its number.
// With only sift 2 filled the result is 2.
int LastSiftInUse(const ExportRequest& request) {
  for (int k = kSiftCount; k >= 1; --k)
    if (!request.Sifts[k - 1].empty()) return k;
  return 0;
}

std::string_view StoredText(const std::uint8_t* data, int at, int max) {
  // The stored count is held to max, so a wrong count byte cannot carry the view past its field.
  // The view points into the record's buffer and must not outlive it.
  int n = std::min<int>(data[at], max);
  return {reinterpret_cast<const char*>(data + at + 1), static_cast<std::size_t>(n)};
}

// Whether header values are in range for request.FileName; a definition that fails is not loaded.
bool HeaderIsSound(const ExportRequest& request, const std::uint8_t* data, std::uint8_t type) {
  // StoredText would shorten a larger count to 8, and the name could then match by its first eight
  // characters; the raw count is tested for that reason.
  if (data[expdef::kFileName] > 8) return false;
  if (!SameFileName(StoredText(data, expdef::kFileName, 8), request.FileName.view())) return false;
  std::int16_t fields = host::GetInt16(data + expdef::kFieldCount);
  std::int16_t sifts = host::GetInt16(data + expdef::kSiftCount);
  std::int16_t active = host::GetInt16(data + expdef::kActiveSift);
  std::int16_t sortKey = host::GetInt16(data + expdef::kSortKey);
  if (fields < 0 || fields > interchange::kMaxDictionaryFields - 1) return false;
  // LoadSifts uses this count to index request.Sifts without a check of its own, so the bound has
  // to hold here.
  if (sifts < 0 || sifts > kSiftCount) return false;
  if (active < 0 || active > kSiftCount) return false;
  if (data[expdef::kFormat] > kLastFormat) return false;
  if (data[expdef::kMark] > 1) return false;
  if (sortKey < 0 || sortKey > 8) return false;
  // Data offset 20 is the count of the date picture in the newer header but of the target in the
  // older one. A 30 there is refused for type 3 and accepted for type 0.
  if (type == expdef::kHeader) {
    if (data[expdef::kDateFormat] > 20 || data[expdef::kTarget] > 40) return false;
  } else if (data[expdef::kOldTarget] > 40) {
    return false;
  }
  return true;
}

}  // namespace

bool DefinitionPath(std::string_view fileName, host::LString<80>& path) {
  path.clear();
  // The path is already empty at this point, so a refused name leaves no old path behind. Names
  // with a dot are refused because the extension is added here.
  if (!host::IsPlainFileName(fileName) || fileName.find('.') != std::string_view::npos) return false;
  return BasePathOf("filedefs/" + std::string(fileName) + ".EXP", path);
}

// The header goes in first with the expected field count, which is set again once the field
// records exist. The order of the appends is the order in the file.
void BuildDefinitionRecords(const ExportRequest& request, std::vector<DefinitionRecord>& records) {
  records.clear();
  int fieldCount = ExportedFieldCount(request);
  int siftCount = LastSiftInUse(request);

  DefinitionRecord header;
  ClearRecord(header);
  // The expdef offsets count from here, past the length and type bytes.
  std::uint8_t* data = header.bytes + 2;
  PutText(header, expdef::kFileName, request.FileName.view(), 8);
  host::PutInt16(data + expdef::kFieldCount, static_cast<std::int16_t>(fieldCount));
  host::PutInt16(data + expdef::kSiftCount, static_cast<std::int16_t>(siftCount));
  host::PutInt16(data + expdef::kActiveSift, request.ActiveSift);
  data[expdef::kFormat] = request.Format;
  data[expdef::kMark] = request.MarkExported ? 1 : 0;
  host::PutInt16(data + expdef::kSortKey, request.SortKey);
  PutText(header, expdef::kDateFormat, request.DateFormat.view(), 20);
  // The target is last so that its end can be the end of the record; the unused part of its 40
  // characters is not stored.
  int length = PutText(header, expdef::kTarget, request.Target.view(), 40);
  Finish(header, expdef::kHeader, length);
  records.push_back(header);

  for (int k = 1; k <= fieldCount; ++k) {
    int i = FieldAtPosition(request, k);
    if (i < 0) break;  // the order has a gap: the positions after it are not stored
    DefinitionRecord field;
    ClearRecord(field);
    // The two length bytes come before the name, which is why the name's count byte sits at data
    // offset 2.
    host::PutInt16(field.bytes + 2, request.FieldOrder[i].Length);
    int n = PutText(field, 2, request.FieldTable ? request.FieldTable[i].name.view() : std::string_view{}, 40);
    Finish(field, expdef::kFieldRecord, n);
    records.push_back(field);
  }
  // The header counts what was stored.
  host::PutInt16(records[0].bytes + 2 + expdef::kFieldCount, static_cast<std::int16_t>(records.size() - 1));

  // Sifts are appended only after the field count was taken from records.size(), or they would be
  // counted as fields.
  for (int k = 1; k <= siftCount; ++k) {
    DefinitionRecord sift;
    ClearRecord(sift);
    // 240 characters with the count, type and length bytes make 243, which fits the 244-byte
    // record.
    int n = PutText(sift, 0, request.Sifts[k - 1].view(), 240);
    Finish(sift, expdef::kSiftRecord, n);
    records.push_back(sift);
  }
}

bool ConfirmReplaceDefinition() {
  host::HostSaveScreen();
  host::HostSetAttribute(8);
  host::HostSetWindowAttribute(9);
  host::HostOpenWindow(10, 9, 70, 11);
  host::HostWriteCentred(1, 1, "You've previously saved an export definition for this file.");
  host::HostWriteCentred(1, 3, "OK to replace the definition? (Y/N)  ");
  host::HostGotoXY(49, 3);
  std::int16_t key = 0;
  char answer = 0;
  host::HostAskYesNo(key, answer);
  // A typed Y counts only when the entry was ended with Enter; leaving with another key means no.
  bool yes = (answer == 'Y' || answer == 'y') && key == host::exitcode::kEnter;
  host::HostCloseWindow();
  host::HostRestoreScreen();
  return yes;
}

// On success the handle belongs to the side file, not to path, and the caller must close it. The
// existing definition has not been touched yet.
void OpenPort(std::string_view path, bool askFirst, host::Handle& handle, host::Status& status) {
  handle = host::kNoHandle;
  status = 0;
  if (askFirst && host::HostFileExists(path, host::FileScope::kStoreOnly)) {
    // Set before the question, so that the early return hands back the declined status without
    // passing through ReportStatus.
    status = kReplaceDeclined;
    if (!ConfirmReplaceDefinition()) return;
    status = 0;
  }
  // A leftover of an interrupted save is taken away first.
  std::string aside = AsidePath(path);
  host::Status ignored = 0;
  if (host::HostFileExists(aside, host::FileScope::kStoreOnly)) host::HostDeleteFile(aside, ignored);
  host::HostCreateRecordFile(aside, host::kVariableLength, status);
  // Skipped after a failed create, so status still holds that failure when it is reported.
  if (status == 0) host::HostOpenRecordFile(aside, handle, status);
  ReportStatus(status, kSaveFailed, "OpenPort");
}

void WritePort(host::Handle handle, const DefinitionRecord& record, host::Status& status) {
  host::HostAppendRecord(handle, record.stored(), status);
  ReportStatus(status, kSaveFailed, "WritePort");
}

void SaveDefinitionFile(const ExportRequest& request, bool askFirst, host::Status& status) {
  host::LString<80> path;
  if (!DefinitionPath(request.FileName.view(), path)) {
    status = host::status::kBadName;
    host::HostReportError(kSaveFailed, 8, request.FileName.view(), "OpenPort");
    return;
  }
  host::Handle handle;
  OpenPort(path.view(), askFirst, handle, status);
  // Covers a declined question as well as a failed open. No record has been written in either
  // case.
  if (status != 0) return;

  std::vector<DefinitionRecord> records;
  BuildDefinitionRecords(request, records);
  // Holds the first failure. The loop goes on after one, and later statuses, including that of the
  // close, do not replace it.
  host::Status first = 0;
  for (const DefinitionRecord& record : records) {
    host::Status s = 0;
    WritePort(handle, record, s);
    if (first == 0) first = s;
  }
  host::Status s = 0;
  // The close comes before the delete or rename below, and a failed close counts as a failed save.
  host::HostCloseRecordFile(handle, s);
  ReportStatus(s, kSaveFailed, "PortSaved");
  if (first == 0) first = s;

  std::string aside = AsidePath(path.view());
  host::Status ignored = 0;
  if (first != 0) {  // the old definition stays as it was
    host::HostDeleteFile(aside, ignored);
    status = first;
    return;
  }

  // The whole definition is written: it takes the old one's place in one step, so that the
  // definition file is always either the old definition or the new one, never a part.
  host::HostRenameFile(aside, path.view(), status);
  ReportStatus(status, kSaveFailed, "PortSaved");
  if (status != 0) host::HostDeleteFile(aside, ignored);  // the old definition stays as it was
}

// The status is dropped because the export is already done and its result does not depend on this
// save.
void PortSaved(const ExportRequest& request) {
  host::Status status = 0;
  SaveDefinitionFile(request, true, status);
}

// Fields are matched by exact name and not by index, so a definition still fits when the
// dictionary's fields have moved. It needs every Order to be 0 on entry, since another value is
// taken as a field already placed.
void LoadOrder(ExportRequest& request, host::Handle handle, std::int16_t fieldCount) {
  // Moves on only when a field is placed, so it can fall behind the record number k.
  int position = 1;
  for (int k = 1; k <= fieldCount; ++k) {
    DefinitionRecord record;
    host::Status status = 0;
    host::HostReadRecord(handle, k, record.bytes, status);
    if (status != 0) {
      // One unreadable record costs only its own field; the load goes on and PortDefExists can
      // still return true.
      ReportStatus(status, kLoadFailed, "LoadOrder");
      continue;
    }
    std::int16_t length = host::GetInt16(record.bytes + 2);
    std::string_view name = StoredText(record.bytes + 2, 2, 40);
    int found = -1;
    for (int i = 0; request.FieldTable && i <= request.LastField; ++i) {
      if (request.FieldTable[i].name.view() == name) {
        found = i;
        break;
      }
    }
    // A field stored twice keeps its first position, so the positions stay without gaps.
    if (found < 0 || request.FieldOrder[found].Order != 0 || position > 255) {
      host::HostReportError(kFieldMissing, 8, name, "LoadOrder");
      continue;
    }
    request.FieldOrder[found].Order = static_cast<std::uint8_t>(position++);
    request.FieldOrder[found].Length = static_cast<std::uint8_t>(length & 0xFF);
  }
}

// Record first + j holds sift j + 1. With seven field records first is 8, so sift 2 is read from
// record 9. A record that cannot be read leaves its sift as it was.
void LoadSifts(ExportRequest& request, host::Handle handle, std::int16_t siftCount, std::int32_t first) {
  for (int j = 0; j < siftCount; ++j) {
    DefinitionRecord record;
    host::Status status = 0;
    host::HostReadRecord(handle, first + j, record.bytes, status);
    if (status != 0) {
      ReportStatus(status, kLoadFailed, "LoadSifts");
      continue;
    }
    request.Sifts[j].assign(StoredText(record.bytes + 2, 0, 240));
  }
}

bool PortDefExists(ExportRequest& request) {
  host::Status status = kNoDefinition;
  host::LString<80> path;
  if (!DefinitionPath(request.FileName.view(), path)) return false;
  // Having no definition is an ordinary case and returns false without a message.
  if (!host::HostFileExists(path.view(), host::FileScope::kStoreOnly)) return false;

  host::Handle handle = host::kNoHandle;
  host::HostOpenRecordFile(path.view(), handle, status);
  if (status == 0) {
    DefinitionRecord header;
    host::HostReadRecord(handle, 0, header.bytes, status);
    if (status == 0) {
      const std::uint8_t* data = header.bytes + 2;
      std::uint8_t type = header.bytes[1];
      // Nothing has been put into the request yet, so a definition refused here leaves it
      // unchanged.
      if ((type != expdef::kHeader && type != expdef::kOldHeader) || !HeaderIsSound(request, data, type)) {
        status = kBadDefinition;
      } else {
        std::int16_t fields = host::GetInt16(data + expdef::kFieldCount);
        std::int16_t sifts = host::GetInt16(data + expdef::kSiftCount);
        request.FileName.assign(StoredText(data, expdef::kFileName, 8));
        request.Format = data[expdef::kFormat];
        request.SortKey = host::GetInt16(data + expdef::kSortKey);
        request.ActiveSift = host::GetInt16(data + expdef::kActiveSift);
        request.MarkExported = data[expdef::kMark];
        if (type == expdef::kHeader) {
          request.Target.assign(StoredText(data, expdef::kTarget, 40));
          request.DateFormat.assign(StoredText(data, expdef::kDateFormat, 20));
        } else {
          request.Target.assign(StoredText(data, expdef::kOldTarget, 40));
          request.DateFormat.assign(kDefaultDatePicture);
        }
        LoadOrder(request, handle, fields);
        // Uses the stored count and not the number of fields found, because fields missing from
        // the dictionary still take up records.
        LoadSifts(request, handle, sifts, fields + 1);
      }
    }
    host::Status closing = 0;
    host::HostCloseRecordFile(handle, closing);
    // An earlier failure is kept. A failed close alone also makes the result false, although the
    // request has been filled by then.
    if (status == 0) status = closing;
  }
  ReportStatus(status, kLoadFailed, "PortDefExists");
  return status == 0;
}

}  // namespace recouter
