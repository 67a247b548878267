// The export request: every choice of one export, owned by the program run and shared by
// the entry, the request form, the field order editor, the transfer loop and the export
// definition store. Also the program-wide state of RECOUTER that outlives one export (the
// environment block and the data directory).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/environment.h"
#include "host/types.h"
#include "interchange/data_dictionary.h"
#include "values/field_types.h"

namespace recouter {

inline constexpr int kFieldOrderEntries = 256;  // one entry per descriptor index
inline constexpr int kSiftCount = 3;
inline constexpr int kPathLength = 80;          // every host path is an LSTRING(80)

// The formats in the order of the choice list "Fixed-Field,Delimited,DIF,Quillgrid4,1-2-3",
// and after them the typed formats XLSX (5) and UTF-8 CSV (6).
inline constexpr std::uint8_t kLastFormat = 6;
inline constexpr std::uint8_t kDefaultFormat = 3;  // Quillgrid4
inline constexpr std::string_view kDefaultDatePicture = "mm/dd/yy";

struct FieldOrderEntry {
  std::uint8_t Order;   // position in the output, 1..n without gaps; 0: not exported
  std::uint8_t Length;  // output length, 1..255 while Order is not 0
};

// Cleared to zero bytes at the start of the run (ClearRequest), so it holds only plain data.
struct ExportRequest {
  host::LString<8> FileName;       // data file, its file definition and its export definition
  host::LString<40> Description;   // "Export What?"
  host::LString<40> Target;        // "To Where?"; empty: the default name
  std::uint8_t Format;             // 0 Fixed-Field .. 4 1-2-3, 5 XLSX, 6 UTF-8 CSV
  values::FieldDescriptor* FieldTable;  // from LoadDataDictionary; none before a file is chosen
  std::int16_t LastField;          // highest valid index of FieldTable
  FieldOrderEntry FieldOrder[kFieldOrderEntries];
  std::uint8_t SaveDefinition;     // "Save Export Definition? (Y/N)"
  std::uint8_t MarkExported;       // "Mark Exported Records? (Y/N)"
  host::LString<20> DateFormat;    // date picture of date fields
  std::int16_t SortKey;            // 0: physical order
  std::int16_t ActiveSift;         // 0: no criteria; 1..3: Sifts[ActiveSift - 1]
  host::LString<240> Sifts[kSiftCount];  // Sifts[0] is sift criteria 1
};

// Zero bytes everywhere, then Format := Quillgrid4 (the start of every program run).
void ClearRequest(ExportRequest& request);

// The request's field table as the data dictionary's table type, and back.
inline interchange::FieldTable FieldsOf(const ExportRequest& request) {
  interchange::FieldTable table;
  table.fields = request.FieldTable;
  table.last = request.FieldTable ? request.LastField : -1;
  return table;
}
inline void SetFields(ExportRequest& request, const interchange::FieldTable& table) {
  request.FieldTable = table.fields;
  request.LastField = table.last;
}

// Sift text k (1..3).
inline host::LString<240>& SiftText(ExportRequest& request, int k) { return request.Sifts[k - 1]; }

// The number of FieldOrder entries that are exported (Order not 0).
int ExportedFieldCount(const ExportRequest& request);
// The descriptor index whose Order is position (searched from 0 upward), -1 when none.
int FieldAtPosition(const ExportRequest& request, int position);

// The program-wide state of one RECOUTER run.
struct ProgramState {
  host::EnvironmentBlock environment;  // the program's copy (HostGetEnvironment)
  host::LString<80> dataDirectory;     // HostDataPath of an empty name, ending in a separator
  ExportRequest request;
  bool unattended = false;             // the run replays a saved definition without a question
};
ProgramState& Program();

// The program's request and the two frequently used texts of the environment block.
inline ExportRequest& Request() { return Program().request; }
std::string_view ExportName();
std::string_view DataDirectory();

}  // namespace recouter
