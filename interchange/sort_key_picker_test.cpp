/*
 * Checks the sort key list from the map of key positions up to the drawn window, on a headless
 * screen fed with scripted keys. The fixture describes four fields that form keys 1 and 3, leaving
 * a gap so that a line number and a key number cannot be mistaken for each other. An observer
 * keeps the screen text of each dialogue as it closes, and the tests compare that text, the chosen
 * key and the keys left unread. The host has to be started before a picker runs and is stopped
 * after the terminal is closed.
 */
#include "interchange/sort_key_picker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/keys.h"
#include "host/terminal/headless_fixture.h"
#include "host/test_folder.h"
#include "interchange/pickers.h"

namespace interchange {
namespace {

namespace fs = std::filesystem;

class SortKeyPickerTest : public host::terminal::HeadlessScreen {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("sk");
    fs::create_directories(root_ / "base");
    fs::create_directories(root_ / "data");
    ASSERT_TRUE(host::StartHost("RECOUTER", (root_ / "base").string(), (root_ / "data").string(),
                                host::DayNumberOf(2026, 12, 21)));
    // The index in this list is the descriptor index that the key map stores.
    const char* names[] = {"Customer", "Date", "Invoice", "Amount"};
    for (int i = 0; i < 4; ++i) {
      fields_[i] = values::FieldDescriptor{};
      fields_[i].name.assign(names[i]);
    }
    // Key 1: Customer - Date - Invoice; key 3: Invoice.
    fields_[0].keyPositions[0] = 1;
    fields_[1].keyPositions[0] = 2;
    fields_[2].keyPositions[0] = 3;
    fields_[2].keyPositions[2] = 1;
    table_.fields = fields_;
    table_.last = 3;
    // The picker reports its closing while its window is still open, so the shot shows the list; a
    // later run under the same name replaces the earlier shot.
    SetDialogueObserver([this](std::string_view d) { shots_[std::string(d)] = host::terminal::ScreenText(); });
  }
  // The observer goes first because it holds this fixture, and the folder last, once the host no
  // longer runs on it.
  void TearDown() override {
    SetDialogueObserver({});
    host::terminal::CloseTerminal();
    host::StopHost();
    fs::remove_all(root_);
  }
  fs::path root_;
  values::FieldDescriptor fields_[4];
  FieldTable table_;
  std::map<std::string, std::string> shots_;
};

TEST_F(SortKeyPickerTest, EachDefinedKeyIsALineOfItsFieldNames) {
  KeyMap map;
  BuildKeyMap(table_, map);
  EXPECT_EQ(DefinedKeyCount(map), 2);
  host::LString<80> text;
  KeyItemText(map, table_, 1, text);
  EXPECT_EQ(text.view(), "Customer - Date - Invoice");
  KeyItemText(map, table_, 2, text);
  EXPECT_EQ(text.view(), "Invoice");
  EXPECT_EQ(FirstDefinedKey(table_), 1);

  // Names beyond 76 characters: the first 68 and "..<more>".
  fields_[0].name.assign(std::string(40, 'C'));
  fields_[1].name.assign(std::string(40, 'D'));
  KeyItemText(map, table_, 1, text);
  // 40 C's, 3 characters of separator and 25 D's make 68; the 8 of the ending bring the line to
  // 76.
  EXPECT_EQ(text.view(), std::string(40, 'C') + " - " + std::string(25, 'D') + "..<more>");
  EXPECT_EQ(text.size(), 76u);
}

TEST_F(SortKeyPickerTest, APickedLineGivesItsKeyNumberAndEscKeepsTheKey) {
  struct Case {
    const char* keys;
    std::int16_t before, after;
  } cases[] = {
      {"Down Enter", 1, 3},
      {"Up Enter", 3, 1},  // the list opens on the present key
      {"Down Esc", 1, 1},
      {"Up Enter", 1, 0},  // the first line: the physical order
      {"Down Enter", 0, 1},
      {"Enter", 0, 0},
  };
  // Each case opens its own terminal with its own keys, so it is closed again before the next one.
  for (const Case& c : cases) {
    Keys(c.keys);
    std::int16_t key = c.before;
    ChooseSortKey(table_, 10, "Sales", key);
    EXPECT_EQ(key, c.after) << c.keys;
    host::terminal::CloseTerminal();
  }
  std::string shot = shots_["ChooseSortKey"];
  std::string expected =
      "┌──────────────────────────────────────────────────────────────────────────────┐\n"
      "│                             Sort Keys for Sales                              │\n"
      "├──────────────────────────────────────────────────────────────────────────────┤\n"
      "│ Physical order (as the records are stored)                                   │\n"
      "│ Customer - Date - Invoice                                                    │\n"
      "│ Invoice                                                                      │\n"
      "└──────────────────────────────────────────────────────────────────────────────┘\n";
  // Skips eight rows to the start of row 9, where the frame lies: the window's text begins at row
  // 10, the topRow passed in.
  std::size_t at = 0;
  for (int row = 1; row < 9; ++row) at = shot.find('\n', at) + 1;
  EXPECT_EQ(shot.substr(at, expected.size()), expected);
}

// A list has its own key line: the function keys of the screen beneath do not work in it,
// and come back when it closes.
TEST_F(SortKeyPickerTest, TheListHasItsOwnKeyLine) {
  // The dump lies in the fixture's folder, so TearDown removes it with the rest.
  std::string dump = (root_ / "screen.txt").string();
  host::terminal::TerminalOptions options;
  options.keysText = "Down";
  options.screenFile = dump;
  host::terminal::OpenTerminal(options);
  host::HostDefineKey(0x43, 2, "F9:Select Key", 26);
  host::HostRedrawKeyLine(2);
  std::int16_t key = 1;
  ChooseSortKey(table_, 10, "Sales", key);
  std::ifstream in(dump);
  std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(shown.find("\n\u2191\u2193/PgUp/PgDn/Home/End:Move Enter:Choose Esc:Cancel\n"), std::string::npos) << shown;
  EXPECT_EQ(host::terminal::ScreenRow(25).substr(0, 13), "F9:Select Key");
  EXPECT_EQ(host::terminal::ScreenRow(25).substr(72), "Esc:Exit");
}

TEST_F(SortKeyPickerTest, AFileWithoutKeysHasNothingToPick) {
  // Position 0 takes every field out of every key, which leaves no entry at position 1.
  for (auto& f : fields_)
    for (auto& p : f.keyPositions) p = 0;
  EXPECT_EQ(FirstDefinedKey(table_), 0);
  Keys("Enter");
  std::int16_t key = 0;
  ChooseSortKey(table_, 10, "Sales", key);
  EXPECT_EQ(key, 0);
  // The Enter is still waiting: with no key defined the picker returns before it opens a window or
  // reads a key.
  EXPECT_EQ(host::terminal::KeysLeft(), 1);
}

}  // namespace
}  // namespace interchange
