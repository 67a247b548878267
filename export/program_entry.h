// RECOUTER's entry and its two run modes: the interactive request form loop when the host
// menu's export name has an export list file, the unattended run of a saved export
// definition otherwise.
#pragma once

#include <cstdint>
#include <string_view>

#include "export/export_request.h"
#include "host/types.h"

namespace recouter {

// Message numbers of the run modes (set 8 unless noted).
namespace msg {
inline constexpr std::int16_t kNoDataSet = 125;        // set 0
inline constexpr std::int16_t kNoExportName = 48;
inline constexpr std::int16_t kNothingToRun = 39;
inline constexpr std::int16_t kListUnreadable = 40;
inline constexpr std::int16_t kDefinitionUnreadable = 50;
inline constexpr std::int16_t kFilesMissing = 154;     // set 0
inline constexpr std::int16_t kDefinitionNotLoaded = 46;
inline constexpr std::int16_t kBadFileName = 156;      // a name or path that is not usable as given
inline constexpr std::int16_t kNoTargetDirectory = 72;
inline constexpr std::int16_t kTargetIsFolder = 160;   // the target names a folder
inline constexpr std::int16_t kTargetReadOnly = 161;   // the target's folder or file cannot be written
inline constexpr std::int16_t kTargetNotRegular = 166; // the target is a link, a FIFO or a device
}  // namespace msg

// The program's entry (host::RunProgram calls it).
void RecouterEntry();
void ExportTheSucker();
void InteractiveExport();
void RunSilent();
// The file name stored in the header of the export definition of ExportName.
bool GotScreenId(host::LString<8>& name);
void DoExport(ExportRequest& request);

// Shows message messageNo (set 8) with the host's text of status and the routine name
// where, when status is not 0.
void ReportStatus(host::Status status, std::int16_t messageNo, std::string_view where);

// The host path of base directory + name; false, rather than a cut path, when it would
// pass 80 characters.
bool BasePathOf(std::string_view name, host::LString<80>& path);
// Whether the file definition "filedefs/NAME.FIL" of a data file exists.
bool FileDefinitionExists(std::string_view name);

// Whether the data file of name is a file of the store (an ordinary file on disk that
// shares the name never counts).
bool DataFileInStore(std::string_view name);
// The path of the data file of name: data directory + the first file of the store matching
// name + ".*" (the name with or without an extension). Status 0, 18 when there is none, or
// kBadName for a name that is not plain or a path that would pass 80 characters.
host::Status FindDataFile(std::string_view name, host::LString<80>& path);

}  // namespace recouter
