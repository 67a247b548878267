// The batch totals of a JRNLIN run.
#include "journal/import_totals.h"

#include <cstdio>

#include "host/amounts.h"
#include "host/messages.h"
#include "host/reports.h"
#include "journal/exception_report.h"

namespace jrnlin {
namespace {

// Adds up the count, debits and credits of the entries by what became of them, and turns the sums
// into a table for standard output and the exception report. NoteEntryRead keeps the sums of the
// current entry, and CountEntry adds them to a group, so reading must be noted before an outcome
// is counted. Posted entries wait in a pending sum until their commit succeeds or fails. All of
// this is state shared across calls, so ResetImportTotals has to come before a new run.
constexpr std::int16_t kAmountScale = 2;  // imported amounts have two decimals

// Indexed by the value of EntryGroup, so the names must stay in the order of that enum.
const char* const kGroupNames[kEntryGroups] = {"Read", "Posted", "Already posted", "Rejected", "Not posted"};

// The debits and credits of the entry last read.
host::Amount gEntryDebits{kAmountScale, 0};
host::Amount gEntryCredits{kAmountScale, 0};
// The totals waiting for the end of the exception report: its title and lines.
std::vector<std::string> gReportLines;

// Posted entries whose commit group is not committed yet.
GroupTotals gPending{0, {kAmountScale, 0}, {kAmountScale, 0}};

host::Amount Zero() { return host::Amount{kAmountScale, 0}; }

std::string AmountText(const host::Amount& a) {
  host::LString<48> text{};
  host::HostAmountToText(a, text);
  return text.str();
}

void Add(host::Amount& sum, const host::Amount& value) {
  host::Amount result;
  host::HostAmountArith(host::kAmountAdd, sum, value, result);
  sum = result;
}

// The heading and the amounts share this format, which keeps the columns aligned: 16 + 8 + 20 + 20
// = 64 characters. The widths are minimums, so a longer text shifts the row and is not cut until
// the buffer is full.
std::string Row(const std::string& name, const std::string& count, const std::string& debits,
                const std::string& credits) {
  char line[128];
  std::snprintf(line, sizeof line, "%-16s%8s%20s%20s", name.c_str(), count.c_str(), debits.c_str(), credits.c_str());
  return line;
}

}  // namespace

ImportTotals& RunTotals() {
  static ImportTotals totals;
  return totals;
}

// Also drops pending sums and kept report lines, which would otherwise carry over into the next
// run in the same process.
void ResetImportTotals() {
  for (GroupTotals& g : RunTotals().groups) g = GroupTotals{0, Zero(), Zero()};
  gEntryDebits = Zero();
  gEntryCredits = Zero();
  gPending = GroupTotals{0, Zero(), Zero()};
  gReportLines.clear();
}

// The sign decides the side, and a zero amount adds to neither. Lines of 10.00 and -9.00 give
// debits of 10.00 and credits of 9.00. Earlier contents of both results are overwritten.
void EntryDebitsAndCredits(const JournalEntry& entry, host::Amount& debits, host::Amount& credits) {
  debits = Zero();
  credits = Zero();
  for (const EntryLine& line : entry.Lines) {
    if (line.Amount.value > 0) {
      Add(debits, line.Amount);
    } else if (line.Amount.value < 0) {
      host::Amount positive;
      host::HostAmountUnary(host::kAmountNegate, line.Amount, positive);
      Add(credits, positive);
    }
  }
}

void NoteEntryRead(const JournalEntry& entry) {
  EntryDebitsAndCredits(entry, gEntryDebits, gEntryCredits);
  CountEntry(EntryGroup::kRead);
}

// An entry is counted once as read and again for its outcome, both times with the sums kept by
// NoteEntryRead. The posted group itself does not change here, only the pending sum.
void CountEntry(EntryGroup group) {
  GroupTotals& g = group == EntryGroup::kPosted ? gPending : RunTotals().groups[static_cast<int>(group)];
  ++g.entries;
  Add(g.debits, gEntryDebits);
  Add(g.credits, gEntryCredits);
}

namespace {
// Emptying the pending sum afterwards keeps a commit group from being counted twice; a call with
// nothing pending adds zero.
void MovePendingTo(EntryGroup group) {
  GroupTotals& g = RunTotals().groups[static_cast<int>(group)];
  g.entries += gPending.entries;
  Add(g.debits, gPending.debits);
  Add(g.credits, gPending.credits);
  gPending = GroupTotals{0, Zero(), Zero()};
}
}  // namespace

void CommitPostedTotals() { MovePendingTo(EntryGroup::kPosted); }
void LosePendingPostedTotals() { MovePendingTo(EntryGroup::kNotPosted); }

std::vector<std::string> ImportTotalsLines(const ImportTotals& totals) {
  std::vector<std::string> lines;
  lines.push_back(Row("Entries", "Count", "Debits", "Credits"));
  for (int i = 0; i < kEntryGroups; ++i) {
    const GroupTotals& g = totals.groups[i];
    // Only this group is left out when empty. The other four show their zeros, so the table has
    // five lines, or six with this row.
    if (i == static_cast<int>(EntryGroup::kNotPosted) && g.entries == 0) continue;
    lines.push_back(Row(kGroupNames[i], std::to_string(g.entries), AmountText(g.debits), AmountText(g.credits)));
  }
  return lines;
}

void ReportImportTotals(const ImportTotals& totals, bool dryRun) {
  std::vector<std::string> lines = ImportTotalsLines(totals);
  std::string_view file = ImportFileName();
  // Cuts at the last separator of either kind, so in\batch.txt is shown as batch.txt; a name
  // without one stays whole.
  std::size_t cut = file.find_last_of("\\/");
  if (cut != std::string_view::npos) file.remove_prefix(cut + 1);
  std::string title = "Batch totals of " + std::string(file) + (dryRun ? " (dry run: nothing posted)" : "");
  // Replaces lines kept by an earlier call, so the report never gets two tables.
  gReportLines.clear();
  gReportLines.push_back(title);
  gReportLines.insert(gReportLines.end(), lines.begin(), lines.end());
  // A dry run's report goes to standard output itself, with the totals at its end.
  if (dryRun) return;
  for (const std::string& line : gReportLines) host::HostWriteOutput(line);
}

void PrintImportTotalsOnReport() {
  // Without kept lines nothing is printed, not even the line end below, so ReportImportTotals must
  // come first for the report to get its table.
  if (gReportLines.empty()) return;
  host::HostEndReportLine();
  for (const std::string& line : gReportLines) {
    host::HostPrintAt(line, 1);
    host::HostEndReportLine();
  }
  // Once printed, the lines are dropped, and a second call adds nothing.
  gReportLines.clear();
}

}  // namespace jrnlin
