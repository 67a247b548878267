// Fuzzes the CSV loader: the input is the CSV of "hostctl load" for a file of every field
// type. What loads dumps to CSV that loads again to the same dump.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "host/fuzz_support.h"
#include "hostctl/csv.h"
#include "hostctl/data_files.h"
#include "hostctl/definitions.h"

namespace {

// The data file of the seeds: a field of every type, keys over an account, a date and a text.
constexpr const char* kEveryType =
    "field Long 0 9\nfield Title 1 12\nfield Dollars 2 12 2\nfield Born 3 8\nfield Note4 4 5\n"
    "field Qty 5 10 4\nfield Flag 6 1\nfield Clock 7 8\nfield Account 8 11\nfield Small 9 3\n"
    "field Text10 10 3\nfield Short 11 6\nfield Long12 12 9\nfield Short13 13 6\n"
    "field Text14 14 1\nfield Text15 15 2\nfield Short16 16 6\nfield Long17 17 9\n"
    "field Flag18 18 1\nfield Raw19 19 5 3\nfield Raw20 20 5 1\nfield Raw21 21 4\n"
    "field Raw22 22 6\nkey 1 Account,Born\nkey 2 Title\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("HOSTCTL");
  hostctl::FileDefinition def;
  std::string error;
  host::fuzzing::Require(hostctl::ParseDefinitionText(kEveryType, "every.def", def, error) &&
                         hostctl::WriteDefinition("EVERY", def, error));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using host::fuzzing::Require;
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream in(text);
    hostctl::CsvReader reader(in);
    std::vector<std::string> fields;
    std::string error;
    for (int records = 0; reader.Next(fields, error); ++records) Require(records <= static_cast<int>(size));
  }
  std::istringstream in(text);
  long count = 0;
  std::string error;
  if (!hostctl::LoadDataFile("EVERY", in, "fuzz.csv", count, error)) {
    Require(!error.empty());
    return 0;
  }
  std::ostringstream first;
  Require(hostctl::DumpDataFile("EVERY", first, error));
  std::istringstream again(first.str());
  Require(hostctl::LoadDataFile("EVERY", again, "dump.csv", count, error));
  std::ostringstream second;
  Require(hostctl::DumpDataFile("EVERY", second, error));
  Require(first.str() == second.str());
  return 0;
}
