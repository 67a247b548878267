/*
 * Reads, checks and rewrites the text file of host settings. Reading splits the file into lines,
 * cuts each into a name and a value, and hands the pair to Apply, which checks it and stores it in
 * a HostSettings. Changing a setting goes through the same line splitting, then writes the whole
 * list of lines back, so comments and untouched lines survive. No state is kept between calls:
 * each public function that works on the file reads it afresh.
 */
#include "host/settings.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <sstream>
#include <vector>

#include "host/bounded_read.h"
#include "host/file_aside.h"
#include "host/store/store_address.h"

namespace host {

namespace {


// Blanks inside the text stay: " a b " has b = 1 and e = 3, so three characters, "a b", are kept.
// Taking off '\r' lets lines with CRLF endings parse like the others.
std::string Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// The whole text must be one decimal number: "12x" stops at the x and fails. Empty text is refused
// first because strtol would give 0 with end at the terminator. value may be overwritten even when
// the result is false.
bool ParseWhole(const std::string& text, long low, long high, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow through errno but never clears it, so an old error would otherwise
  // reject a good number.
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// Applies one "name = value" setting; false with the problem in error.
bool Apply(const std::string& name, const std::string& value, HostSettings& settings, std::string& error) {
  if (name == "account_part_lengths") {
    std::istringstream in(value);
    std::string part;
    long parts[3];
    int n = 0;
    while (in >> part) {
      // The n == 3 test comes first, so a fourth part is refused before parts[3] could be touched.
      if (n == 3 || !ParseWhole(part, 0, 6, parts[n])) {
        error = "account_part_lengths takes three lengths of 0 to 6 digits, not \"" + value + "\"";
        return false;
      }
      ++n;
    }
    if (n != 3) {
      error = "account_part_lengths takes three lengths of 0 to 6 digits, not \"" + value + "\"";
      return false;
    }
    // Copied after all three parts have passed, so a bad list such as "4 2 9" leaves the earlier
    // lengths as they were.
    for (int i = 0; i < 3; ++i) settings.accountPartLengths[i] = static_cast<std::int16_t>(parts[i]);
    return true;
  }
  if (name == "printer_kind") {
    long kind;
    if (!ParseWhole(value, 0, 1, kind)) {
      error = "printer_kind is 0 (print file) or 1 (print command), not \"" + value + "\"";
      return false;
    }
    settings.printerKind = static_cast<std::int16_t>(kind);
    return true;
  }
  if (name == "printer_target") {
    if (value.empty() || value.size() > 80) {
      error = "printer_target takes 1 to 80 characters";
      return false;
    }
    settings.printerTarget = value;
    return true;
  }
  if (name == "report_destination") {
    if (!ReportDestinationOf(value, settings.reportDestination)) {
      error = "report_destination is screen, printer or disk, not \"" + value + "\"";
      return false;
    }
    return true;
  }
  if (name == "code_page") {
    long number;
    if (!ParseWhole(value, 0, 65535, number) || !CodePageFromNumber(number, settings.codePage)) {
      error = "code_page is 437 or 858, not \"" + value + "\"";
      return false;
    }
    return true;
  }
  if (name == "store") {
    // The parsed address serves the checks here; the setting keeps the text as it was given.
    store::StoreAddress address;
    std::string problem;
    if (!store::ParseStoreAddress(value, address, problem)) {
      error = "store: " + problem;
      return false;
    }
    if (address.hasPassword) {
      // A password kept in a shared settings file would be readable by every clerk.
      error = "store: the address holds a password; keep it in the server's password file (~/.pgpass) or PGPASSWORD";
      return false;
    }
    settings.store = value;
    return true;
  }
  if (name == "dataset") {
    if (!store::IsDataSetName(value)) {
      error = "dataset takes 1 to 40 letters, digits and underscores, not \"" + value + "\"";
      return false;
    }
    settings.dataSet = value;
    return true;
  }
  error = "unknown setting \"" + name + "\"";
  return false;
}

// Splits a line into name and value; false for a comment or blank line.
bool SplitLine(const std::string& line, std::string& name, std::string& value, bool& bad) {
  bad = false;
  // Without a '#', find gives npos and the whole line is kept. A '#' inside a value cuts it too,
  // which is why WriteHostSetting refuses one.
  std::string text = line.substr(0, line.find('#'));
  text = Trim(text);
  if (text.empty()) return false;
  std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    bad = true;
    return false;
  }
  name = Trim(text.substr(0, eq));
  value = Trim(text.substr(eq + 1));
  return true;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines, bool& exists, std::string& error) {
  lines.clear();
  std::string text, problem;
  BoundedRead r = ReadBoundedFile(path, kSettingsFileLimit, text, problem);
  // A missing file counts as success with no lines, so readers get the defaults and
  // WriteHostSetting can create the file.
  exists = r != BoundedRead::kMissing;
  if (!exists) return true;
  if (r != BoundedRead::kRead) {
    error = path + ": " + problem;
    return false;
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return true;
}

// Stops at the first bad line, with the settings of the lines before it already applied. When a
// name occurs twice, the later line wins.
bool ParseLines(const std::string& path, const std::vector<std::string>& lines, HostSettings& settings,
                std::string& error) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name, value, problem;
    bool bad;
    if (!SplitLine(lines[i], name, value, bad)) {
      if (bad) {
        error = path + ", line " + std::to_string(i + 1) + ": expected \"name = value\"";
        return false;
      }
      continue;
    }
    if (!Apply(name, value, settings, problem)) {
      error = path + ", line " + std::to_string(i + 1) + ": " + problem;
      return false;
    }
    // Lines are counted from 1, which leaves 0 free to mean that no line gave the setting.
    if (name == "account_part_lengths") settings.accountPartLengthsLine = static_cast<int>(i + 1);
    if (name == "code_page") settings.codePageLine = static_cast<int>(i + 1);
  }
  return true;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
  std::string text;
  for (const auto& l : lines) text += l + '\n';
  return WriteFileAside(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, error);
}

}  // namespace

