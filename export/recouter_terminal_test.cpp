// RECOUTER on a real terminal (a tmux pane of 80 x 25): what a user meets at the keyboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

#include "export/export_fixture.h"
#include "host/terminal/tmux_pane.h"

namespace recouter {
namespace {

using host::terminal::TmuxInstalled;
using host::terminal::TmuxPane;
using testing::DemoSet;

// RECOUTER on the demo's export list, in a pane that says how the program ended.
std::string InPane(const DemoSet& demo, const std::string& term, const std::string& exportName = "EXPORTS") {
  return "env TERM=" + term + " " + demo.Recouter("", exportName) + " ; echo PROGRAM-ENDED $?; sleep 60";
}

// The pane's text as one line: frames dropped, each run of blanks and line ends one blank,
// so that a message reads the same however its window broke it.
std::string Flowing(const std::string& capture) {
  std::string out;
  for (std::size_t at = 0; at < capture.size();) {
    if (capture.compare(at, 3, "\u2502") == 0) {
      at += 3;
      continue;
    }
    char c = capture[at++];
    if (c == ' ' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool StaysRunning(const TmuxPane& pane) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return pane.Capture().find("PROGRAM-ENDED") == std::string::npos;
}

// With a TERM that does not describe the terminal, Home and End arrive as sequences the
// terminal description does not list; they must neither close a dialogue nor end the program.
TEST(RecouterTerminal, KeysOfAnotherTerminalAreNotEsc) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DemoSet demo;
  TmuxPane pane("recouter_keys", InPane(demo, "xterm-256color"));
  ASSERT_TRUE(pane.WaitFor("Export What?")) << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitFor("General journal details")) << pane.Capture();
  pane.Press({"End", "Home", "End"});
  ASSERT_TRUE(StaysRunning(pane)) << pane.Capture();
  EXPECT_NE(pane.Capture().find("General ledger summary"), std::string::npos) << "the list stays open\n"
                                                                                << pane.Capture();
  pane.Press({"Enter"});  // End took the highlight to the last entry
  ASSERT_TRUE(pane.WaitFor("General journal details")) << pane.Capture();
  ASSERT_TRUE(pane.WaitGone("General ledger summary")) << pane.Capture();
  pane.Press({"End", "Home", "PageDown", "F2"});
  EXPECT_TRUE(StaysRunning(pane)) << pane.Capture();
  EXPECT_NE(pane.Capture().find("Export Record Order"), std::string::npos) << pane.Capture();
  // A lone Esc still leaves: the form asks first, as something was accepted.
  pane.Press({"Escape"});
  ASSERT_TRUE(pane.WaitFor("Are You Sure?")) << pane.Capture();
  pane.Press({"=Y", "Enter"});
  EXPECT_TRUE(pane.WaitFor("PROGRAM-ENDED 0")) << pane.Capture();
}

TEST(RecouterTerminal, TooSmallAWindowAsksForALargerOne) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DemoSet demo;
  TmuxPane pane("recouter_small", InPane(demo, "screen-256color"));
  ASSERT_TRUE(pane.WaitFor("Export What?")) << pane.Capture();
  pane.Resize(79, 25);
  ASSERT_TRUE(pane.WaitFor("at least 80 x 25")) << pane.Capture();
  EXPECT_EQ(pane.Capture().find("Export What?"), std::string::npos) << "no cropped form\n" << pane.Capture();
  pane.Resize(100, 20);
  ASSERT_TRUE(pane.WaitFor("It is 100 x 20 now")) << pane.Capture();
  pane.Press({"Escape"});  // not acted on while the form cannot be seen
  EXPECT_TRUE(StaysRunning(pane)) << pane.Capture();
  pane.Resize(80, 25);
  ASSERT_TRUE(pane.WaitFor("Ready to Export? (Y/N)")) << "drawn again\n" << pane.Capture();
  EXPECT_NE(pane.Capture().find("Export What?"), std::string::npos) << pane.Capture();
  EXPECT_EQ(pane.Capture().find("at least 80 x 25"), std::string::npos) << pane.Capture();
  pane.Press({"Escape"});
  EXPECT_TRUE(pane.WaitFor("PROGRAM-ENDED 0")) << pane.Capture();
}

// After the export the user is told what went where, and the message waits for a key.
TEST(RecouterTerminal, TheClosingMessageSaysWhatWentWhereUntilAKey) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DemoSet demo;
  TmuxPane pane("recouter_closing", InPane(demo, "screen-256color"));
  ASSERT_TRUE(pane.WaitFor("Export What?")) << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitFor("General journal details")) << pane.Capture();
  pane.Press({"Enter"});  // Customer master, with its saved definition
  ASSERT_TRUE(pane.WaitFor("Customer master")) << pane.Capture();
  pane.Press({"PageDown", "=Y", "Enter"});  // Ready to Export? Y
  const std::string said = "300 of the 300 records read went to";
  ASSERT_TRUE(pane.WaitFor(said)) << pane.Capture();
  EXPECT_NE(Flowing(pane.Capture()).find("went to data/CUSTOMER.DEL"), std::string::npos) << pane.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NE(pane.Capture().find(said), std::string::npos) << "it stays\n" << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitGone(said)) << pane.Capture();
  EXPECT_NE(pane.Capture().find("Ready to Export? (Y/N) N"), std::string::npos) << pane.Capture();
  pane.Press({"Escape"});
  ASSERT_TRUE(pane.WaitFor("PROGRAM-ENDED 0")) << pane.Capture();
  EXPECT_TRUE(std::filesystem::exists(demo.target()));
}

