// hostctl's commands and demo steps. Each command lives in its own file and registers
// itself with a static registrar object, so a subsystem adds its commands without touching
// the others:
//
//   static hostctl::CommandRegistrar ledgerCommand{"ledger", "set up or show the general ledger",
//                                                  RunLedgerCommand};
//
// A command gets the words after its name, with --base/--data already taken out and the
// host started on them (host::State() holds the directories). It returns the exit status:
// 0 success, 1 the work failed (after saying why on standard error), 2 bad usage.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hostctl {

struct CommandArgs {
  std::vector<std::string> words;  // the command's own arguments, options included
  std::string baseDir;             // from --base or SUITE_BASE ("" when neither gave one)
  std::string dataDir;             // from --data or SUITE_DATA ("" when neither gave one)
  std::string storeAddress;        // from --store ("" when not given: SUITE_STORE, the settings)
};

using CommandFunction = int (*)(const CommandArgs& args);

struct Command {
  std::string name;
  std::string help;  // one line for "hostctl --help"
  CommandFunction run;
  // Whether the host is started on --base/--data before run (init and demo make the
  // directories themselves and start the host when they are ready).
  bool needsDataSet;
};

struct CommandRegistrar {
  CommandRegistrar(std::string_view name, std::string_view help, CommandFunction run, bool needsDataSet = true);
};

// The commands in name order.
std::vector<Command> Commands();
const Command* FindCommand(std::string_view name);

// A step of "hostctl demo DIR": runs after the demo's base and data directories exist, the
// host is started on them, and the steps before it have run. Steps run in order of `order`
// (then name); a step returns false after saying on standard error what went wrong, which
// ends the demo with status 1.
using DemoStepFunction = bool (*)(const std::string& baseDir, const std::string& dataDir);

struct DemoStep {
  int order;
  std::string name;
  DemoStepFunction run;
};

struct DemoStepRegistrar {
  DemoStepRegistrar(int order, std::string_view name, DemoStepFunction run);
};

std::vector<DemoStep> DemoSteps();

// Whether words holds --help or -h (every command answers it).
bool WantsHelp(const std::vector<std::string>& words);

}  // namespace hostctl
