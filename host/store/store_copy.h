// Copying the files of one store's database into another's, whatever backends hold them:
// the catalog entry, every record under its own number (deleted records stay deleted) and
// the keys encoded again from the records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/store/backend.h"

namespace host::store {

// Called after each file: its shown name and its record count.
using CopyProgress = std::function<void(const std::string& name, std::int32_t records)>;

// Copies every file of database from (of backend source) into database to (of target), and
// the data set's settings kept beside them; a file of the same name there is replaced, and
// with exact, every other file there is dropped, so that the target holds the source's files
// and no others. The caller holds the target's transaction, so a failure leaves the target as
// it was once rolled back. failedFile names the file a failure came with.
Status CopyDatabase(Backend& source, DatabaseId from, Backend& target, DatabaseId to, const CopyProgress& progress,
                    std::string& failedFile, bool exact = false);

}  // namespace host::store
