// Fuzzes the records of a file definition as the store holds them: the input is the
// records of filedefs/FUZZ.FIL (each a length byte and its bytes). What hostctl reads from
// them must lay out inside the record; a definition it takes is loaded from CSV and dumped,
// and the data dictionary reads the same records.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "host/fuzz_support.h"
#include "host/store/key_encoding.h"
#include "hostctl/csv.h"
#include "hostctl/data_files.h"
#include "hostctl/definitions.h"
#include "interchange/data_dictionary.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("HOSTCTL");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using host::fuzzing::Require;
  host::fuzzing::WriteRecordFile(hostctl::DefinitionPath("FUZZ"), data, size);

  interchange::FieldTable table;
  host::Status status = 0;
  interchange::LoadDataDictionary("FUZZ", 0, table, status);
  interchange::ReleaseFieldTable(table);

  hostctl::FileDefinition def;
  std::string error;
  if (!hostctl::ReadDefinition("FUZZ", def, error)) return 0;
  Require(def.recordLength >= 1 && def.recordLength <= interchange::kMaxDataRecordSize);
  host::KeyDefinitions keys = hostctl::StoreKeysOf(def);
  for (const host::KeyDefinition& key : keys.key)
    Require(key.segmentCount == 0 || host::store::KeyFitsRecord(key, def.recordLength));

  // A header of every field and one empty row, then the file as CSV.
  std::string csv;
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    if (i) csv += ',';
    hostctl::AppendCsvField(csv, def.fields[i].name);
  }
  csv += "\n" + std::string(def.fields.size() > 0 ? def.fields.size() - 1 : 0, ',') + "\n";
  std::istringstream in(csv);
  long count = 0;
  if (hostctl::LoadDataFile("FUZZ", in, "fuzz.csv", count, error)) {
    std::ostringstream out;
    hostctl::DumpDataFile("FUZZ", out, error);
  }
  return 0;
}
