// Where a data set keeps its host files: the store address of a run. Without one (or with
// "sqlite:") every directory holds its own SQLite database; a PostgreSQL address
// ("postgresql://[user@]host[:port]/database?dataset=NAME", "postgres://" also taken) puts
// every directory of the data set into one schema of that database, named from the data
// set's name and the directory's place in the data set (base, filedefs, data), never from a
// local path, so that clerks on different machines with different folders share it.
#pragma once

#include <string>
#include <string_view>

namespace host::store {

enum class StoreKind { kSqlite, kPostgresql };

struct StoreAddress {
  StoreKind kind = StoreKind::kSqlite;
  std::string connection;  // the libpq connection URI, without the dataset parameter
  std::string dataSet;     // the data set's name, folded to lower case ("" when not given)
  std::string shown;       // the address for messages: any password replaced by "***"
  bool hasPassword = false;
};

// Reads an address. False, with problem (which never holds a password), for an address of
// another kind or a bad data set name.
bool ParseStoreAddress(std::string_view text, StoreAddress& address, std::string& problem);

// Whether name is a data set name: 1 to 40 letters, digits and underscores.
bool IsDataSetName(std::string_view name);
// The name folded to lower case, the form schemas are named from.
std::string FoldDataSetName(std::string_view name);

// The places of a data set's directories.
inline constexpr const char* kPlaceBase = "base";
inline constexpr const char* kPlaceFiledefs = "filedefs";
inline constexpr const char* kPlaceData = "data";

// The schema of a place of a data set: "ds_" + the folded name + "_" + the place. Only
// names that IsDataSetName accepts and the three places above ever make one.
std::string SchemaName(std::string_view dataSet, std::string_view place);

}  // namespace host::store
