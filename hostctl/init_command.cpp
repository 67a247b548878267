// hostctl init BASE DATA: an empty data set.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include "host/conversions.h"
#include "host/data_set_settings.h"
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

// Makes dir and its missing parents by trying each prefix that ends at a slash, then the whole
// text. "/a/b" gives mkdir of "/a" and then "/a/b"; i > 0 skips the leading slash, which would
// give an empty path. A directory that exists is accepted, and parents already made stay when a
// later one fails.
bool MakeDirectory(const std::string& dir, std::string& error) {
  std::string path;
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      path = dir.substr(0, i);
      if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        error = path + ": cannot make the directory: " + std::strerror(errno);
        return false;
      }
      // EEXIST is also what mkdir reports for a plain file of that name, so the type is checked.
      // stat follows links, so a symbolic link to a directory passes.
      struct stat st;
      if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + ": exists and is not a directory";
        return false;
      }
    }
  }
  return true;
}

// DatabaseOf is called for its effect and status; the id it gives back is dropped. MakeDataSet
// calls this between StartHost and StopHost.
bool MakeStore(const std::string& dir, std::string& error) {
  host::store::DatabaseId db;
  host::Status s = host::store::DatabaseOf(dir, true, db);
  if (s != host::status::kOk) {
    error = dir + ": cannot make its store (status " + std::to_string(s) + ")";
    return false;
  }
  return true;
}

// Exit status 2 means the words were wrong and nothing was made; 1 means that MakeDataSet failed,
// perhaps after making part of the data set.
int RunInit(const CommandArgs& args) {
  if (WantsHelp(args.words)) {
    std::cout << "usage: hostctl [--store ADDRESS] init [--code-page 437|858] BASE DATA\n"
                 "Makes an empty data set: the base directory BASE with the message file, filedefs/ and\n"
                 "Blank.Qgd, and the data directory DATA with its store and the clerk's host settings\n"
                 "(HOST.INI). The data set's own settings (account part lengths 4 2 3 until a ledger is\n"
                 "set up, code page 437 or the one --code-page gives) are kept in its store; a data set\n"
                 "that is there already (a clerk joining it with --store) keeps its own.\n"
                 "With --store, the data set's files go to that store and its settings name it (an\n"
                 "address with a password is refused: keep the password in ~/.pgpass or PGPASSWORD).\n"
                 "Existing files of a data set are kept; the shipped files are brought up to date.\n";
    return 0;
  }
  std::vector<std::string> dirs;
  std::string codePage;
  for (std::size_t i = 0; i < args.words.size(); ++i) {
    const std::string& w = args.words[i];
    // Both "--code-page 858" and "--code-page=858" are taken; 12 is the length of "--code-page=".
    // When it is given more than once, the last one counts.
    if (w == "--code-page" && i + 1 < args.words.size()) codePage = args.words[++i];
    else if (w.rfind("--code-page=", 0) == 0) codePage = w.substr(12);
    else dirs.push_back(w);
  }
  if (!codePage.empty()) {
    host::HostSettings check;
    std::string problem;
    if (!host::ParseHostSetting(host::kCodePageSetting, codePage, check, problem)) {
      std::cerr << "hostctl init: --code-page: " << problem << "\n";
      return 2;
    }
    // The parsed value is turned back into setting text because MakeDataSet compares the code page
    // as a string with the stored one.
    codePage = host::DataSetSettingText(host::kCodePageSetting, check);
  }
  // A directory not given as a word comes from the command's general arguments, so a single word
  // replaces the base and leaves the data directory as it was.
  std::string base = dirs.size() > 0 ? dirs[0] : args.baseDir;
  std::string data = dirs.size() > 1 ? dirs[1] : args.dataDir;
  if (dirs.size() > 2 || base.empty() || data.empty()) {
    std::cerr << "hostctl init: give the base and the data directory: hostctl init [--code-page 437|858] BASE DATA\n";
    return 2;
  }
  std::string error;
  if (!MakeDataSet(base, data, args.storeAddress, error, codePage)) {
    std::cerr << "hostctl init: " << error << "\n";
    return 1;
  }
  std::cout << "data set made: base " << base << ", data " << data << "\n";
  return 0;
}

const CommandRegistrar kInit{"init", "make an empty data set: init BASE DATA", RunInit, false};

}  // namespace

// Works from the outside in: directories, files, host settings, then the stores and the settings
// kept in them, which need a started host. Up to StartHost a failure returns at once and leaves
// what was made. After it, failures are carried in made instead, so that each path reaches
// StopHost.
bool MakeDataSet(const std::string& baseDir, const std::string& dataDir, const std::string& storeAddress,
                 std::string& error, const std::string& codePage) {
  // Trailing slashes go, so "/srv/base//" becomes "/srv/base" and the names joined on below get
  // one slash; a lone "/" stays.
  std::string base = baseDir, data = dataDir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  // Refused before anything is made: no program could use the data set.
  if (!host::FoldersFit(base, data, error)) return false;
  if (!MakeDirectory(base, error) || !MakeDirectory(base + "/filedefs", error) || !MakeDirectory(data, error))
    return false;
  // Written with no test for an existing file, which is how a second init brings the shipped files
  // up to date.
  for (const EmbeddedFile& f : EmbeddedFiles())
    if (!host::WriteFileAside(base + "/" + f.name, {f.bytes, f.size}, error)) return false;
  // No template bytes is not an error: Blank.Qgd is then left out.
  auto worksheet = interchange::WorksheetTemplateBytes();
  if (!worksheet.empty() && !host::WriteFileAside(base + "/Blank.Qgd", worksheet, error))
    return false;
  if (!host::WriteDefaultHostSettings(data, error)) return false;
  // A store named for the new data set is written into its settings, so that every later
  // run finds it there.
  if (!storeAddress.empty() && !host::WriteHostSetting(data, "store", storeAddress, error)) return false;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0, so 126 and 0 stand for January 2026.
  if (!host::StartHost("HOSTCTL", base, data, host::DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                       storeAddress)) {
    error = "cannot start the host on the new data set";
    return false;
  }
  // The chain stops at the first store that fails, so error keeps that one's message.
  bool made = MakeStore(base, error) && MakeStore(base + "/filedefs", error) && MakeStore(data, error);
  // The data set's own settings go into its new store; a data set that has them (one a
  // clerk joins) keeps its own.
  host::HostSettings clerk;
  if (made) made = host::ReadHostSettings(data, clerk, error) && host::SettleDataSetSettings(data, clerk, error);
  if (made && !codePage.empty()) {
    std::vector<std::pair<std::string, std::string>> stored;
    host::Status s = host::ReadDataSetSettings(stored);
    std::string current;
    for (const auto& [name, value] : stored)
      if (name == host::kCodePageSetting) current = value;
    if (s != host::status::kOk) {
      error = "cannot read the data set's settings (status " + std::to_string(s) + ")";
      made = false;
    } else if (current != codePage) {
      // Changing what the texts of a data set in use mean is not for init.
      std::vector<host::store::FileEntry> files;
      // A listing that fails counts like a data set with files: the code page stays. With 437
      // stored and 858 asked for, an empty data directory gets 858, and one file in it is enough
      // to refuse.
      s = host::store::ListStoreFiles(data, files);
      if (s != host::status::kOk || !files.empty()) {
        error = "the data set holds files already, with code page " + current + "; --code-page " + codePage +
                " would change what their texts mean";
        made = false;
      } else {
        made = host::WriteDataSetSetting(host::kCodePageSetting, codePage, error);
      }
    }
  }
  host::StopHost();
  return made;
}

}  // namespace hostctl
