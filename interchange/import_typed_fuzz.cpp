// Fuzzes the XLSX and CSV import end to end: the input is taken as a CSV file and as an
// XLSX workbook (a zip of XML parts), each read by its header row with every getter;
// rejected rows go to the exceptions file or workbook. Also the row splitting on the raw
// bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/fuzz_support.h"
#include "host/host_state.h"
#include "interchange/import_reader.h"
#include "interchange/typed_import.h"

namespace {

std::string g_root;

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ReadEveryRecord(const std::string& import, std::int16_t format, std::size_t size) {
  using namespace interchange;
  std::int16_t count = 0;
  host::Status status = 0;
  OpenImport(import, "", "EXCEPT", format, count, status);
  if (status != 0) return;
  MatchImportFields("TEXT,SHORT,LONG,DATE,FLAG,ACCT,AMOUNT");
  for (int records = 0;; ++records) {
    ReadImportRecord(status);
    if (status != 0) break;
    if (format == kImportCsv && records > static_cast<int>(size) + 1) std::abort();  // every row consumes input
    bool rejected = false;
    for (int i = 0; i < count; ++i) {
      host::Status s = 0;
      switch (CurrentFieldCode()) {
        case 1: { host::LString<255> t{}; GetImportText(255, t, 255, s); break; }
        case 2: { std::int16_t v; GetImportShort(v, s); break; }
        case 3: { std::int32_t v; GetImportLong(v, s); break; }
        case 4: { std::int32_t v; GetImportDate(v, s); break; }
        case 5: { bool v; GetImportLogical(v, s); break; }
        case 6: { host::Account v; GetImportAccount(v, s); break; }
        case 7: { host::Amount v; GetImportAmount(v, 2, s); break; }
        default: SkipImportField(); break;
      }
      rejected |= s != 0;
    }
    if (rejected) {
      host::Status s = 0;
      SaveRejectedRecord(s);
      if (s != 0) std::abort();
    }
  }
  if (status != 101) std::abort();
  CloseImport(status);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("JRNLIN");
  g_root = host::fuzzing::Root();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace interchange;
  std::vector<typed_import::Row> rows;
  std::string problem;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (typed_import::ReadCsvRows(bytes, typed_import::CsvSeparator(bytes), rows, problem)) {
    for (const auto& row : rows)
      if (row.rawStart > row.rawEnd || row.rawEnd > size) std::abort();
  }
  const std::string csv = g_root + "/IMPORT.CSV";
  WriteFile(csv, data, size);
  ReadEveryRecord(csv, kImportCsv, size);
  std::remove((g_root + "/data/EXCEPT.CSV").c_str());
  const std::string xlsx = g_root + "/IMPORT.XLSX";
  WriteFile(xlsx, data, size);
  ReadEveryRecord(xlsx, kImportXlsx, size);
  std::remove((g_root + "/data/EXCEPT.XLSX").c_str());
  return 0;
}
