// The XLSX export: one worksheet, a header row of the field names, then one row a record
// with typed cells: numbers and amounts as numbers (an amount's decimals as its number
// format), dates as date cells whose number format follows the export's date picture,
// logicals as booleans, texts as UTF-8 strings (never formulas; a CR as a character
// reference), times as time cells. A date before 1 March 1900 is written as its text in
// the export's picture, as spreadsheets disagree on the day of those serials. Each column is
// as wide as its export length or its header. A sheet holds 1,048,576 rows, the header
// included.
//
// The workbook is built by libxlsxwriter in its constant-memory mode (one row in memory,
// the rest in a temporary file), the workbook and the library's temporaries in a private
// aside folder beside the target. The finished zip is read back (every part, the sheet's
// rows) before it is renamed onto the target, so the target is never a partial workbook,
// whatever the library failed to notice.
//
// The export writers (export_writers.h) hand every call of an XLSX export to these.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/types.h"

namespace interchange::xlsx {

inline constexpr std::int32_t kSheetRows = 1048576;

// A text as a workbook must hold it to read back as it stands: a text that looks like the
// workbook's escape of a character (_x0041_) gets the escape of its underscore in front
// (the workbook library writes a text as it is).
std::string WorkbookText(std::string text);

void Open(std::string_view fileName, std::int16_t fieldCount, host::Status& status);
void HeaderRow(std::span<const std::string> names, host::Status& status);  // names in UTF-8
// The first put of a row past the sheet's last row gives kWorksheetFull (export_writers.h).
void PutText(std::string_view codePageText, host::Status& status);
void PutWhole(std::int64_t value, host::Status& status);
void PutAmount(const host::Amount& value, host::Status& status);
void PutLogical(bool value, host::Status& status);
void PutDate(std::int32_t dayNumber, std::string_view picture, host::Status& status);
void PutEmpty(host::Status& status);
// A time of day HHMMSS as a time cell (hh:mm:ss); a value that is no time of day as a number.
void PutTime(std::int32_t hhmmss, host::Status& status);
// The export length of the field about to be put: its column is made at least that wide.
void FieldWidth(std::int16_t exportLength);
void EndRow(host::Status& status);
void Close(host::Status& status);
// Drops the workbook: nothing is put in place.
void Abandon();

}  // namespace interchange::xlsx
