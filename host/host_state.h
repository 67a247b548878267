// The host's state record: the settings of the run that every service group shares. Each
// service group keeps what only it needs beside its own code (the store in host/store/,
// the screen in host/terminal/), and reaches the shared settings here.
#pragma once

#include <cstdint>
#include <string>

#include "host/code_page.h"
#include "host/environment.h"

namespace host {

struct HostState {
  std::string programName;  // "RECOUTER", "JRNLIN", "HOSTCTL"
  std::string baseDir;      // ends in '/'
  std::string dataDir;      // ends in '/'; empty when no data set is chosen
  EnvironmentBlock environment;               // the host's copy (HostGetEnvironment copies it out)
  std::uint8_t importRequest[kImportRequestSize];
  int errorsShown = 0;      // HostReportError calls of the run
  CodePage codePage = CodePage::k437;  // of the texts in the data files (the data set's settings)
  int completionStatus = 0; // the exit status of a run without an error message (startup.h)
  std::string heldOutput;   // HostWriteOutput lines held while a real terminal is drawn
  std::int32_t postingWaitSeconds = 0;  // how long a posting run waits for the lock (settings, --wait)
};

HostState& State();
// The program's name as its lines on standard error begin ("HOST" before a program started).
std::string ProgramName();

// The programs build the paths of a folder's files in fields of 80 characters: a base folder
// must leave room for "filedefs/" and an 8.3 name, a data folder for an 8.3 name. Returns
// false, with problem naming the folder, its length, the limit and what to do instead, when
// one is too long (an empty data folder is no data set, and fits).
bool FoldersFit(std::string_view baseDir, std::string_view dataDir, std::string& problem);

// Sets the state for a run without RunProgram (hostctl and tests): the directories, today,
// the account part lengths from the data set's settings, and the store opened on them.
// The store is the one storeAddress names, else SUITE_STORE's, else the data set's
// settings' (store_address.h); without any, SQLite. Returns false, with a message on
// standard error, when a directory does not exist or is too long (FoldersFit) or the store
// address is bad.
bool StartHost(std::string_view programName, std::string_view baseDir, std::string_view dataDir,
               std::int32_t todayDayNumber, std::string_view storeAddress = {});
// The report destination word of env (0 screen, 1 printer, 2 disk) and its name.
void SetReportDestination(EnvironmentBlock& env, std::int16_t destination);
// Closes the store and the terminal, writes the output held meanwhile to standard output;
// the state goes back to empty.
void StopHost();

}  // namespace host
