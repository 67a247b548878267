// Code page 437, the character set of the virtual screen, and its Unicode equivalents.
#pragma once

#include <cstdint>
#include <string>

namespace host::terminal {

char32_t Cp437ToUnicode(std::uint8_t ch);
// The CP437 code of a Unicode character, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t u);
void AppendUtf8(std::string& out, char32_t u);

}  // namespace host::terminal
