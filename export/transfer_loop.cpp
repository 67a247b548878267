// One export run: target file, data file, selection, marking, fields to the writer.
#include "export/transfer_loop.h"

#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "criteria/sift_program.h"
#include "export/definition_store.h"
#include "export/export_totals.h"
#include "export/mark_group.h"
#include "export/program_entry.h"
#include "host/conversions.h"
#include "host/field_entry.h"
#include "host/keyed_files.h"
#include "host/keys.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/transactions.h"
#include "host/windows.h"
#include "interchange/export_writers.h"
#include "interchange/xlsx_writer.h"
#include "ledger/ledger_status.h"

namespace recouter {
namespace {

constexpr std::int16_t kWriteFailed = 51;
constexpr std::int16_t kSiftFailed = 52;
constexpr std::int16_t kDataFileFailed = 53;
constexpr std::int16_t kDiskFull = 54;
constexpr std::int16_t kAccessDenied = 63;
constexpr std::int16_t kSheetFull = 167;
constexpr std::int16_t kEsc = 3;

TransferRun& Run() {
  static TransferRun run;
  return run;
}

// The exported fields in output order, resolved once per run.
using Column = interchange::ExportColumn;
Column gColumns[interchange::kMaxExportFields + 1];
int gColumnCount = 0;

std::int16_t WriterMessage(host::Status status) { return status == host::status::kDiskFull ? kDiskFull : kWriteFailed; }

bool IsSeparator(char c) { return c == ':' || c == '\\' || c == '/'; }

}  // namespace

const TransferRun& LastRun() { return Run(); }

std::string_view DefaultExtension(std::uint8_t format) {
  switch (format) {
    case 0: return "SDF";
    case 1: return "DEL";
    case 2: return "DIF";
    case 3: return "QGD";
    case 4: return "WKS";
    case 5: return "XLSX";
    case 6: return "CSV";
    default: return "ASC";
  }
}

bool DefaultTargetName(const ExportRequest& request, std::uint8_t format, host::LString<80>& name) {
  std::string completed;
  std::string_view given = name.view();
  if (given.empty()) {
    completed = std::string(DataDirectory()) + std::string(request.FileName.view()) + "." +
                std::string(DefaultExtension(format));
    std::uint8_t room[256];
    host::TextRef upper(room, 255);
    upper.assign(completed);
    host::HostUpperCase(255, upper);
    // The directory keeps its own spelling: only the file name is put in capitals.
    completed = std::string(DataDirectory()) + std::string(upper.view().substr(DataDirectory().size()));
  } else {
    bool bare = true;
    for (char c : given) bare = bare && !IsSeparator(c);
    completed = bare ? std::string(DataDirectory()) + std::string(given) : std::string(given);
    // A name typed without an extension gets the format's; a folder's name stays as it is,
    // for the write check to refuse as a folder.
    std::size_t last = completed.find_last_of(":\\/");
    std::string_view file = std::string_view(completed).substr(last == std::string::npos ? 0 : last + 1);
    if (!file.empty() && file.find('.') == std::string_view::npos &&
        host::HostCheckWritePath(completed) != host::status::kIsDirectory)
      completed.append(1, '.').append(DefaultExtension(format));
  }
  if (completed.size() > 80) return false;
  name.assign(completed);
  return true;
}

bool ConfirmReplaceFile(std::string_view name, std::uint8_t& key) {
  // A name longer than the usual window takes a wide one, and lines of its own when it does
  // not fit beside "The file ": the user sees which file goes, whole.
  constexpr std::size_t kBesideRoom = 35, kWideBesideRoom = 68, kWideRoom = 78;
  const bool wide = name.size() > kBesideRoom;
  const bool ownLines = name.size() > kWideBesideRoom;
  const std::int16_t nameRows = ownLines ? static_cast<std::int16_t>((name.size() + kWideRoom - 1) / kWideRoom) : 0;
  if (wide) host::HostOpenWindow(2, 13, 79, static_cast<std::int16_t>(16 + nameRows));
  else host::HostOpenWindow(17, 14, 63, 17);
  host::HostSaveScreen();
  host::HostSetWindowAttribute(33);
  host::HostSetAttribute(0);
  host::HostGotoXY(2, 1);
  host::HostWriteText(1, "The file ");
  if (!ownLines) host::HostWriteText(3, name);
  for (std::int16_t row = 0; row < nameRows; ++row) {
    host::HostGotoXY(1, static_cast<std::int16_t>(2 + row));
    host::HostWriteText(3, name.substr(static_cast<std::size_t>(row) * kWideRoom, kWideRoom));
  }
  host::HostNewLine();
  host::HostWriteText(1, "already exists, and will be replaced.");
  host::HostNewLine();
  host::HostNewLine();
  host::HostSetColumn(10);
  host::HostWriteText(1, "OK to replace file? (Y/N)");
  host::HostGotoXY(36, static_cast<std::int16_t>(4 + nameRows));
  std::int16_t code = 0;
  char answer = 0;
  host::HostAskYesNo(code, answer);
  key = static_cast<std::uint8_t>(code);
  host::HostCloseWindow();
  host::HostRestoreScreen();
  return answer == 'Y' || answer == 'y';
}

bool MarkFieldIsMarkable() {
  if (!interchange::HasExportMarkField()) return false;
  const values::FieldKind* kind = values::KindOf(interchange::ExportMarkField().type);
  if (kind == nullptr) return false;
  using enum values::ValueKind;
  switch (kind->value) {
    case kInt32: case kInt16: case kLogical: return true;
    case kDayNumber: case kTimeOfDay: case kByte: case kDollar: case kNumericAmount: case kAccount: case kText:
    case kRawSized: case kRaw: case kRawText: return false;
  }
  return false;
}

bool RecordIsExported(const std::uint8_t* record) {
  if (!interchange::HasExportMarkField()) return false;
  const values::FieldDescriptor& mark = interchange::ExportMarkField();
  const std::uint8_t* at = record + mark.offset;
  const values::FieldKind* kind = values::KindOf(mark.type);
  if (kind == nullptr) return false;
  using enum values::ValueKind;
  switch (kind->value) {
    case kLogical: return at[0] != 0;
    case kInt16: return host::GetInt16(at) == -1;
    case kInt32: return host::GetInt32(at) == -1;
    case kDayNumber: case kTimeOfDay: case kByte: case kDollar: case kNumericAmount: case kAccount: case kText:
    case kRawSized: case kRaw: case kRawText: return false;
  }
  return false;
}

void InitTransfer(TransferRun& run, const ExportRequest& request) {
  run.status = 0;
  run.fieldCount = static_cast<std::int16_t>(ExportedFieldCount(request));
  run.readCount = 0;
  run.selectedCount = 0;
  run.handle = host::kNoHandle;
  run.physical = request.SortKey == 0;
  run.marking = request.MarkExported && MarkFieldIsMarkable();
  run.sift = criteria::SiftProgram{};
  run.sinceCommit = 0;
  run.marks = MarkGroup{};
  run.exported = false;
  run.sheetFull = false;
  run.leftOut = 0;
  run.targetName.clear();
  std::memset(run.record, 0, sizeof run.record);

  gColumnCount = 0;
  for (int k = 1; k <= run.fieldCount && gColumnCount <= interchange::kMaxExportFields; ++k) {
    int i = FieldAtPosition(request, k);
    if (i < 0 || !request.FieldTable || i > request.LastField) break;
    const values::FieldDescriptor& d = request.FieldTable[i];
    gColumns[gColumnCount++] = Column{d.offset, d.type, d.length, request.FieldOrder[i].Length};
  }

  host::Status ignored = 0;
  ledger::ReadGLStatus(ledger::GLStatus(), ignored);
  host::HostGotoXY(1, 24);
}

void OpenTargetFile(TransferRun& run, const ExportRequest& request) {
  run.targetName.assign(request.Target.view());
  if (!DefaultTargetName(request, request.Format, run.targetName)) {
    // A name is never cut: one that cannot take the directory is refused.
    run.status = host::status::kPathNotFound;
    host::HostReportError(msg::kBadFileName, 8, request.Target.view(), "OpenTargetFile");
    return;
  }
  if (gColumnCount > interchange::kMaxExportFields) {
    run.status = interchange::kTooManyExportFields;
    ReportStatus(run.status, kWriteFailed, "OpenTargetFile");
    return;
  }
  // A folder, a missing or unwritable folder: one message that says so (the form checks the
  // same at "To Where?"; an unattended run meets it here).
  switch (host::HostCheckWritePath(run.targetName.view())) {
    case host::status::kIsDirectory:
      run.status = host::status::kIsDirectory;
      host::HostReportError(msg::kTargetIsFolder, 8, run.targetName.view(), "OpenTargetFile");
      return;
    case host::status::kAccessDenied:
      run.status = host::status::kAccessDenied;
      host::HostReportError(msg::kTargetReadOnly, 8, run.targetName.view(), "OpenTargetFile");
      return;
    case host::status::kPathNotFound:
      run.status = host::status::kPathNotFound;
      host::HostReportError(msg::kNoTargetDirectory, 8, run.targetName.view(), "OpenTargetFile");
      return;
    case host::status::kNotRegularFile:
      run.status = host::status::kNotRegularFile;
      host::HostReportError(msg::kTargetNotRegular, 8, run.targetName.view(), "OpenTargetFile");
      return;
    default:
      break;
  }
  interchange::OpenExport(run.targetName.view(), static_cast<std::int16_t>(gColumnCount), request.Format, run.status);
  if (run.status == 0) {
    std::vector<std::string_view> names;
    for (int k = 1; k <= gColumnCount; ++k) names.push_back(request.FieldTable[FieldAtPosition(request, k)].name.view());
    interchange::PutExportHeader(names, run.status);
    if (run.status == 0) return;
  }
  if (run.status == host::status::kNotRegularFile) {
    host::HostReportError(msg::kTargetNotRegular, 8, run.targetName.view(), "OpenTargetFile");
    return;
  }
  std::int16_t message = run.status == host::status::kAccessDenied ? kAccessDenied : WriterMessage(run.status);
  ReportStatus(run.status, message, "OpenTargetFile");
}

void OpenFile(TransferRun& run, const ExportRequest& request) {
  if (run.status != 0) return;
  // The data file is the store's first file of that name, whatever its extension, never an
  // ordinary file on disk that happens to share the name (an earlier export, say).
  host::LString<80> name;
  run.status = FindDataFile(request.FileName.view(), name);
  if (run.status == 0) {
    if (run.physical) host::HostOpenRecordFile(name.view(), run.handle, run.status);
    else host::HostOpenKeyedFile(name.view(), request.SortKey, 1, run.handle, run.status);
  }
  if (run.status != 0) run.handle = host::kNoHandle;
  ReportStatus(run.status, kDataFileFailed, "OpenFile");
}

void ShowCounts(const TransferRun& run) {
  host::HostLineStart();
  host::HostWriteText(1, "Selected: ");
  host::HostWriteNumber(1, 4, run.selectedCount);
  host::HostWriteText(1, " of ");
  host::HostWriteNumber(1, 4, run.readCount);
}

// Drawn at most every 40 milliseconds (the clock is read every 64th call): drawing a count
// the user cannot see would cost more than the rest of the loop.
void ShowCountsNow(const TransferRun& run, bool always) {
  static unsigned calls = 0;
  static std::chrono::steady_clock::time_point last;
  if (!always) {
    if ((++calls & 63) != 1) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(40)) return;
    last = now;
  }
  ShowCounts(run);
}

