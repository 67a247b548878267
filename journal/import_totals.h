// The batch totals of a JRNLIN run: how many entries were read, posted, found already
// posted and rejected, with the debits (positive line amounts) and credits (negative ones,
// shown as positive sums) of each group. Read = posted + already posted + rejected, and the
// posted debits equal the posted credits, so the totals prove the batch at a glance. They
// end the exception report and are printed on standard output at the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/types.h"
#include "journal/journal_entry.h"

namespace jrnlin {

// kNotPosted: the entry at which a failed write stopped the run (shown only then).
enum class EntryGroup : std::uint8_t { kRead, kPosted, kAlreadyPosted, kRejected, kNotPosted };
inline constexpr int kEntryGroups = 5;

struct GroupTotals {
  std::int32_t entries;
  host::Amount debits;
  host::Amount credits;
};

struct ImportTotals {
  GroupTotals groups[kEntryGroups];
  const GroupTotals& of(EntryGroup g) const { return groups[static_cast<int>(g)]; }
};

// The totals of the run under way; ResetImportTotals starts them at zero (two decimals).
ImportTotals& RunTotals();
void ResetImportTotals();

// The entry just read: counted as read, and its debits and credits kept for CountEntry (so
// that a reversing entry made from it in place changes nothing).
void NoteEntryRead(const JournalEntry& entry);
// Counts the entry last read in the group. A posted entry is pending until its commit group
// is committed: CommitPostedTotals counts the pending ones as posted, LosePendingPostedTotals
// (a commit that failed) as not posted.
void CountEntry(EntryGroup group);
void CommitPostedTotals();
void LosePendingPostedTotals();
// The debits and credits of an entry's lines.
void EntryDebitsAndCredits(const JournalEntry& entry, host::Amount& debits, host::Amount& credits);

// The totals as a small table: a heading line and one line a group.
std::vector<std::string> ImportTotalsLines(const ImportTotals& totals);
// The table after a line naming the import file (and saying so for a dry run): printed on
// standard output now (a dry run's report goes there itself), and kept for the end of the
// exception report, which PrintImportTotalsOnReport prints when the run has one.
void ReportImportTotals(const ImportTotals& totals, bool dryRun);
void PrintImportTotalsOnReport();

}  // namespace jrnlin
