/*
 * Drives the window, text and key services on the headless backend and checks the result cell by
 * cell. A typical test hands Keys a script, calls the Host functions, then compares Row, CharAt or
 * a whole Snapshot with what the screen should hold. Two tests call OpenTerminal themselves,
 * because they need a dump file that shows the screen as it stood at a key read. The tests share
 * the one screen behind TheScreen, so a test opens its terminal before it writes. The CP437 test
 * needs no terminal.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/field_entry.h"
#include "host/keys.h"
#include "host/terminal/cp437.h"
#include "host/terminal/headless_fixture.h"
#include "host/terminal/screen.h"
#include "host/windows.h"

namespace host::terminal {
namespace {

// Characters and attributes are kept apart but compared together, so a cell that comes back with
// the right character in the wrong colour still fails.
struct Snapshot {
  std::string chars, attrs;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
  Snapshot s;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) {
      s.chars += static_cast<char>(CharAt(c, r));
      s.attrs += static_cast<char>(AttributeAt(c, r));
    }
  return s;
}

// Every cell different, so that a cell restored to the wrong place shows.
void FillPattern() {
  // The characters run from '!' to 'z', never a blank, so a cell that was cleared and not restored
  // shows. Row 1, column 1 gets '!' + 8, which is ')', with attribute 2.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c)
      PutCell(c, r, static_cast<std::uint8_t>('!' + (r * 7 + c) % 90), static_cast<std::uint8_t>((r + c) & 0x7F));
}

using ScreenTest = HeadlessScreen;

TEST_F(ScreenTest, NestedWindowsRestoreEverythingUnderThem) {
  Keys("");
  FillPattern();
  HostDefineKey(0x43, 2, "F9:Select Key", 26);
  HostRedrawKeyLine(2);
  HostGotoXY(5, 7);
  HostSetWindowAttribute(4);
  // Taken after the key line is drawn, so row 25 with its label is part of what must come back.
  Snapshot before = Take();

  HostOpenWindow(10, 5, 70, 17);
  HostGotoXY(3, 2);
  HostWriteText(1, "first window");
  HostDefineKey(0x43, 2, "F9:Select All", 31);  // redefined inside: must not leak out
  HostRedrawKeyLine(0);
  Snapshot inFirst = Take();

  HostOpenTextWindow(28, 12, 52, 12, 1, 1);  // overlaps the first window and its frame
  // The window is 25 columns wide (28 to 52) and the text has 43 characters; the tail must not
  // land in the first window.
  HostWriteText(3, "Are You Sure? (Y/N) and more text than fits");
  HostScrollRegion(1, 1, 0, 0);
  HostCloseWindow();
  EXPECT_EQ(Take(), inFirst);

  HostCloseWindow();
  EXPECT_EQ(Take(), before);
  EXPECT_EQ(TheScreen().cursorColumn, 5);
  EXPECT_EQ(TheScreen().cursorRow, 7);
  EXPECT_EQ(TheScreen().text.windowAttr, 4);
  // Index 8 is F9, the table being counted from F1 at 0. The code is 26 again, not the 31 given
  // inside the window.
  EXPECT_EQ(TheScreen().keys[8].exitCode, 26);
  EXPECT_EQ(HostGetKeyLineMode(), 2);
  HostCloseWindow();  // no window open: nothing happens
  EXPECT_EQ(Take(), before);
}

TEST_F(ScreenTest, ADialogueWithInterleavedSavesPutsEverythingBack) {
  // The replace-file question: window, saved state, new colours, text, answer, then the
  // window closed before the state is put back.
  Keys("\"y\" Enter");
  FillPattern();
  HostSetAttribute(8);
  HostSetWindowAttribute(1);
  Snapshot before = Take();
  HostOpenWindow(17, 14, 63, 17);
  HostSaveScreen();
  HostSetWindowAttribute(33);
  HostSetAttribute(0);
  HostGotoXY(2, 1);
  HostWriteText(1, "The file ");
  HostWriteText(3, "SALES.DEL");
  HostNewLine();
  HostWriteText(1, "already exists, and will be replaced.");
  HostNewLine();
  HostNewLine();
  HostSetColumn(10);
  HostWriteText(1, "OK to replace file? (Y/N)");
  HostGotoXY(36, 4);
  std::int16_t key;
  char answer = 0;
  HostAskYesNo(key, answer);
  // Index 16 is screen column 17, the window's left edge. The text began at window column 2, hence
  // the leading blank, and the 19 characters and 28 blanks fill the window's 47 columns.
  EXPECT_EQ(Row(14).substr(16, 47), " The file SALES.DEL" + std::string(28, ' '));
  EXPECT_EQ(Row(15).substr(16, 38), " already exists, and will be replaced.");
  // Column 10 leaves 9 blanks, the question takes 25 columns and ends at 34, and the answer is
  // echoed at column 36, where the cursor was put.
  EXPECT_EQ(Row(17).substr(16, 36), std::string(9, ' ') + "OK to replace file? (Y/N) Y");
  EXPECT_EQ(CharAt(16, 14), 0xB3) << "framed";
  HostCloseWindow();
  HostRestoreScreen();
  EXPECT_EQ(Take(), before);
  // The state was saved inside the window but before 33 and 0 were set, so restoring it after the
  // close gives the same values as before the window.
  EXPECT_EQ(TheScreen().text.windowAttr, 1);
  EXPECT_EQ(TheScreen().text.colourSet, 8);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(answer, 'Y');
}

TEST_F(ScreenTest, PositionsAreRelativeToTheWindowAndCutAtItsEdge) {
  Keys("");
  HostOpenTextWindow(11, 4, 20, 6, 1, 0);
  EXPECT_EQ(HostScreenRows(), 3);
  // Window column 8 is screen column 18, and the window ends at 20, so three of the eight
  // characters fit.
  HostGotoXY(8, 2);
  HostWriteText(1, "abcdefgh");
  EXPECT_EQ(Row(5), std::string(17, ' ') + "abc");
  HostGotoScreenXY(1, 1);  // a screen position outside the window writes nothing
  HostWriteText(1, "x");
  EXPECT_EQ(CharAt(1, 1), ' ');
  HostGotoXY(1, 3);
  // Centring 3 characters in 10 columns leaves 3 blanks in front, so the text starts at screen
  // column 14. The row comes from the argument, not from the cursor, which stands on row 3.
  HostWriteCentred(1, 1, "mid");
  EXPECT_EQ(Row(4), std::string(13, ' ') + "mid");
}

TEST_F(ScreenTest, CountLineIsRewrittenInPlaceFromItsStart) {
  Keys("");
  HostGotoXY(1, 24);
  // The counts grow, so the last line covers the earlier ones. Its numbers have five digits and
  // must appear whole although the calls pass 4.
  for (int n : {0, 7, 12345}) {
    HostLineStart();
    HostWriteText(1, "Selected: ");
    HostWriteNumber(1, 4, n);
    HostWriteText(1, " of ");
    HostWriteNumber(1, 4, n * 2);
  }
  EXPECT_EQ(Row(24), "Selected: 12345 of 24690");
  HostLineStart();
  HostClearToEndOfLine();
  EXPECT_EQ(Row(24), "");
  // The lines of a field several lines high, from where it began.
  HostGotoXY(11, 4);
  HostWriteText(1, "line one");
  // Moves one line down at the column where the field began, without moving the anchor: the
  // HostLineStart that follows goes back to row 4.
  HostCursorToFieldLine(0, 1);
  HostWriteText(1, "line two");
  HostLineStart();
  HostWriteText(1, "LINE");
  EXPECT_EQ(Row(4), std::string(10, ' ') + "LINE one");
  EXPECT_EQ(Row(5), std::string(10, ' ') + "line two");
}

TEST_F(ScreenTest, ScrollRegionMovesOnlyItsRows) {
  Keys("");
  HostOpenTextWindow(1, 4, 80, 25, 1, 0);
  for (int r = 1; r <= 5; ++r) {
    HostGotoRow(r);
    HostWriteText(1, std::string(1, static_cast<char>('0' + r)));
  }
  // Window rows 1 to 5 are screen rows 4 to 8, so the string reads "12345" before the first
  // scroll.
  auto column1 = [] {
    std::string s;
    for (int r = 4; r <= 8; ++r) s += static_cast<char>(CharAt(1, r));
    return s;
  };
  HostScrollRegion(2, 4, 1, 0);  // up: 3 4 _ in rows 2..4
  EXPECT_EQ(column1(), "134 5");
  HostScrollRegion(2, 4, 1, 1);  // down: _ 3 4
  EXPECT_EQ(column1(), "1 345");
  HostScrollRegion(1, 5, 0, 0);  // clear
  EXPECT_EQ(column1(), "     ");
}

TEST_F(ScreenTest, HeadlessDialoguesTakeTheKeysAUserWouldPress) {
  Keys("x Enter");
  HostOpenWindow(10, 5, 70, 17);
  HostTimedMessage(90);  // no pause and no key headless
  HostKeyboardReset();   // a script keeps its keys
  HostAwaitAcknowledge();
  // Only the acknowledgement took a key, the x; Enter is left.
  EXPECT_EQ(KeysLeft(), 1);
  HostCloseWindow();
  HostShowProgress("Adding journal entry # 12");
  EXPECT_EQ(Row(24), " Adding journal entry # 12");
  HostShowProgress("");
  EXPECT_EQ(Row(24), "");
}

TEST_F(ScreenTest, ScreenRowsEndAboveTheKeyLineOnceItIsDrawn) {
  Keys("");
  HostOpenTextWindow(1, 3, 80, 25, 1, 0);
  EXPECT_EQ(HostScreenRows(), 23);
  HostDefineKey(0x44, 2, "F10:Save", 29);
  HostRedrawKeyLine(0);
  // The window reaches down to row 25, which the key line now occupies, so it loses one of its 23
  // rows. The inner window further down ends at row 17 and keeps all its 13.
  EXPECT_EQ(HostScreenRows(), 22);
  HostWriteCentred(3, HostScreenRows(), "Unknown field name");
  EXPECT_EQ(Row(25), "F10:Save");
  HostOpenWindow(10, 5, 70, 17);
  EXPECT_EQ(HostScreenRows(), 13);
}

TEST(Cp437, BoxArrowAndLineCharactersMapToUnicode) {
  EXPECT_EQ(Cp437ToUnicode(0xC4), U'\u2500');
  EXPECT_EQ(Cp437ToUnicode(0x19), U'\u2193');
  EXPECT_EQ(Cp437ToUnicode(0xDA), U'\u250C');
  EXPECT_EQ(Cp437ToUnicode(0xD9), U'\u2518');
  EXPECT_EQ(Cp437ToUnicode(0xB3), U'\u2502');
  EXPECT_EQ(Cp437ToUnicode(0xC9), U'\u2554');
  // The counter is an int because an 8-bit one would wrap to 0 before reaching 0x100 and never end
  // the loop.
  for (int c = 0x20; c < 0x100; ++c) {
    if (c == 0x7F) continue;
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(c))), c) << c;
  }
}

TEST_F(ScreenTest, ScreenFileIsWrittenAtEveryKeyReadAndAtTheEnd) {
  // The process id keeps test processes running at the same time from writing to one file.
  std::string file = ::testing::TempDir() + "screen_dump_" + std::to_string(::getpid()) + ".txt";
  std::remove(file.c_str());
  TerminalOptions options;
  options.keysText = "Enter";
  options.screenFile = file;
  OpenTerminal(options);
  auto read = [&] {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  HostGotoXY(3, 2);
  HostWriteText(1, std::string("A\xC4\x19"));
  EXPECT_EQ(HostReadChoiceKey({}), 0);
  std::string atKey = read();
  EXPECT_EQ(std::count(atKey.begin(), atKey.end(), '\n'), 25);
  // Row 1 is blank, so the dump starts with a line end; searching from index 1 finds the end of
  // row 2.
  EXPECT_EQ(atKey.substr(0, atKey.find('\n', 1) + 1), "\n  A\u2500\u2193\n");
  HostWriteText(1, "after");
  EXPECT_EQ(HostReadChoiceKey({}), 3) << "the script has run out: Esc";
  CloseTerminal();
  EXPECT_NE(read().find("A\u2500\u2193after"), std::string::npos);
  std::remove(file.c_str());
}

TEST_F(ScreenTest, KeyPressedTakesOnlyAnInterruptFromTheScript) {
  Keys("Esc Interrupt Enter");
  EXPECT_EQ(HostKeyPressed(), 0) << "an Esc meant for the next dialogue stays";
  // This read takes the Esc, which brings the Interrupt to the front for the next poll.
  EXPECT_EQ(HostReadChoiceKey({}), 3);
  EXPECT_EQ(HostKeyPressed(), 3);
  EXPECT_EQ(HostKeyPressed(), 0);
  EXPECT_EQ(HostReadChoiceKey({}), 0);
  EXPECT_EQ(KeysLeft(), 0);
}

TEST_F(ScreenTest, KeyLineShowsLabelsAndFollowsRedefinitions) {
  Keys("F9 F4 Esc");
  HostDefineKey(0x3E, 2, "F4:Del", 20);
  HostDefineKey(0x43, 2, "F9:Select All", 31);
  HostDefineKey(0x40, 2, "", 8);  // no label, still a key
  HostRedrawKeyLine(2);
  // The labels take 20 columns and "Esc:Exit" 8, so 52 blanks push it to the right edge of the 80.
  EXPECT_EQ(Row(25), "F4:Del F9:Select All" + std::string(52, ' ') + "Esc:Exit");
  HostDefineKey(0x43, 2, "F9:Delete All", 31);
  // The redefinition only marks the key line stale; the key read redraws it before taking F9, so
  // the new label shows below.
  EXPECT_EQ(HostReadChoiceKey({}), 31);
  EXPECT_EQ(Row(25).substr(0, 20), "F4:Del F9:Delete All");
  HostRemoveKey(0x3E);
  EXPECT_EQ(HostReadChoiceKey({}), 3) << "a removed key is ignored; the next key counts";
  EXPECT_EQ(Row(25).substr(0, 13), "F9:Delete All");
}

TEST_F(ScreenTest, MessageWindowShowsTextAndRoutineAndTakesOneKey) {
  // The screen as it is while the message waits: the dump written at its key read.
  std::string file = ::testing::TempDir() + "message_dump_" + std::to_string(::getpid()) + ".txt";
  TerminalOptions options;
  options.keysText = "x Enter";
  options.screenFile = file;
  OpenTerminal(options);
  HostGotoXY(1, 10);
  HostWriteText(1, "underneath");
  Snapshot before = Take();
  ShowMessageWindow("no export list or definition for CUSTEXP", "ExportTheSucker");
  // Read before CloseTerminal, which writes the dump again, by then without the message window.
  std::ifstream in(file);
  std::stringstream shown;
  shown << in.rdbuf();
  EXPECT_NE(shown.str().find("no export list or definition for CUSTEXP"), std::string::npos) << shown.str();
  EXPECT_NE(shown.str().find("ExportTheSucker"), std::string::npos) << shown.str();
  EXPECT_EQ(Take(), before);
  EXPECT_EQ(KeysLeft(), 1);
  CloseTerminal();
  std::remove(file.c_str());
}

}  // namespace
}  // namespace host::terminal
