// The demo data set's export list EXPORTS.TXT in the base directory, so that
// "recouter EXPORTS" on the demo opens the export request form with the demo's data files
// to choose from. (CUSTOMER gets no list of its own: "recouter CUSTOMER" stays the
// unattended run of its saved definition.)
#include <fstream>
#include <iostream>
#include <string>

#include "hostctl/command_registry.h"

namespace {

constexpr const char* kExportList =
    "; The data files the export request form offers: |description|  NAME\r\n"
    "|Customer master|  CUSTOMER\r\n"
    "|General ledger balances|  GLBAL\r\n"
    "|General ledger summary|  GLSUM\r\n"
    "|General journal headers|  GJheader\r\n"
    "|General journal details|  GJdetail\r\n";

bool MakeExportList(const std::string& baseDir, const std::string& /*dataDir*/) {
  std::string path = baseDir + "/EXPORTS.TXT";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kExportList;
  out.close();
  if (!out) {
    std::cerr << "hostctl demo: cannot write the export list " << path << "\n";
    return false;
  }
  return true;
}

hostctl::DemoStepRegistrar exportListStep{60, "export list", MakeExportList};

}  // namespace
