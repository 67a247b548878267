// Exported marks written in groups behind the target file. The records of a group are
// written to the target, the target is synced, and only then do the group's marks commit
// (one unit of work on the data files per group), so that after any crash or power cut
// the marked records are a subset of the records whole in the file. A record whose output
// failed is never marked; after a failed write only the records the file kept are marked.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "host/types.h"

namespace recouter {

// A group commits after this many marks or this long after it began, whichever comes first.
inline constexpr std::int32_t kMarksPerGroup = 16384;
inline constexpr std::chrono::milliseconds kMarkGroupTime{500};

struct MarkGroup {
  bool open = false;                  // its unit of work is open
  std::vector<std::int32_t> marked;   // record numbers marked in it, in output order
  std::int32_t recordsBefore = 0;     // records in the target when it began
  std::int32_t limit = kMarksPerGroup;
  std::chrono::steady_clock::time_point began;
  unsigned checks = 0;                // the clock is read every 64th check
};

// For tests: groups of this many marks from the next run on (0 or less: kMarksPerGroup).
void SetMarksPerGroupForTesting(std::int32_t marks);

// Sets the mark of the data file's export-mark field in a record; false when its type
// takes no mark (nothing changed).
bool SetExportMark(std::uint8_t* record);

// Opens the group's unit of work.
void BeginMarkGroup(MarkGroup& group, host::Status& status);
void NoteMark(MarkGroup& group, std::int32_t recordNumber);
// Whether the group has its marks or its time.
bool MarkGroupIsDue(MarkGroup& group);
// Syncs the target, then commits the marks. When the sync fails (the writer has cut the
// file back to its whole records), the group is salvaged instead; status is the failure,
// targetFailed whether it was the target's.
void CommitMarkGroup(MarkGroup& group, host::Handle dataFile, bool& targetFailed, host::Status& status);
// After a failed write: the group's marks are rolled back and only those of the records
// the target kept are written again (through dataFile, by record number) and committed
// after a sync of the target. status is the first failure of these steps.
void SalvageMarkGroup(MarkGroup& group, host::Handle dataFile, host::Status& status);
// Ends the unit of a group without marks (a run of unselected records).
void EndEmptyMarkGroup(MarkGroup& group, host::Status& status);
// For a target that is whole only once closed (a workbook): the group stays open to the end
// of the run and commits once the target is closed, synced and in place, or is rolled back
// when it is not.
void EndMarkGroupAfterClose(MarkGroup& group, bool targetWhole, host::Status& status);

}  // namespace recouter