void GetDataRecord(TransferRun& run) {
  std::span<std::uint8_t> buffer(run.record, sizeof run.record);
  if (run.physical) {
    // Deleted records of a keyed data file keep their numbers; they are passed over, so
    // that an export never holds empty rows for them.
    std::int32_t recordNumber = run.readCount;
    host::HostReadLiveRecord(run.handle, recordNumber, buffer, run.status);
    if (run.status == 0) run.readCount = recordNumber;
  } else {
    host::HostReadKeyed(run.handle, buffer, run.readCount == 0 ? host::kReadFirst : host::kReadNext, run.status);
  }
  if (run.status != host::status::kEndOfFile) {
    ReportStatus(run.status, kDataFileFailed, "GetDataRecord");
    ++run.readCount;
  }
  ShowCountsNow(run, run.status != 0 || run.readCount == 1);
}

bool Selected(TransferRun& run) {
  if (run.sift.lastToken == 0) {
    if (run.status == 0) {
      ++run.selectedCount;
      ShowCountsNow(run, false);
    }
    return run.status == 0;
  }
  if (run.status != 0) {
    ShowCountsNow(run, false);
    return false;
  }
  run.exported = RecordIsExported(run.record);
  std::int16_t evalStatus = 0;
  bool chosen = criteria::EvaluateSift(run.sift, run.exported, evalStatus);
  if (evalStatus != 0) {
    host::HostReportError(evalStatus, 8, "", "Selected");
    chosen = false;
  }
  if (chosen) ++run.selectedCount;
  ShowCountsNow(run, false);
  return chosen;
}

