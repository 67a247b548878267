/*
 * Converts between screen cell bytes and Unicode, with fixed rules for the lower half and code
 * page tables for bytes from 0x80 up.
 */
#include "host/terminal/cp437.h"

#include "host/code_page.h"

namespace host::terminal {
namespace {

// Control codes 0x00..0x1F show as the glyphs of the PC character set.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

}  // namespace

// Control bytes must become printable glyphs: 0x00 gives a space, 0x01 gives U+263A.
char32_t Cp437ToUnicode(std::uint8_t ch) {
  if (ch < 0x20) return kLow[ch];
  if (ch < 0x7F) return ch;
  if (ch == 0x7F) return 0x2302;
  return CodePageToUnicode(CodePage::k437, ch);
}

// Control characters, 0x7F included, give -1, though Cp437ToUnicode draws byte 0x7F as U+2302.
int UnicodeToCp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  if (u < 0x80) return -1;
  return UnicodeToCodePage(CodePage::k437, u);
}

char32_t ScreenCharToUnicode(std::uint8_t ch) {
  if (ch < 0x80) return Cp437ToUnicode(ch);
  return CodePageToUnicode(ActiveCodePage(), ch);
}

// Only characters from U+0080 up depend on the active page.
int UnicodeToScreenChar(char32_t u) {
  if (u < 0x80) return UnicodeToCp437(u);
  return UnicodeToCodePage(ActiveCodePage(), u);
}

}  // namespace host::terminal
