// Field entry services (1704h, 1708h, 1B01h, 170Dh): single answers edited at the cursor, in
// the window attribute (HostSetWindowAttribute). Each ends with an exit code: 0 Enter, 1 Up,
// 2 Down, 3 Esc, or the code of a function key defined with HostDefineKey.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"

namespace host {

// A set of characters (a bit per code), such as the characters a text field accepts.
struct CharSet {
  std::uint8_t bits[32] = {};
  static CharSet Range(std::uint8_t first, std::uint8_t last) {
    CharSet s;
    for (int c = first; c <= last; ++c) s.bits[c >> 3] |= static_cast<std::uint8_t>(1u << (c & 7));
    return s;
  }
  bool Has(std::uint8_t c) const { return (bits[c >> 3] >> (c & 7)) & 1u; }
};

// 1704h: edits a whole number in width columns at the cursor (digits and a leading '-';
// the first digit typed replaces the number, Backspace removes the last digit). Esc gives
// back the value it started from. The number is shown right-aligned.
void HostEditNumber(std::int16_t& key, std::int16_t width, std::int16_t& value);

// 1708h: a Y/N answer in one column at the cursor, asked by a question window. answer is 'Y',
// 'N' or 0 (empty: a blank is shown). Y or N typed (any case) is the answer at once: it is
// shown and the input ends as with Enter (code 0). Enter ends it with the answer shown, when
// there is one; Esc ends it with code 3. Other keys beep and are ignored. While it asks, the key
// line shows the question's keys alone.
void HostAskYesNo(std::int16_t& key, char& answer);

// 1B01h: edits a long text shown as lines of `width` characters from the line anchor (see
// windows.h: the position of the last HostGotoXY), for example 240 characters as four lines
// of 60. cursor is the 0-based character position (in and out). mask gives the longest text
// (its length) and what the unused part of the field shows (its characters). Only characters
// of `accepted` are taken; they are inserted at the cursor (Insert switches to overwriting).
// Left and Right move through the lines, Home and End to the start and end of the text,
// Backspace and Delete delete. Ending keys: Enter 0, Esc 3 (the text stays as edited: the
// caller keeps what to restore), Tab 2, Shift-Tab 1, Up 15 and Down 16 (the caller moves
// the cursor between lines), PgDn 13, PgUp 14, Ctrl-Home 11, Ctrl-End 12, and the defined
// function keys. changed tells whether the text was changed during this call.
void HostEditLongText(std::int16_t& cursor, std::string_view mask, const CharSet& accepted, TextRef text,
                      std::int16_t width, std::int16_t& key, bool& changed);

// 170Dh: the display text of a field value by its field type code (the data dictionary's):
// 9 an unsigned byte, 11/13/16 a 16-bit and 0/7/12/17 a 32-bit integer in decimal; 1, 4, 10,
// 14, 15 a counted text; 6/18 "Y" or "N"; 2/5 an amount (HostAmountToText); 3 a date
// (HostDateToText); 8 an account (HostAccountToText); 22 raw characters of width; others
// the bytes in hexadecimal. The text is cut to width characters (width 0: no cut).
void HostFormatPicture(std::int16_t typeCode, const std::uint8_t* value, std::int16_t width, TextRef text);

}  // namespace host