bool MarkRecordExported(TransferRun& run, const ExportRequest& request) {
  if (!request.MarkExported || !SetExportMark(run.record)) return true;
  // The whole buffer goes back: the store takes a fixed-length file's record length of it.
  std::span<const std::uint8_t> record(run.record, sizeof run.record);
  if (run.physical) {
    host::HostRewriteRecord(run.handle, run.readCount - 1, record, run.status);
  } else {
    host::HostRewriteKeyed(run.handle, record, run.status);
  }
  ReportStatus(run.status, kDataFileFailed, "MarkRecordExported");
  return run.status == 0;
}

void TransferData(TransferRun& run, const std::uint8_t* field, std::uint8_t type, std::int16_t length,
                  std::string_view datePicture) {
  host::Status& status = run.status;
  const values::FieldKind* kind = values::KindOf(type);
  if (kind == nullptr) {
    interchange::PutEmptyField(length, status);
    return;
  }
  using enum values::ValueKind;
  switch (kind->value) {
    case kInt32:
      interchange::PutLongField(host::GetInt32(field), length, status);
      break;
    case kTimeOfDay:
      interchange::PutTimeField(host::GetInt32(field), length, status);
      break;
    case kByte: case kRawSized:
      interchange::PutShortField(static_cast<std::int16_t>(field[0]), length, status);
      break;
    case kInt16:
      interchange::PutShortField(host::GetInt16(field), length, status);
      break;
    case kText: {
      // The caller passes the text's capacity through the record layout: never past it.
      std::size_t n = field[0];
      interchange::PutTextField(std::string_view(reinterpret_cast<const char*>(field + 1), n), length, status);
      break;
    }
    case kDollar: case kNumericAmount: {
      host::Amount amount;
      std::memcpy(&amount, field, sizeof amount);
      if (kind->value == kDollar) interchange::PutAmountField(amount, length, status);
      else interchange::PutNumberField(amount, length, status);
      break;
    }
    case kLogical:
      // A logical byte is true when it is not 0, whatever its other bits.
      interchange::PutLogicalField(field[0] != 0 ? 1 : 0, length, status);
      break;
    case kAccount: {
      host::Account account;
      std::memcpy(&account, field, sizeof account);
      interchange::PutAccountField(account, length, status);
      break;
    }
    case kDayNumber:
      interchange::PutDateField(host::GetInt32(field), datePicture, length, status);
      break;
    case kRaw: case kRawText:
      // Raw bytes have no text form: an empty value keeps the later columns in place.
      interchange::PutEmptyField(length, status);
      break;
  }
  // A workbook's full sheet ends the writing, not the run (PortData counts what is left).
  if (status != 0 && !(status == interchange::kWorksheetFull && interchange::ExportIsWorkbook()))
    ReportStatus(status, WriterMessage(status), "TransferData");
}

