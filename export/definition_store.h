// Export definitions: the saved choices of an export, one file per data file
// ("filedefs/NAME.EXP" in the host's base directory), a variable-length record file of the
// store. Record 0 is the header (type 3; the older type 0 is still read), then one field
// record (type 1) per exported field in output order, then the sift records (type 2).
// Every record is a length byte (the bytes that follow), a type byte and the data.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "export/export_request.h"
#include "host/types.h"

namespace recouter {

inline constexpr int kDefinitionRecordSize = 244;

namespace expdef {
inline constexpr std::uint8_t kOldHeader = 0;
inline constexpr std::uint8_t kFieldRecord = 1;
inline constexpr std::uint8_t kSiftRecord = 2;
inline constexpr std::uint8_t kHeader = 3;
// Offsets in the header's data (record byte 2 on)
inline constexpr int kFileName = 0;     // LSTRING(8)
inline constexpr int kFieldCount = 10;  // int16 F
inline constexpr int kSiftCount = 12;   // int16 S
inline constexpr int kActiveSift = 14;  // int16
inline constexpr int kFormat = 16;      // byte
inline constexpr int kMark = 17;        // byte 0/1
inline constexpr int kSortKey = 18;     // int16
inline constexpr int kDateFormat = 20;  // LSTRING(20)
inline constexpr int kTarget = 42;      // LSTRING(40), the record ends after it
inline constexpr int kOldTarget = 20;   // in a type-0 header
}  // namespace expdef

// Status of a definition whose stored values are out of range (it does not load).
inline constexpr host::Status kBadDefinition = 1061;
// Status of a save the user declined (nothing written, nothing shown).
inline constexpr host::Status kReplaceDeclined = 115;

// One record as stored: length byte, type byte, data (at most 244 bytes in all).
struct DefinitionRecord {
  std::uint8_t bytes[kDefinitionRecordSize];
  std::span<const std::uint8_t> stored() const { return {bytes, static_cast<std::size_t>(bytes[0]) + 1}; }
};

// The path of the export definition of a data file: HostBasePath("filedefs\" + name + ".EXP").
// False when name is not a plain file name or the path would not fit into 80 characters.
bool DefinitionPath(std::string_view fileName, host::LString<80>& path);

// The records of request's definition, in file order: header, fields, sifts.
void BuildDefinitionRecords(const ExportRequest& request, std::vector<DefinitionRecord>& records);

// Writes the definition of request after an export (asks before replacing one); failures
// are shown (message 42), nothing is returned.
void PortSaved(const ExportRequest& request);
// Writes the definition whole or not at all: the records go to a file beside it, which
// then takes the definition's place. askFirst: the replacement question of PortSaved.
// status: 0, kReplaceDeclined, or the host's status (message 42 shown).
void SaveDefinitionFile(const ExportRequest& request, bool askFirst, host::Status& status);

// Loads the definition of request.FileName into request (FieldTable and LastField loaded,
// FieldOrder all zero). False when there is none, it cannot be read, or its stored values
// are out of range.
bool PortDefExists(ExportRequest& request);

// Steps of the two.
void OpenPort(std::string_view path, bool askFirst, host::Handle& handle, host::Status& status);
void WritePort(host::Handle handle, const DefinitionRecord& record, host::Status& status);
void LoadOrder(ExportRequest& request, host::Handle handle, std::int16_t fieldCount);
void LoadSifts(ExportRequest& request, host::Handle handle, std::int16_t siftCount, std::int32_t first);
bool ConfirmReplaceDefinition();

}  // namespace recouter
