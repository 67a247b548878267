// A headless terminal for tests of the screen services: opened on a key script given as
// text, closed at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/terminal/terminal.h"

namespace host::terminal {

class HeadlessScreen : public ::testing::Test {
 protected:
  void TearDown() override { CloseTerminal(); }
  static void Keys(const std::string& script) {
    TerminalOptions options;
    options.keysText = script.empty() ? std::string(" ") : script;
    options.headless = true;
    OpenTerminal(options);
  }
  // Row of the screen without its trailing blanks.
  static std::string Row(int row) {
    std::string r = ScreenRow(row);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  }
};

}  // namespace host::terminal