void PutRecordFields(TransferRun& run, const ExportRequest& request) {
  std::string_view picture = request.DateFormat.view();
  if (interchange::ExportTakesRecords()) {
    // The row is built straight from the record: a call a field would cost more than the
    // formatting itself.
    interchange::PutExportRecord(run.record, std::span<const Column>(gColumns, static_cast<std::size_t>(gColumnCount)),
                                 picture, run.status);
    if (run.status != 0) ReportStatus(run.status, WriterMessage(run.status), "TransferData");
    return;
  }
  for (int k = 0; k < gColumnCount && run.status == 0; ++k) {
    const Column& c = gColumns[k];
    const std::uint8_t* field = run.record + c.offset;
    if (values::IsTextType(c.type) && field[0] > c.fieldLength) {
      // A length byte beyond the field's capacity: take only what the field holds.
      std::uint8_t text[256];
      text[0] = static_cast<std::uint8_t>(std::max<int>(0, std::min<int>(c.fieldLength, 255)));
      std::memcpy(text + 1, field + 1, text[0]);
      TransferData(run, text, c.type, c.width, picture);
    } else {
      TransferData(run, field, c.type, c.width, picture);
    }
  }
}

void PortData(TransferRun& run, ExportRequest& request, std::int16_t activeSift) {
  if (run.status != 0) return;
  run.sift = criteria::SiftProgram{};
  if (activeSift != 0) {
    if (activeSift < 0 || activeSift > kSiftCount) {
      run.status = kBadDefinition;
    } else {
      criteria::CompileSift(FieldsOf(request).descriptors(), SiftText(request, activeSift).view(),
                            std::span<std::uint8_t>(run.record), run.sift, run.status);
    }
    ReportStatus(run.status, kSiftFailed, "PortData");
    if (run.status != 0) run.sift = criteria::SiftProgram{};
  }
  host::HostKeyboardReset();
  run.sinceCommit = 0;
  MarkGroup& group = run.marks;

  while (run.status == 0) {
    // Units of work bracket the reads and the marks; a run that writes no marks needs none.
    if (run.marking && !group.open) {
      BeginMarkGroup(group, run.status);
      if (run.status != 0) {
        ReportStatus(run.status, kDataFileFailed, "PortData");
        break;
      }
      run.sinceCommit = 0;
    }
    GetDataRecord(run);
    ++run.sinceCommit;
    if (Selected(run)) {
      if (run.sheetFull) {
        ++run.leftOut;  // read only to say how many records the sheet could not take
      } else {
        // The record is marked once its output is ended, and the mark commits with its group
        // after the target is synced: a record whose output failed is never marked.
        PutRecordFields(run, request);
        if (run.status == interchange::kWorksheetFull && interchange::ExportIsWorkbook()) {
          // The sheet holds no more rows: the records written stay, and are the ones marked.
          run.sheetFull = true;
          run.status = 0;
          ++run.leftOut;
        } else if (run.status == 0) {
          interchange::EndExportRecord(run.status);
          if (run.status == 0) AddRecordToTotals(run.record, CurrentTotals());
          if (run.status != 0) ReportStatus(run.status, WriterMessage(run.status), "PortData");
        }
        if (run.status == 0 && run.marking && !run.sheetFull) {
          std::int32_t number = run.physical ? run.readCount - 1 : host::HostCurrentRecordNumber(run.handle);
          if (MarkRecordExported(run, request)) NoteMark(group, number);
        }
      }
    }
    if (group.open && run.status == 0 && group.marked.empty() && run.sinceCommit > kReadsPerUnit) {
      EndEmptyMarkGroup(group, run.status);
      ReportStatus(run.status, kDataFileFailed, "PortData");
    }
    host::HostIdle();
    if (run.status == 0 && host::HostKeyPressed() == kEsc) break;
  }
  ShowCounts(run);
  if (run.leftOut > 0) {
    host::LString<80> detail{};
    host::HostStatusText(interchange::xlsx::kSheetRows - 1, 1, detail);
    host::HostStatusText(run.leftOut, 2, detail);
    host::HostReportError(kSheetFull, 8, detail.view(), "PortData");
  }
  // The target is whole only once it is closed and in place: the marks wait for that
  // (RunExport); a failed run puts no file in place, and marks nothing.
  if (group.open && run.status != 0 && run.status != host::status::kEndOfFile) {
    host::Status ignored;
    EndMarkGroupAfterClose(group, false, ignored);
  }
  if (run.sift.compiled || run.sift.lastToken != 0) {
    criteria::ReleaseSift(run.sift);
  }
}

