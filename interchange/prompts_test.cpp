#include "interchange/prompts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/keys.h"
#include "host/terminal/headless_fixture.h"
#include "host/terminal/terminal.h"

namespace interchange {
namespace {

using AreYouSureTest = host::terminal::HeadlessScreen;

TEST_F(AreYouSureTest, OneKeyAnswers) {
  struct Case {
    const char* keys;
    bool sure;
  };
  const Case cases[] = {
      {"Y", true},
      {"y", true},
      {"N", false},
      {"n", false},
      {"Esc", false},
      {"Enter Esc", false},         // no answer shown for Enter to keep
      {"x Up Down Enter Y", true},  // other keys neither answer nor end it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Keys(c.keys);
    EXPECT_EQ(AreYouSure(), c.sure);
    EXPECT_EQ(host::terminal::KeysLeft(), 0);
    EXPECT_EQ(Row(12), "");  // the window is gone
    host::terminal::CloseTerminal();
  }
}

TEST_F(AreYouSureTest, AsksInAOneRowWindowInTheMiddleOfTheScreenWithItsOwnKeys) {
  std::string screen = (std::filesystem::temp_directory_path() / ("ays" + std::to_string(::getpid()))).string();
  host::terminal::TerminalOptions options;
  options.keysText = "x Y";
  options.screenFile = screen;
  options.headless = true;
  host::terminal::OpenTerminal(options);
  host::HostDefineKey(0x43, 2, "F9:Select", 26);  // the screen beneath and its key line
  host::HostRedrawKeyLine(2);
  const std::string beneath = Row(25);
  ASSERT_NE(beneath.find("F9:Select"), std::string::npos) << beneath;
  EXPECT_TRUE(AreYouSure());
  // The dump made at the last key read shows the question, its answer, and its keys alone.
  std::ifstream in(screen);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_GE(rows.size(), 25u);
  // Columns 28 to 52 framed; the question at the window's column 3, the answer at 23.
  EXPECT_EQ(rows[11], std::string(26, ' ') + "\u2502  Are You Sure? (Y/N)    \u2502");
  EXPECT_EQ(rows[24].substr(0, rows[24].find_last_not_of(' ') + 1), "Y:Yes N/Esc:No");
  EXPECT_EQ(Row(25), beneath) << "the screen's key line is back";
  host::terminal::CloseTerminal();
  std::filesystem::remove(screen);
}

}  // namespace
}  // namespace interchange
