/*
 * Collects commands and demo steps in two program-wide lists. Static registrar objects append to
 * them while the program starts, and the lookup functions read them afterwards. Initialisation
 * order across source files is not fixed, so the listing functions sort a copy.
 */
#include "hostctl/command_registry.h"

#include <algorithm>

namespace hostctl {

namespace {

// Function-local, so that registrars in other files may run first.
std::vector<Command>& CommandList() {
  static std::vector<Command> commands;
  return commands;
}

std::vector<DemoStep>& StepList() {
  static std::vector<DemoStep> steps;
  return steps;
}

}  // namespace

CommandRegistrar::CommandRegistrar(std::string_view name, std::string_view help, CommandFunction run,
                                   bool needsDataSet) {
  CommandList().push_back(Command{std::string(name), std::string(help), run, needsDataSet});
}

std::vector<Command> Commands() {
  std::vector<Command> sorted = CommandList();
  std::sort(sorted.begin(), sorted.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  return sorted;
}

// Returns a pointer into the list itself, valid until a later registration makes the vector grow.
// Of two commands with one name, the first registered is found.
const Command* FindCommand(std::string_view name) {
  for (const Command& c : CommandList())
    if (c.name == name) return &c;
  return nullptr;
}

DemoStepRegistrar::DemoStepRegistrar(int order, std::string_view name, DemoStepFunction run) {
  StepList().push_back(DemoStep{order, std::string(name), run});
}

std::vector<DemoStep> DemoSteps() {
  std::vector<DemoStep> sorted = StepList();
  std::sort(sorted.begin(), sorted.end(), [](const DemoStep& a, const DemoStep& b) {
    // Steps (10, b), (10, a) and (5, z) run as z, a, b.
    return a.order != b.order ? a.order < b.order : a.name < b.name;
  });
  return sorted;
}

bool WantsHelp(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return w == "--help" || w == "-h"; });
}

}  // namespace hostctl
