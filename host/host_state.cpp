/*
 * Starts and stops a run of the host and owns the one state record that the service groups share.
 * A start checks the folders, reads the data set's settings, picks and parses the store address,
 * and only then fills the state, hands the address to the store and builds the environment block.
 * Failures come back as false with a message on standard error. Starting and stopping both go
 * through the same reset, so a process can start the host again after a stop.
 */
#include "host/host_state.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host/data_set_settings.h"
#include "host/settings.h"
#include "host/store/store.h"
#include "host/terminal/terminal.h"
#include "host/transactions.h"

namespace host {

namespace {

// What data-location field B holds when no data set is chosen.
constexpr std::string_view kNoDataSet = "\\\\\\\\\\\\";

// stat follows symbolic links, so a link to a directory counts; a path that cannot be examined
// counts as no directory.
bool IsDirectory(const std::string& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Backslashes become slashes and one slash is added at the end if there is none: "A\B" gives
// "A/B/". Empty stays empty, which StartHost relies on to recognise that no data set is chosen.
std::string WithSlash(std::string_view dir) {
  std::string d(dir);
  for (char& c : d)
    if (c == '\\') c = '/';
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}

// The room an 80-character path field leaves for a folder whose longest name is longest
// characters: the folder, its slash, the name.
constexpr std::size_t kPathField = 80;
constexpr std::size_t kLongestDataName = 12;                    // NAME.EXT
constexpr std::size_t kLongestBaseName = 9 + kLongestDataName;  // filedefs/NAME.EXT

// Measures the folder without its final slash, because the slash has its own place in the sum. A
// data folder may have 80 - 12 - 1 = 67 characters, a base folder 80 - 21 - 1 = 58. problem is
// written only on failure.
bool FolderFits(std::string_view what, std::string_view given, std::size_t longest, std::string& problem) {
  std::string folder = WithSlash(given);
  if (!folder.empty()) folder.pop_back();
  const std::size_t most = kPathField - longest - 1;
  if (folder.size() <= most) return true;
  problem = "the " + std::string(what) + " \"" + std::string(given) + "\" is " + std::to_string(folder.size()) +
            " characters long, and the paths of its files must fit in " + std::to_string(kPathField) +
            " characters, so it may have at most " + std::to_string(most) +
            ": run the program from a folder nearer to it and name the folder by its path from there";
  return false;
}

}  // namespace

bool FoldersFit(std::string_view baseDir, std::string_view dataDir, std::string& problem) {
  if (!FolderFits("base folder", baseDir, kLongestBaseName, problem)) return false;
  return dataDir.empty() || FolderFits("data folder", dataDir, kLongestDataName, problem);
}

// Built at the first call, so the order in which other static objects are initialised does not
// matter.
HostState& State() {
  static HostState state;
  return state;
}

std::string ProgramName() { return State().programName.empty() ? std::string("HOST") : State().programName; }

// The store and the settings of the run go back to empty; the terminal stays as it is.
static void ResetState() {
  // Ends a posting run while the store is still open; the store is closed next.
  HostEndPostingRun(0, 0, 0);
  store::CloseStore();
  HostState& st = State();
  st.programName.clear();
  st.baseDir.clear();
  st.dataDir.clear();
  std::memset(st.environment.bytes, 0, sizeof st.environment.bytes);
  std::memset(st.importRequest, 0, sizeof st.importRequest);
  st.errorsShown = 0;
  st.codePage = CodePage::k437;
  st.heldOutput.clear();
  st.postingWaitSeconds = 0;
}

bool StartHost(std::string_view programName, std::string_view baseDir, std::string_view dataDir,
               std::int32_t todayDayNumber, std::string_view storeAddress) {
  // Comes before the checks, so a start that fails leaves nothing of an earlier run. The arguments
  // must not be views of State()'s own strings, which are cleared here.
  ResetState();
  HostState& st = State();
  std::string base = WithSlash(baseDir), data = WithSlash(dataDir);
  if (base.empty() || !IsDirectory(base)) {
    std::cerr << programName << ": the base directory \"" << baseDir << "\" does not exist\n";
    return false;
  }
  if (!data.empty() && !IsDirectory(data)) {
    std::cerr << programName << ": the data directory \"" << dataDir << "\" does not exist\n";
    return false;
  }
  std::string problem;
  if (!FoldersFit(baseDir, dataDir, problem)) {
    std::cerr << programName << ": " << problem << "\n";
    return false;
  }
  HostSettings settings;
  std::string error;
  if (!data.empty() && !ReadHostSettings(data, settings, error)) {
    std::cerr << programName << ": " << error << "\n";
    return false;
  }

  std::string addressText(storeAddress);
  // An empty SUITE_STORE counts as unset: the settings' address is then used.
  if (addressText.empty())
    if (const char* fromEnvironment = std::getenv("SUITE_STORE")) addressText = fromEnvironment;
  if (addressText.empty()) addressText = settings.store;
  store::StoreAddress address;
  if (!store::ParseStoreAddress(addressText, address, error)) {
    std::cerr << programName << ": " << error << "\n";
    return false;
  }
  // A name given in the address wins; the settings' name only fills the gap.
  if (address.kind == store::StoreKind::kPostgresql && address.dataSet.empty()) {
    address.dataSet = store::FoldDataSetName(settings.dataSet);
    if (address.dataSet.empty()) {
      std::cerr << programName << ": the store " << address.shown
                << " needs the data set's name: add ?dataset=NAME to the address, or a line \"dataset = NAME\""
                   " to the data set's settings\n";
      return false;
    }
  }

  if (!storeAddress.empty() && address.hasPassword)
    std::cerr << programName << ": the --store address holds a password, which every user of this machine can see"
                 " in its process list while the run lasts: keep it in ~/.pgpass or PGPASSWORD instead\n";

  // The state is filled only from here on, so the failures above need no cleanup, while the one
  // below has to call ResetState.
  st.programName = std::string(programName);
  st.baseDir = base;
  st.dataDir = data;
  st.errorsShown = 0;
  store::UseStore(address);
  // What the data means comes from the data set itself, whichever clerk reads it.
  if (!data.empty() && !SettleDataSetSettings(data, settings, error)) {
    std::cerr << programName << ": " << error << "\n";
    ResetState();
    return false;
  }
  // Copied after SettleDataSetSettings has had the settings, so that the values it leaves there
  // are the ones the run uses.
  st.codePage = settings.codePage;
  st.postingWaitSeconds = settings.postingWait;
  std::memset(st.importRequest, 0, sizeof st.importRequest);

  EnvironmentBlock& env = st.environment;
  std::memset(env.bytes, 0, sizeof env.bytes);
  // FoldersFit has limited the folder to 67 characters, so with its slash it takes at most 68 of
  // the 80.
  env.Text(env::kDataLocationB, 80).assign(data.empty() ? kNoDataSet : std::string_view(data));
  env.PutLong(env::kToday, todayDayNumber);
  SetReportDestination(env, settings.reportDestination);
  env.PutWord(env::kPageLength, 66);
  // Three consecutive words, at byte offsets 0, 2 and 4.
  for (int i = 0; i < 3; ++i) env.PutWord(env::kAccountPartLengths + 2 * i, settings.accountPartLengths[i]);
  env.Text(env::kProgramName, 8).assign(programName);
  env.PutWord(env::kPrinterKind, settings.printerKind);
  env.Text(env::kPrinterTarget, 80).assign(settings.printerTarget);
  return true;
}

void SetReportDestination(EnvironmentBlock& env, std::int16_t destination) {
  env.PutWord(env::kReportDestination, destination);
  env.Text(env::kDestinationName, 6).assign(destination == 1 ? "Printer" : destination == 2 ? "Disk" : "Screen");
}

void StopHost() {
  // The terminal is closed first, so the held lines are not written while it is still drawn;
  // ResetState comes last because it clears them.
  if (terminal::TerminalIsOpen()) terminal::CloseTerminal();
  if (!State().heldOutput.empty()) std::cout << State().heldOutput << std::flush;
  ResetState();
}

}  // namespace host
