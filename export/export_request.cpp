// The program-wide request and its small queries.
#include "export/export_request.h"

#include <cstring>

namespace recouter {

void ClearRequest(ExportRequest& request) {
  // Zeroing drops the FieldTable pointer without freeing what it points to, so a table still held
  // has to go through ReleaseFieldTable first.
  std::memset(static_cast<void*>(&request), 0, sizeof request);
  request.Format = kDefaultFormat;
}

int ExportedFieldCount(const ExportRequest& request) {
  int n = 0;
  for (const FieldOrderEntry& e : request.FieldOrder) n += e.Order != 0;
  return n;
}

// Pass a position of 1 or more: Order 0 marks entries left out, so 0 would find the first
// unexported one.
int FieldAtPosition(const ExportRequest& request, int position) {
  for (int i = 0; i < kFieldOrderEntries; ++i)
    if (request.FieldOrder[i].Order == position) return i;
  return -1;
}

ProgramState& Program() {
  static ProgramState state;
  return state;
}

std::string_view ExportName() { return Program().environment.TextView(host::env::kExportName, 8); }
std::string_view DataDirectory() { return Program().dataDirectory.view(); }

}  // namespace recouter
