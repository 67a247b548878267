// Fuzzes the records of an export definition as the store holds them: the input is the
// records of filedefs/SALES.EXP (each a length byte and its bytes). A definition that loads
// is built into records again, each of which fits its record size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "export/definition_store.h"
#include "export/export_request.h"
#include "host/fuzz_support.h"
#include "host/types.h"
#include "interchange/definition_records.h"
#include "interchange/data_dictionary.h"

namespace {

// The data file of the seeds: export/testdata/sales.def, written as its definition records.
struct Field {
  const char* name;
  std::uint8_t type;
  std::int16_t length, decimals;
};
constexpr Field kSales[] = {{"Name", 1, 12, 0}, {"Amount", 2, 10, 2}, {"Sold", 3, 4, 0}, {"Qty", 11, 2, 0},
                            {"Count", 0, 4, 0}, {"Paid", 6, 1, 0},    {"Acct", 8, 6, 0}, {"xlpqMark", 6, 1, 0}};

void WriteSalesDefinition() {
  namespace fd = interchange::fildef;
  std::vector<std::uint8_t> records;
  auto append = [&](std::uint8_t type, const std::vector<std::uint8_t>& payload) {
    records.push_back(static_cast<std::uint8_t>(1 + payload.size()));
    records.push_back(type);
    records.insert(records.end(), payload.begin(), payload.end());
  };
  std::vector<std::uint8_t> header(41, 0);
  header[0] = 5;
  std::memcpy(header.data() + 1, "SALES", 5);
  append(fd::kHeaderRecord, header);
  for (const Field& f : kSales) {
    std::vector<std::uint8_t> p(fd::kFieldPayloadSize, 0);
    host::PutInt16(p.data() + fd::kLength, f.length);
    p[fd::kName] = static_cast<std::uint8_t>(std::strlen(f.name));
    std::memcpy(p.data() + fd::kName + 1, f.name, p[fd::kName]);
    p[fd::kMarker] = 1;
    p[fd::kKind] = 5;
    p[fd::kTypeCode] = f.type;
    host::PutInt16(p.data() + fd::kDecimals, f.decimals);
    append(fd::kFieldRecord, p);
  }
  append(fd::kKeyRecord, {1, 0, 1, 0, 0});  // key 1: Name
  host::fuzzing::WriteRecordFile(host::fuzzing::Base() + "filedefs/SALES.FIL", records.data(), records.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("RECOUTER");
  WriteSalesDefinition();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace recouter;
  host::LString<80> path;
  host::fuzzing::Require(DefinitionPath("SALES", path));
  host::fuzzing::WriteRecordFile(std::string(path.view()), data, size);

  auto request = std::make_unique<ExportRequest>();
  ClearRequest(*request);
  request->FileName.assign("SALES");
  interchange::FieldTable table;
  host::Status s = 0;
  interchange::LoadDataDictionary("SALES", interchange::kLeaveOutHidden, table, s);
  host::fuzzing::Require(s == 0);
  SetFields(*request, table);
  if (PortDefExists(*request)) {
    std::vector<DefinitionRecord> records;
    BuildDefinitionRecords(*request, records);
    host::fuzzing::Require(!records.empty());
    for (const DefinitionRecord& r : records) host::fuzzing::Require(r.bytes[0] + 1u <= sizeof r.bytes);
  }
  interchange::ReleaseFieldTable(table);
  return 0;
}
