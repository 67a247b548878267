// The host's character set: a one-byte code page (437, or 858 with the euro sign) in which
// the texts of the data files are held and which the screen draws. Every boundary that
// speaks UTF-8 converts through here; a character the page lacks is refused, never
// replaced, so what goes in comes out unchanged.
#include "host/code_page.h"

#include <cstdio>
#include <unordered_map>

#include "host/host_state.h"

namespace host {
namespace {

// The upper halves (0x80..0xFF); the lower halves are ASCII in both pages.
constexpr char32_t k437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The position is the meaning: entry i belongs to byte 0x80 + i. The euro sign 0x20AC is entry 85,
// hence byte 0xD5. A character entered twice would break the round trip, because Reverse keeps
// only its first byte.
constexpr char32_t k858[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2,
    0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x20AC, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4,
    0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD,
    0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0,
    0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

const char32_t* UpperHalf(CodePage page) { return page == CodePage::k858 ? k858 : k437; }

// Both maps are built once, on the first call, and live until the program ends, so the returned
// reference stays valid. They hold the upper half only; callers deal with characters below 0x80
// themselves.
const std::unordered_map<char32_t, std::uint8_t>& Reverse(CodePage page) {
  static const auto build = [](const char32_t* upper) {
    std::unordered_map<char32_t, std::uint8_t> m;
    for (int c = 0x80; c < 0x100; ++c) m.emplace(upper[c - 0x80], static_cast<std::uint8_t>(c));
    return m;
  };
  static const std::unordered_map<char32_t, std::uint8_t> r437 = build(k437);
  static const std::unordered_map<char32_t, std::uint8_t> r858 = build(k858);
  return page == CodePage::k858 ? r858 : r437;
}

bool IsAscii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass a plain comparison; hence
  // the cast.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string CodePointName(char32_t u) {
  char hex[16];
  // Pads to four digits but does not cut longer ones: U+00E9, U+1F600.
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(u));
  return hex;
}

}  // namespace

CodePage ActiveCodePage() { return State().codePage; }

// On false, page keeps the value it had, so a caller can set a default beforehand.
bool CodePageFromNumber(long number, CodePage& page) {
  switch (number) {
    case 437: page = CodePage::k437; return true;
    case 858: page = CodePage::k858; return true;
    default: return false;
  }
}

int CodePageNumber(CodePage page) { return page == CodePage::k858 ? 858 : 437; }

char32_t CodePageToUnicode(CodePage page, std::uint8_t byte) {
  // Byte 0x9B in page 437 reads entry 27, the cent sign 0x00A2.
  return byte < 0x80 ? static_cast<char32_t>(byte) : UpperHalf(page)[byte - 0x80];
}

// The result is an int so that -1 stays distinct from every byte value, 0 to 255.
int UnicodeToCodePage(CodePage page, char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  const auto& reverse = Reverse(page);
  auto it = reverse.find(u);
  return it == reverse.end() ? -1 : it->second;
}

// Does not check u, which must be a valid code point. The length follows from its size: 0x20AC
// lies below 0x10000 and becomes the three bytes E2 82 AC.
void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// The view must not point into out, which is cleared before the bytes are read.
void CodePageToUtf8(CodePage page, std::string_view bytes, std::string& out) {
  out.clear();
  if (IsAscii(bytes)) {
    out.assign(bytes);
    return;
  }
  // A first guess only: accented letters take two bytes and box-drawing characters three, so the
  // string may still grow.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) AppendUtf8(out, CodePageToUnicode(page, static_cast<std::uint8_t>(c)));
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  CodePageToUtf8(ActiveCodePage(), bytes, out);
  return out;
}

// Needs at < text.size(), since the first byte is read unchecked. On false, at has not moved,
// which lets the caller report where the bad sequence begins; u may then hold a partial value.
bool NextUtf8(std::string_view text, std::size_t& at, char32_t& u) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(at);
  int extra;
  // The smallest character that needs a sequence of this length; anything below it was written in
  // too many bytes.
  char32_t min;
  if (b < 0x80) {
    u = b;
    ++at;
    return true;
  } else if ((b & 0xE0) == 0xC0) {
    extra = 1, u = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, u = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, u = b & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // at + extra is the index of the last byte of the sequence. A lone C3 at the end of the text
  // wants one more byte and is refused here, before the loop could read past the end.
  if (at + static_cast<std::size_t>(extra) >= text.size()) return false;
  for (int i = 1; i <= extra; ++i) {
    unsigned char c = byte(at + static_cast<std::size_t>(i));
    if ((c & 0xC0) != 0x80) return false;
    u = (u << 6) | (c & 0x3F);
  }
  // C0 AF decodes to 0x2F, below the minimum of 0x80 for two bytes, and ED A0 80 decodes to the
  // surrogate 0xD800; both are refused.
  if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
  at += static_cast<std::size_t>(extra) + 1;
  return true;
}

// problem is written only on failure, so the return value decides and not whether problem is
// empty. As in the other direction, utf8 must not point into out.
bool Utf8ToCodePage(CodePage page, std::string_view utf8, std::string& out, std::string& problem) {
  out.clear();
  if (IsAscii(utf8)) {
    out.assign(utf8);
    return true;
  }
  out.reserve(utf8.size());
  std::size_t at = 0;
  int position = 1;
  while (at < utf8.size()) {
    char32_t u;
    // NextUtf8 moves at past the character, so its start is kept to quote the character in the
    // message.
    std::size_t start = at;
    if (!NextUtf8(utf8, at, u)) {
      // Characters and bytes are both counted from 1 and part ways after the first longer
      // character: a bad byte following one two-byte letter is character 2, byte 3.
      problem = "not UTF-8 text at character " + std::to_string(position) + " (byte " + std::to_string(start + 1) + ")";
      return false;
    }
    int b = UnicodeToCodePage(page, u);
    if (b < 0) {
      problem = "the character \"" + std::string(utf8.substr(start, at - start)) + "\" (" + CodePointName(u) +
                ", character " + std::to_string(position) + ") is not in code page " +
                std::to_string(CodePageNumber(page));
      return false;
    }
    out += static_cast<char>(b);
    ++position;
  }
  return true;
}

bool FromUtf8(std::string_view utf8, std::string& out, std::string& problem) {
  // The page is looked up on each call, so a conversion follows the code page that State() holds
  // at that moment.
  return Utf8ToCodePage(ActiveCodePage(), utf8, out, problem);
}

}  // namespace host
