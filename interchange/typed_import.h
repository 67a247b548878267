// Reading the typed interchange formats for the import: the first worksheet of an XLSX
// workbook (through libzip and expat) or the rows of a UTF-8 CSV file (RFC 4180), as rows
// of cells. Rows without any value are left out. The reader (import_reader.cpp) takes its
// records from these rows; the first row is the header of field names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace interchange::typed_import {

struct Cell {
  enum Kind : std::uint8_t { kEmpty, kText, kNumber, kBoolean, kDate };
  Kind kind = kEmpty;
  std::string text;       // UTF-8: a text, a number as written, "T"/"F", a date's serial
  std::int32_t day = 0;   // kDate: the day number (the spreadsheets' serial date)
};

struct Row {
  std::vector<Cell> cells;
  std::size_t rawStart = 0, rawEnd = 0;  // CSV: the row's bytes in the file, its line end included
};

// The first sheet of the workbook at path. False with problem ("not an XLSX workbook: ...").
bool ReadXlsxSheet(const std::string& path, std::vector<Row>& rows, std::string& problem);

// The rows of a CSV text (a leading byte order mark is skipped). Lines end with CR LF or
// LF; a quoted field may hold commas, quotes written twice and line breaks. A text that an
// export guarded against formulas (an apostrophe before = + - @ tab or CR) is read without
// its apostrophe. False with problem for a quoted field that never ends.
bool ReadCsvRows(std::string_view bytes, std::vector<Row>& rows, std::string& problem);

// Writes rows (the header first) as the first sheet of a new workbook at path, each cell
// of its kind. False with problem when the workbook cannot be written.
bool WriteXlsxRows(const std::string& path, const std::vector<Row>& rows, std::string& problem);

}  // namespace interchange::typed_import
