// The settings that say what a data set's stored bytes mean: the account part lengths of its
// ledger and the code page of its texts. They are kept in the store of the data directory,
// beside its catalog, so that every clerk of a shared data set reads its bytes the same way
// and a copy of the data set to another store takes them along.
//
//   account_part_lengths = 3 2 2    the ledger's account part lengths (hostctl ledger init)
//   code_page = 437                 437, or 858 with the euro sign (hostctl settings)
//
// A data set made before they were kept takes them once from its HOST.INI (or the defaults)
// on its next open; after that, a HOST.INI line for one of them that disagrees refuses the
// run, naming both values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/settings.h"
#include "host/types.h"

namespace host {

inline constexpr const char* kAccountPartLengthsSetting = "account_part_lengths";
inline constexpr const char* kCodePageSetting = "code_page";

// Whether name is one of the data set's own settings (rather than a clerk's).
bool IsDataSetSetting(std::string_view name);

// The value of a data set setting in its canonical form ("3 2 2", "437").
std::string DataSetSettingText(std::string_view name, const HostSettings& settings);

// Makes the settings of the data set whose data directory is dataDir the run's: read from its
// store, or, from a store that holds none yet, written there from local (its HOST.INI values
// or the defaults). A data directory without a store (not made yet) uses local as it is; so
// does a store that cannot be opened, whose every read then fails anyway. False, with error,
// when a HOST.INI line disagrees with the data set's value or a stored value is damaged.
bool SettleDataSetSettings(std::string_view dataDir, HostSettings& settings, std::string& error);

// Writes one of the data set's settings into the store of the running host's data directory
// (made when it has none) and takes an agreeing or outdated line for it out of HOST.INI.
// False, with error, and nothing changed in the store, for a bad name or value or a failed
// write.
bool WriteDataSetSetting(std::string_view name, std::string_view value, std::string& error);

// The data set's settings as its store holds them (none when it has no store or none yet).
Status ReadDataSetSettings(std::vector<std::pair<std::string, std::string>>& settings);

}  // namespace host
