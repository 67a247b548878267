// The import layout: a small text file with one line per field of the import file, in
// the order of the fields in each record. This module holds the rules of its lines; the
// reader (import_reader.cpp) reads the file and keeps the table.
//
// A line is cut at its first ';' (the rest is a comment) and trimmed; what is left empty
// is no field line (so blank lines and comments, indented or not, are skipped). A field
// line is split at commas into name, width and an optional date picture (anything after
// a third comma is ignored), each trimmed:
//   name     required; cut to 32 characters, folded to capitals;
//   width    required, digits only, at most 4096 (the size of a record);
//   picture  optional; exactly two M, exactly two D and two or four Y (either case),
//            at most 20 characters; held in capitals.
// One line is no field but a setting: "@plain-numbers" (either case) says that the amounts
// are written as plain numbers, so a number without a decimal point is a whole amount
// rather than one whose last digits are the implied decimals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/types.h"

namespace interchange {

#pragma pack(push, 1)
// One entry of the layout table.
struct LayoutEntry {
  host::LString<32> name;  // field name, capitals
  std::int16_t width;      // Fixed-Field width; 0 when not given by a valid line
  std::int16_t code;       // 1-based position of the name in the caller's field list, 0: unused
};
#pragma pack(pop)
static_assert(sizeof(LayoutEntry) == 37);

inline constexpr std::string_view kDefaultImportPicture = "MM/DD/YY";
inline constexpr int kMaxLayoutWidth = 4096;

// Whether the line is the "@plain-numbers" setting.
bool IsPlainNumbersLine(std::string_view line);

// Whether the line is a field line (one entry of the table) rather than a comment or blank.
bool IsLayoutFieldLine(std::string_view line);

// Parses a field line into entry. When the line gives a date picture, picture receives it
// in capitals and hasPicture is set; otherwise both stay as they were. False for a line
// that breaks a rule (entry then holds what was parsed so far, width 0).
bool ParseLayoutLine(std::string_view line, LayoutEntry& entry, std::string& picture, bool& hasPicture);

// Whether picture is an acceptable import date picture (the letter counts above).
bool IsImportDatePicture(std::string_view picture);

}  // namespace interchange
