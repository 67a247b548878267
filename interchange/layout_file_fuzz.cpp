// Fuzzes a layout file as a whole, as the import reads it: the input is the layout, the
// import a small Delimited file. A layout that is refused leaves no table; one that is
// taken gives 1 to 255 entries, each of which every record reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/fuzz_support.h"
#include "interchange/import_reader.h"

namespace {

constexpr const char* kImport = "1,\"two\",03/04/26,T,1000-01-000,12.50\r\n,,,,,\r\n\"a\"\"b\",-7,x\r\n\x1A";
constexpr const char* kFields =
    "GLPERIOD,DATE,SOURCE,FOLIO,SUBLEDGERACCOUNT,SUBLEDGERNAME,AUTOREVERSE,REMARK1,GLACCT1,AMT1,REFERENCE1";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("JRNLIN");
  host::fuzzing::WriteInput(host::fuzzing::Root() + "/IMPORT.DEL", reinterpret_cast<const std::uint8_t*>(kImport),
                            std::char_traits<char>::length(kImport));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace interchange;
  using host::fuzzing::Require;
  const std::string layout = host::fuzzing::Root() + "/LAYOUT.LAY";
  host::fuzzing::WriteInput(layout, data, size);
  std::int16_t count = 0;
  host::Status status = 0;
  OpenImport(host::fuzzing::Root() + "/IMPORT.DEL", layout, "EXCEPT", kImportDelimited, count, status);
  if (status != 0) {
    CloseImport(status);
    return 0;
  }
  Require(count >= 1);
  MatchImportFields(kFields);
  for (int records = 0;; ++records) {
    ReadImportRecord(status);
    if (status != 0) break;
    Require(records < 4);
    for (int i = 0; i < count; ++i) {
      host::LString<255> text{};
      host::Status fieldStatus = 0;
      if (CurrentFieldCode() == 2) {
        std::int32_t day;
        GetImportDate(day, fieldStatus);
      } else {
        GetImportText(255, text, 255, fieldStatus);
      }
    }
  }
  Require(status == 101);
  CloseImport(status);
  return 0;
}
