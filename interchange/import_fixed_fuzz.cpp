// Fuzzes the Fixed-Field reader end to end: the input is an import file, read through a
// layout of every field kind with every getter; rejected records go to the exceptions file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/fuzz_support.h"
#include "interchange/import_fuzz_support.h"
#include "interchange/import_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("JRNLIN");
  host::fuzzing::WriteInput(host::fuzzing::Root() + "/LAYOUT.TXT",
                            reinterpret_cast<const std::uint8_t*>(interchange::fuzzing::kEveryKindLayout),
                            std::char_traits<char>::length(interchange::fuzzing::kEveryKindLayout));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string import = host::fuzzing::Root() + "/IMPORT.SDF";
  host::fuzzing::WriteInput(import, data, size);
  interchange::fuzzing::ReadEveryRecord(import, host::fuzzing::Root() + "/LAYOUT.TXT", interchange::kImportFixedField, size);
  return 0;
}
