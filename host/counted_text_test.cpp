/*
 * Checks appending, deleting, inserting and searching in counted texts, above all at the capacity
 * and at positions outside the text. The editing tests build a text of chosen capacity with Make,
 * change it in place and compare the whole result.
 */
#include "host/counted_text.h"

#include <gtest/gtest.h>

namespace host {
namespace {

template <std::size_t N>
LString<N> Make(std::string_view s) {
  LString<N> t{};
  t.assign(s);
  return t;
}

TEST(CountedText, AppendCutsAtCapacity) {
  auto t = Make<6>("abc");
  HostAppendText(t, "de");
  EXPECT_EQ(t.str(), "abcde");
  HostAppendText(t, "fgh");
  EXPECT_EQ(t.str(), "abcdef");
}

TEST(CountedText, Delete) {
  struct Case {
    std::int16_t position, count;
    const char* result;
  };
  // Count 10 from position 5 stops at the end; positions 0 and 7 lie outside the six characters
  // and leave the text alone.
  const Case cases[] = {{2, 2, "adef"}, {5, 10, "abcd"}, {1, 6, ""}, {0, 2, "abcdef"}, {7, 1, "abcdef"}, {3, 0, "abcdef"}};
  for (const Case& c : cases) {
    auto t = Make<10>("abcdef");
    HostDeleteText(t, c.position, c.count);
    EXPECT_EQ(t.str(), c.result) << c.position << "," << c.count;
  }
}

TEST(CountedText, InsertKeepsTheStartWhenCut) {
  struct Case {
    std::int16_t position;
    const char* result;
  };
  // Position 9 is brought back to 5, just past the text, so it appends.
  const Case cases[] = {{1, "XYabcd"}, {3, "abXYcd"}, {5, "abcdXY"}, {9, "abcdXY"}};
  for (const Case& c : cases) {
    auto t = Make<10>("abcd");
    HostInsertText("XY", t, c.position);
    EXPECT_EQ(t.str(), c.result) << c.position;
  }
  auto t = Make<5>("abcd");
  HostInsertText("XY", t, 2);
  EXPECT_EQ(t.str(), "aXYbc") << "cut at the capacity of 5";
}

TEST(CountedText, PositionsAreOneBased) {
  EXPECT_EQ(HostTextPosition("hello world", "o w"), 5);
  EXPECT_EQ(HostTextPosition("hello", "xyz"), 0);
  EXPECT_EQ(HostTextPosition("hi", "hip"), 0);
  EXPECT_EQ(HostTextPosition("hi", ""), 0);
  EXPECT_EQ(HostFindByte("a.b.c", '.'), 2);
  EXPECT_EQ(HostFindByte("abc", '.'), 0);
}

}  // namespace
}  // namespace host
