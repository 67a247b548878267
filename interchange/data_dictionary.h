// The data dictionary: the field table of a data file, built from its file definition
// ("filedefs/NAME.FIL" in the host's base directory), with every field's offset in the
// data record computed by the layout rule of field_types.h. It also sets aside the data
// file's export-mark field (a field whose name begins with "xlpq").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/types.h"
#include "values/field_types.h"

namespace interchange {

inline constexpr int kMaxDictionaryFields = 256;
inline constexpr int kMaxDataRecordSize = 4096;
// A definition with more fields than kMaxDictionaryFields, or whose fields would pass
// kMaxDataRecordSize bytes of record, is refused with this status (no table is built).
inline constexpr host::Status kDictionaryTooLarge = 1043;

inline constexpr std::int16_t kLeaveOutHidden = 1;  // option bit 0: no descriptors for XLPQ fields

// The fields of a data file in definition order; last is the index of the last entry
// (-1 when empty). The block comes from the allocator; ReleaseFieldTable gives it back.
struct FieldTable {
  values::FieldDescriptor* fields = nullptr;
  std::int16_t last = -1;

  int count() const { return last + 1; }
  std::span<const values::FieldDescriptor> descriptors() const {
    if (fields == nullptr) return {};
    return {fields, static_cast<std::size_t>(count())};
  }
  values::FieldDescriptor& operator[](int i) { return fields[i]; }
  const values::FieldDescriptor& operator[](int i) const { return fields[i]; }
};

// The export-mark field of the data file last loaded: its name is empty when the file
// has none; name, type, length and offset are set.
values::FieldDescriptor& ExportMarkField();
bool HasExportMarkField();

// name: the data file's name (a plain name of up to 8 characters). Status 0 after a
// successful load; the host's status when the definition cannot be opened; 2003 for a
// name that is not plain; kDictionaryTooLarge; 1 when the table could not be allocated
// (the allocator has shown its message). table is emptied first (its old block is not
// released: that is the owner's).
void LoadDataDictionary(std::string_view name, std::int16_t option, FieldTable& table, host::Status& status);
void ReleaseFieldTable(FieldTable& table);

// Reads the whole open definition: screenItems counts records of types 1, 4, 8; fields
// those of types 2, 5, 7; visibleFields the fields whose name does not begin with XLPQ in
// any case of letters.
void CountDefinitionFields(host::Handle handle, std::int16_t& screenItems, std::int16_t& fields,
                           std::int16_t& visibleFields);

// Payload size of the current field-record layout.
inline constexpr int kFieldPayloadBytes = 148;
// The older field-record payload (record type 2) into the current layout; oldPayload is
// read up to its size (missing bytes count as 0).
void ConvertFieldRecord(std::span<const std::uint8_t> oldPayload, std::span<std::uint8_t, kFieldPayloadBytes> newPayload);

// The name without its trailing decimal digits ("Amt12" -> "Amt").
std::string_view BaseFieldName(std::string_view name);

// Whether a field name begins with "XLPQ" in any case of letters (hidden from users), and
// whether it begins with "xlpq" exactly (the export-mark field).
bool IsHiddenFieldName(std::string_view name);
bool IsExportMarkName(std::string_view name);

}  // namespace interchange
