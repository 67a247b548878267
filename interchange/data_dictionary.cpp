// The data dictionary: reads a file definition and lays out the data record.
#include "interchange/data_dictionary.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/paths.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "interchange/allocator.h"
#include "interchange/definition_records.h"

namespace interchange {
namespace {

namespace st = host::status;
namespace fd = fildef;

// Shared by the whole process and reset by each load, so a caller that needs the mark of one data
// file after loading another must copy it first.
values::FieldDescriptor g_exportMark{};

constexpr int kDefinitionRecordBuffer = 512;  // a record is at most 2 + 255 bytes

// One record of the definition: its type and its payload in the current field layout size
// (missing bytes are 0).
struct DefinitionRecord {
  std::uint8_t type = 0;
  std::uint8_t payload[kFieldPayloadBytes] = {};
  // The size the record states, up to 254, not the bytes kept: payload holds at most the first 148
  // of them.
  std::size_t payloadSize = 0;
};

// Returns false on a nonzero status, which is what ends the loops that count record numbers up
// from 0.
bool ReadDefinitionRecord(host::Handle handle, std::int32_t number, DefinitionRecord& record) {
  std::uint8_t bytes[kDefinitionRecordBuffer] = {};
  host::Status status = 0;
  host::HostReadRecord(handle, number, bytes, status);
  if (status != 0) return false;
  record.type = bytes[1];
  // byte 0 counts the bytes that follow it: the type byte and the payload.
  record.payloadSize = bytes[0] > 0 ? bytes[0] - 1u : 0u;
  // Callers reuse one record for the whole file; without this clearing, a short payload would keep
  // the tail of the one before it.
  std::memset(record.payload, 0, sizeof record.payload);
  std::memcpy(record.payload, bytes + 2, std::min<std::size_t>(record.payloadSize, sizeof record.payload));
  return true;
}

bool IsFieldRecord(std::uint8_t type) {
  return type == fd::kOldFieldRecord || type == fd::kFieldRecord || type == fd::kRepeatRecord;
}

// The name is a count byte followed by its characters, of which at most 40 are taken whatever the
// count says. The view points into the payload, so it is good only until the next record is read
// there.
std::string_view PayloadName(const std::uint8_t* payload) {
  std::size_t n = std::min<std::size_t>(payload[fd::kName], 40);
  return {reinterpret_cast<const char*>(payload + fd::kName + 1), n};
}

// Only the name is folded to capitals, so with anyCase the prefix must itself be given in
// capitals.
bool StartsWith(std::string_view name, std::string_view prefix, bool anyCase) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = name[i];
    if (anyCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

values::FieldDescriptor& ExportMarkField() { return g_exportMark; }
bool HasExportMarkField() { return g_exportMark.name.len != 0; }

bool IsHiddenFieldName(std::string_view name) { return StartsWith(name, "XLPQ", true); }
bool IsExportMarkName(std::string_view name) { return StartsWith(name, "xlpq", false); }

std::string_view BaseFieldName(std::string_view name) {
  while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.remove_suffix(1);
  return name;
}

void ConvertFieldRecord(std::span<const std::uint8_t> oldPayload, std::span<std::uint8_t, kFieldPayloadBytes> newPayload) {
  std::uint8_t old[kFieldPayloadBytes] = {};
  std::memcpy(old, oldPayload.data(), std::min(oldPayload.size(), sizeof old));
  std::uint8_t* out = newPayload.data();
  std::memset(out, 0, kFieldPayloadBytes);
  std::memcpy(out, old, 54);  // the words and bytes at 0..11 and the name
  out[fd::kMarker] = 1;
  // In the older layout this byte picks the form: 1 means a type 0 field, whatever byte 62 holds;
  // otherwise byte 62 is the type and the data at 64 belongs to it.
  if (old[54] == 1) {
    out[fd::kKind] = 4;
    std::memcpy(out + 56, old + 56, 81);  // type code stays 0
    return;
  }
  out[fd::kKind] = 5;
  std::memcpy(out + 56, old + 56, 6);
  std::uint8_t type = old[62];
  out[fd::kTypeCode] = type;
  // The data at old offset 64 has a different target for each type: a type 2 field with 2 there
  // gets 2 decimals, while types 12 and 13 leave the decimals word 0.
  if (type == 12) {
    std::memcpy(out + fd::kType12Value, old + 64, 4);
  } else if (type == 13) {
    std::memcpy(out + fd::kType13Value, old + 64, 2);
  } else {
    std::memcpy(out + fd::kDecimals, old + 64, 2);
  }
}

void CountDefinitionFields(host::Handle handle, std::int16_t& screenItems, std::int16_t& fields,
                           std::int16_t& visibleFields) {
  int items = 0, all = 0, visible = 0;
  DefinitionRecord record;
  for (std::int32_t n = 0; ReadDefinitionRecord(handle, n, record); ++n) {
    if (IsFieldRecord(record.type)) {
      ++all;
      // The name sits at the same place in the older layout.
      if (!IsHiddenFieldName(PayloadName(record.payload))) ++visible;
    } else if (record.type == 1 || record.type == 4 || record.type == 8) {
      ++items;
    }
  }
  // Counted as int and capped, 40000 fields become 32767, still above the loader's limit; a plain
  // cast would turn them negative.
  auto clamp16 = [](int v) { return static_cast<std::int16_t>(std::min(v, 32767)); };
  screenItems = clamp16(items);
  fields = clamp16(all);
  visibleFields = clamp16(visible);
}

void ReleaseFieldTable(FieldTable& table) {
  Release(table.fields);
  table = FieldTable{};
}

namespace {

// The file definition filedefs/NAME.FIL of the base directory, opened for reading.
void OpenDefinitionFile(std::string_view name, host::Handle& handle, host::Status& status) {
  // A dot is refused because the extension is added below, so "CUST.FIL" is a bad name.
  if (!host::IsPlainFileName(name) || name.find('.') != std::string_view::npos) {
    status = st::kBadName;
    return;
  }
  std::string relative = "filedefs/" + std::string(name) + ".FIL";
  host::LString<255> path;
  host::HostBasePath(relative, path);
  if (path.size() >= 255) {  // would have been cut
    status = st::kPathNotFound;
    return;
  }
  host::HostOpenRecordFile(path.view(), handle, status);
}

// A repeat record takes the type, length and decimals word of the first field loaded with
// its base name (the first field of all when none has it).
void TakeRepeatedField(std::string_view fieldName, std::span<const values::FieldDescriptor> loaded,
                       const std::vector<std::int16_t>& decimalWords, std::uint8_t* payload) {
  // Entry 0 is the fallback, so at least one field must be loaded already; the caller checks this.
  std::size_t source = 0;
  std::string_view base = BaseFieldName(fieldName);
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (BaseFieldName(loaded[i].name.view()) == base) {
      source = i;
      break;
    }
  }
  payload[fd::kTypeCode] = loaded[source].type;
  host::PutInt16(payload + fd::kLength, loaded[source].length);
  // Comes from the raw words because a descriptor's decimals are 0 for types 19 and 20, whose size
  // is this word: a repeat of a type 19 field with word 6 must take 6 bytes too.
  host::PutInt16(payload + fd::kDecimals, decimalWords[source]);
}

}  // namespace

// Reads the definition twice, first to size the table and then to fill it. Each field record is
// brought to the current layout, completed if it is a repeat, and given its offset; only then is
// it decided whether it gets a descriptor.
void LoadDataDictionary(std::string_view name, std::int16_t option, FieldTable& table, host::Status& status) {
  status = st::kOk;
  table = FieldTable{};
  g_exportMark = values::FieldDescriptor{};
  host::Handle handle = host::kNoHandle;
  OpenDefinitionFile(name, handle, status);
  if (status != st::kOk) return;

  const bool leaveOutHidden = (option & kLeaveOutHidden) != 0;
  std::int16_t screenItems = 0, fieldCount = 0, visibleCount = 0;
  CountDefinitionFields(handle, screenItems, fieldCount, visibleCount);
  // Without the option, the count includes an export mark, which gets no descriptor. The block can
  // then have unused entries, so last is set from filled and not from this.
  int wanted = leaveOutHidden ? visibleCount : fieldCount;
  values::FieldDescriptor* fields = nullptr;
  // The limit applies to all fields: 257 are refused even when leaving out the hidden ones would
  // bring the table below it.
  if (fieldCount > kMaxDictionaryFields) {
    status = kDictionaryTooLarge;
  } else if (wanted > 0) {
    fields = AllocateOf<values::FieldDescriptor>(wanted, "LoadDataDictionary");
    if (fields == nullptr) status = 1;
  }

  int filled = 0;
  int running = 0;
  std::vector<std::int16_t> decimalWords;  // the raw decimals word of each descriptor, for repeats
  DefinitionRecord record;
  // Testing the status here lets a failure above skip the loop and still reach the close below.
  for (std::int32_t n = 0; status == st::kOk && ReadDefinitionRecord(handle, n, record); ++n) {
    if (!IsFieldRecord(record.type)) continue;
    std::uint8_t* p = record.payload;
    if (record.type == fd::kOldFieldRecord) {
      std::uint8_t converted[kFieldPayloadBytes];
      ConvertFieldRecord(std::span(record.payload, record.payloadSize), converted);
      std::memcpy(record.payload, converted, sizeof converted);
    }
    std::string_view fieldName = PayloadName(p);
    if (record.type == fd::kRepeatRecord && filled > 0)
      TakeRepeatedField(fieldName, std::span(fields, static_cast<std::size_t>(filled)), decimalWords, p);
    std::uint8_t type = p[fd::kTypeCode];
    std::int16_t length = host::GetInt16(p + fd::kLength);
    std::int16_t decimalsWord = host::GetInt16(p + fd::kDecimals);
    int size = (type == values::kRaw19 || type == values::kRaw20) ? decimalsWord : values::FieldStorageSize(type, length);
    // Checked before the offset is worked out, since a size taken from the decimals word can be
    // negative.
    if (size < 0 || size > kMaxDataRecordSize) {
      status = kDictionaryTooLarge;
      break;
    }
    // Done before the mark and the hidden fields are set aside, because they still occupy bytes of
    // the record. Skipping them earlier would shift the offset of every field behind them.
    int offset = values::NextFieldOffset(running, size);
    if (running > kMaxDataRecordSize) {
      status = kDictionaryTooLarge;
      break;
    }
    // Has to come before the hidden test: a name starting with "xlpq" counts as hidden too, and
    // the mark would be lost with the option set. If there are several marks, the last one stays.
    if (IsExportMarkName(fieldName)) {
      g_exportMark = values::FieldDescriptor{};
      g_exportMark.name.assign(fieldName);
      g_exportMark.type = type;
      g_exportMark.length = length;
      g_exportMark.offset = static_cast<std::int16_t>(offset);
      continue;
    }
    if (leaveOutHidden && IsHiddenFieldName(fieldName)) continue;
    if (filled >= wanted) continue;  // cannot happen with the counts above; never overflow the table
    values::FieldDescriptor& d = fields[filled++];
    d = values::FieldDescriptor{};
    d.name.assign(fieldName);
    d.type = type;
    d.offset = static_cast<std::int16_t>(offset);
    d.length = length;
    d.decimals = (type == values::kDollar || type == values::kNumericAmount) ? decimalsWord : 0;
    // Grows in step with filled, so that an index into fields also finds the raw word of that
    // field.
    decimalWords.push_back(decimalsWord);
  }
  // A separate status keeps the result of the close from replacing that of the load.
  host::Status closeStatus;
  host::HostCloseRecordFile(handle, closeStatus);
  if (status != st::kOk) {
    Release(fields);
    g_exportMark = values::FieldDescriptor{};
    return;
  }
  table.fields = fields;
  table.last = static_cast<std::int16_t>(filled - 1);
}

}  // namespace interchange
