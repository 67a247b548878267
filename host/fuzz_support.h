// For fuzz targets: a data set (base with filedefs/, data) in a fresh temporary folder
// with the host started on it and removed at exit, and the fuzz input written to a file.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <span>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/record_files.h"

namespace host::fuzzing {

inline std::string& Root() {
  static std::string root;
  return root;
}
inline std::string Base() { return Root() + "/base/"; }
inline std::string Data() { return Root() + "/data/"; }

inline void StartDataSet(const char* programName) {
  std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) + "/fzXXXXXX";
  if (!::mkdtemp(pattern.data())) std::abort();
  Root() = pattern;
  std::filesystem::create_directories(Root() + "/base/filedefs");
  std::filesystem::create_directories(Root() + "/data");
  if (!StartHost(programName, Base(), Data(), DayNumberOf(2026, 12, 22))) std::abort();
  // Only the folder goes at exit: the store's backend closes its databases when it is
  // destroyed, which may be before an exit handler registered here runs.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);
  });
}

inline void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// Makes path a variable-length record file of the records in the input, each one a length
// byte n and the n bytes after it, stored as they stand (length byte included), the way
// definition files keep their records. At most limit records.
inline void WriteRecordFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                            std::size_t limit = 512) {
  Status s = 0;
  HostDeleteFile(path, s);
  HostCreateRecordFile(path, kVariableLength, s);
  Require(s == 0);
  Handle h;
  HostOpenRecordFile(path, h, s);
  Require(s == 0);
  for (std::size_t at = 0, n = 0; at < size && n < limit; ++n) {
    std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    HostAppendRecord(h, std::span<const std::uint8_t>(data + at, length + 1), s);
    at += length + 1;
  }
  HostCloseRecordFile(h, s);
}

}  // namespace host::fuzzing
