// hostctl settings [NAME VALUE]: shows the data set's own settings (kept in its store) and
// the clerk's (HOST.INI), or sets one of them where it belongs.
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "host/data_set_settings.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/settings.h"
#include "host/status_codes.h"
#include "host/store/store.h"
#include "hostctl/command_registry.h"

namespace hostctl {

namespace {

// Shows or changes settings that live in two places: the data set's store and the clerk's settings
// file in the data directory. RunSettings answers a request for help first, then insists on a data
// directory; without words it leaves the rest to Show, and with a name and a value it lets
// IsDataSetSetting pick the writer. Show prints the stored settings before it reads the clerk's,
// so a failure on the second read leaves the first half on the output. Wrong usage returns 2, a
// failed read or write 1.
int Show() {
  std::vector<std::pair<std::string, std::string>> stored;
  host::Status s = host::ReadDataSetSettings(stored);
  if (s != host::status::kOk) {
    std::cerr << "hostctl settings: cannot read the data set's settings: " << host::StatusMeaning(s) << " (status "
              << s << ")\n";
    return 1;
  }
  std::cout << "the data set's own (in its store, " << host::store::CurrentStoreAddress().shown << "):\n";
  for (const auto& [name, value] : stored) std::cout << "  " << name << " = " << value << "\n";
  if (stored.empty()) std::cout << "  (none yet: the data directory has no store)\n";
  host::HostSettings local;
  std::string error;
  if (!host::ReadHostSettings(host::State().dataDir, local, error)) {
    std::cerr << "hostctl settings: " << error << "\n";
    return 1;
  }
  // reportDestination picks a word by its remainder by 3, so a number past the end of the table
  // still finds one: 1 gives printer, and so does 4.
  const char* destinations[] = {"screen", "printer", "disk"};
  std::cout << "this clerk's (" << host::HostSettingsPath(host::State().dataDir) << "):\n"
            << "  printer_kind = " << local.printerKind << "\n"
            << "  printer_target = " << local.printerTarget << "\n"
            << "  report_destination = " << destinations[local.reportDestination % 3] << "\n"
            << "  posting_wait = " << local.postingWait << "\n";
  // The clerk's setting only decides whether this line appears; the text is the shown form of the
  // address in use.
  if (!local.store.empty()) std::cout << "  store = " << host::store::CurrentStoreAddress().shown << "\n";
  if (!local.dataSet.empty()) std::cout << "  dataset = " << local.dataSet << "\n";
  return 0;
}

int RunSettings(const CommandArgs& args) {
  if (WantsHelp(args.words)) {
    std::cout << "usage: hostctl settings [NAME VALUE]\n"
                 "Without arguments, shows the data set's own settings, kept in its store with its files\n"
                 "(every clerk and every copy of the data set reads them), and this clerk's, kept in\n"
                 "DATA/HOST.INI. With NAME VALUE, sets one where it belongs:\n"
                 "  code_page 437|858           the data set's: the character set of its texts\n"
                 "  printer_kind 0|1            the clerk's: 0 print file, 1 print command\n"
                 "  printer_target TEXT         the clerk's: the print file or command\n"
                 "  report_destination screen|printer|disk   the clerk's\n"
                 "  posting_wait SECONDS        the clerk's: how long a posting run waits for another\n"
                 "The account part lengths are the ledger's: hostctl ledger init sets them. The store is\n"
                 "chosen with hostctl store use.\n";
    return 0;
  }
  if (host::State().dataDir.empty()) {
    std::cerr << "hostctl settings: no data directory: give --data DIR or set SUITE_DATA\n";
    return 2;
  }
  if (args.words.empty()) return Show();
  if (args.words.size() != 2) {
    std::cerr << "hostctl settings: give a setting and its value: hostctl settings NAME VALUE\n";
    return 2;
  }
  const std::string& name = args.words[0];
  const std::string& value = args.words[1];
  std::string error;
  // Refused by name before a writer is picked, because another command sets these lengths; the
  // store and dataset names below are turned away for the same reason.
  if (name == host::kAccountPartLengthsSetting) {
    std::cerr << "hostctl settings: the account part lengths are the ledger's: hostctl ledger init sets them\n";
    return 2;
  }
  if (name == "store" || name == "dataset") {
    std::cerr << "hostctl settings: the store is chosen with hostctl store use ADDRESS\n";
    return 2;
  }
  // A name that is not the data set's goes to the clerk's writer, so a misspelt one ends up there
  // too. Either writer puts its reason into error, which is printed below.
  bool ok = host::IsDataSetSetting(name) ? host::WriteDataSetSetting(name, value, error)
                                         : host::WriteHostSetting(host::State().dataDir, name, value, error);
  if (!ok) {
    std::cerr << "hostctl settings: " << error << "\n";
    return 1;
  }
  std::cout << name << " = " << value << (host::IsDataSetSetting(name) ? " (the data set's, in its store)\n" : "\n");
  return 0;
}

// RunSettings is handed over here together with its name; main gets to it through FindCommand, not
// by a direct call.
const CommandRegistrar kSettings{"settings", "show or set the data set's and this clerk's settings: settings [NAME VALUE]",
                                 RunSettings};

}  // namespace

}  // namespace hostctl
