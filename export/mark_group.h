// Exported marks of one run, held behind the target file. A target is written aside and
// put in place only when whole, so the run's marks are written in one unit of work that
// commits only once the target is closed, synced and in place, and is rolled back when it
// is not: after any crash or power cut the marked records are a subset of the records whole
// in the file at the target's name, and a run that fails marks nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "host/types.h"

namespace recouter {

struct MarkGroup {
  bool open = false;                  // its unit of work is open
  std::vector<std::int32_t> marked;   // record numbers marked in it, in output order
};

// Sets the mark of the data file's export-mark field in a record; false when its type
// takes no mark (nothing changed).
bool SetExportMark(std::uint8_t* record);

// Opens the group's unit of work.
void BeginMarkGroup(MarkGroup& group, host::Status& status);
void NoteMark(MarkGroup& group, std::int32_t recordNumber);
// Ends the unit of a group without marks (a run of unselected records).
void EndEmptyMarkGroup(MarkGroup& group, host::Status& status);
// The group stays open to the end of the run and commits once the target is closed, synced
// and in place, or is rolled back when it is not.
void EndMarkGroupAfterClose(MarkGroup& group, bool targetWhole, host::Status& status);

}  // namespace recouter
