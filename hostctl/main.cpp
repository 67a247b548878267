// hostctl: makes and inspects the host's data sets (see "hostctl --help").
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/host_state.h"
#include "hostctl/command_registry.h"

namespace {

// Turns the command line into one call of a registered command and hands its result back as the
// exit status. The environment fills the base and data folders first, so options on the command
// line overwrite them. The first word that is no option names the command; FindCommand looks it
// up, and the host is started only if the command needs a data set and was not asked for help. A
// faulty command line ends with 2, a host that does not start with 1.
void Usage(std::ostream& out) {
  out << "usage: hostctl [--base DIR] [--data DIR] [--store ADDRESS] COMMAND [ARGUMENTS]\n"
         "  --base DIR   the host's base directory (or SUITE_BASE)\n"
         "  --data DIR   the data directory (or SUITE_DATA)\n"
         "  --store ADDRESS  where the data set's files are: postgresql://HOST/DB?dataset=NAME\n"
         "               or sqlite: (or SUITE_STORE; default: the data set's settings, else SQLite)\n"
         "commands:\n";
  for (const hostctl::Command& c : hostctl::Commands()) {
    std::string name = c.name;
    name.resize(std::max<std::size_t>(name.size(), 10), ' ');
    out << "  " << name << "  " << c.help << "\n";
  }
  out << "\"hostctl COMMAND --help\" describes a command.\n";
}

// tm_year counts from 1900 and tm_mon from 0, so December 2026 arrives as 126 and 11 and goes on
// as 2026 and 12. The day is the machine's local one.
std::int32_t Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return host::DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

int main(int argc, char** argv) {
  hostctl::CommandArgs args;
  if (const char* b = std::getenv("SUITE_BASE")) args.baseDir = b;
  if (const char* d = std::getenv("SUITE_DATA")) args.dataDir = d;
  std::string command;
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        std::cerr << "hostctl: " << a << " needs a value\n";
        std::exit(2);
      }
      into = argv[++i];
    };
    // These three options are tested without asking whether the command is known yet, so they also
    // work after it; other words that follow the command, --help among them, are passed on to it.
    if (a == "--base") {
      value(args.baseDir);
    } else if (a.rfind("--base=", 0) == 0) {
      args.baseDir = a.substr(7);
    } else if (a == "--data") {
      value(args.dataDir);
    } else if (a.rfind("--data=", 0) == 0) {
      args.dataDir = a.substr(7);
    } else if (a == "--store") {
      value(args.storeAddress);
    } else if (a.rfind("--store=", 0) == 0) {
      args.storeAddress = a.substr(8);
    } else if (command.empty() && (a == "--help" || a == "-h")) {
      help = true;
    } else if (command.empty() && !a.empty() && a[0] == '-') {
      std::cerr << "hostctl: unknown option " << a << "\n";
      Usage(std::cerr);
      return 2;
    } else if (command.empty()) {
      command = a;
    } else {
      args.words.push_back(a);
    }
  }
  if (help || command.empty()) {
    Usage(help ? std::cout : std::cerr);
    return help ? 0 : 2;
  }
  const hostctl::Command* c = hostctl::FindCommand(command);
  if (!c) {
    std::cerr << "hostctl: no command \"" << command << "\"\n";
    Usage(std::cerr);
    return 2;
  }
  if (c->needsDataSet && !hostctl::WantsHelp(args.words)) {
    if (args.baseDir.empty()) {
      std::cerr << "hostctl " << command << ": no base directory: give --base DIR or set SUITE_BASE\n";
      return 2;
    }
    if (!host::StartHost("HOSTCTL", args.baseDir, args.dataDir, Today(), args.storeAddress)) return 1;
  }
  int result = c->run(args);
  // Also reached by commands for which no host was started.
  host::StopHost();
  return result;
}
