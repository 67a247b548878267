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

// The program in the pane took the keys and waits for the next one (it did not end).
bool StaysRunning(const TmuxPane& pane) {
  std::string pid = host::terminal::ChildOf(pane.ShellPid());
  return !pid.empty() && host::terminal::WaitsForAKey(pid) && pane.Capture().find("PROGRAM-ENDED") == std::string::npos;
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
  pane.Press({"=Y"});  // the answer by itself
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
  ASSERT_TRUE(StaysRunning(pane)) << pane.Capture();
  EXPECT_NE(pane.Capture().find(said), std::string::npos) << "it stays while the program waits for a key\n"
                                                          << pane.Capture();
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
  pane.Press({"=Y"});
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
  bool readOnlyFolderRefused = true;
  if (geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "running as root without setpriv";
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (const auto& entry : fs::recursive_directory_iterator(demo.root()))
      fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(demo.root(), fs::perms::all, fs::perm_options::add);
    fs::permissions(host::test_folder::ProgramFolderPath(), fs::perms::others_exec, fs::perm_options::add);
    // A TMPDIR inside a folder closed to others keeps the ordinary user out: then the run is the
    // superuser's, for whom no folder is read-only.
    if (std::system((nobody + "test -x " + testing::Quote(fs::absolute(demo.root()).string()) + " 2>/dev/null").c_str()) == 0)
      prefix = nobody;
    else
      readOnlyFolderRefused = false;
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
    if (!readOnlyFolderRefused && c.target.starts_with("locked/")) continue;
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
  pane.Press({"=Y"});
  EXPECT_TRUE(pane.WaitFor("PROGRAM-ENDED 1")) << "the run showed error messages\n" << pane.Capture();
}

// The demo's Customer master chosen from the list: the form waits on its format.
void ChooseCustomers(const TmuxPane& pane) {
  ASSERT_TRUE(pane.WaitFor("Export What?")) << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitFor("General journal details")) << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitFor("* Export What? Customer master")) << pane.Capture();
}

// XLSX and CSV are written under the format's own default name, and under any name the
// disk takes, whatever its length or extension (up to the field's 40 characters).
TEST(RecouterTerminal, XlsxAndCsvUnderTheirDefaultNamesAndAnyOther) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    int rights;         // from Delimited: 4 XLSX, 5 UTF-8 CSV
    std::string typed;  // "To Where?" as typed ("": the default)
    std::string target;
    std::string starts;  // the file's first bytes
  } cases[] = {
      {4, "", "data/CUSTOMER.XLSX", "PK"},
      {5, "", "data/CUSTOMER.CSV", "Code,Name,"},
      {5, "customers-2026.csv", "data/customers-2026.csv", "Code,Name,"},
      {4, "customers-2026", "data/customers-2026.XLSX", "PK"},  // the format's extension when none is typed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    DemoSet demo;
    TmuxPane pane("recouter_formats", InPane(demo, "screen-256color"));
    ASSERT_NO_FATAL_FAILURE(ChooseCustomers(pane));
    for (int i = 0; i < c.rights; ++i) pane.Press({"Right"});
    pane.Press({"Enter"});
    std::string base = c.target.substr(c.target.find('/') + 1);
    // The default follows the format chosen.
    ASSERT_TRUE(pane.WaitFor("To Where? data/CUSTOMER." + std::string(c.rights == 4 ? "XLSX" : "CSV")))
        << pane.Capture();
    if (!c.typed.empty()) pane.Press({"=" + c.typed});
    pane.Press({"PageDown", "=Y", "Enter"});
    ASSERT_TRUE(pane.WaitFor("records read went to")) << pane.Capture();
    EXPECT_NE(Flowing(pane.Capture()).find("300 of the 300 records read went to " + c.target), std::string::npos)
        << pane.Capture();
    pane.Press({"Enter"});
    ASSERT_TRUE(pane.WaitGone("records read went to")) << pane.Capture();
    pane.Press({"Escape"});
    ASSERT_TRUE(pane.WaitFor("PROGRAM-ENDED 0")) << pane.Capture();
    std::string written = testing::ReadFile(demo.root() / c.target);
    EXPECT_TRUE(written.starts_with(c.starts)) << written.substr(0, 40);
  }
}

