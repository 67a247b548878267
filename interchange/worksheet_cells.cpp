#include "interchange/worksheet_cells.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "host/types.h"
#include "values/value_format.h"

namespace interchange {
namespace {

constexpr char kSignature[] = "Quillgrid ver.  ";
constexpr int kSignatureLength = 16;
constexpr int kVersionOffset = 0x221;
constexpr int kRowCountOffset = 0x84;
constexpr int kFirstCellWordOffset = 0x580;
constexpr int kLongestNumberText = 80;  // a value's text never needs more

bool IsLabelCell(std::span<const std::uint8_t> cell) { return cell[3] == 0 || (cell[3] & 0x10) != 0; }

double CellDouble(std::span<const std::uint8_t> cell) {
  std::uint8_t bytes[8] = {};
  std::size_t have = cell.size() > 6 ? std::min<std::size_t>(cell.size() - 6, 8) : 0;
  std::memcpy(bytes, cell.data() + 6, have);
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

bool CheckWorksheetHeader(std::span<const std::uint8_t> header, WorksheetHeaderInfo& info) {
  if (header.size() < static_cast<std::size_t>(kWorksheetHeaderNeeded)) return false;
  if (std::memcmp(header.data(), kSignature, kSignatureLength) != 0) return false;
  if (header[kVersionOffset] != 4) return false;
  info.rowCount = static_cast<std::uint16_t>(header[kRowCountOffset] | (header[kRowCountOffset + 1] << 8));
  info.firstCell = kFirstCellWordOffset +
                   static_cast<std::uint32_t>(header[kFirstCellWordOffset] | (header[kFirstCellWordOffset + 1] << 8));
  return true;
}

std::string WorksheetNumberText(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : "INF";  // fails the number check
  char buffer[400];
  // The shortest text that gives the same double back, without an exponent.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "ERROR";
  std::string text(buffer, end);
  if (text.find('.') == std::string::npos) text += ".0";
  // A magnitude far beyond any field (or far below the smallest unit) cannot be taken as
  // an exact value: a cut text would change it silently, so it is handed on as too long.
  if (text.size() > static_cast<std::size_t>(kLongestNumberText)) {
    std::size_t point = text.find('.');
    if (point > static_cast<std::size_t>(kLongestNumberText) - 2) return "OVERFLOW";
    text.resize(kLongestNumberText);  // only fraction digits beyond any amount's scale are lost
  }
  return text;
}

std::int32_t WorksheetDayNumber(double value) {
  // The export writer stores a day number d above 59 as d - 59 (the worksheet counts its
  // days from the end of February 1900), and 0 for the days before; 0 is no date here.
  constexpr double kLargest = 2147483645.0 - 59.0;
  if (!std::isfinite(value) || value < 1.0 || value >= kLargest) return 0;
  return static_cast<std::int32_t>(std::trunc(value)) + 59;
}

void WorksheetCellText(std::span<const std::uint8_t> cell, std::string_view picture, std::string& text) {
  text.clear();
  if (cell.size() < static_cast<std::size_t>(kWorksheetCellHead)) return;
  if (IsLabelCell(cell)) {
    std::size_t end = std::min<std::size_t>(cell.size(), kWorksheetCellHead + kWorksheetLabelMax);
    std::size_t i = kWorksheetCellHead;
    if (i < end && cell[i] == '"') ++i;
    for (; i < end && cell[i] != 0; ++i) text.push_back(static_cast<char>(cell[i]));
    return;
  }
  std::uint8_t valueClass = cell.size() > 15 ? cell[15] : 0;
  double value = CellDouble(cell);
  if (valueClass == 0) {
    text = WorksheetNumberText(value);
  } else if (valueClass == 2) {
    std::int32_t dayNumber = WorksheetDayNumber(value);
    if (dayNumber == 0) return;
    host::LString<255> dateText{};
    values::FormatDateByPicture(dayNumber, picture, dateText);
    text = dateText.str();
  }
}

void AppendWorksheetCell(std::string& line, int& previousColumn, int column, std::string_view text) {
  int commas = column - (previousColumn < 0 ? 0 : previousColumn);
  if (commas > 0) line.append(static_cast<std::size_t>(commas), ',');
  previousColumn = column;
  // Enclosed in double quotes when a comma or a double quote inside it, or a quote at its
  // start, would otherwise change how the Delimited rules split the line.
  std::string_view lead = values::TrimBlanks(text, values::kTrimLeading);
  bool quote = text.find(',') != std::string_view::npos || text.find('"') != std::string_view::npos ||
               (!lead.empty() && lead.front() == '\'');
  if (!quote) {
    line.append(text);
    return;
  }
  line.push_back('"');
  for (char c : text) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

}  // namespace interchange
