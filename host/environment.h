// The host environment block (0900h / 0901h) and the import request (1D00h).
//
// The environment block is a byte block at the offsets the programs read; the host keeps
// its own fields beyond offset 410, documented here. HostGetEnvironment copies the host's
// block into the program's, HostPutEnvironment copies the program's back (bytes 0 to 409:
// the host's own fields stay as the data set's settings made them).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"

namespace host {

inline constexpr std::size_t kEnvironmentSize = 512;

namespace env {
inline constexpr std::size_t kDataLocationA = 124;  // 18 bytes, opaque to the programs (zero here)
inline constexpr std::size_t kDataLocationB = 142;  // LSTRING(80): the data directory, or six backslashes
inline constexpr std::size_t kExportName = 322;     // LSTRING(8)
inline constexpr std::size_t kToday = 348;          // int32 day number
inline constexpr std::size_t kReportDestination = 358;  // int16: 0 screen, 1 printer, 2 disk, -1 disk (set by JRNLIN)
inline constexpr std::size_t kReportByte = 398;     // byte
inline constexpr std::size_t kPageLength = 400;     // int16 lines per page
inline constexpr std::size_t kDestinationName = 402;  // LSTRING(6), such as "Disk"
// The host's own fields
inline constexpr std::size_t kAccountPartLengths = 410;  // 3 x int16: the ledger's account part lengths (4, 2, 3 without a ledger)
inline constexpr std::size_t kProgramName = 416;         // LSTRING(8): the running program ("RECOUTER", "JRNLIN")
inline constexpr std::size_t kPrinterKind = 426;         // int16: 0 print file, 1 print command
inline constexpr std::size_t kPrinterTarget = 428;       // LSTRING(80): print file path or print command
}  // namespace env

struct EnvironmentBlock {
  std::uint8_t bytes[kEnvironmentSize];

  std::int16_t GetWord(std::size_t offset) const { return GetInt16(bytes + offset); }
  void PutWord(std::size_t offset, std::int16_t v) { PutInt16(bytes + offset, v); }
  std::int32_t GetLong(std::size_t offset) const { return GetInt32(bytes + offset); }
  void PutLong(std::size_t offset, std::int32_t v) { PutInt32(bytes + offset, v); }
  // The counted text at offset, of capacity max.
  TextRef Text(std::size_t offset, int max) { return TextRef(bytes + offset, max); }
  std::string_view TextView(std::size_t offset, int max) const {
    return {reinterpret_cast<const char*>(bytes + offset + 1), static_cast<std::size_t>(std::min<int>(bytes[offset], max))};
  }
};

// 0900h, 0901h
void HostGetEnvironment(EnvironmentBlock& block);
void HostPutEnvironment(const EnvironmentBlock& block);

// The import request of JRNLIN, 146 bytes.
inline constexpr std::size_t kImportRequestSize = 146;
namespace importreq {
inline constexpr std::size_t kNoImportedMark = 6;   // boolean byte
// The host's own bytes (the program's fields are the others):
inline constexpr std::size_t kPostRepeats = 7;      // boolean byte: post records already posted
inline constexpr std::size_t kDryRun = 8;           // boolean byte: change nothing
inline constexpr std::size_t kRunNumber = 0;        // int32: the run of --run and --undo
inline constexpr std::size_t kRunCommand = 9;       // byte: a RunCommand (0: import the file)
inline constexpr std::size_t kImportFileName = 10;  // LSTRING(80)
inline constexpr std::size_t kFormat = 92;          // int16: 0 fixed, 1 delimited, 2 DIF, 3 worksheet
inline constexpr std::size_t kExceptionsName = 94;  // LSTRING, 10 bytes reserved (9 characters)
inline constexpr std::size_t kLayoutName = 104;     // LSTRING(41): the import layout file
}  // namespace importreq

// What a JRNLIN start is asked to do besides importing a file.
enum RunCommand : std::uint8_t { kImportFile = 0, kListRuns = 1, kShowRun = 2, kUndoRun = 3 };

// 1D00h: fills size bytes of the request from the start-up options (--import, --layout,
// --format, --exceptions, --no-imported-mark, --post-repeats, --dry-run).
void HostGetImportRequest(std::uint8_t* request, std::int16_t size);

// The user name of the process (its login name; the user id in decimal when the system
// knows no name for it), for the records of who did what.
void HostUserName(TextRef name);

}  // namespace host