void CloseFile(TransferRun& run) {
  if (run.handle == host::kNoHandle) return;
  host::Status status = 0;
  if (run.physical) host::HostCloseRecordFile(run.handle, status);
  else host::HostCloseKeyedFile(run.handle, status);
  run.handle = host::kNoHandle;
  ReportStatus(status, kDataFileFailed, "CloseFile");
}

void RunExport(ExportRequest& request) {
  TransferRun& run = Run();
  InitTransfer(run, request);
  OpenTargetFile(run, request);
  bool targetOpen = run.status == 0;
  BeginExportTotals(request, run.targetName.view(), CurrentTotals());
  OpenFile(run, request);
  PortData(run, request, request.ActiveSift);
  CloseFile(run);
  {
    // Closed in every case, also when the target was created but its header failed; a
    // failure of the close is reported unless the run already reported the failure that
    // stopped it. A target the writer could not write whole (a failed write, sync or close)
    // is not put in place: the file that was at its name stays and nothing is marked. A run
    // stopped by its data file (a failed read or mark) puts in place what it wrote, without
    // totals, and the old totals go, as they no longer describe the file.
    bool failedBefore = !targetOpen || (run.status != 0 && run.status != host::status::kEndOfFile);
    // The totals go aside first: a target never goes in place without them.
    host::Handle totalsAside = host::kNoHandle;
    host::Status closing = 0;
    if (!failedBefore) WriteTotalsAside(CurrentTotals(), totalsAside, closing);
    if (closing != 0) {
      interchange::AbandonExport();
      ReportStatus(closing, WriterMessage(closing), "CloseExport");
      run.status = closing;
    } else {
      interchange::CloseExport(closing);
      if (closing != 0 && !failedBefore) {
        ReportStatus(closing, WriterMessage(closing), "CloseExport");
        run.status = closing;
      }
    }
    host::Status marks = 0;
    EndMarkGroupAfterClose(run.marks, closing == 0 && !failedBefore, marks);
    ReportStatus(marks, kDataFileFailed, "CloseExport");
    FinishExportTotals(CurrentTotals(), !failedBefore && closing == 0, totalsAside);
  }
  host::HostTimedMessage(60);
  host::HostLineStart();
  host::HostClearToEndOfLine();
}

}  // namespace recouter
