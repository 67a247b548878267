// The code pages against UTF-8: every byte goes out and comes back unchanged, and what a
// page cannot hold is refused with its place named.
#include "host/code_page.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(CodePage, EveryByteOfBothPagesSurvivesUtf8) {
  for (CodePage page : {CodePage::k437, CodePage::k858}) {
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    std::string utf8, back, problem;
    CodePageToUtf8(page, bytes, utf8);
    ASSERT_TRUE(Utf8ToCodePage(page, utf8, back, problem)) << problem;
    EXPECT_EQ(back, bytes) << CodePageNumber(page);
  }
}

TEST(CodePage, PagesDifferWhereTheyShould) {
  std::string out, problem;
  // The euro sign is 0xD5 in 858 and missing from 437; the box corner is in both.
  ASSERT_TRUE(Utf8ToCodePage(CodePage::k858, "\u20AC \u00E9 \u2518", out, problem)) << problem;
  EXPECT_EQ(out, "\xD5 \x82 \xD9");
  ASSERT_FALSE(Utf8ToCodePage(CodePage::k437, "Caf\u00E9 \u20AC", out, problem));
  EXPECT_EQ(problem, "the character \"\u20AC\" (U+20AC, character 6) is not in code page 437");
  EXPECT_EQ(CodePageToUnicode(CodePage::k437, 0x9B), U'\u00A2');
  EXPECT_EQ(CodePageToUnicode(CodePage::k858, 0x9B), U'\u00F8');
}

TEST(CodePage, TextsThatAreNotUtf8AreRefused) {
  struct Case {
    const char* text;
    const char* problem;
  } cases[] = {
      {"ab\xE9", "not UTF-8 text at character 3 (byte 3)"},          // a Latin-1 byte
      {"\xC3", "not UTF-8 text at character 1 (byte 1)"},            // cut short
      {"x\xC0\xAF", "not UTF-8 text at character 2 (byte 2)"},       // overlong '/'
      {"\xED\xA0\x80", "not UTF-8 text at character 1 (byte 1)"},    // a surrogate
      {"\xF0\x9F\x98\x80", "the character \"\xF0\x9F\x98\x80\" (U+1F600, character 1) is not in code page 437"},
  };
  for (const Case& c : cases) {
    std::string out, problem;
    EXPECT_FALSE(Utf8ToCodePage(CodePage::k437, c.text, out, problem)) << c.text;
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
}  // namespace host
