// Program start-up: the options of a run, the environment block and import request they
// make, and the frame around the program's entry that closes everything on every path.
#include "host/startup.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/environment.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/settings.h"
#include "host/terminal/key_script.h"
#include "host/terminal/terminal.h"

namespace host {
namespace {

// Thrown by HostExitProgram and caught by RunProgram only: the one unwinding that ends a
// program from inside its entry.
struct ProgramExit {};

int gRunDepth = 0;  // RunProgram frames active, so that HostExitProgram knows it can unwind

constexpr int kUsageError = 2;

enum class Kind { kExport, kImport, kOther };

Kind KindOf(std::string_view programName) {
  if (programName == "RECOUTER") return Kind::kExport;
  if (programName == "JRNLIN") return Kind::kImport;
  return Kind::kOther;
}

struct OptionDefinition {
  const char* name;      // without the leading "--"
  const char* variable;  // the environment fallback
  const char* value;     // the value's name in the help, nullptr for a flag
  const char* help;
  bool importOnly;
  bool exportOnly = false;
};

const OptionDefinition kOptions[] = {
    {"base", "SUITE_BASE", "DIR", "the host's base directory (message file, file definitions, export lists)", false},
    {"data", "SUITE_DATA", "DIR", "the data directory of the data set to work on", false},
    {"today", "SUITE_TODAY", "YYYY-MM-DD", "today's date (default: the system date)", false},
    {"store", "SUITE_STORE", "ADDRESS", "where the data set's files are: postgresql://HOST/DB?dataset=NAME or sqlite: (default: the settings' store, else SQLite)", false},
    {"keys", "SUITE_KEYS", "SCRIPT", "run headless, taking the keys from SCRIPT (a file, or - for standard input)", false},
    {"screen", "SUITE_SCREEN", "FILE", "headless: write the screen to FILE at every key read and at the end", false},
    {"report", "SUITE_REPORT", "DEST", "where the field order listing goes: screen, printer or disk (default: report_destination in HOST.INI)", false, true},
    {"import", "SUITE_IMPORT", "FILE", "the interchange file to import (at most 80 characters)", true},
    {"layout", "SUITE_LAYOUT", "FILE", "the import layout file (at most 41 characters); xlsx and csv may leave it out", true},
    {"format", "SUITE_FORMAT", "FORMAT", "the import file's format: fixed, delimited, dif, worksheet, xlsx or csv", true},
    {"exceptions", "SUITE_EXCEPTIONS", "NAME", "the exceptions file's name: a plain name of at most 8 characters", true},
    {"no-imported-mark", "SUITE_NO_IMPORTED_MARK", nullptr, "do not mark explanation line 1 \"*** Imported ***\"", true},
    {"post-repeats", "SUITE_POST_REPEATS", nullptr, "post records that an earlier run posted already (a deliberate repeat)", true},
    {"dry-run", "SUITE_DRY_RUN", nullptr, "do the whole run and change nothing; the report goes to standard output", true},
    {"runs", "SUITE_RUNS", nullptr, "list the posting runs of the data set, instead of importing", true},
    {"run", "SUITE_RUN", "N", "show posting run N with its transactions, instead of importing", true},
    {"undo", "SUITE_UNDO", "N", "undo posting run N: a reversing entry for each entry it posted (with --dry-run: show them)", true},
    {"wait", "SUITE_WAIT", "SECONDS", "while another posting run holds the ledger, wait up to SECONDS for it to end (default: posting_wait in HOST.INI, else 0)", true},
};

struct Options {
  std::optional<std::string> values[std::size(kOptions)];
  std::vector<std::string> arguments;
  bool help = false;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string CommandName(std::string_view programName) { return Lower(programName); }

// text after a lead of `lead` columns already written, in lines of at most 80 columns
// broken at blanks, the lines after the first indented by `indent`.
void WriteWrapped(std::ostream& out, std::string_view text, std::size_t lead, std::size_t indent) {
  constexpr std::size_t kWidth = 80;
  std::size_t column = lead;
  bool first = true;
  while (!text.empty()) {
    std::size_t cut = text.find(' ');
    std::string_view word = text.substr(0, cut);
    text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    if (word.empty()) continue;
    if (!first && column + 1 + word.size() > kWidth) {
      out << "\n" << std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out << ' ';
      ++column;
    }
    out << word;
    column += word.size();
    first = false;
  }
  out << "\n";
}

void PrintHelp(std::string_view programName, std::ostream& out) {
  Kind kind = KindOf(programName);
  std::string command = CommandName(programName);
  out << "Usage: " << command << " [options]";
  if (kind == Kind::kExport) out << " EXPORTNAME";
  if (kind == Kind::kImport)
    out << " --import FILE [--layout FILE]\n"
           "         --format FORMAT --exceptions NAME\n"
           "       " << command << " [options] --runs | --run N | --undo N [--dry-run]";
  out << "\n\n";
  if (kind == Kind::kExport)
    out << "Exports the records of a data file as the export list or the saved export\n"
           "definition of EXPORTNAME (a plain name of at most 8 characters; SUITE_EXPORT)\n"
           "says.\n\n";
  if (kind == Kind::kImport) out << "Imports general journal entries from an interchange file into the general\nledger.\n\n";
  out << "Options (each falls back on the environment variable named):\n";
  for (const OptionDefinition& o : kOptions) {
    if ((o.importOnly && kind != Kind::kImport) || (o.exportOnly && kind != Kind::kExport)) continue;
    std::string left = std::string("  --") + o.name + (o.value ? std::string(" ") + o.value : std::string());
    if (left.size() < 26) left.resize(26, ' ');
    else left += "  ";
    out << left;
    WriteWrapped(out, std::string(o.help) + " (" + o.variable + ")", left.size(), 26);
  }
  out << "  --help                  show this help\n";
  if (kind == Kind::kImport)
    out << "\nExit status: 0 every entry posted or already posted; 3 the run completed and\n"
           "some entries were rejected (their records saved in the exceptions file); 1 an\n"
           "error message was shown; 2 bad options. --undo: 0 when every entry of the run\n"
           "is reversed, 1 when one could not be.\n";
  else
    out << "\nExit status: 0 when no error message was shown, 1 when one was, 2 for bad\noptions.\n";
}

int UsageError(std::string_view programName, const std::string& problem) {
  std::cerr << programName << ": " << problem << "\n"
            << "Try '" << CommandName(programName) << " --help' for the options.\n";
  return kUsageError;
}

int IndexOf(std::string_view name, Kind kind) {
  for (std::size_t i = 0; i < std::size(kOptions); ++i)
    if (name == kOptions[i].name && (!kOptions[i].importOnly || kind == Kind::kImport) &&
        (!kOptions[i].exportOnly || kind == Kind::kExport))
      return static_cast<int>(i);
  return -1;
}

// False, with problem, for an option that is not known or lacks its value.
bool ParseArguments(int argc, char** argv, Kind kind, Options& options, std::string& problem) {
  bool onlyArguments = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    if (onlyArguments || arg.size() < 2 || arg[0] != '-') {
      options.arguments.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyArguments = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg.substr(0, 2) != "--") {
      problem = "unknown option " + std::string(arg);
      return false;
    }
    std::string_view name = arg.substr(2);
    std::optional<std::string> inlineValue;
    if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
      inlineValue = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    int index = IndexOf(name, kind);
    if (index < 0) {
      problem = "unknown option --" + std::string(name);
      return false;
    }
    const OptionDefinition& option = kOptions[index];
    if (option.value == nullptr) {
      if (inlineValue) {
        problem = "option --" + std::string(name) + " takes no value";
        return false;
      }
      options.values[index].emplace(1, '1');
      continue;
    }
    if (inlineValue) {
      options.values[index] = *inlineValue;
    } else if (i + 1 < argc && argv[i + 1] != nullptr) {
      options.values[index] = argv[++i];
    } else {
      problem = "option --" + std::string(name) + " needs a value (" + option.value + ")";
      return false;
    }
  }
  return true;
}

// The option's value, else its environment variable's, else nothing.
std::optional<std::string> Value(const Options& options, const char* name, Kind kind) {
  int index = IndexOf(name, kind);
  if (index < 0) return std::nullopt;
  if (options.values[index]) return options.values[index];
  const char* fromEnvironment = std::getenv(kOptions[index].variable);
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return std::string(fromEnvironment);
  return std::nullopt;
}

bool ParseDate(std::string_view text, std::int32_t& dayNumber) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p)
    for (std::size_t k = starts[p]; k < starts[p] + lengths[p]; ++k) {
      if (text[k] < '0' || text[k] > '9') return false;
      parts[p] = parts[p] * 10 + (text[k] - '0');
    }
  dayNumber = DayNumberOf(parts[0], parts[1], parts[2]);
  return dayNumber != 0;
}

