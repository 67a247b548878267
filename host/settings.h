// The data set's host settings: a small text file HOST.INI in the data directory, one
// "name = value" a line, '#' starts a comment. hostctl writes it; StartHost reads it into
// the environment block.
//
//   account_part_lengths = 4 2 3     the ledger's three account part lengths (0..6 digits)
//   printer_kind = 0                 0 print file, 1 print command
//   printer_target = PRINTER.PRN     the print file (in the data directory) or the command
//   report_destination = screen      where reports go: screen (a viewer), printer (the print
//                                    file or command above) or disk (NAME.RPT in the data
//                                    directory); RECOUTER's --report option overrides it
//   code_page = 437                  the character set of the texts: 437, or 858 (with the euro sign)
//   store = postgresql://srv/books   where the data set's files are (default: SQLite beside
//                                    each directory); never with a password in it
//   dataset = ACME                   the data set's name on a server
//   posting_wait = 0                 seconds a posting run waits for another one to end
//                                    (0: it stops at once); JRNLIN's --wait overrides it
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/code_page.h"

namespace host {

inline constexpr const char* kSettingsFileName = "HOST.INI";
// The longest wait for the posting lock: a day.
inline constexpr long kMaxPostingWait = 86400;

struct HostSettings {
  std::int16_t accountPartLengths[3] = {4, 2, 3};
  std::int16_t printerKind = 0;
  std::string printerTarget = "PRINTER.PRN";
  std::int16_t reportDestination = 0;  // the environment block's word: 0 screen, 1 printer, 2 disk
  CodePage codePage = CodePage::k437;
  std::string store;    // "" or "sqlite:": SQLite
  std::string dataSet;  // "" when the store address names it
  std::int32_t postingWait = 0;  // seconds
};

// The report destination word of a destination name ("screen", "printer", "disk", any
// case); false for another name.
bool ReportDestinationOf(std::string_view name, std::int16_t& destination);

// Reads the settings of dataDir; a missing file gives the defaults. False, with error naming
// the file, the line and the problem, when the file cannot be read or a line is bad.
bool ReadHostSettings(std::string_view dataDir, HostSettings& settings, std::string& error);

// Checks value for the setting name ("account_part_lengths", "printer_kind",
// "printer_target", "report_destination", "code_page", "store", "dataset", "posting_wait") and writes it into
// the settings file of dataDir, keeping the other
// lines; the file is written aside and then put in place. False, with error, and nothing
// changed, when the name or the value is bad or the file cannot be written.
bool WriteHostSetting(std::string_view dataDir, std::string_view name, std::string_view value, std::string& error);

// Writes a settings file of the defaults (hostctl init); an existing file is left alone.
bool WriteDefaultHostSettings(std::string_view dataDir, std::string& error);

}  // namespace host
