#include "interchange/prompts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/terminal/headless_fixture.h"
#include "host/terminal/terminal.h"

namespace interchange {
namespace {

using AreYouSureTest = host::terminal::HeadlessScreen;

TEST_F(AreYouSureTest, OnlyEnterOrEscEndsTheAnswer) {
  struct Case {
    const char* keys;
    bool sure;
  };
  const Case cases[] = {
      {"Y Enter", true},
      {"y Enter", true},
      {"N Enter", false},
      {"Esc", false},
      {"Y Esc", false},             // Esc always means no
      {"Enter", false},             // no answer given
      {"x Up Down Y Enter", true},  // other keys neither answer nor end it
      {"Y N Enter", false},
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

TEST_F(AreYouSureTest, AsksInAOneRowWindowInTheMiddleOfTheScreen) {
  std::string screen = (std::filesystem::temp_directory_path() / ("ays" + std::to_string(::getpid()))).string();
  host::terminal::TerminalOptions options;
  options.keysText = "Y Enter";
  options.screenFile = screen;
  options.headless = true;
  host::terminal::OpenTerminal(options);
  EXPECT_TRUE(AreYouSure());
  // The dump made at the last key read shows the question with its answer.
  std::ifstream in(screen);
  std::string line;
  for (int row = 1; row <= 12; ++row) std::getline(in, line);
  // Columns 28 to 52 framed; the question at the window's column 3, the answer at 23.
  EXPECT_EQ(line, std::string(26, ' ') + "\u2502  Are You Sure? (Y/N) Y  \u2502");
  host::terminal::CloseTerminal();
  std::filesystem::remove(screen);
}

}  // namespace
}  // namespace interchange
