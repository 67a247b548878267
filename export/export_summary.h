// The closing message of an export: what was written where, shown when the run is over.
#pragma once

#include <string>
#include <vector>

#include "export/transfer_loop.h"

namespace recouter {

// Messages of the closing message (set 8).
inline constexpr std::int16_t kRecordsWritten = 164;
inline constexpr std::int16_t kRecordsWrittenStopped = 165;

// The lines of the closing message of a run: how many records went to which file. None when
// the run wrote no complete file (its failure has been reported already).
std::vector<std::string> ExportSummaryLines(const TransferRun& run);
// Shows the lines: in a message window that stays until a key is pressed, or on standard
// output in an unattended run.
void ShowExportSummary(const TransferRun& run, bool unattended);

}  // namespace recouter