std::int32_t SystemToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// A plain host name without extension, of at most 8 characters.
bool IsPlainBaseName(std::string_view name) { return name.find('.') == std::string_view::npos && IsPlainFileName(name); }

// The path as the counted field can hold it: as given, or else relative to the current
// directory when that form is short enough.
bool FitPath(const std::string& path, std::size_t capacity, std::string& fitted) {
  if (path.size() <= capacity) {
    fitted = path;
    return true;
  }
  std::error_code ec;
  std::string relative = std::filesystem::relative(path, ec).string();
  if (!ec && !relative.empty() && relative.size() <= capacity) {
    fitted = relative;
    return true;
  }
  return false;
}

bool FormatCode(std::string_view text, std::int16_t& code) {
  // Code 4 (the 1-2-3 worksheet) is written by exports only.
  static const char* const kNames[] = {"fixed", "delimited", "dif", "worksheet", "", "xlsx", "csv"};
  std::string lower = Lower(text);
  for (std::int16_t i = 0; i < 7; ++i)
    if (i != 4 && (lower == kNames[i] || lower == std::string(1, static_cast<char>('0' + i)))) {
      code = i;
      return true;
    }
  return false;
}

// A run number of --run or --undo: digits only, from 1.
bool ParseRunNumber(const std::string& text, std::int32_t& number) {
  if (text.empty() || text.size() > 9) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number > 0;
}

