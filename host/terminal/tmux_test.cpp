// The terminal backend on a real terminal: this test binary runs itself inside a tmux pane
// (as the child below), and the test reads the pane to see what a user would see.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/keys.h"
#include "host/terminal/terminal.h"
#include "host/terminal/tmux_pane.h"
#include "host/windows.h"

namespace host::terminal {
namespace {

constexpr const char* kChildVariable = "SCREEN_TMUX_CHILD";

// The program in the pane: this executable started with SCREEN_TMUX_CHILD set runs one of
// these instead of its tests (before main, so the pane shows nothing else).
// "message": a screen, a message window, then two keys read as a program reads them; after
// the terminal is closed it prints the codes on the restored screen.
void ShowAMessageAndReadKeys() {
  OpenTerminal({});
  if (TerminalIsHeadless()) {
    std::printf("NO TERMINAL\n");
    std::exit(1);
  }
  HostGotoXY(1, 2);
  HostWriteText(1, "Under the window");
  HostDefineKey(0x43, 2, "F9:Select Key", 26);
  HostRedrawKeyLine(2);
  // What a program writes to standard error meanwhile must not break the screen.
  std::fprintf(stderr, "RECOUTER: ExportTheSucker: the line on standard error\n");
  ShowMessageWindow("no export list or definition for CUSTEXP", "ExportTheSucker");
  std::int16_t first = HostReadChoiceKey({});
  std::int16_t second = HostReadChoiceKey({});
  CloseTerminal();
  std::printf("KEYS %d %d\n", first, second);
}

// "wait": a program stopped by Ctrl-C while it waits for a key.
void WaitForAKey() {
  OpenTerminal({});
  HostOpenWindow(20, 10, 60, 12);
  HostWriteText(1, "Waiting for a key");
  HostReadChoiceKey({});
  CloseTerminal();
}

const bool kChildRan = [] {
  const char* mode = std::getenv(kChildVariable);
  if (mode == nullptr) return false;
  if (std::string(mode) == "message") ShowAMessageAndReadKeys();
  if (std::string(mode) == "wait") WaitForAKey();
  std::fflush(stdout);
  std::exit(0);
}();

TEST(TmuxTerminal, MessageWindowKeysAndRestoreOnARealTerminal) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  TmuxPane pane("screen_test", std::string("env ") + kChildVariable + "=message TERM=screen-256color " + self +
                " ; echo PROGRAM-ENDED; sleep 60");

  ASSERT_TRUE(pane.WaitFor("ExportTheSucker")) << pane.Capture();
  std::string shown = pane.Capture();
  EXPECT_NE(shown.find("no export list or definition for CUSTEXP"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Under the window"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\u2500"), std::string::npos) << "the frame is drawn with box characters\n" << shown;
  EXPECT_NE(shown.find("F9:Select Key"), std::string::npos) << shown;
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1\n");
  EXPECT_EQ(shown.find("the line on standard error"), std::string::npos) << shown;

  // Shrunk and grown back, the pane lost what lay outside: the program draws it all again.
  pane.Resize(50, 12);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pane.Resize(80, 25);
  EXPECT_TRUE(pane.WaitFor("F9:Select Key")) << "redrawn after a resize\n" << pane.Capture();
  EXPECT_NE(pane.Capture().find("definition for CUSTEXP"), std::string::npos) << pane.Capture();

  pane.Keys("Enter");  // acknowledges the message
  for (int i = 0; i < 100 && pane.Capture().find("ExportTheSucker") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pane.Capture().find("ExportTheSucker"), std::string::npos) << "the window is closed";
  pane.Keys("F9");
  pane.Keys("Down");

  ASSERT_TRUE(pane.WaitFor("PROGRAM-ENDED")) << pane.Capture();
  std::string after = pane.Capture();
  EXPECT_NE(after.find("KEYS 26 16"), std::string::npos) << after;
  EXPECT_NE(after.find("RECOUTER: ExportTheSucker: the line on standard error"), std::string::npos)
      << "standard error comes out when the terminal is restored\n" << after;
  EXPECT_EQ(after.find("Under the window"), std::string::npos) << "the program's screen is gone\n" << after;
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0\n");
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1\n") << "the cursor is visible again";
}

TEST(TmuxTerminal, InterruptRestoresTheTerminal) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The shell ignores Ctrl-C, so that it lives on to show how the program ended.
  TmuxPane pane("screen_test", std::string("trap '' INT; env ") + kChildVariable + "=wait TERM=screen-256color " + self +
                "; echo PROGRAM-ENDED $?; sleep 60");
  ASSERT_TRUE(pane.WaitFor("Waiting for a key")) << pane.Capture();
  EXPECT_EQ(pane.Format("#{alternate_on}#{cursor_flag}"), "10\n");
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitFor("PROGRAM-ENDED")) << pane.Capture();
  EXPECT_NE(pane.Capture().find("PROGRAM-ENDED 130"), std::string::npos) << "ended by the signal\n" << pane.Capture();
  EXPECT_EQ(pane.Format("#{alternate_on}#{cursor_flag}"), "01\n");
}

}  // namespace
}  // namespace host::terminal
