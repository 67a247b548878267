// Making the directories of a data set (hostctl init and hostctl demo).
#pragma once

#include <string>

namespace hostctl {

// Makes (or completes) an empty data set: baseDir with the message file, filedefs/, the
// worksheet template and their stores; dataDir with its store and host settings. Shipped
// files are written aside and then put in place. A storeAddress that is not empty goes into
// the settings and takes the stores. The data set's own settings go into its data store
// (codePage, when given, for a data set without files). False with error on failure.
bool MakeDataSet(const std::string& baseDir, const std::string& dataDir, const std::string& storeAddress,
                 std::string& error, const std::string& codePage = {});

}  // namespace hostctl
