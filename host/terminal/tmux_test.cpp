// The terminal backend on a real terminal: this test binary runs itself inside a tmux pane
// (as the child below), and the test reads the pane to see what a user would see.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// "wait": a program stopped by a signal while it waits for a key. A signal that asks for
// an end makes the key read give Esc: the program closes the terminal itself, says so, and
// only then dies of the signal.
void WaitForAKey() {
  OpenTerminal({});
  HostOpenWindow(20, 10, 60, 12);
  HostWriteText(1, "Waiting for a key");
  HostReadChoiceKey({});
  CloseTerminal();
  std::printf("CLOSED IN ORDER\n");
  std::fflush(stdout);
  EndOfRequestedSignal();
}

// "blocked": the same with SIGHUP blocked (as a parent may leave it), so that only the read
// itself can tell that the terminal is gone.
void WaitWithHangUpBlocked() {
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  sigprocmask(SIG_BLOCK, &hup, nullptr);
  WaitForAKey();
}

const bool kChildRan = [] {
  const char* mode = std::getenv(kChildVariable);
  if (mode == nullptr) return false;
  if (std::string(mode) == "message") ShowAMessageAndReadKeys();
  if (std::string(mode) == "wait") WaitForAKey();
  if (std::string(mode) == "blocked") WaitWithHangUpBlocked();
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

// Every signal leaves the terminal as it was: SIGINT and SIGTERM through the key loop (the
// program closes the terminal in order), SIGHUP (nobody is left to answer) and the fatal
// ones through the handler's saved modes and reset sequence. The process dies of the
// signal either way.
TEST(TmuxTerminal, SignalsRestoreTheTerminal) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* signal;
    int status;     // 128 + the signal number, as the shell reports it
    bool orderly;   // ended by the key loop rather than in the handler
  };
  const Case cases[] = {{"INT", 130, true}, {"TERM", 143, true}, {"HUP", 129, false},
                        {"SEGV", 139, false}, {"ABRT", 134, false}};
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string pattern = (std::filesystem::temp_directory_path() / "tmuxsigXXXXXX").string();
  std::string dir = ::mkdtemp(pattern.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    std::string pidFile = dir + "/pid";
    std::filesystem::remove(pidFile);
    // The shell ignores the signals, so that it lives on to show how the program ended; the
    // program (started by exec in a subshell) takes the default dispositions back.
    TmuxPane pane(std::string("signal_") + c.signal, std::string("ulimit -c 0; trap '' INT HUP TERM; sh -c 'echo $$ > ") + pidFile +
                  "; trap - INT HUP TERM; exec env " + kChildVariable + "=wait TERM=screen-256color " + self +
                  "'; echo PROGRAM-ENDED $?; sleep 60");
    ASSERT_TRUE(pane.WaitFor("Waiting for a key")) << pane.Capture();
    EXPECT_EQ(pane.Format("#{alternate_on}#{cursor_flag}"), "10\n");
    std::string pid;
    std::ifstream(pidFile) >> pid;
    ASSERT_FALSE(pid.empty());
    if (std::string(c.signal) == "INT") {
      pane.Keys("C-c");
    } else {
      ASSERT_EQ(std::system(("kill -" + std::string(c.signal) + " " + pid).c_str()), 0);
    }
    ASSERT_TRUE(pane.WaitFor("PROGRAM-ENDED")) << pane.Capture();
    std::string after = pane.Capture();
    EXPECT_NE(after.find("PROGRAM-ENDED " + std::to_string(c.status)), std::string::npos) << after;
    EXPECT_EQ(after.find("CLOSED IN ORDER") != std::string::npos, c.orderly) << after;
    EXPECT_EQ(pane.Format("#{alternate_on}#{cursor_flag}"), "01\n");
  }
  std::filesystem::remove_all(dir);
}

// Whether the process is still there (not yet reaped counts as gone once it is a zombie).
bool Running(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A terminal that goes away (its tmux server ends) ends the program waiting on it at once,
// whether the hang-up signal reaches it or only the failed read tells; it never runs on.
TEST(TmuxTerminal, ALostTerminalEndsTheProgram) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string pattern = (std::filesystem::temp_directory_path() / "tmuxlostXXXXXX").string();
  std::string dir = ::mkdtemp(pattern.data());
  for (const char* mode : {"wait", "blocked"}) {
    SCOPED_TRACE(mode);
    std::string pidFile = dir + "/pid";
    std::filesystem::remove(pidFile);
    std::string pid;
    {
      TmuxPane pane(std::string("lost_") + mode, "sh -c 'echo $$ > " + pidFile + "; exec env " + kChildVariable +
                                                     "=" + mode + " TERM=screen-256color " + self + "'");
      ASSERT_TRUE(pane.WaitFor("Waiting for a key")) << pane.Capture();
      std::ifstream(pidFile) >> pid;
      ASSERT_FALSE(pid.empty());
      ASSERT_TRUE(Running(pid));
    }  // the tmux server ends: the pane's terminal is gone
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
      ended = !Running(pid);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(ended) << "the program runs on without its terminal";
    if (!ended) ::kill(std::stoi(pid), SIGKILL);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace host::terminal
