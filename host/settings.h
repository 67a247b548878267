// A clerk's host settings: a small text file HOST.INI in the data directory, one
// "name = value" a line, '#' starts a comment. hostctl writes it; StartHost reads it into
// the environment block. It keeps what is the clerk's own; what the data means (the
// account part lengths, the code page) is kept in the store with the data set
// (data_set_settings.h). A line for one of those is still read, from data sets made before
// they were kept in the store: it must agree with the data set's own.
//
//   printer_kind = 0                 0 print file, 1 print command
//   printer_target = PRINTER.PRN     the print file (in the data directory) or the command
//   report_destination = screen      where reports go: screen (a viewer), printer (the print
//                                    file or command above) or disk (NAME.RPT in the data
//                                    directory); RECOUTER's --report option overrides it
//   store = postgresql://srv/books   where the data set's files are (default: SQLite beside
//                                    each directory); never with a password in it
//   dataset = ACME                   the data set's name on a server
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/code_page.h"

namespace host {

inline constexpr const char* kSettingsFileName = "HOST.INI";

struct HostSettings {
  std::int16_t accountPartLengths[3] = {4, 2, 3};
  std::int16_t printerKind = 0;
  std::string printerTarget = "PRINTER.PRN";
  std::int16_t reportDestination = 0;  // the environment block's word: 0 screen, 1 printer, 2 disk
  CodePage codePage = CodePage::k437;
  std::string store;    // "" or "sqlite:": SQLite
  std::string dataSet;  // "" when the store address names it
  // The lines of HOST.INI that gave the data set's own settings (0: none did).
  int accountPartLengthsLine = 0;
  int codePageLine = 0;
};

// Checks value for the setting name and puts it into settings; false, with the problem in
// error, for an unknown name or a bad value.
bool ParseHostSetting(std::string_view name, std::string_view value, HostSettings& settings, std::string& error);

// The path of the settings file of dataDir.
std::string HostSettingsPath(std::string_view dataDir);

// The report destination word of a destination name ("screen", "printer", "disk", any
// case); false for another name.
bool ReportDestinationOf(std::string_view name, std::int16_t& destination);

// Reads the settings of dataDir; a missing file gives the defaults. False, with error naming
// the file, the line and the problem, when the file cannot be read or a line is bad.
bool ReadHostSettings(std::string_view dataDir, HostSettings& settings, std::string& error);

// Checks value for the setting name ("account_part_lengths", "printer_kind",
// "printer_target", "report_destination", "code_page", "store", "dataset") and writes it into
// the settings file of dataDir, keeping the other
// lines; the file is written aside and then put in place. False, with error, and nothing
// changed, when the name or the value is bad or the file cannot be written.
bool WriteHostSetting(std::string_view dataDir, std::string_view name, std::string_view value, std::string& error);

// Takes the line of the setting name out of the settings file of dataDir (nothing to do
// when it has none); false, with error, when the file cannot be read or written.
bool RemoveHostSetting(std::string_view dataDir, std::string_view name, std::string& error);

// Writes a settings file of the defaults (hostctl init); an existing file is left alone.
bool WriteDefaultHostSettings(std::string_view dataDir, std::string& error);

}  // namespace host
