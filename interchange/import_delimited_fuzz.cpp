// Fuzzes the Delimited reader end to end: the input is an import file, read through a
// layout of every field kind with every getter; rejected records go to the exceptions
// file. Also the splitting and number rules on the raw bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/fuzz_support.h"
#include "interchange/import_fuzz_support.h"
#include "interchange/import_reader.h"
#include "values/field_types.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("JRNLIN");
  host::fuzzing::WriteInput(host::fuzzing::Root() + "/LAYOUT.TXT",
                            reinterpret_cast<const std::uint8_t*>(interchange::fuzzing::kEveryKindLayout),
                            std::char_traits<char>::length(interchange::fuzzing::kEveryKindLayout));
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
  const std::string import = host::fuzzing::Root() + "/IMPORT.DEL";
  host::fuzzing::WriteInput(import, data, size);
  fuzzing::ReadEveryRecord(import, host::fuzzing::Root() + "/LAYOUT.TXT", kImportDelimited, size);
  return 0;
}
