/*
 * Runs the list pickers on a headless terminal with scripted keys and checks the exit key, the
 * chosen item and the rows on screen. The scrolling tests use RunList, which opens a window and
 * fills it from Numbered; the others write a small list file through List and call PickTextEntry.
 * FilesInBase then shows whether a work file was left behind. Loops that play several scripts
 * close the terminal after each case, and TearDown does it for the last one.
 */
#include "interchange/pickers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <string>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/terminal/headless_fixture.h"
#include "host/test_folder.h"
#include "host/windows.h"

namespace interchange {
namespace {

namespace fs = std::filesystem;

class PickerTest : public host::terminal::HeadlessScreen {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("pk");
    fs::create_directories(root_ / "base");
    fs::create_directories(root_ / "data");
    ASSERT_TRUE(host::StartHost("RECOUTER", (root_ / "base").string(), (root_ / "data").string(),
                                host::DayNumberOf(2026, 12, 21)));
  }
  void TearDown() override {
    // The observer may hold references to locals of the test body, which are gone by now, so it is
    // dropped before anything else.
    SetDialogueObserver({});
    host::terminal::CloseTerminal();
    host::StopHost();
    fs::remove_all(root_);
  }
  std::string List(const std::string& text) {
    std::string path = (root_ / "base" / "LIST.TXT").string();
    // Binary mode keeps the line ends as the test wrote them. The temporary stream closes at the
    // end of this statement, so the file is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  int FilesInBase() const {
    int n = 0;
    // Counts whatever else lies in the directory, so the result is 0 only when the picker removed
    // its work file.
    for (const auto& e : fs::directory_iterator(root_ / "base"))
      if (e.path().filename() != "LIST.TXT") ++n;
    return n;
  }
  fs::path root_;
};

ItemTextFn Numbered() {
  // The number in the text lets a test tell from the screen which item a row shows.
  return [](std::int16_t item, host::LString<80>& text) { text.assign("Item " + std::to_string(item)); };
}

// Runs a list of count items with rows visible rows in a window of its own height.
void RunList(int count, int rows, std::uint8_t& exitKey, std::int16_t& current) {
  // The window is just as high as the list, so the first list row is screen row 5: 3 items with 10
  // rows asked for take rows 5 to 7.
  host::HostOpenWindow(10, 5, 30, static_cast<std::int16_t>(5 + std::min(rows, count) - 1));
  PickFromList(exitKey, current, Numbered(), static_cast<std::int16_t>(count), 12, static_cast<std::int16_t>(rows));
}

TEST_F(PickerTest, ScrollingKeepsTheSelectionWhereTheKeysPutIt) {
  // Six Downs in 5 rows: four reach item 5 on the bottom row, and the next two scroll, ending at
  // item 7 with item 3 on top. Five PgDn go to tops 6, 11 and 16 and then stay, the selection
  // moving along to 16.
  struct Case {
    const char* keys;
    int count, rows;
    std::uint8_t startKey;
    std::int16_t startCurrent;
    std::int16_t selected;  // current afterwards
    int firstShown;         // the item on the first list row
  } cases[] = {
      {"End Enter", 3, 10, 0, 0, 3, 1},             // 3 items, 10 rows: no scrolling
      {"End Enter", 20, 5, 0, 0, 20, 16},
      {"End PgUp Enter", 20, 5, 0, 0, 15, 11},
      {"Down*6 Enter", 20, 5, 0, 0, 7, 3},           // past the bottom row the list scrolls by one
      {"End Home Up Enter", 20, 5, 0, 0, 1, 1},      // never before the first
      {"PgDn PgDn PgDn PgDn PgDn Enter", 20, 5, 0, 0, 16, 16},
      {"Enter", 20, 5, listkey::kResume, 20, 20, 16},         // resuming on the last item
      {"Enter", 20, 5, listkey::kResume, 99, 1, 1},           // an item out of range resumes on the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Keys(c.keys);
    std::uint8_t exitKey = c.startKey;
    std::int16_t current = c.startCurrent;
    RunList(c.count, c.rows, exitKey, current);
    EXPECT_EQ(exitKey, listkey::kEnter);
    EXPECT_EQ(current, c.selected);
    // Index 10 is screen column 11, which is column 2 of a window starting at column 10; 12 is the
    // list width.
    std::string first = Row(5).substr(10, 12);
    EXPECT_EQ(first.substr(0, first.find_last_not_of(' ') + 1), "Item " + std::to_string(c.firstShown));
    // RunList leaves its window open so that the row can be read above; closing the terminal here
    // lets the next script start afresh.
    host::terminal::CloseTerminal();
  }
}

TEST_F(PickerTest, EscLeavesTheCallersItemAlone) {
  Keys("Down Down Esc");
  std::uint8_t exitKey = 0;
  // A start key of 0 ignores this value, and the two Downs select item 3, so a 7 afterwards shows
  // that Esc wrote nothing back.
  std::int16_t current = 7;
  RunList(10, 5, exitKey, current);
  EXPECT_EQ(exitKey, listkey::kEsc);
  EXPECT_EQ(current, 7);
}

TEST_F(PickerTest, ListEntriesSplitAtTheirOwnSeparator) {
  struct Case {
    const char* line;
    bool entry;
    const char* description;
    const char* name;
  } cases[] = {
      {"|Customers|  CUSTOMER", true, "Customers", "CUSTOMER"},
      {"/A|B/SALES  ", true, "A|B", "SALES"},
      {"|no second separator", true, "", ""},
      {"; a comment", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string description, name;
    EXPECT_EQ(ParseListEntry(c.line, description, name), c.entry) << c.line;
    EXPECT_EQ(description, c.description) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
  }
}

TEST_F(PickerTest, TextEntriesOfferOnlyWhatTheCallerAccepts) {
  std::string list = List(
      "; data files\r\n"
      "|Customers|  CUSTOMER\r\n"
      "|Sales ledger|  SALES\r\n"
      "\r\n"
      "|Suppliers|  SUPPLIER\r\n");
  std::map<std::string, std::string> shots;
  // The screen has to be captured here because the window is already closed when PickTextEntry
  // returns.
  SetDialogueObserver([&](std::string_view d) { shots[std::string(d)] = host::terminal::ScreenText(); });
  Keys("Down Enter");
  host::LString<80> name, description;
  std::uint8_t exitKey = 0;
  PickTextEntry(list, "Export What?", true, name, description, exitKey,
                [](std::string_view d, std::string_view) { return d != "Sales ledger"; });
  EXPECT_EQ(exitKey, listkey::kEnter);
  EXPECT_EQ(name.view(), "SUPPLIER");
  EXPECT_EQ(description.view(), "Suppliers");
  // The window as it was when Enter chose: title, rule and the two accepted entries.
  std::string expected =
      "\n\n\n\n\n\n\n\n"
      "                                ┌────────────┐\n"
      "                                │Export What?│\n"
      "                                ├────────────┤\n"
      "                                │ Customers  │\n"
      "                                │ Suppliers  │\n"
      "                                └────────────┘\n";
  // Two entries are centred on rows 11 and 12, the title widens that to 10 to 13, and the frame
  // takes 9 and 14, hence eight empty lines first. What follows the frame is not compared.
  EXPECT_EQ(shots["PickTextEntry"].substr(0, expected.size()), expected);
  EXPECT_EQ(FilesInBase(), 0) << "the work file is removed";
}

TEST_F(PickerTest, NothingToOfferOrNoListShowsNothingAndLeavesNoWorkFile) {
  std::string list = List("|Customers|  CUSTOMER\r\n");
  struct Case {
    std::string file;
    bool accept;
    std::uint8_t exitKey;
  } cases[] = {
      {list, false, listkey::kNoEntry},
      {(root_ / "base" / "NONE.TXT").string(), true, listkey::kListUnreadable},
  };
  for (const Case& c : cases) {
    Keys("Enter");
    host::LString<80> name, description;
    // An old value shows that the name is cleared even when nothing is offered.
    name.assign("old");
    std::uint8_t exitKey = 0;
    PickTextEntry(c.file, "", false, name, description, exitKey,
                  [&](std::string_view, std::string_view) { return c.accept; });
    EXPECT_EQ(exitKey, c.exitKey);
    EXPECT_TRUE(name.empty());
    // The one scripted key is still waiting, so the picker returned without asking.
    EXPECT_EQ(host::terminal::KeysLeft(), 1) << "no key is read";
    EXPECT_EQ(FilesInBase(), 0);
    host::terminal::CloseTerminal();
  }
}

TEST_F(PickerTest, EscInTheTextListChoosesNothing) {
  std::string list = List("|Customers|  CUSTOMER\r\n|Suppliers|  SUPPLIER\r\n");
  Keys("Down Esc");
  host::LString<80> name, description;
  // Starts as the code for Enter, so the check below passes only if the picker sets it.
  std::uint8_t exitKey = 0;
  PickTextEntry(list, "", false, name, description, exitKey, [](std::string_view, std::string_view) { return true; });
  EXPECT_EQ(exitKey, listkey::kEsc);
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(FilesInBase(), 0);
}

TEST_F(PickerTest, ManyEntriesReadBackAfterScrollingBothWays) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "|Entry " + std::to_string(i) + "|  F" + std::to_string(i) + "\r\n";
  std::string list = List(text);
  // With 10 rows, End shows items 31 to 40, PgUp goes back to 21 to 30 with item 30 selected, Up
  // selects 29, and Home returns to item 1. Twelve Downs then end on item 13 with item 4 on top.
  // Entry therefore has to skip ahead and seek back, and since the lines differ in length, a
  // wrongly remembered start would give a wrong text.
  Keys("End PgUp Up Home Down*12 Enter");
  host::LString<80> name, description;
  std::uint8_t exitKey = 0;
  PickTextEntry(list, "", true, name, description, exitKey, [](std::string_view, std::string_view) { return true; });
  EXPECT_EQ(exitKey, listkey::kEnter);
  EXPECT_EQ(description.view(), "Entry 13");
  EXPECT_EQ(name.view(), "F13");
}

}  // namespace
}  // namespace interchange
