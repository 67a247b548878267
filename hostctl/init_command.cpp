// hostctl init BASE DATA: an empty data set.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

#include "host/conversions.h"
#include "host/file_aside.h"
#include "host/host_state.h"
#include "host/settings.h"
#include "host/status_codes.h"
#include "host/store/store.h"
#include "hostctl/command_registry.h"
#include "hostctl/data_set.h"
#include "hostctl/embedded_files.h"
#include "interchange/worksheet_template.h"

namespace hostctl {

namespace {

// Creates dir together with its missing parents by cutting the path at each '/' and at its end.
// For "/a/b" it makes "/a" and then "/a/b"; the slash at position 0 is passed over because the
// text before it is empty. Directories made before a failure are left in place.
bool MakeDirectory(const std::string& dir, std::string& error) {
  std::string path;
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      path = dir.substr(0, i);
      // EEXIST is accepted so that init can be repeated on a data set that is already there.
      if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        error = path + ": cannot make the directory: " + std::strerror(errno);
        return false;
      }
      struct stat st;
      // EEXIST also comes back when a plain file has the name, so the type is checked separately.
      // stat follows symbolic links, so a link to a directory passes.
      if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + ": exists and is not a directory";
        return false;
      }
    }
  }
  return true;
}

// Only the status counts here; the database id is dropped. MakeDataSet calls this between
// StartHost and StopHost.
bool MakeStore(const std::string& dir, std::string& error) {
  host::store::DatabaseId db;
  host::Status s = host::store::DatabaseOf(dir, true, db);
  if (s != host::status::kOk) {
    error = dir + ": cannot make its store (status " + std::to_string(s) + ")";
    return false;
  }
  return true;
}

int RunInit(const CommandArgs& args) {
  if (WantsHelp(args.words)) {
    std::cout << "usage: hostctl [--store ADDRESS] init BASE DATA\n"
                 "Makes an empty data set: the base directory BASE with the message file, filedefs/ and\n"
                 "Blank.Qgd, and the data directory DATA with its store and host settings (HOST.INI).\n"
                 "With --store, the data set's files go to that store and its settings name it (an\n"
                 "address with a password is refused: keep the password in ~/.pgpass or PGPASSWORD).\n"
                 "Existing files of a data set are kept; the shipped files are brought up to date.\n";
    return 0;
  }
  // Words on the command line win over --base and --data, each by its position. With a single word
  // the base comes from it and the data directory still from --data.
  std::string base = args.words.size() > 0 ? args.words[0] : args.baseDir;
  std::string data = args.words.size() > 1 ? args.words[1] : args.dataDir;
  if (args.words.size() > 2 || base.empty() || data.empty()) {
    std::cerr << "hostctl init: give the base and the data directory: hostctl init BASE DATA\n";
    return 2;
  }
  std::string error;
  if (!MakeDataSet(base, data, args.storeAddress, error)) {
    std::cerr << "hostctl init: " << error << "\n";
    return 1;
  }
  std::cout << "data set made: base " << base << ", data " << data << "\n";
  return 0;
}

const CommandRegistrar kInit{"init", "make an empty data set: init BASE DATA", RunInit, false};

}  // namespace

// Builds the data set in the order its parts depend on each other: directories, shipped files,
// settings, and last the stores, which are made with the host running. The first failure ends it
// with the reason in error, and what was made until then stays, so a repeated run can carry on.
bool MakeDataSet(const std::string& baseDir, const std::string& dataDir, const std::string& storeAddress,
                 std::string& error) {
  // Trailing slashes are cut from copies, since file names are appended with a '/' of their own.
  // "/data//" becomes "/data", while "/" alone is kept.
  std::string base = baseDir, data = dataDir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  if (!MakeDirectory(base, error) || !MakeDirectory(base + "/filedefs", error) || !MakeDirectory(data, error))
    return false;
  for (const EmbeddedFile& f : EmbeddedFiles())
    if (!host::WriteFileAside(base + "/" + f.name, {f.bytes, f.size}, error)) return false;
  // An empty template is no error; the data set is then made without Blank.Qgd.
  auto worksheet = interchange::WorksheetTemplateBytes();
  if (!worksheet.empty() && !host::WriteFileAside(base + "/Blank.Qgd", worksheet, error))
    return false;
  if (!host::WriteDefaultHostSettings(data, error)) return false;
  // A store named for the new data set is written into its settings, so that every later
  // run finds it there.
  if (!storeAddress.empty() && !host::WriteHostSetting(data, "store", storeAddress, error)) return false;
  // The host gets today's local date as a day number. tm_year counts from 1900 and tm_mon from 0,
  // hence the two corrections.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (!host::StartHost("HOSTCTL", base, data, host::DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                       storeAddress)) {
    error = "cannot start the host on the new data set";
    return false;
  }
  // The first store that fails stops the chain. The result is kept instead of returned at once, so
  // that StopHost runs in either case.
  bool made = MakeStore(base, error) && MakeStore(base + "/filedefs", error) && MakeStore(data, error);
  host::StopHost();
  return made;
}

}  // namespace hostctl
