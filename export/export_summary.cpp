#include "export/export_summary.h"

#include "export/export_totals.h"
#include "host/messages.h"
#include "host/status_codes.h"

namespace recouter {

std::vector<std::string> ExportSummaryLines(const TransferRun& run) {
  std::vector<std::string> lines;
  // End of file: the whole data file was read; 0: the user stopped the run with Esc.
  if (run.status != host::status::kEndOfFile && run.status != host::status::kOk) return lines;
  if (run.targetName.empty()) return lines;
  host::LString<255> detail;
  detail.clear();
  host::HostStatusText(run.selectedCount - run.leftOut, 1, detail);  // a full sheet left the rest out
  host::HostStatusText(run.readCount, 2, detail);
  host::HostAppendDetail(run.targetName.view(), 3, detail);
  std::uint8_t room[256];
  host::TextRef text(room, 255);
  text.clear();
  host::HostMessageText(run.status == host::status::kOk ? kRecordsWrittenStopped : kRecordsWritten, 8, detail.view(),
                        "DoExport", text);
  lines.emplace_back(text.view());
  // The control totals of what was written (export_totals.h), when the target is whole.
  const ExportTotals& totals = CurrentTotals();
  if (totals.complete) lines.push_back("Control totals: " + TotalsControlLine(totals));
  return lines;
}

void ShowExportSummary(const TransferRun& run, bool unattended) {
  std::vector<std::string> lines = ExportSummaryLines(run);
  if (lines.empty()) return;
  std::string text;
  for (const std::string& line : lines) {
    if (unattended) host::HostWriteOutput(line);
    if (!text.empty()) text += '\n';
    text += line;
  }
  if (!unattended) host::HostNotice(text);
}

}  // namespace recouter