// The seconds of --wait: digits only, at most a day.
bool ParseSeconds(const std::string& text, long& seconds) {
  if (text.empty() || text.size() > 6) return false;
  seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds <= kMaxPostingWait;
}

// The request of --runs, --run N or --undo N; false, with problem, for a bad number or an
// option that belongs to an import. nothing: none of the three was given.
bool BuildRunCommandRequest(const Options& options, std::uint8_t* request, bool& nothing, std::string& problem) {
  std::optional<std::string> list = Value(options, "runs", Kind::kImport);
  std::optional<std::string> show = Value(options, "run", Kind::kImport);
  std::optional<std::string> undo = Value(options, "undo", Kind::kImport);
  const bool listing = list && *list != "0";
  nothing = !listing && !show && !undo;
  if (nothing) return true;
  if (int(listing) + int(show.has_value()) + int(undo.has_value()) > 1) {
    problem = "--runs, --run and --undo cannot be combined";
    return false;
  }
  // Options of an import given on the command line have no meaning here.
  for (const char* name : {"import", "layout", "format", "exceptions", "no-imported-mark", "post-repeats"})
    if (options.values[IndexOf(name, Kind::kImport)]) {
      problem = std::string("--") + name + " cannot be used with --runs, --run or --undo";
      return false;
    }
  std::optional<std::string> dryRun = Value(options, "dry-run", Kind::kImport);
  const bool dry = dryRun && *dryRun != "0";
  if (dry && !undo) {
    problem = "--dry-run goes with an import or with --undo";
    return false;
  }
  std::int32_t number = 0;
  const std::string* text = show ? &*show : undo ? &*undo : nullptr;
  if (text != nullptr && !ParseRunNumber(*text, number)) {
    problem = std::string(show ? "--run" : "--undo") + ": \"" + *text + "\" is not a run number";
    return false;
  }
  std::memset(request, 0, kImportRequestSize);
  request[importreq::kRunCommand] = listing ? kListRuns : show ? kShowRun : kUndoRun;
  PutInt32(request + importreq::kRunNumber, number);
  request[importreq::kDryRun] = dry ? 1 : 0;
  return true;
}

