// Fuzzes the worksheet reader: the input's first two bytes are the header's row count,
// the rest the cell records after a valid header; every row is read with every getter.
// Also the text of a single cell from the raw bytes.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "interchange/import_reader.h"
#include "interchange/worksheet_cells.h"
#include "interchange/worksheet_template.h"

namespace {

// Temporary directory of this process: set once in LLVMFuzzerInitialize, used by every input and
// removed at exit.
std::string g_root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "wsfzXXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
  if (!::mkdtemp(pattern.data())) std::abort();
  g_root = pattern;
  std::filesystem::create_directories(g_root + "/base");
  std::filesystem::create_directories(g_root + "/data");
  // The stream is a temporary, closed at the end of the statement, so the layout is complete on
  // disk before any import opens it. Its seven entries match the count of 7 and the seven getters
  // below.
  std::ofstream(g_root + "/LAYOUT.TXT", std::ios::binary)
      << "Text,1\r\nShort,1\r\nLong,1\r\nDate,1,DD.MM.YYYY\r\nFlag,1\r\nAcct,1\r\nAmount,1\r\n";
  if (!host::StartHost("JRNLIN", g_root + "/base", g_root + "/data", host::DayNumberOf(2026, 12, 22))) std::abort();
  // Registered after g_root was constructed, so it runs before g_root is destroyed; the host stops
  // before its directories go.
  std::atexit([] { host::StopHost(); std::filesystem::remove_all(g_root); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace interchange;
  std::string text;
  // The input is cut to kWorksheetCellBuffer bytes, the most this call is given for one cell.
  WorksheetCellText(std::span(data, std::min<std::size_t>(size, kWorksheetCellBuffer)), "MM/DD/YYYY", text);

  auto header = WorksheetTemplateBytes();
  std::string file(reinterpret_cast<const char*>(header.data()), header.size());
  // An input shorter than two bytes leaves the template as it is. The rest of the header is never
  // altered, which is why a failed open below counts as an error.
  if (size >= 2) {
    file[0x84] = static_cast<char>(data[0]);
    file[0x85] = static_cast<char>(data[1]);
    file.append(reinterpret_cast<const char*>(data + 2), size - 2);
  }
  const std::string import = g_root + "/SHEET.QGD";
  std::ofstream(import, std::ios::binary | std::ios::trunc).write(file.data(), static_cast<std::streamsize>(file.size()));

  std::int16_t count = 0;
  host::Status status = 0;
  OpenImport(import, g_root + "/LAYOUT.TXT", "EXCEPT", kImportQuillgrid4, count, status);
  if (status != 0 || count != 7) std::abort();
  for (int records = 0;; ++records) {
    ReadImportRecord(status);
    if (status != 0) break;
    // A two-byte row count ends at 65535, so going past this limit means the reader no longer
    // advances.
    if (records > 65536) std::abort();  // at most one record a row
    host::LString<255> field{};
    // Field failures are ignored, since arbitrary cells may not convert; only a crash or a wrong
    // end status counts.
    host::Status s = 0;
    GetImportText(255, field, 255, s);
    std::int16_t sh;
    GetImportShort(sh, s);
    std::int32_t l;
    GetImportLong(l, s);
    std::int32_t d;
    GetImportDate(d, s);
    bool b;
    GetImportLogical(b, s);
    host::Account a;
    GetImportAccount(a, s);
    host::Amount m;
    GetImportAmount(m, 2, s);
  }
  if (status != 101) std::abort();
  CloseImport(status);
  return 0;
}