std::string HostSettingsPath(std::string_view dataDir) {
  std::string path(dataDir);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kSettingsFileName;
}

bool ParseHostSetting(std::string_view name, std::string_view value, HostSettings& settings, std::string& error) {
  return Apply(Trim(name), Trim(value), settings, error);
}

bool RemoveHostSetting(std::string_view dataDir, std::string_view name, std::string& error) {
  std::string path = HostSettingsPath(dataDir);
  std::vector<std::string> lines;
  bool exists;
  if (!ReadLines(path, lines, exists, error)) return false;
  std::size_t before = lines.size();
  // Values are not checked here, so a line whose value Apply would refuse can still be removed.
  // Every line with the name goes, duplicates included.
  std::erase_if(lines, [&](const std::string& l) {
    std::string ln, lv;
    bool bad;
    return SplitLine(l, ln, lv, bad) && ln == name;
  });
  if (lines.size() == before) return true;
  return WriteLines(path, lines, error);
}

bool ReportDestinationOf(std::string_view name, std::int16_t& destination) {
  std::string lower;
  // The cast matters because tolower is undefined for a negative char other than EOF.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "screen") destination = 0;
  else if (lower == "printer") destination = 1;
  else if (lower == "disk") destination = 2;
  else return false;
  return true;
}

bool ReadHostSettings(std::string_view dataDir, HostSettings& settings, std::string& error) {
  settings = HostSettings{};
  std::string path = HostSettingsPath(dataDir);
  std::vector<std::string> lines;
  bool exists;
  if (!ReadLines(path, lines, exists, error)) return false;
  return ParseLines(path, lines, settings, error);
}

bool WriteHostSetting(std::string_view dataDir, std::string_view name, std::string_view value, std::string& error) {
  std::string path = HostSettingsPath(dataDir);
  std::vector<std::string> lines;
  bool exists;
  if (!ReadLines(path, lines, exists, error)) return false;
  HostSettings settings;
  // The existing file must parse in full first: one bad line stops the change, and nothing is
  // written.
  if (!ParseLines(path, lines, settings, error)) return false;
  std::string n = Trim(name), v = Trim(value), problem;
  // A line break would split the value into two lines. When either character test fails, Apply is
  // not run and problem stays empty, which selects the message below. Settings serves as a scratch
  // copy for the check.
  if (v.find('\n') != std::string::npos || v.find('#') != std::string::npos || !Apply(n, v, settings, problem)) {
    error = path + ": " + (problem.empty() ? "a setting's value holds no '#' and no line break" : problem);
    return false;
  }
  std::string line = n + " = " + v;
  bool replaced = false;
  for (auto& l : lines) {
    std::string ln, lv;
    bool bad;
    if (SplitLine(l, ln, lv, bad) && ln == n) {
      // Duplicates are all rewritten alike, so whichever is read last gives the new value. A
      // comment at the end of the replaced line is lost.
      l = line;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(line);
  return WriteLines(path, lines, error);
}

bool WriteDefaultHostSettings(std::string_view dataDir, std::string& error) {
  std::string path = HostSettingsPath(dataDir);
  if (::access(path.c_str(), F_OK) == 0) return true;
  // Values come from the struct's own initialisers, so the file agrees with what a missing file
  // would give.
  HostSettings d;
  std::vector<std::string> lines = {
      "# This clerk's host settings (what the data means is kept with the data set, in its store)",
      "printer_kind = " + std::to_string(d.printerKind),
      "printer_target = " + d.printerTarget,
      "report_destination = screen",
  };
  return WriteLines(path, lines, error);
}

}  // namespace host