// The import request of JRNLIN from its options; false, with problem, when one is missing
// or malformed.
bool BuildImportRequest(const Options& options, std::uint8_t* request, std::string& problem) {
  bool noRunCommand = true;
  if (!BuildRunCommandRequest(options, request, noRunCommand, problem)) return false;
  if (!noRunCommand) return true;
  std::optional<std::string> import = Value(options, "import", Kind::kImport);
  std::optional<std::string> layout = Value(options, "layout", Kind::kImport);
  std::optional<std::string> format = Value(options, "format", Kind::kImport);
  std::optional<std::string> exceptions = Value(options, "exceptions", Kind::kImport);
  std::optional<std::string> noMark = Value(options, "no-imported-mark", Kind::kImport);
  std::optional<std::string> repeats = Value(options, "post-repeats", Kind::kImport);
  std::optional<std::string> dryRun = Value(options, "dry-run", Kind::kImport);
  for (auto [value, name] : {std::pair{&import, "--import FILE"}, std::pair{&format, "--format FORMAT"},
                             std::pair{&exceptions, "--exceptions NAME"}})
    if (!*value) {
      problem = std::string("missing option ") + name;
      return false;
    }
  std::int16_t code = 0;
  if (!FormatCode(*format, code)) {
    problem = "--format: \"" + *format + "\" is not one of fixed, delimited, dif, worksheet, xlsx, csv";
    return false;
  }
  // XLSX and CSV files name their fields in their header row: the layout may be left out.
  if (!layout) {
    if (code < 5) {
      problem = "missing option --layout FILE";
      return false;
    }
    layout = std::string();
  }
  std::string importPath, layoutPath;
  if (!FitPath(*import, 80, importPath)) {
    problem = "--import: the path \"" + *import + "\" is longer than 80 characters";
    return false;
  }
  if (!FitPath(*layout, 41, layoutPath)) {
    problem = "--layout: the path \"" + *layout + "\" is longer than 41 characters; give a shorter or relative path";
    return false;
  }
  if (!IsPlainBaseName(*exceptions)) {
    problem = "--exceptions: \"" + *exceptions + "\" is not a plain name of at most 8 characters without extension";
    return false;
  }
  std::memset(request, 0, kImportRequestSize);
  request[importreq::kNoImportedMark] = (noMark && *noMark != "0") ? 1 : 0;
  request[importreq::kPostRepeats] = (repeats && *repeats != "0") ? 1 : 0;
  request[importreq::kDryRun] = (dryRun && *dryRun != "0") ? 1 : 0;
  TextRef(request + importreq::kImportFileName, 80).assign(importPath);
  PutInt16(request + importreq::kFormat, code);
  TextRef(request + importreq::kExceptionsName, 8).assign(*exceptions);
  TextRef(request + importreq::kLayoutName, 41).assign(layoutPath);
  return true;
}

// Closes the terminal and the host when the run's frame is left, whichever way.
struct RunGuard {
  bool hostStarted = false;
  ~RunGuard() {
    if (terminal::TerminalIsOpen()) terminal::CloseTerminal();
    if (hostStarted) StopHost();
    --gRunDepth;
  }
};

}  // namespace

