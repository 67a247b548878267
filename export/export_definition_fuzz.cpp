// Fuzzes the records of an export definition as the store holds them: the input is the
// records of filedefs/SALES.EXP (each a length byte and its bytes). A definition that loads
// is built into records again, each of which fits its record size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/definition_store.h"
#include "export/export_request.h"
#include "host/fuzz_support.h"
#include "hostctl/definitions.h"
#include "interchange/data_dictionary.h"

namespace {

// The data file of the seeds (export/testdata/sales.def).
constexpr const char* kSales =
    "field Name 1 12\nfield Amount 2 10 2\nfield Sold 3 4\nfield Qty 11 2\nfield Count 0 4\n"
    "field Paid 6 1\nfield Acct 8 6\nfield xlpqMark 6 1\nkey 1 Name\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("RECOUTER");
  hostctl::FileDefinition def;
  std::string error;
  host::fuzzing::Require(hostctl::ParseDefinitionText(kSales, "sales.def", def, error) &&
                         hostctl::WriteDefinition("SALES", def, error));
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
