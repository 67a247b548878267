// Values as texts, dates by picture, and blank trimming: shared by both programs, which
// behave identically with them.
//
// A date picture holds the letters M, D and Y (either case) for the digits of month, day
// and year; every other character stands for itself ("mm/dd/yy", "yyyymmdd", "&MM/DD/YY").
// Two year digits follow the host's rule (00-68: 2000-2068, 69-99: 1969-1999); a year of
// three or four digits is the year itself.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/types.h"

namespace values {

// The text of a field value of the given field type code; value holds the field's bytes
// (an LSTRING for the text types). Cut at the capacity of text.
void FormatValue(std::span<const std::uint8_t> value, std::uint8_t type, host::TextRef text);

// Whether text has the picture's length, a digit wherever the picture holds M, D or Y, and
// makes a real date (year 1900 or later; 29 February 1900 counts, as the host's day
// numbers count it).
bool DateIsValid(std::string_view text, std::string_view picture);
// Month, day and year from the digits at the picture's M, D, Y positions (capital letters
// only); the year made a full year by the rule above.
void ExtractDate(std::string_view text, std::string_view picture, std::int16_t& month, std::int16_t& day,
                 std::int16_t& year);
// The picture with its letters replaced by the date's digits, counted from the right
// (yy: the last two digits of the year, yyyy: the whole year). A day number that is no
// date gives blanks at the letters. Cut at the capacity of text.
void FormatDateByPicture(std::int32_t dayNumber, std::string_view picture, host::TextRef text);

enum TrimMode : std::int16_t { kTrimBoth = 0, kTrimLeading = 1, kTrimTrailing = 2 };
// Removes blanks (code 32) from the chosen end(s), in place.
void TrimBlanks(host::TextRef text, std::int16_t mode);
std::string_view TrimBlanks(std::string_view text, std::int16_t mode);
// A counted text is trimmed in place (it would convert to either form above).
template <std::size_t N>
void TrimBlanks(host::LString<N>& text, std::int16_t mode) {
  TrimBlanks(host::TextRef(text), mode);
}

}  // namespace values
