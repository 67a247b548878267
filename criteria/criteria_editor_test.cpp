#include "criteria/criteria_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "criteria/line_editor.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "host/keys.h"
#include "host/messages.h"
#include "host/terminal/headless_fixture.h"
#include "host/windows.h"
#include "interchange/dialogue_test_fixture.h"
#include "interchange/pickers.h"

namespace criteria {
namespace {

namespace fs = std::filesystem;

class SiftScreenTest : public interchange::testing::DialogueScreenTest {
 protected:
  SiftScreenTest() : DialogueScreenTest("se") {}
  void SetUp() override {
    DialogueScreenTest::SetUp();
    fields_[0] = Field("Sold", 3, 10);
    fields_[1] = Field("Name", 1, 10);
    fields_[2] = Field("Balance", 2, 10);
    for (auto& s : sifts_) s.clear();
  }
  void Edit(const std::string& keys) {
    Keys(keys);
    EditSiftCriteria({fields_, 2, active_, sifts_});
  }
  values::FieldDescriptor fields_[3];
  host::LString<240> sifts_[3];
  std::int16_t active_ = 0;
};

TEST_F(SiftScreenTest, TheActiveNumberOnOpeningAndLeaving) {
  struct Case {
    std::int16_t active;
    const char* second;  // criterion 2
    const char* keys;
    std::int16_t shown;  // the number on the screen
    std::int16_t after;
  } cases[] = {
      {0, "Balance > 0", "F10", 2, 2},          // the first criterion with text becomes active
      {0, "", "F10", 1, 0},                     // nothing to sift: F10 turns the sift off
      {1, "Balance > 0", "F10", 1, 0},          // the active criterion is empty
      {1, "", "\"7\" Enter Enter Esc", 1, 1},   // 7 refused (message 44); Esc gives 1 back
      {2, "Balance > 0", "\"3\" Enter F10", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    active_ = c.active;
    sifts_[1].assign(c.second);
    Edit(c.keys);
    EXPECT_EQ(RowOf(shots_["EditSiftCriteria"], 4), "       Active Sift Criteria: " + std::to_string(c.shown));
    EXPECT_EQ(active_, c.after);
    host::terminal::CloseTerminal();
  }
}

TEST_F(SiftScreenTest, TheScreenShowsTheThreeCriteriaAsLinesOfSixty) {
  sifts_[0].assign(std::string(60, 'a') + "b");
  sifts_[2].assign("Name = \"X\"");
  active_ = 3;
  // The request form's F9 beneath neither shows here nor does anything.
  Keys("F9 F10");
  host::HostDefineKey(0x43, 2, "F9:Select Key", 26);
  EditSiftCriteria({fields_, 2, active_, sifts_});
  EXPECT_EQ(active_, 3);
  EXPECT_EQ(host::terminal::KeysLeft(), 0);
  std::string shot = shots_["EditSiftCriteria"];
  EXPECT_EQ(RowOf(shot, 6), "1:        " + std::string(60, 'a'));
  EXPECT_EQ(RowOf(shot, 7), "          b");
  EXPECT_EQ(RowOf(shot, 12), "2:");
  EXPECT_EQ(RowOf(shot, 18), "3:        Name = \"X\"");
  EXPECT_EQ(RowOf(shot, 25), "F10:Save Enter/\u2191\u2193:Move Esc:Leave");
}

TEST_F(SiftScreenTest, EscAsksOnlyAfterARealChangeAndYBringsTheOldTextsBack) {
  // A change of letter case only: Esc leaves at once and keeps the new spelling.
  sifts_[0].assign("Balance > 0");
  active_ = 1;
  Edit("Enter Del*7 \"BALANCE\" Enter Esc \"x\"");
  EXPECT_EQ(sifts_[0].view(), "BALANCE > 0");
  EXPECT_EQ(host::terminal::KeysLeft(), 1);
  host::terminal::CloseTerminal();

  // F4 empties the line; Esc answered Y puts it back.
  sifts_[0].assign("Balance > 0");
  Edit("Enter F4 Esc \"Y\"");
  EXPECT_EQ(sifts_[0].view(), "Balance > 0");
  host::terminal::CloseTerminal();

  Edit("Enter F4 F10");
  EXPECT_TRUE(sifts_[0].empty());
  EXPECT_EQ(active_, 0);
}

TEST_F(SiftScreenTest, AnUnknownNameIsReplacedFromTheF6List) {
  active_ = 1;
  // Functions first (7: the file has no export mark), then Balance, Name, Sold.
  Edit("Enter \"Balanse > 0\" Enter F6 Down*7 Enter Enter F10");
  EXPECT_EQ(sifts_[0].view(), "Balance > 0");
  std::string list = shots_["ChooseField"];
  EXPECT_EQ(RowOf(list, 24), "                        There is no field named Balanse");
  EXPECT_NE(RowOf(list, 7).find("\xE2\x94\x82 @Today()"), std::string::npos) << list;
  EXPECT_NE(RowOf(list, 14).find("\xE2\x94\x82 Balance"), std::string::npos) << list;
}

TEST_F(SiftScreenTest, AfterTypingF6InsertsWithoutDeleting) {
  active_ = 1;
  // The second F6 list shows the line as the first choice left it.
  Edit("Enter \"Balanse > 0\" Enter End \" And \" F6 Down*7 Enter F6 Esc Esc Esc Esc");
  EXPECT_EQ(RowOf(shots_["ChooseField"], 6).substr(0, 34), "1:        Balanse > 0 And Balance ");
  EXPECT_TRUE(sifts_[0].empty()) << "Esc in the dialog, then on the line: the text before the edit";
}

TEST_F(SiftScreenTest, EscInTheCorrectionDialogGivesBackTheTextItOpenedWith) {
  active_ = 1;
  // Esc in the dialog: the wrong text stays on the line to be edited again; it is then
  // made right.
  Edit("Enter \"Balanse > 0\" Enter \"x\" Esc Home Del*7 \"Balance\" Enter F10");
  EXPECT_EQ(sifts_[0].view(), "Balance > 0");
}

class LineEditorTest : public SiftScreenTest {};

TEST_F(LineEditorTest, LineKeysLeaveTheFieldAtItsEdges) {
  struct Case {
    std::int16_t cursor;
    const char* keys;
    std::uint8_t key;
    std::int16_t cursorAfter;
  } cases[] = {
      {1, "Up", linekey::kUp, 1},          // line up on the first line leaves upward
      {200, "Down", linekey::kEnter, 200}, // line down on the last line is Enter
      {70, "Up Enter", linekey::kEnter, 10},
      {5, "Down Down Enter", linekey::kEnter, 125},
  };
  for (const Case& c : cases) {
    Keys(c.keys);
    host::HostGotoXY(11, 4);
    CriterionText text;
    text.assign("Balance > 0");
    std::int16_t cursor = c.cursor;
    std::uint8_t key = 99;
    bool changed = true;
    EditLines(text, cursor, key, changed);
    EXPECT_EQ(key, c.key) << c.keys;
    EXPECT_EQ(cursor, c.cursorAfter) << c.keys;
    EXPECT_FALSE(changed);
    host::terminal::CloseTerminal();
  }
}

TEST_F(LineEditorTest, AChosenNameIsPaddedToTheCursorOrRefusedWhenItDoesNotFit) {
  Keys("Enter");
  host::HostGotoXY(11, 4);
  CriterionText text;
  text.assign("A");
  std::int16_t cursor = 5;
  InsertChosenName(text, cursor, "Name");
  EXPECT_EQ(text.view(), "A   Name ");
  EXPECT_EQ(cursor, 9);

  int before = host::ErrorsShown();
  text.assign(std::string(220, 'x'));
  cursor = 221;
  InsertChosenName(text, cursor, std::string(30, 'N'));
  EXPECT_EQ(text.size(), 221u) << "only the padding";
  EXPECT_EQ(host::ErrorsShown() - before, 1) << "message 33";
}

}  // namespace
}  // namespace criteria

namespace criteria {
namespace {

// The message line of the correction dialog is 60 columns wide: every expression error fits
// with a word of the criterion, and a long word gives way before the end of the text does.
TEST_F(LineEditorTest, ErrorMessagesFitTheMessageLine) {
  for (int error : {13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 58, 59}) {
    std::uint8_t room[256];
    host::TextRef whole(room, 255);
    whole.clear();
    host::HostMessageText(static_cast<std::int16_t>(error), 8, "", "", whole);
    EXPECT_EQ(CriterionMessageLine(static_cast<std::int16_t>(error), ""), whole.view()) << "not cut";
    EXPECT_LE(whole.size(), 60u) << error << ": " << whole.view();
  }
  // The errors that name the word read last.
  for (int error : {13, 14, 24, 25, 26, 27, 28}) {
    std::string line = CriterionMessageLine(static_cast<std::int16_t>(error), "&13/45/26");
    EXPECT_NE(line.find("&13/45/26"), std::string::npos) << error << ": " << line;
    EXPECT_LE(line.size(), 60u) << error << ": " << line;
  }
  struct Case {
    std::int16_t error;
    std::string detail;
    std::string line;
  } cases[] = {
      {17, "", "An operand is missing at the cursor"},
      {26, "&13/45/26", "&13/45/26 is not a date: write a valid date as &MM/DD/YY"},
      {30, "", "The criterion does not give True or False, as a sift must"},
      {28, std::string(40, 'x'), "Unexpected character or empty operand: " + std::string(18, 'x') + "..."},
      {13, "Customer_" + std::string(60, 'N'), "There is no field named Customer_" + std::string(24, 'N') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(CriterionMessageLine(c.error, c.detail), c.line) << c.error;
}

}  // namespace
}  // namespace criteria