// The demo's saved definition of CUSTOMER exports in physical order: chosen on the form it
// stays so, exports so and is saved so; the sort key picker offers the physical order first.
TEST(RecouterTerminal, ASavedPhysicalOrderIsKept) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DemoSet demo;
  ASSERT_NE(demo.Definition().find("sort 0\n"), std::string::npos) << demo.Definition();
  TmuxPane pane("recouter_physical", InPane(demo, "screen-256color"));
  ASSERT_TRUE(pane.WaitFor("Export What?")) << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitFor("General journal details")) << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitFor("F9:Select Key")) << "a key can still be picked\n" << pane.Capture();
  ASSERT_TRUE(pane.WaitFor("Physical order (as stored)")) << "the form says which order\n" << pane.Capture();
  pane.Press({"F9"});
  ASSERT_TRUE(pane.WaitFor("Physical order (as the records are stored)")) << pane.Capture();
  pane.Press({"Escape"});
  ASSERT_TRUE(pane.WaitGone("as the records are stored")) << pane.Capture();
  // Save the definition (the field above Ready), then export.
  pane.Press({"PageDown", "Up", "=Y", "Enter", "=Y", "Enter"});
  ASSERT_TRUE(pane.WaitFor("OK to replace the definition?")) << pane.Capture();
  pane.Press({"=Y", "Enter"});
  ASSERT_TRUE(pane.WaitFor("records read went to")) << pane.Capture();
  pane.Press({"Enter", "Escape"});
  ASSERT_TRUE(pane.WaitFor("PROGRAM-ENDED 0")) << pane.Capture();
  std::string exported = testing::ReadFile(demo.target());
  EXPECT_NE(demo.Definition().find("sort 0\n"), std::string::npos) << "saved back as it was\n" << demo.Definition();
  EXPECT_EQ(demo.Replay(), exported) << "the same physical order as the unattended run";
}

// A target the export could not write is refused at "To Where?" with one message that says
// why. The superuser writes into a read-only folder all the same, so then the program runs
// as an ordinary user.
TEST(RecouterTerminal, AFolderOrAnUnwritableFolderIsRefusedAtToWhere) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DemoSet demo;
  namespace fs = std::filesystem;
  std::string prefix;
  if (geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "running as root without setpriv";
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (const auto& entry : fs::recursive_directory_iterator(demo.root()))
      fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(demo.root(), fs::perms::all, fs::perm_options::add);
  }
  fs::create_directory(demo.root() / "locked");
  fs::permissions(demo.root() / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  TmuxPane pane("recouter_target",
                prefix + "env TERM=screen-256color " + demo.Recouter("", "EXPORTS") + " ; echo PROGRAM-ENDED $?; sleep 60");
  ASSERT_TRUE(pane.WaitFor("Export What?")) << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitFor("General journal details")) << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Customer master")) << pane.Capture();
  pane.Press({"Enter"});  // the format; on to "To Where?"
  // Paths from the program's current folder, the demo's (they fit the field wherever it is).
  struct Case {
    std::string target;
    std::string says;
  } cases[] = {
      {"./data", "./data is a folder: give the name of a file to export to"},
      {"nosuch/OUT.DEL", "The directory of nosuch/OUT.DEL does not exist"},
      {"locked/OUT.DEL", "locked/OUT.DEL cannot be written: its folder or the file is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    pane.Press({"=" + c.target, "Enter"});
    ASSERT_TRUE(pane.WaitFor("ToWhereIsHuman")) << pane.Capture();
    std::string shown = pane.Capture();
    EXPECT_NE(Flowing(shown).find(c.says), std::string::npos) << c.says << "\n" << shown;
    pane.Press({"Enter"});
    ASSERT_TRUE(pane.WaitGone("ToWhereIsHuman")) << pane.Capture();
    EXPECT_NE(pane.Capture().find("To Where? " + c.target.substr(0, 40)), std::string::npos)
        << "the cursor stays on the field with the name\n" << pane.Capture();
  }
  EXPECT_FALSE(fs::exists(demo.root() / "locked" / "OUT.DEL"));
  pane.Press({"Escape"});
  ASSERT_TRUE(pane.WaitFor("Are You Sure?")) << pane.Capture();
  pane.Press({"=Y", "Enter"});
  EXPECT_TRUE(pane.WaitFor("PROGRAM-ENDED 1")) << "the run showed error messages\n" << pane.Capture();
}

}  // namespace
}  // namespace recouter
