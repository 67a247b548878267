/*
 * Tells field lines, settings and blank or comment lines of a layout apart, and parses one field
 * line at a time into a table entry. No state is kept between calls. The reader counts lines with
 * IsLayoutFieldLine, sizes its table by that count and then parses in a second pass, so both
 * passes must judge a line alike.
 */
#include "interchange/import_layout.h"

#include <cctype>

namespace interchange {
namespace {

// Layout files are typed by hand, so a tab counts as a blank here.
std::string_view TrimLayoutPart(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view WithoutComment(std::string_view line) {
  std::size_t semicolon = line.find(';');
  if (semicolon != std::string_view::npos) line = line.substr(0, semicolon);
  return TrimLayoutPart(line);
}

std::string Capitals(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool IsPlainNumbersLine(std::string_view line) { return Capitals(WithoutComment(line)) == "@PLAIN-NUMBERS"; }

bool IsLayoutFieldLine(std::string_view line) { return !WithoutComment(line).empty() && !IsPlainNumbersLine(line); }

bool IsImportDatePicture(std::string_view picture) {
  // Only the letters are counted, not their order or the separators, so "YYMMDD" passes as well as
  // "DD.MM.YYYY".
  if (picture.empty() || picture.size() > 20) return false;
  int months = 0, days = 0, years = 0;
  for (char c : picture) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'M': ++months; break;
      case 'D': ++days; break;
      case 'Y': ++years; break;
      default: break;
    }
  }
  return months == 2 && days == 2 && (years == 2 || years == 4);
}

bool ParseLayoutLine(std::string_view line, LayoutEntry& entry, std::string& picture, bool& hasPicture) {
  entry.name.clear();
  entry.width = 0;
  entry.code = 0;
  std::string_view rest = WithoutComment(line);

  std::string_view parts[3];
  int count = 0;
  while (count < 3) {
    std::size_t comma = rest.find(',');
    parts[count++] = TrimLayoutPart(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }

  if (parts[0].empty()) return false;
  entry.name.assign(Capitals(parts[0].substr(0, 32)));

  if (count < 2 || parts[1].empty()) return false;
  int width = 0;
  for (char c : parts[1]) {
    if (c < '0' || c > '9') return false;
    width = width * 10 + (c - '0');
    // Checking the limit at each digit keeps the sum from overflowing: 99999999999 is refused at
    // its fourth digit, when width is 9999.
    if (width > kMaxLayoutWidth) return false;
  }

  // The picture is checked last and written only once nothing else can fail, so a refused line
  // leaves the caller's picture and hasPicture alone.
  if (count == 3 && !parts[2].empty()) {
    if (!IsImportDatePicture(parts[2])) return false;
    picture = Capitals(parts[2]);
    hasPicture = true;
  }
  entry.width = static_cast<std::int16_t>(width);
  return true;
}

}  // namespace interchange
