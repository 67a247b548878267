/*
 * Reconciles two places that can hold a data set's settings, its store and HOST.INI, with the
 * store winning. Text becomes values through ParseHostSetting and values become text through
 * DataSetSettingText, so what is written or compared here is in one canonical spelling.
 * SettleDataSetSettings brings a run's settings in line with the store, WriteDataSetSetting
 * changes the store, and ReadDataSetSettings lists what it holds.
 */
#include "host/data_set_settings.h"

#include <cstdio>

#include "host/host_state.h"
#include "host/messages.h"
#include "host/status_codes.h"
#include "host/store/backend.h"
#include "host/store/store.h"

namespace host {

namespace {

// A name added here also needs its own branch in LocalLine, which takes every other name for the
// code page, and in DataSetSettingText, which gives an empty text for a name it does not know.
constexpr const char* kDataSetSettings[] = {kAccountPartLengthsSetting, kCodePageSetting};

int LocalLine(std::string_view name, const HostSettings& settings) {
  return name == kAccountPartLengthsSetting ? settings.accountPartLengthsLine : settings.codePageLine;
}

std::string Meaning(Status s) { return StatusMeaning(s) + " (status " + std::to_string(s) + ")"; }

}  // namespace

bool IsDataSetSetting(std::string_view name) {
  for (const char* n : kDataSetSettings)
    if (name == n) return true;
  return false;
}

std::string DataSetSettingText(std::string_view name, const HostSettings& settings) {
  if (name == kAccountPartLengthsSetting) {
    char text[32];
    std::snprintf(text, sizeof text, "%d %d %d", settings.accountPartLengths[0], settings.accountPartLengths[1],
                  settings.accountPartLengths[2]);
    return text;
  }
  if (name == kCodePageSetting) return std::to_string(CodePageNumber(settings.codePage));
  return {};
}

bool SettleDataSetSettings(std::string_view dataDir, HostSettings& settings, std::string& error) {
  store::DatabaseId db;
  if (store::DatabaseOf(dataDir, false, db) != status::kOk) return true;
  std::vector<store::Setting> stored;
  if (store::CurrentBackend().ReadSettings(db, stored) != status::kOk) return true;
  const std::string path = HostSettingsPath(dataDir);
  // Copied before the loop because ParseHostSetting overwrites settings with the store's values,
  // while the first write to the store and the comparison below both need the values from before.
  const HostSettings local = settings;
  for (const char* name : kDataSetSettings) {
    const store::Setting* found = nullptr;
    for (const store::Setting& s : stored)
      if (s.name == name) found = &s;
    if (!found) {
      // Taken from HOST.INI (or the defaults) once; a store that refuses the write is read
      // with the same values this run and asked again the next.
      store::WriteSettingIn(store::CurrentBackend(), db, name, DataSetSettingText(name, local));
      continue;
    }
    std::string problem;
    // Parses straight into settings, so after a false return settings may already hold some of the
    // store's values.
    if (!ParseHostSetting(name, found->value, settings, problem)) {
      error = "the data set's setting " + std::string(name) + " in its store (" + store::CurrentStoreAddress().shown +
              ") is damaged: " + problem;
      return false;
    }
    std::string ours = DataSetSettingText(name, settings), theirs = DataSetSettingText(name, local);
    if (int line = LocalLine(name, local); line != 0 && ours != theirs) {
      error = path + ", line " + std::to_string(line) + ": " + name + " = " + theirs + " disagrees with the data set's " +
              name + " = " + ours + ", kept in its store (" + store::CurrentStoreAddress().shown +
              "): take the line out of HOST.INI (the data set's own is changed with hostctl settings)";
      return false;
    }
  }
  return true;
}

bool WriteDataSetSetting(std::string_view name, std::string_view value, std::string& error) {
  if (!IsDataSetSetting(name)) {
    error.assign(1, '"');
    error.append(name).append("\" is not one of the data set's own settings");
    return false;
  }
  HostSettings parsed;
  if (!ParseHostSetting(name, value, parsed, error)) return false;
  store::DatabaseId db;
  Status s = store::DataDatabase(true, db);
  // Only the field that belongs to name is read back from parsed; its other fields stay unused.
  if (s == status::kOk) s = store::WriteSettingIn(store::CurrentBackend(), db, name, DataSetSettingText(name, parsed));
  if (s != status::kOk) {
    error = "cannot keep " + std::string(name) + " in the data set's store (" + store::CurrentStoreAddress().shown +
            "): " + Meaning(s);
    return false;
  }
  // The store says what the data means from now on; a line of HOST.INI for it could only
  // disagree later.
  if (!RemoveHostSetting(State().dataDir, name, error)) {
    error = "the data set's " + std::string(name) + " is kept in its store, but its line in HOST.INI stays: " + error;
    return false;
  }
  return true;
}

Status ReadDataSetSettings(std::vector<std::pair<std::string, std::string>>& settings) {
  settings.clear();
  store::DatabaseId db;
  Status s = store::DataDatabase(false, db);
  if (s == status::kFileNotFound) return status::kOk;
  if (s != status::kOk) return s;
  std::vector<store::Setting> stored;
  s = store::CurrentBackend().ReadSettings(db, stored);
  // Runs even when ReadSettings failed, so the list counts only if the returned status is kOk.
  for (const store::Setting& one : stored) settings.emplace_back(one.name, one.value);
  return s;
}

}  // namespace host
