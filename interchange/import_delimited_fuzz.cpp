// Fuzzes the Delimited reader end to end: the input is an import file, read through a
// layout of every field kind with every getter; rejected records go to the exceptions
// file. Also the splitting and number rules on the raw bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "interchange/import_reader.h"
#include "values/field_types.h"

namespace {

std::string g_root;

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "rdfzXXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  g_root = pattern;
  std::filesystem::create_directories(g_root + "/base");
  std::filesystem::create_directories(g_root + "/data");
  const char layout[] = "Text,20\r\nShort,6\r\nLong,11\r\nDate,8,dd.mm.yy\r\nFlag,1\r\nAcct,11\r\nAmount,14\r\n";
  WriteFile(g_root + "/LAYOUT.TXT", reinterpret_cast<const std::uint8_t*>(layout), sizeof layout - 1);
  if (!host::StartHost("JRNLIN", g_root + "/base", g_root + "/data", host::DayNumberOf(2026, 12, 22))) std::abort();
  std::atexit([] { host::StopHost(); std::filesystem::remove_all(g_root); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace interchange;
  // The rules on the bytes as one record.
  std::string_view record(reinterpret_cast<const char*>(data), size);
  std::size_t pos = 0, before = 0;
  std::string text;
  for (int i = 0; i < 64 && pos < record.size(); ++i) {
    before = pos;
    TakeDelimitedField(record, pos, text);
    if (pos <= before || pos > record.size() || text.size() > 255) std::abort();
    ImportTextPasses(text, values::kDate, true, "DD.MM.YY", 9);
    CleanImportNumber(text);
  }

  // The reader on the bytes as a file.
  const std::string import = g_root + "/IMPORT.DEL";
  WriteFile(import, data, size);
  std::int16_t count = 0;
  host::Status status = 0;
  OpenImport(import, g_root + "/LAYOUT.TXT", "EXCEPT", kImportDelimited, count, status);
  if (status != 0 || count != 7) std::abort();
  MatchImportFields("TEXT,SHORT,LONG,DATE,FLAG,ACCT,AMOUNT");
  for (int records = 0;; ++records) {
    ReadImportRecord(status);
    if (status != 0) break;
    if (records > static_cast<int>(size) + 1) std::abort();  // every record consumes input
    host::LString<255> field{};
    host::Status fieldStatus = 0;
    bool rejected = false;
    GetImportText(255, field, 255, fieldStatus);
    std::int16_t s;
    GetImportShort(s, fieldStatus);
    rejected |= fieldStatus != 0;
    std::int32_t l;
    GetImportLong(l, fieldStatus);
    rejected |= fieldStatus != 0;
    std::int32_t d;
    GetImportDate(d, fieldStatus);
    rejected |= fieldStatus != 0;
    bool b;
    GetImportLogical(b, fieldStatus);
    rejected |= fieldStatus != 0;
    host::Account a;
    GetImportAccount(a, fieldStatus);
    rejected |= fieldStatus != 0;
    host::Amount m;
    GetImportAmount(m, 2, fieldStatus);
    rejected |= fieldStatus != 0;
    if (rejected) {
      SaveRejectedRecord(fieldStatus);
      if (fieldStatus != 0) std::abort();
    }
  }
  if (status != 101) std::abort();
  CloseImport(status);
  std::remove((g_root + "/data/EXCEPT.DEL").c_str());
  return 0;
}
