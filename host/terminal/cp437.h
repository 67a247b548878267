// Code page 437, the character set of the virtual screen, and its Unicode equivalents.
#pragma once

#include <cstdint>
#include <string>

#include "host/code_page.h"

namespace host::terminal {

char32_t Cp437ToUnicode(std::uint8_t ch);
// The CP437 code of a Unicode character, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t u);
// A screen cell in the data set's code page: the low control codes show as the glyphs of
// the PC character set, the upper half as the page has it.
char32_t ScreenCharToUnicode(std::uint8_t ch);
// The cell byte of a typed character, or -1 when the page has none.
int UnicodeToScreenChar(char32_t u);

}  // namespace host::terminal