namespace {

// The run itself: everything it opened is closed when it returns.
int RunOnce(int argc, char** argv, std::string_view programName, ProgramEntry entry) {
  Kind kind = KindOf(programName);
  Options options;
  std::string problem;
  if (!ParseArguments(argc, argv, kind, options, problem)) return UsageError(programName, problem);
  if (options.help) {
    PrintHelp(programName, std::cout);
    return 0;
  }

  std::string exportName;
  if (kind == Kind::kExport) {
    if (options.arguments.size() > 1) return UsageError(programName, "more than one export name given");
    if (!options.arguments.empty()) {
      exportName = options.arguments.front();
    } else if (const char* fromEnvironment = std::getenv("SUITE_EXPORT")) {
      exportName = fromEnvironment;
    }
    // No name at all is the program's own message to give; a bad one is refused here.
    if (!exportName.empty() && !IsPlainBaseName(exportName))
      return UsageError(programName, "the export name \"" + exportName +
                                         "\" is not a plain name of at most 8 characters without extension");
  } else if (!options.arguments.empty()) {
    return UsageError(programName, "unexpected argument \"" + options.arguments.front() + "\"");
  }

  std::optional<std::string> base = Value(options, "base", kind);
  if (!base) return UsageError(programName, "missing option --base DIR (or SUITE_BASE)");
  std::string data = Value(options, "data", kind).value_or("");
  std::int32_t today = SystemToday();
  if (std::optional<std::string> todayText = Value(options, "today", kind); todayText && !ParseDate(*todayText, today))
    return UsageError(programName, "--today: \"" + *todayText + "\" is not a date written YYYY-MM-DD");

  // A key script is read and checked whole before anything runs: a bad one is a bad option.
  std::string keys = Value(options, "keys", kind).value_or("");
  std::string keysText;
  if (!keys.empty()) {
    std::vector<KeyEvent> parsed;
    if (!terminal::ReadKeyScript(keys, keysText, problem) || !terminal::ParseKeyScript(keysText, parsed, problem))
      return UsageError(programName, "--keys: " + problem);
  }

  std::optional<std::string> reportText = Value(options, "report", kind);
  std::int16_t reportDestination = 0;
  if (reportText && !ReportDestinationOf(*reportText, reportDestination))
    return UsageError(programName, "--report: \"" + *reportText + "\" is not one of screen, printer, disk");

  std::uint8_t request[kImportRequestSize] = {};
  if (kind == Kind::kImport && !BuildImportRequest(options, request, problem)) return UsageError(programName, problem);
  std::optional<std::string> waitText = Value(options, "wait", kind);
  long waitSeconds = 0;
  if (waitText && !ParseSeconds(*waitText, waitSeconds))
    return UsageError(programName, "--wait: \"" + *waitText + "\" is not a number of seconds from 0 to " +
                                       std::to_string(kMaxPostingWait));

  ++gRunDepth;
  RunGuard guard;
  std::string storeAddress = Value(options, "store", kind).value_or("");
  if (!StartHost(programName, *base, data, today, storeAddress)) return kUsageError;  // StartHost said why
  guard.hostStarted = true;
  HostState& state = State();
  std::memcpy(state.importRequest, request, kImportRequestSize);
  state.environment.Text(env::kExportName, 8).assign(exportName);
  if (reportText) SetReportDestination(state.environment, reportDestination);
  if (waitText) state.postingWaitSeconds = static_cast<std::int32_t>(waitSeconds);

  terminal::TerminalOptions terminalOptions;
  terminalOptions.keysText = keysText;
  terminalOptions.headless = !keys.empty();
  terminalOptions.screenFile = Value(options, "screen", kind).value_or("");
  terminal::OpenTerminal(terminalOptions);

  try {
    entry();
  } catch (const ProgramExit&) {
    // HostExitProgram: the program ended itself; close as after a normal return.
  } catch (const std::exception& e) {
    ++state.errorsShown;
    std::cerr << programName << ": internal error: " << e.what() << "\n";
  } catch (...) {
    ++state.errorsShown;
    std::cerr << programName << ": internal error\n";
  }
  int exitStatus = ErrorsShown() > 0 ? 1 : state.completionStatus;
  return exitStatus;  // the guard closes the terminal and the host
}

}  // namespace

int RunProgram(int argc, char** argv, std::string_view programName, ProgramEntry entry) {
  int exitStatus = RunOnce(argc, argv, programName, entry);
  // A run ended by SIGINT, SIGTERM or SIGHUP ended in order; the process still dies of the
  // signal, so that whoever sent it sees it obeyed.
  terminal::EndOfRequestedSignal();
  return exitStatus;
}

void HostSetCompletionStatus(int status) { State().completionStatus = status; }

void HostExitProgram() {
  if (gRunDepth > 0) throw ProgramExit{};
  // Outside a run (a tool or a test that calls a program's routine directly) there is no
  // frame to unwind to: end the process as the run would have.
  if (terminal::TerminalIsOpen()) terminal::CloseTerminal();
  std::exit(ErrorsShown() > 0 ? 1 : State().completionStatus);
}

}  // namespace host
