/*
 * Runs the field editors, the choice key reader and the picture formatter against a headless
 * screen, with scripted keys in place of a keyboard. The editing tests go through tables of cases:
 * each case queues its keys, defines a function key, sets the position, makes the call and then
 * compares the results. Closing the terminal at the end of a case keeps one case from reaching
 * into the next, so the set-up has to be repeated inside the loop.
 */
#include "host/field_entry.h"

#include <gtest/gtest.h>

#include "host/keys.h"
#include "host/terminal/headless_fixture.h"
#include "host/windows.h"

namespace host {
namespace {

using FieldEntryTest = terminal::HeadlessScreen;

// Each case starts with key at -1, which no case expects, so a call that failed to set the exit
// code would be noticed.
TEST_F(FieldEntryTest, EditNumber) {
  struct Case {
    const char* keys;
    std::int16_t start, width;
    std::int16_t key, value;
    const char* shown;  // columns 2..4 of row 3 afterwards
  } cases[] = {
      {"\"12\" Enter", 4, 3, 0, 12, " 12"},
      {"\"1234\" Enter", 4, 3, 0, 123, "123"},  // no more digits than the width
      {"Backspace \"7\" Down", 25, 3, 2, 27, " 27"},
      {"\"9\" Esc", 4, 3, 3, 4, "  4"},         // Esc gives back the start
      {"\"-\" \"5\" Up", 1, 3, 1, -5, " -5"},
      {"x \"3\" Enter", 0, 1, 0, 3, "3"},      // a key that is no digit is ignored
      {"Backspace Enter", 7, 3, 0, 0, "  0"},
      {"F5", 2, 3, 22, 2, "  2"},               // a defined key ends it
  };
  for (const Case& c : cases) {
    Keys(c.keys);
    HostDefineKey(0x3F, 2, "F5:Order", 22);
    HostGotoXY(2, 3);
    std::int16_t key = -1, value = c.start;
    HostEditNumber(key, c.width, value);
    EXPECT_EQ(key, c.key) << c.keys;
    EXPECT_EQ(value, c.value) << c.keys;
    // Column 2 is index 1 of the row string, and width characters from there are the whole field,
    // padding included.
    EXPECT_EQ(terminal::ScreenRow(3).substr(1, c.width), c.shown) << c.keys;
    terminal::CloseTerminal();
  }
}

// Y or N is the answer by itself; Enter keeps an answer shown and nothing else; Esc ends.
TEST_F(FieldEntryTest, AskYesNoIsAnsweredByOneKey) {
  // In the last case Enter is refused because no answer is shown, and Down and the defined F5 are
  // refused as well, so n is the first key that counts.
  struct Case {
    const char* keys;
    char start;
    std::int16_t key;
    char answer;
  } cases[] = {
      {"\"y\"", 0, 0, 'Y'},          {"\"N\"", 'Y', 0, 'N'},       {"Esc", 0, 3, 0},
      {"Esc", 'Y', 3, 'Y'},          {"q Enter", 'N', 0, 'N'},     {"Enter Down F5 \"n\"", 0, 0, 'N'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Keys(c.keys);
    HostDefineKey(0x3F, 2, "F5:Order", 22);  // the screen's key: not the question's
    HostGotoXY(23, 1);
    std::int16_t key = -1;
    char answer = c.start;
    HostAskYesNo(key, answer);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(answer, c.answer);
    // An empty queue shows that the ignored keys were really read and that no case needed a
    // further Enter after Y or N.
    EXPECT_EQ(terminal::KeysLeft(), 0) << "one key answers";
    terminal::CloseTerminal();
  }
}

TEST_F(FieldEntryTest, LongTextEditsAtTheCursorInLinesOfTheWidth) {
  const std::string mask(24, '_');
  const CharSet printable = CharSet::Range(32, 126);
  // The Ins case traced: Z overwrites b and gives aZc, Home goes to 0, Del removes the a, and Tab
  // leaves Zc with code 2.
  struct Case {
    const char* keys;
    const char* start;
    std::int16_t cursor;
    const char* text;
    std::int16_t cursorAfter, key;
    bool changed;
  } cases[] = {
      {"\"ab\" Enter", "xyz", 1, "xabyz", 3, 0, true},
      {"Right Right Down", "xyz", 0, "xyz", 2, 16, false},  // Down is the caller's: line down
      {"Up", "xyz", 9, "xyz", 9, 15, false},
      {"\"q\" Enter", "ab", 5, "ab   q", 6, 0, true},         // beyond the end: blanks up to the cursor
      {"Ins \"Z\" Home Del Tab", "abc", 1, "Zc", 0, 2, true},
      {"End Backspace F6", "abc", 0, "ab", 2, 26, true},
      {"\"\x01\" Esc", "abc", 0, "abc", 0, 3, false},         // a character not accepted is ignored
  };
  for (const Case& c : cases) {
    Keys(c.keys);
    HostDefineKey(0x40, 2, "F6:Choose", 26);
    HostOpenTextWindow(1, 3, 80, 25, 1, 0);
    HostGotoXY(11, 4);
    LString<240> text{};
    text.assign(c.start);
    std::int16_t cursor = c.cursor, key = -1;
    // The flag starts as the opposite of the expected result, so the call must set it in both
    // directions.
    bool changed = !c.changed;
    HostEditLongText(cursor, mask, printable, text, 10, key, changed);
    EXPECT_EQ(text.str(), c.text) << c.keys;
    EXPECT_EQ(cursor, c.cursorAfter) << c.keys;
    EXPECT_EQ(key, c.key) << c.keys;
    EXPECT_EQ(changed, c.changed) << c.keys;
    terminal::CloseTerminal();
  }
  // The field shows the text and then the mask, line by line from the anchor.
  Keys("\"0123456789AB\" Enter");
  HostGotoXY(11, 4);
  LString<240> text{};
  std::int16_t cursor = 0, key;
  bool changed;
  HostEditLongText(cursor, mask, printable, text, 10, key, changed);
  // The mask of 24 cells in lines of 10 makes rows of 10, 10 and 4. The twelve characters fill the
  // first row and two cells of the second.
  EXPECT_EQ(Row(4), std::string(10, ' ') + "0123456789");
  EXPECT_EQ(Row(5), std::string(10, ' ') + "AB________");
  EXPECT_EQ(Row(6), std::string(10, ' ') + "____");
  EXPECT_EQ(cursor, 12);
}

TEST_F(FieldEntryTest, ChoiceKeyUsesTheCallersMapThenDefinedKeysThenListKeys) {
  static constexpr ChoiceKey kEditorKeys[] = {{Key::Left, 17}, {Key::Right, 18}, {Key::Enter, 30},
                                              {Key::Char, 9, 'p'}};
  Keys("Left Right Enter F8 Home End PgDn PgUp Up Down Esc x P");
  HostDefineKey(0x42, 2, "F8:Select", 30);
  HostGotoXY(1, 5);
  HostWriteText(1, "   a highlighted line");
  std::uint8_t before = terminal::AttributeAt(10, 5);
  std::vector<int> codes;
  // Twelve reads use up thirteen keys: x has no code and is passed over within a read, and P
  // matches the map entry for p despite its case.
  for (int i = 0; i < 12; ++i) {
    codes.push_back(HostReadChoiceKey(kEditorKeys, 10, 5, 41));
    EXPECT_EQ(terminal::AttributeAt(10, 5), before) << "the highlight is taken back";
  }
  EXPECT_EQ(codes, (std::vector<int>{17, 18, 30, 30, 11, 12, 13, 14, 15, 16, 3, 9}));
}

TEST_F(FieldEntryTest, FormatPictureOfBytesAndTexts) {
  LString<80> text{};
  std::uint8_t byte = 200;
  HostFormatPicture(9, &byte, 5, text);
  EXPECT_EQ(text.str(), "200");
  std::uint8_t counted[] = {5, 'h', 'e', 'l', 'l', 'o'};
  HostFormatPicture(10, counted, 3, text);
  EXPECT_EQ(text.str(), "hel");
  // The low byte comes first, so these bytes are 0xFFFE, which is -2 as a signed 16-bit number.
  // Width 0 leaves the text uncut.
  std::uint8_t word[] = {0xFE, 0xFF};
  HostFormatPicture(11, word, 0, text);
  EXPECT_EQ(text.str(), "-2");
}

}  // namespace
}  // namespace host
