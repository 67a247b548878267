// The whole interactive path of RECOUTER on the demo data set: the file chosen from the
// export list, the fields reordered, a criterion written with an error and corrected from
// the F6 list, another sort key picked, the definition saved and the export run; then the
// saved definition replayed unattended must write the same bytes. Once headless from a key
// script, once on a real terminal in a tmux pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "export/export_fixture.h"
#include "host/terminal/tmux_pane.h"

namespace recouter {
namespace {

namespace fs = std::filesystem;
using testing::DemoSet;
using testing::Quote;
using testing::ReadFile;

constexpr const char* kSavedDefinition =
    "sort 2\n"
    "mark no\n"
    "active 1\n";
constexpr const char* kSavedFields =
    "field Balance 12\n"
    "field Code 8\n"
    "field Name 30\n"
    "sift 1 \"Balance > 0\"\n";

void ExpectTheChosenExport(const DemoSet& demo, const std::string& exported) {
  std::string definition = demo.Definition();
  EXPECT_NE(definition.find(kSavedDefinition), std::string::npos) << definition;
  EXPECT_NE(definition.find(kSavedFields), std::string::npos) << definition;
  // Balance first, only customers with a balance above 0, in name order.
  ASSERT_FALSE(exported.empty());
  EXPECT_EQ(exported.substr(0, exported.find('\n') + 1), "4602.24,\"C10288\",\"Acme Foods\"\r\n");
  EXPECT_EQ(exported.find("-"), std::string::npos) << "no negative balance is selected";
  EXPECT_EQ(demo.Replay(), exported);
}

TEST(InteractivePath, HeadlessFromAKeyScript) {
  DemoSet demo;
  // Absolute: the program runs in the demo's folder.
  std::string script = fs::absolute(demo.root() / "keys.txt").string();
  std::ofstream(script) << R"(
Enter Enter                             # the list of files, the first: Customer master
Enter Enter                             # the format, the target (the default name)
"Y" Enter                               # reorder the fields
F9 Enter Down Enter Down Down Enter     # none, then Code, Name, Balance
F5 "1" Enter F10                        # Balance first
"Y" Enter                               # sift criteria
Enter                                   # active criterion 1
"Balanse > 0" Enter                     # no such field: the correction dialog
F6 Down*9 Enter                         # Balance from the list replaces it
Enter F10
Enter Enter "Y" Enter                   # mark, date format, save the definition
F9 Down Down Enter                      # from the physical order to key 2: Name - Code
"Y" Enter                               # ready: the export runs
"Y"                                     # the definition is replaced
Enter                                   # what was written, acknowledged
)";
  std::string screen = fs::absolute(demo.root() / "screen.txt").string();
  ASSERT_EQ(demo.Shell(demo.Recouter("--keys " + Quote(script) + " --screen " + Quote(screen), "EXPORTS") +
                       " 2>/dev/null"),
            0);
  std::string last = ReadFile(screen);
  EXPECT_NE(last.find("Ready to Export? (Y/N) N"), std::string::npos) << "the form again after the export\n" << last;
  EXPECT_NE(last.find("                  Name\n                  Code\n"), std::string::npos) << last;
  ExpectTheChosenExport(demo, ReadFile(demo.target()));
}

using host::terminal::TmuxInstalled;
using host::terminal::TmuxPane;

TEST(InteractivePath, OnARealTerminal) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DemoSet demo;
  TmuxPane pane("interactive", "env TERM=screen-256color " + demo.Recouter("", "EXPORTS") + " ; echo PROGRAM-ENDED; sleep 60");
  // Each step: keys, then what the screen shows once they are done.
  struct Step {
    std::vector<std::string> keys;  // key names, or "=text" typed as it stands
    const char* shows;
  } steps[] = {
      {{}, "Export What?"},
      {{"Enter"}, "General ledger balances"},                   // the list
      {{"Enter"}, "F9:Select Key"},                             // Customer master chosen
      {{"Enter", "Enter"}, "CUSTOMER.DEL"},                     // the default target
      {{"=Y", "Enter"}, "Field Type"},                          // the field order editor
      {{"F9"}, "F9:Select All"},
      {{"Enter", "Down", "Enter", "Down", "Down", "Enter"}, "F9:Select All"},
      {{"F5", "=1", "Enter", "F10"}, "Sift Criteria? (Y/N)"},
      {{"=Y", "Enter"}, "Active Sift Criteria:"},
      {{"Enter", "=Balanse > 0", "Enter"}, "There is no field named Balanse"},
      {{}, "F6:Choose F10:Save Enter:Check again Esc:Undo the change"},  // the dialog's keys
      {{"F6"}, "@Today()"},
      {{"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Enter"}, "Balance > 0"},
      {{"Enter", "F10"}, "Ready to Export?"},
      {{"Enter", "Enter", "=Y", "Enter"}, "Ready to Export?"},
      {{"F9"}, "Sort Keys for Customer master"},
      {{"Down", "Down", "Enter"}, "Export Record Order"},
      {{"=Y", "Enter"}, "OK to replace the definition?"},
      {{"=Y"}, "records read went to"},  // what was written, until a key is pressed
      {{"Enter"}, "Ready to Export? (Y/N) N"},
  };
  for (const Step& step : steps) {
    for (const std::string& key : step.keys) {
      if (key[0] == '=') pane.Type(key.substr(1));
      else pane.Keys(key);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(pane.WaitFor(step.shows)) << "waiting for " << step.shows << "\n" << pane.Capture();
  }
  std::string form = pane.Capture();
  EXPECT_NE(form.find("                  Name\n                  Code"), std::string::npos) << form;
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("PROGRAM-ENDED")) << pane.Capture();
  ExpectTheChosenExport(demo, ReadFile(demo.target()));
}

}  // namespace
}  // namespace recouter