// Ctrl-C on a changed form asks once and waits for the answer without using the processor;
// N goes back to the form, and a later Ctrl-C asks again; Y ends the program, which dies of
// the signal with the terminal restored. Two signals before an answer end it at once.
TEST(RecouterTerminal, CtrlCOnAChangedFormAsksOnceAndWaitsForTheAnswer) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DemoSet demo;
  // The pane's shell ignores Ctrl-C, so that it lives on to say how the program ended.
  TmuxPane pane("recouter_ctrlc", "trap '' INT; " + InPane(demo, "screen-256color"));
  ASSERT_NO_FATAL_FAILURE(ChooseCustomers(pane));  // a field accepted: the form has changed
  std::string pid = host::terminal::ChildOf(pane.ShellPid());
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(testing::ReadFile("/proc/" + pid + "/comm"), "recouter\n");
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitFor("Are You Sure? (Y/N)")) << pane.Capture();
  // While the question waits, the process sleeps in its read: over a second it uses next
  // to no processor time (a key reader that spins uses a good part of a core).
  long before = host::terminal::CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long after = host::terminal::CpuTicks(pid);
  ASSERT_GE(before, 0);
  EXPECT_LT(after - before, sysconf(_SC_CLK_TCK) / 10) << "ticks used while waiting for the answer";
  EXPECT_NE(pane.Capture().find("Are You Sure? (Y/N)"), std::string::npos) << "asked once, still whole\n"
                                                                            << pane.Capture();
  // The key line is the question's: the form's keys would not answer it.
  EXPECT_NE(pane.Capture().find("Y:Yes N/Esc:No"), std::string::npos) << pane.Capture();
  EXPECT_EQ(pane.Capture().find("F9:"), std::string::npos) << pane.Capture();
  pane.Press({"=N"});  // one key, no Enter
  ASSERT_TRUE(pane.WaitGone("Are You Sure?")) << pane.Capture();
  EXPECT_NE(pane.Capture().find("* Export What? Customer master"), std::string::npos) << pane.Capture();
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitFor("Are You Sure? (Y/N)")) << "a later Ctrl-C asks again\n" << pane.Capture();
  pane.Press({"=y"});
  ASSERT_TRUE(pane.WaitFor("PROGRAM-ENDED 130")) << pane.Capture();
  EXPECT_EQ(pane.Format("#{alternate_on}#{cursor_flag}"), "01\n");

  DemoSet again;
  TmuxPane twice("recouter_ctrlc2", "trap '' INT; " + InPane(again, "screen-256color"));
  ASSERT_NO_FATAL_FAILURE(ChooseCustomers(twice));
  twice.Keys("C-c");
  ASSERT_TRUE(twice.WaitFor("Are You Sure? (Y/N)")) << twice.Capture();
  twice.Keys("C-c");
  ASSERT_TRUE(twice.WaitFor("PROGRAM-ENDED 130")) << "a second signal ends it at once\n" << twice.Capture();
  EXPECT_EQ(twice.Format("#{alternate_on}#{cursor_flag}"), "01\n");
}

// A Fixed-Field export of the general ledger balances writes each account whole: the field
// order editor offers the account text's width.
TEST(RecouterTerminal, AFixedFieldExportOfTheBalancesHasWholeAccounts) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DemoSet demo;
  TmuxPane pane("recouter_glbal", InPane(demo, "screen-256color"));
  ASSERT_TRUE(pane.WaitFor("Export What?")) << pane.Capture();
  pane.Press({"=General ledger b", "Enter"});
  ASSERT_TRUE(pane.WaitFor("* Export What? General ledger balances")) << pane.Capture();
  pane.Press({"Right", "Right", "Right", "Right"});  // Quillgrid4, on to Fixed-Field
  ASSERT_TRUE(pane.WaitFor("* What Format? Fixed-Field")) << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitFor("To Where? data/GLBAL.SDF")) << pane.Capture();
  pane.Press({"Enter", "Enter"});  // the target; Reorder Fields? Y opens the editor
  ASSERT_TRUE(pane.WaitFor("F10:Save")) << pane.Capture();
  pane.Press({"F9"});
  ASSERT_TRUE(pane.WaitFor("F9:Delete All")) << pane.Capture();
  std::string editor = pane.Capture();
  std::size_t line = editor.find(" Account ");
  ASSERT_NE(line, std::string::npos) << editor;
  std::string row = editor.substr(line, editor.find('\n', line) - line);
  EXPECT_NE(row.find(" 11 "), std::string::npos) << "the account takes 4 + 2 + 3 digits and two dashes\n" << row;
  pane.Press({"F10"});
  ASSERT_TRUE(pane.WaitGone("F10:Save")) << pane.Capture();
  pane.Press({"PageDown", "=Y", "Enter"});
  ASSERT_TRUE(pane.WaitFor("records read went to")) << pane.Capture();
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitGone("records read went to")) << pane.Capture();
  pane.Press({"Escape"});
  ASSERT_TRUE(pane.WaitFor("PROGRAM-ENDED 0")) << pane.Capture();
  std::string written = testing::ReadFile(demo.root() / "data" / "GLBAL.SDF");
  EXPECT_TRUE(written.starts_with("1000-00-000Assets ")) << written.substr(0, 80);
  EXPECT_NE(written.find("\r\n1010-00-000Cash in bank "), std::string::npos) << written.substr(0, 200);
}

