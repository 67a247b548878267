// The list of the entries skipped as posted before.
#include "journal/skipped_entries.h"

#include <cstdio>
#include <filesystem>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/messages.h"
#include "host/reports.h"
#include "journal/listing_texts.h"

namespace jrnlin {

namespace {

// Turns the entries skipped as already posted into a table of text lines. Row lays out both the
// column names and the entries, so the two stay aligned, and SkippedEntryLines adds its notes
// below an entry's row. WriteSkippedEntries joins these pieces, cuts the list to its limit and
// sends it to the host's output line by line.
constexpr const char* kLine = "%6s  %-8s  %-10s  %13s  %9s  %5s  %-8s %s";

std::string Row(const std::string& record, const std::string& date, const std::string& reference,
                const std::string& amount, const std::string& transaction, const std::string& run,
                const std::string& on, const std::string& time) {
  // The fields before the time take 72 characters at their minimum widths. A longer value widens
  // its column, and a row beyond 199 characters is cut.
  char line[200];
  std::snprintf(line, sizeof line, kLine, record.c_str(), date.c_str(), reference.c_str(), amount.c_str(),
                transaction.c_str(), run.c_str(), on.c_str(), time.c_str());
  // The heading passes no time, so its "On" would otherwise end in seven blanks.
  std::string text = line;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::vector<std::string> SkippedEntryHeading() {
  // The rule's 51 dashes match the length of the title; change both together.
  return {"Entries posted by an earlier run (not posted again)", std::string(51, '-'),
          Row("Record", "Date", "Reference", "First amount", "Posted as", "Run", "On", "")};
}

std::vector<std::string> SkippedEntryLines(const AlreadyPosted& a, std::int32_t today) {
  std::vector<std::string> lines;
  lines.push_back(Row(std::to_string(a.position), a.dateLeftBlank ? "(blank)" : DateText(a.entryDate),
                      a.reference.str(), MoneyText(a.firstAmount), std::to_string(a.transactionNumber),
                      a.runNumber != 0 ? std::to_string(a.runNumber) : "-", DateText(a.runDate),
                      TimeText(a.runTime)));
  // A rerun on the same day gets no note, because the blank date then stands for the same day.
  if (a.dateLeftBlank && a.runDate != today)
    lines.push_back("        date left blank, posted on another day: a new entry? use --post-repeats");
  if (a.byBytes) lines.push_back("        recognised by its record's bytes (an identity of an older run)");
  return lines;
}

void WriteSkippedEntries() {
  const ProgramState& g = Program();
  if (g.alreadyPosted.empty()) return;
  const std::int32_t today = g.environment.GetLong(host::env::kToday);
  const std::size_t count = g.alreadyPosted.size();
  for (const std::string& line : SkippedEntryHeading()) host::HostWriteOutput(line);
  // The limit counts entries, not lines: an entry with both notes takes three. With 12 entries, 10
  // are shown and the closing line says 2 more, 12 in all.
  for (std::size_t i = 0; i < count && i < kSkippedOnOutput; ++i)
    for (const std::string& line : SkippedEntryLines(g.alreadyPosted[i], today)) host::HostWriteOutput(line);
  if (count > kSkippedOnOutput) {
    const std::string report = std::filesystem::path(host::ReportFilePath(ExceptionsName())).filename().string();
    host::HostWriteOutput("... and " + std::to_string(count - kSkippedOnOutput) + " more, " + std::to_string(count) +
                          " in all (every one on the exception report " + report + ")");
  }
}

}  // namespace jrnlin
