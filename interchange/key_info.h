// Sort key information of a data file: the position of each field within each of the
// file's up to eight sort keys, recorded in the field descriptors' key positions.
#pragma once

#include <string_view>

#include "host/keyed_files.h"
#include "host/types.h"
#include "interchange/data_dictionary.h"

namespace interchange {

// Asks the host for the key definitions of the data file (in the data directory) and
// records every key segment in the descriptor at the segment's offset. On a failure of the
// host the descriptors are unchanged and status is the host's (2003 for a name that is
// not a plain file name).
void LoadKeyInfo(std::string_view dataFileName, FieldTable& table, host::Status& status);

// One segment of key keyNumber at key position `position`: ORs the position into the key
// positions of the first descriptor at segmentOffset; message 70 when no field lies there.
// Returns the number of the following segments that belong to the same field (3 for a
// G/L account, which the key information lists as four segments), 0 otherwise.
int PostKeyInField(FieldTable& table, std::uint16_t segmentOffset, int keyNumber, int position,
                   std::string_view dataFilePath);

}  // namespace interchange
