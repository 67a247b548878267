// Reading the cells of a Quillgrid4 worksheet: the signature of its header, the size and
// position of each cell record, and the text of a cell as the reader hands it on (a row of
// cells becomes one Delimited line).
//
// A cell record: column (byte 0), row (bytes 1..2, high byte first), kind (byte 3: 0 or
// bit 0x10 set for a label), size unit count u (byte 5), then 8 * u + 5 further bytes.
// A label holds its text from byte 6 up to the first 0 byte, after a leading double quote;
// a value holds an IEEE double at bytes 6..13 and its class at byte 15 (0 number, 2 date).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace interchange {

inline constexpr int kWorksheetCellHead = 6;     // bytes before the size-dependent part
inline constexpr int kWorksheetCellBuffer = 244; // the largest cell the reader takes
inline constexpr int kWorksheetMaxUnits = (kWorksheetCellBuffer - 11) / 8;  // 29
inline constexpr int kWorksheetHeaderNeeded = 0x582;  // bytes the signature check reads
inline constexpr int kWorksheetLabelMax = 237;

struct WorksheetHeaderInfo {
  std::uint16_t rowCount = 0;    // the word at 0x84
  std::uint32_t firstCell = 0;   // 0x580 + the word at 0x580
};

// Checks the signature ("Quillgrid ver.  " at 0, version byte 4 at 0x221) of the first
// bytes of the file; false when they are not those of a Quillgrid4 worksheet.
bool CheckWorksheetHeader(std::span<const std::uint8_t> header, WorksheetHeaderInfo& info);

// Total bytes of a cell record with size unit count u.
inline int WorksheetCellLength(int units) { return 8 * units + 11; }
inline int WorksheetCellRow(std::span<const std::uint8_t> cell) { return (cell[1] << 8) | cell[2]; }

// The text of a whole cell record (cell.size() its full length). Dates are written with the
// import date picture.
void WorksheetCellText(std::span<const std::uint8_t> cell, std::string_view picture, std::string& text);

// A value cell's number as decimal text that always holds a decimal point ("1234.0"), so
// that the implied-decimal rule of amounts never applies to it.
std::string WorksheetNumberText(double value);

// The host day number of a date cell's double (the inverse of what the export writer stores).
std::int32_t WorksheetDayNumber(double value);

// Appends the text of the cell in column to the Delimited line of a row: commas for the
// columns since the previous cell (previousColumn -1 before the first cell, which counts
// from column 0), and the text, quoted when the Delimited rules would otherwise misread it.
void AppendWorksheetCell(std::string& line, int& previousColumn, int column, std::string_view text);

}  // namespace interchange
