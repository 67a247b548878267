// The entries a run skipped because an earlier run posted them: one line each for the
// exception report, and the first few of them on standard output, so that a clerk sees
// which entries were not posted and why. An entry that leaves its date blank and was posted
// by a run of another day may be a new entry with the same values (its date defaults to the
// day of the run): it is named as such, with the way to post it anyway (--post-repeats).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "journal/journal_entry.h"

namespace jrnlin {

// At most this many of them go to standard output; the report lists them all.
inline constexpr std::size_t kSkippedOnOutput = 10;

// The heading of the list: the title, its rule and the column names.
std::vector<std::string> SkippedEntryHeading();
// One entry's line and, below it, the notes that concern it.
std::vector<std::string> SkippedEntryLines(const AlreadyPosted& entry, std::int32_t today);
// The run's skipped entries on standard output (none: nothing is written).
void WriteSkippedEntries();

}  // namespace jrnlin
