// Reading the typed interchange formats for the import: the first worksheet of an XLSX
// workbook (through libzip and expat) or the rows of a UTF-8 CSV file (RFC 4180), as rows
// of cells. Rows without any value are left out. The reader (import_reader.cpp) takes its
// records from these rows; the first row is the header of field names.
//
// Both readers hold the whole sheet, so both stop at caps that a journal sheet never
// reaches (a file past one is refused with the cap named): together they keep the reader
// well under 1 GB whatever the file holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace interchange::typed_import {

struct Cell {
  enum Kind : std::uint8_t { kEmpty, kText, kNumber, kBoolean, kDate, kNotAValue };
  Kind kind = kEmpty;
  // UTF-8: a text, a number as the sheet shows it, "T"/"F", a date's serial; for
  // kNotAValue what the cell holds instead ("the error value #DIV/0!").
  std::string text;
  std::int32_t day = 0;   // kDate: the day number (the spreadsheets' serial date, 1900 system)
};

struct Row {
  std::vector<Cell> cells;  // by column from A; empty cells at the end are left out
  std::size_t rawStart = 0, rawEnd = 0;  // CSV: the row's bytes in the file, its line end included
  std::int32_t number = 0;  // the row's number as a spreadsheet shows it (1 for the first)
};

// The caps.
inline constexpr std::int32_t kMaxSheetRows = 1048576;  // the sheet's own limit (XLSX rows)
inline constexpr std::int32_t kMaxSheetColumns = 16384;  // column XFD
inline constexpr std::size_t kMaxColumns = 1024;        // columns with values (A to AMJ)
inline constexpr std::size_t kMaxRows = 1048576;        // rows with values
inline constexpr std::size_t kMaxCells = 4000000;       // cells held, the empty ones between values included
inline constexpr std::size_t kMaxTextBytes = 128u << 20;      // the texts of all cells held
inline constexpr std::size_t kMaxSharedStrings = 2000000;     // XLSX shared strings
inline constexpr std::size_t kMaxSharedBytes = 64u << 20;     // their texts
inline constexpr std::size_t kMaxCellBytes = 4 * 32767;       // one cell: 32,767 characters
inline constexpr std::size_t kMaxCsvBytes = 128u << 20;       // a CSV file

// The name of a 0-based column: A, B, ..., Z, AA, ...
std::string ColumnName(std::size_t index);
// "B7": a cell's place in a spreadsheet's words.
std::string CellName(std::size_t column, std::int32_t row);
// A text quoted for a message: cut to a width a message line shows (at a character's start,
// so that a UTF-8 text is never cut inside one, with "..." after a cut), control
// characters as <XX>.
std::string QuotedForMessage(std::string_view text);

// The first sheet of the workbook at path, its dates in the workbook's date system (1900
// or 1904) given as day numbers of the 1900 system. False with problem, naming the part and
// the cell, for a workbook that is damaged or past a cap.
bool ReadXlsxSheet(const std::string& path, std::vector<Row>& rows, std::string& problem);

// The separator of a CSV file: the one of comma, semicolon and tab that its first line
// holds most often outside quotes (a comma when it holds none).
char CsvSeparator(std::string_view bytes);
std::string_view SeparatorName(char separator);  // "comma", "semicolon", "tab"

// The rows of a CSV text (a leading byte order mark is skipped). Lines end with CR LF or
// LF; a quoted field may hold separators, quotes written twice and line breaks. A text that
// an export guarded against formulas (an apostrophe before = + - @ tab or CR) is read
// without its apostrophe. False with problem for a quoted field that never ends and for a
// file past a cap.
bool ReadCsvRows(std::string_view bytes, char separator, std::vector<Row>& rows, std::string& problem);

// Whether an exported text was guarded against formulas (an apostrophe before a text that
// csv::StartsLikeAFormula), so that readers take it without that apostrophe.
bool IsFormulaGuarded(std::string_view text);

// Writes rows (the header first) as the first sheet of a new workbook at path, each cell
// of its kind. False with problem when the workbook cannot be written.
bool WriteXlsxRows(const std::string& path, const std::vector<Row>& rows, std::string& problem);

}  // namespace interchange::typed_import
