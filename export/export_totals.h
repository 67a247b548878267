// The control totals of one export: the records written and, for every exported amount,
// number and whole-number field, the sum of the values as the target file holds them (a
// Fixed-Field number cut to its width counts as the digits that were written). They are
// shown when the run ends, printed on standard output in an unattended run, and written
// beside the target as NAME.TOT, so that a batch can be checked against the spreadsheet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/export_request.h"
#include "host/types.h"
#include "interchange/export_writers.h"
#include "values/field_types.h"

namespace recouter {

// Messages of set 8 about the totals file.
namespace msg {
inline constexpr std::int16_t kTotalsNotWritten = 270;  // "The totals file %1 could not be written: %S2"
}

struct FieldTotal {
  host::LString<40> name;
  std::uint8_t type;
  values::ValueKind kind;  // of type
  std::int16_t offset;
  std::int16_t width;   // the output length of the field order
  host::Amount sum;
  bool overflow;        // the sum passed what an amount holds
};

struct ExportTotals {
  host::LString<8> dataFile;
  host::LString<80> target;
  std::uint8_t format;
  std::int32_t records;
  bool complete;        // the run ended normally (FinishExportTotals)
  int fieldCount;
  FieldTotal fields[interchange::kMaxExportFields];
};

// The totals of the run under way (the transfer loop fills them).
ExportTotals& CurrentTotals();

// Whether a field of this type has a total: the amounts and the whole numbers; not times,
// dates, logicals or raw bytes.
bool IsTotalledType(std::uint8_t type);

// Starts the totals of an export of request to target: the totalled fields in output order,
// each sum zero at the field's decimals.
void BeginExportTotals(const ExportRequest& request, std::string_view target, ExportTotals& totals);
// Adds one record that the writer ended.
void AddRecordToTotals(const std::uint8_t* record, ExportTotals& totals);

// The value of a field as the file of that format holds it, as an amount (for the tests of
// the cutting rules as much as for the sums).
host::Amount WrittenValue(std::uint8_t format, std::uint8_t type, const std::uint8_t* field, std::int16_t width);

// "Records: 3, Amount: 1010.75, Qty: 1"
std::string TotalsControlLine(const ExportTotals& totals);
// The name of the totals file: the target with the extension TOT in place of its own.
std::string TotalsFileName(std::string_view target);

// Before the target is put in place: the totals file is written aside and synced (handle
// receives it), so that a target never goes in place without its totals. A failure shows
// message 270; handle is then -1 and status says why.
void WriteTotalsAside(const ExportTotals& totals, host::Handle& handle, host::Status& status);
// The end of the run: complete (the target is in place, written to its end or stopped by
// the user): the totals file written aside is put in place (the closing message shows the
// control line); failed: it is dropped, and a totals file of an earlier export of that
// target is removed, since it no longer describes the file at the target's name.
void FinishExportTotals(ExportTotals& totals, bool complete, host::Handle aside);

}  // namespace recouter
