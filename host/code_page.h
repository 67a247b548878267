// The host's character set. Texts in data files are bytes of one code page, the one the
// screen draws: 437 by default, 858 (437's western European sibling with the euro sign)
// when the data set's settings say "code_page = 858". Field lengths are byte lengths, so
// the fixed file layouts stay as they are; whatever speaks UTF-8 (hostctl load and dump,
// the XLSX and CSV interchange files) converts through these functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

enum class CodePage : std::uint8_t { k437, k858 };

// The code page of the data set in use (437 without one).
CodePage ActiveCodePage();
// 437 and 858; false for any other number.
bool CodePageFromNumber(long number, CodePage& page);
int CodePageNumber(CodePage page);

// Bytes 0x00..0x7F are ASCII in both pages (control bytes stay control characters).
char32_t CodePageToUnicode(CodePage page, std::uint8_t byte);
// The byte of a character, or -1 when the page lacks it.
int UnicodeToCodePage(CodePage page, char32_t u);

void AppendUtf8(std::string& out, char32_t u);
// Decodes the character at `at` and moves past it; false for a byte sequence that is not
// UTF-8 (overlong forms and surrogates included).
bool NextUtf8(std::string_view text, std::size_t& at, char32_t& u);

void CodePageToUtf8(CodePage page, std::string_view bytes, std::string& out);
// The active page's text as UTF-8.
std::string ToUtf8(std::string_view bytes);

// UTF-8 to the page's bytes. False, out incomplete, with problem naming the first character
// the page lacks (as written, its code point and its place) or the place where the text
// stops being UTF-8.
bool Utf8ToCodePage(CodePage page, std::string_view utf8, std::string& out, std::string& problem);
bool FromUtf8(std::string_view utf8, std::string& out, std::string& problem);

}  // namespace host
