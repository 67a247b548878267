// Loading a data file from CSV and dumping it as CSV (hostctl load, dump and demo).
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace hostctl {

// Creates or replaces the data file name of the data directory from CSV (source names
// the input in errors). Every record is written inside one transaction of the data
// directory, so a bad line ("SOURCE, line N, field F: problem") leaves the data set as it
// was. count is the number of records loaded.
bool LoadDataFile(std::string_view name, std::istream& csv, std::string_view source, long& count,
                  std::string& error);

// Writes every record of the data file (deleted ones left out) as CSV in physical order,
// after a header row of the field names.
bool DumpDataFile(std::string_view name, std::ostream& out, std::string& error);

}  // namespace hostctl