// F1 shows the keys of the screen and what the field asks, from the table that defines the
// keys; any key closes it and the dialogue goes on where it was.
TEST(RecouterTerminal, F1ShowsTheKeysAndTheHelpOfTheScreen) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DemoSet demo;
  TmuxPane pane("recouter_help", InPane(demo, "screen-256color"));
  ASSERT_NO_FATAL_FAILURE(ChooseCustomers(pane));
  pane.Press({"F1"});
  ASSERT_TRUE(pane.WaitFor("Help: the keys of this screen")) << pane.Capture();
  std::string help = Flowing(pane.Capture());
  EXPECT_NE(help.find("F9:Select Key picks the order the records are exported in"), std::string::npos) << help;
  EXPECT_NE(help.find("Space/"), std::string::npos) << "the field's own keys\n" << help;
  EXPECT_NE(help.find("What Format? is the kind of file written"), std::string::npos) << help;
  pane.Press({"Enter"});
  ASSERT_TRUE(pane.WaitGone("Help: the keys")) << pane.Capture();
  pane.Press({"Right"});  // still on the format
  ASSERT_TRUE(pane.WaitFor("* What Format? DIF")) << pane.Capture();
  // The field order editor's help names its keys from its own table.
  pane.Press({"Enter", "Enter", "=Y", "Enter"});
  ASSERT_TRUE(pane.WaitFor("F10:Save")) << pane.Capture();
  EXPECT_NE(pane.Capture().find("\u2191\u2193:Move Esc:Back"), std::string::npos) << "every key line item labelled\n"
                                                                                  << pane.Capture();
  pane.Press({"F1"});
  ASSERT_TRUE(pane.WaitFor("Help: the keys of this screen")) << pane.Capture();
  help = Flowing(pane.Capture());
  EXPECT_NE(help.find("F4:Del takes the field under the cursor out of the order"), std::string::npos) << help;
  EXPECT_NE(help.find("F10:Save keeps the order"), std::string::npos) << help;
  pane.Press({"Escape"});
  ASSERT_TRUE(pane.WaitGone("Help: the keys")) << pane.Capture();
  ASSERT_TRUE(pane.WaitFor("F10:Save")) << "back in the editor\n" << pane.Capture();
}

// Mouse reports (SGR and X10) are read whole and dropped, whichever terminal description
// is in TERM: nothing of them reaches a field.
TEST(RecouterTerminal, MouseReportsAreDropped) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  for (const char* term : {"screen-256color", "xterm-256color"}) {
    SCOPED_TRACE(term);
    DemoSet demo;
    TmuxPane pane("recouter_mouse", InPane(demo, term));
    ASSERT_NO_FATAL_FAILURE(ChooseCustomers(pane));
    pane.Press({"Enter"});
    ASSERT_TRUE(pane.WaitFor("To Where? data/CUSTOMER.DEL")) << pane.Capture();
    pane.Press({"=x", "=\x1b[<64;10;10M", "=\x1b[<0;12;3m", "=\x1b[M !!", "=y"});
    ASSERT_TRUE(pane.WaitFor("To Where? xy\n")) << pane.Capture();
  }
}

}  // namespace
}  // namespace recouter
