// The JRNLIN program body: the posting run over one import request, the assembly of each
// entry from the import fields, the counter line and the run's summary window.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/counted_text.h"
#include "host/environment.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/reports.h"
#include "host/startup.h"
#include "host/transactions.h"
#include "host/status_codes.h"
#include "host/windows.h"
#include "interchange/import_reader.h"
#include "journal/entry_identity.h"
#include "journal/entry_posting.h"
#include "journal/entry_validation.h"
#include "journal/exception_report.h"
#include "journal/import_totals.h"
#include "journal/run_control.h"
#include "journal/skipped_entries.h"
#include "journal/journal_entry.h"
#include "ledger/import_identities.h"
#include "ledger/journal_records.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_status.h"
#include "ledger/periods.h"

namespace jrnlin {

namespace {

constexpr std::int16_t kFilesNotOpened = 41;  // set 1
constexpr std::int16_t kTimedMessageTicks = 90;
constexpr int kHeaderFieldCount = 11;

// The exception form field of each import field code (index = code).
struct FormFieldTable {
  std::uint8_t field[kImportFieldCount + 1] = {};
  constexpr FormFieldTable() {
    const std::uint8_t header[kHeaderFieldCount] = {4, 3, 2, 6, 5, 7, 1, 201, 202, 203, 204};
    for (int code = 1; code <= kHeaderFieldCount; ++code) field[code] = header[code - 1];
    for (int n = 1; n <= kEntryLines; ++n) {
      field[ReferenceCode(n)] = static_cast<std::uint8_t>(ReferenceField(n));
      field[AccountCode(n)] = static_cast<std::uint8_t>(AccountField(n));
      field[AmountCode(n)] = static_cast<std::uint8_t>(AmountField(n));
    }
  }
};
constexpr FormFieldTable kFormFields;

// A counted text of the import request.
std::string_view RequestText(std::size_t offset, std::size_t max) {
  const std::uint8_t* p = Program().importRequest + offset;
  return {reinterpret_cast<const char*>(p + 1), std::min<std::size_t>(p[0], max)};
}

std::string ImportDetail(std::string_view first, host::Status status) {
  host::LString<80> detail{};
  host::HostAppendDetail(first, 1, detail);
  host::HostStatusText(status, 2, detail);
  return detail.str();
}

std::string_view ExceptionsExtension(std::int16_t format) {
  switch (format) {
    case interchange::kImportFixedField: return "SDF";
    case interchange::kImportDelimited: return "DEL";
    case interchange::kImportDif: return "DIF";
    case interchange::kImportXlsx: return "XLSX";
    case interchange::kImportCsv: return "CSV";
    default: return "";
  }
}

// Whether the data directory holds the file (the run's exceptions file).
bool ExceptionsFileExists(std::string_view name) {
  host::LString<255> path;
  host::HostDataPath(name, Program().environment, path);
  return std::filesystem::exists(path.str());
}

// Takes the fields of the record just read into the zero-filled entry, one per layout
// field in layout order; the first field that cannot be converted ends it with error 10.
bool AssembleEntry(JournalEntry& entry) {
  ProgramState& g = Program();
  entry = JournalEntry{};
  for (int i = 0; i < g.fieldCount; ++i) {
    const std::int16_t code = interchange::CurrentFieldCode();
    host::Status status = 0;
    if (code == 1) {
      interchange::GetImportShort(entry.Period, status);
    } else if (code == 2) {
      interchange::GetImportDate(entry.EntryDate, status);
    } else if (code == 3) {
      interchange::GetImportText(8, entry.Source, 8, status);
    } else if (code == 4) {
      interchange::GetImportText(4, entry.Folio, 4, status);
    } else if (code == 5) {
      interchange::GetImportText(8, entry.SubledgerAccount, 8, status);
    } else if (code == 6) {
      interchange::GetImportText(20, entry.SubledgerName, 20, status);
    } else if (code == 7) {
      bool value = false;
      interchange::GetImportLogical(value, status);
      entry.AutoReverse = value ? 1 : 0;
    } else if (code >= 8 && code <= kHeaderFieldCount) {
      interchange::GetImportText(40, entry.Explanation[code - 7], 40, status);
    } else if (code > kHeaderFieldCount && code <= kImportFieldCount) {
      const int n = (code - 9) / 3;
      EntryLine& line = entry.Lines[n - 1];
      switch ((code - 9) % 3) {
        case 0: interchange::GetImportText(10, line.Reference, 10, status); break;
        case 1: interchange::GetImportAccount(line.Account, status); break;
        default: interchange::GetImportAmount(line.Amount, 2, status); break;
      }
    } else {
      interchange::SkipImportField();
    }
    if (status != 0) {
      host::LString<40> detail{};
      host::HostStatusText(g.EntriesRead, 1, detail);
      host::LString<80> name{};
      interchange::ImportFieldName(name, code);
      host::HostAppendDetail(name.view(), 2, detail);
      RecordEntryError(FormFieldOfCode(code), kUnreadableFieldMessage, 8, detail.view());
      return false;
    }
  }
  return true;
}

// Begins the entry's unit of updates; a failure stops the run like a failed write.
bool BeginEntryUnit() {
  host::Status status = 0;
  host::HostBeginTransaction(status);
  if (status == 0) return true;
  host::LString<40> detail{};
  host::HostStatusText(status, 1, detail);
  host::HostReportError(kMessageNotOneUnit, 8, detail.view(), "PostingLoop");
  return false;
}


// Where the exception report went, as the summary window names it.
std::string ReportPlace() {
  if (DryRun()) return "standard output (dry run)";
  return std::filesystem::path(host::ReportFilePath(ExceptionsName())).filename().string();
}

// Whatever its name: the import path may be any name the file system takes.
bool ImportFileIsThere() {
  std::string path(ImportFileName());
  std::replace(path.begin(), path.end(), '\\', '/');
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Message 195 with a status: the run cannot go on as units of updates.
void ReportUnitFailure(host::Status status, std::string_view routine) {
  host::LString<40> detail{};
  host::HostStatusText(status, 1, detail);
  host::HostReportError(kMessageNotOneUnit, 8, detail.view(), routine);
}

void ReportStatusMessage(std::int16_t message, host::Status status, std::string_view routine) {
  host::LString<80> detail{};
  host::HostStatusText(status, 1, detail);
  host::HostReportError(message, 8, detail.view(), routine);
}

bool identitiesOpen = false;  // GJimport is open (a dry run of a data set without it: not)

// Dry run: the lines the entry posts, added to each account's projected change.
void ProjectEntry(const JournalEntry& entry) {
  for (const EntryLine& line : entry.Lines) {
    if (ledger::BlankAccount(line.Account)) continue;
    std::uint64_t key = 0;
    for (int i = 0; i < 3; ++i)
      key = key << 16 | static_cast<std::uint16_t>(line.Account.part[i] ^ 0x8000);
    ProjectedChange& change = Program().projected[key];
    change.name = line.AccountName;
    const bool credit = host::HostAmountCompare(host::kLess, line.Amount, ledger::AmountZero());
    host::Amount& sum = credit ? change.credits : change.debits;
    host::Amount total{};
    host::HostAmountArith(host::kAmountAdd, sum, line.Amount, total);
    sum = total;
  }
}

// A unit's end that failed: the unit did not happen, nor (when nothing is pending any more)
// the group's entries since the last commit, which are no longer counted as posted.
void GroupNotCommitted(host::Status status) {
  ProgramState& g = Program();
  ReportStatusMessage(kMessageNotDurable, status, "PostingLoop");
  if (host::HostUncommittedUnits() == 0) {
    g.EntriesPosted = g.EntriesCommitted;
    LosePendingPostedTotals();
  }
}

// One entry read: already posted (skipped), rejected (reported and saved) or posted with
// its import identity, each posted entry a unit of the commit group. False stops the run.
bool HandleEntry(JournalEntry& entry) {
  ProgramState& g = Program();
  host::Status status = 0;
  if (identitiesOpen) {
    AlreadyPosted earlier{};
    if (FindEarlierPosting(entry, earlier, status)) {
      ++g.EntriesAlreadyPosted;
      CountEntry(EntryGroup::kAlreadyPosted);
      g.alreadyPosted.push_back(earlier);
      return true;
    }
    if (status != 0) {
      ReportStatusMessage(kMessageIdentities, status, "PostingLoop");
      CountEntry(EntryGroup::kNotPosted);
      return false;
    }
  }
  if (!BeginEntryUnit()) {
    CountEntry(EntryGroup::kNotPosted);
    return false;
  }
  if (!ValidateEntry(entry)) {
    // Nothing was written; the end may still commit the group's pending entries.
    status = host::HostEndTransaction();
    if (status != 0) {
      GroupNotCommitted(status);
      CountEntry(EntryGroup::kNotPosted);
      return false;
    }
    if (host::HostUncommittedUnits() == 0) {
      g.EntriesCommitted = g.EntriesPosted;
      CommitPostedTotals();
    }
    CountEntry(EntryGroup::kRejected);
    if (!ReportRejectedEntry(entry)) {
      g.rejectedNotSaved = true;  // the record is not saved whole: the run stops
      return false;
    }
    return true;
  }
  if (DryRun()) ProjectEntry(entry);
  std::int32_t postedAs = 0;
  const std::int16_t entryPeriod = entry.PostingPeriod;
  if (!PostEntry(entry, postedAs)) {
    host::HostAbandonTransaction();
    CountEntry(EntryGroup::kNotPosted);
    return false;
  }
  if (DryRun() && entry.AutoReverse != 0) ProjectEntry(entry);  // the reversing entry's lines
  if (identitiesOpen) {
    PutEntryIdentity(postedAs, status);
    if (status != 0) {
      ReportPostingError(status, "Import Identity", "PutGJImport");
      host::HostAbandonTransaction();
      CountEntry(EntryGroup::kNotPosted);
      return false;
    }
  }
  if (!RecordRunTransactions(postedAs, entryPeriod, entry.AutoReverse != 0 ? entry.TransactionNumber : 0,
                             entry.PostingPeriod)) {
    host::HostAbandonTransaction();
    CountEntry(EntryGroup::kNotPosted);
    return false;
  }
  status = host::HostEndTransaction();
  if (status != 0) {
    GroupNotCommitted(status);
    CountEntry(EntryGroup::kNotPosted);
    return false;
  }
  ++g.EntriesPosted;
  CountEntry(EntryGroup::kPosted);
  if (host::HostUncommittedUnits() == 0) {
    g.EntriesCommitted = g.EntriesPosted;
    CommitPostedTotals();
  }
  return true;
}

// Ends the commit group: the last units committed (in a dry run, every unit rolled back).
// What could not be committed is no longer counted as posted.
void EndPostingGroup() {
  ProgramState& g = Program();
  host::Status status = 0;
  if (DryRun()) {
    host::HostAbandonCommitGroup(status);
    g.EntriesCommitted = g.EntriesPosted;  // what the run would post
    CommitPostedTotals();
    return;
  }
  host::HostEndCommitGroup(status);
  if (status == 0) {
    g.EntriesCommitted = g.EntriesPosted;
    CommitPostedTotals();
    return;
  }
  LosePendingPostedTotals();
  ReportStatusMessage(kMessageNotDurable, status, "PostingLoop");
  g.postingFailed = true;
  g.EntriesPosted = g.EntriesCommitted;
}

// The time of day of the host's stamp (HH:MM:SS) as HHMMSS: the time the identities record.
std::int32_t TimeOfDayNow() {
  host::LString<20> stamp{};
  host::HostStampText(stamp);
  std::int32_t hhmmss = 0;
  for (char c : stamp.view())
    if (c >= '0' && c <= '9') hhmmss = hhmmss * 10 + (c - '0');
  return hhmmss;
}

}  // namespace

// ---- run state ----

ProgramState& Program() {
  static ProgramState state;
  return state;
}

void ResetProgram() {
  Program() = ProgramState{};
  ResetExceptionReport();
  ResetImportTotals();
}

bool NoImportedMark() { return Program().importRequest[host::importreq::kNoImportedMark] != 0; }
bool PostRepeats() { return Program().importRequest[host::importreq::kPostRepeats] != 0; }
bool DryRun() { return Program().importRequest[host::importreq::kDryRun] != 0; }

std::int32_t EntriesRejected() {
  const ProgramState& g = Program();
  return g.EntriesRead - g.EntriesPosted - g.EntriesAlreadyPosted;
}

std::string_view ImportFileName() { return RequestText(host::importreq::kImportFileName, 80); }
std::int16_t ImportFormat() { return host::GetInt16(Program().importRequest + host::importreq::kFormat); }
std::string_view ExceptionsName() { return RequestText(host::importreq::kExceptionsName, 9); }
std::string_view LayoutName() { return RequestText(host::importreq::kLayoutName, 41); }

bool IsPlainExceptionsName(std::string_view name) {
  return !name.empty() && name.size() <= 8 && name.find('.') == std::string_view::npos && host::IsPlainFileName(name);
}

const std::string& ImportFieldList() {
  static const std::string list = [] {
    std::string s = "GLPeriod,Date,Source,Folio,SubLedgerAccount,SubLedgerName,AutoReverse,Remark1,Remark2,Remark3,Remark4";
    for (int n = 1; n <= kEntryLines; ++n) {
      std::string k = std::to_string(n);
      s += ",Reference" + k + ",GLAcct" + k + ",Amt" + k;
    }
    return s;
  }();
  return list;
}

std::uint8_t FormFieldOfCode(int code) {
  return code >= 1 && code <= kImportFieldCount ? kFormFields.field[code] : 0;
}

void RecordEntryError(std::uint8_t formField, std::int16_t messageNo, std::int16_t messageSet,
                      std::string_view detail) {
  EntryErrors& errors = Program().errors;
  if (errors.count >= kMaxEntryErrors) return;
  EntryError& e = errors.items[errors.count++];
  e.FormField = formField;
  e.MessageNo = messageNo;
  e.MessageSet = messageSet;
  e.Detail.assign(detail);
}

// ---- the program body ----

void JrnlInMain() {
  ResetProgram();
  host::HostGetEnvironment(Program().environment);
  ledger::InitGL(true);
  ProgramState& g = Program();
  host::HostGetImportRequest(g.importRequest, static_cast<std::int16_t>(host::kImportRequestSize));
  const std::uint8_t command = g.importRequest[host::importreq::kRunCommand];
  const std::int32_t runNumber = host::GetInt32(g.importRequest + host::importreq::kRunNumber);
  if (command == host::kListRuns) {
    ListRuns();
    return;
  }
  if (command == host::kShowRun) {
    ShowRun(runNumber);
    return;
  }
  if (command == host::kUndoRun) {
    if (host::HostBeginPostingRun(0, 0, 0)) {
      UndoRun(runNumber, DryRun());
      CloseAllFiles();
      host::HostEndPostingRun(0, 0, 0);
    }
    return;
  }
  if (host::HostBeginPostingRun(0, 0, 0)) {
    PostImportedEntries();
    host::HostEndPostingRun(0, 0, 0);
  }
}

void PostImportedEntries() {
  ProgramState& g = Program();
  host::HostWriteCentred(0, 3, "Posting General Journal Entries");
  g.EntriesRead = 0;
  g.EntriesPosted = 0;
  g.runTime = TimeOfDayNow();
  host::HostGetImportRequest(g.importRequest, static_cast<std::int16_t>(host::kImportRequestSize));
  if (!IsPlainExceptionsName(ExceptionsName())) {
    // The name becomes the exceptions file and the report: nothing is read without a safe one.
    host::LString<40> detail{};
    host::HostAppendDetail(ExceptionsName(), 1, detail);
    host::HostReportError(kMessageBadExceptionsName, 8, detail.view(), "PostImportedEntries");
  } else if (FilesAreOpen()) {
    PostingLoop();
  }
  FinishImport();
  CloseAllFiles();
  if (host::ErrorsShown() == 0 && g.importAtEnd && EntriesRejected() > 0) host::HostSetCompletionStatus(3);
}

bool FilesAreOpen() {
  bool result = true;
  auto step = [&](host::Status status, std::string_view description) {
    if (status == 0) return;
    result = false;
    host::LString<80> detail{};
    host::HostStatusText(status, 1, detail);
    host::HostAppendDetail(description, 2, detail);
    host::HostReportError(kFilesNotOpened, 1, detail.view(), "FilesAreOpen");
  };
  host::Status status = 0;
  ledger::OpenLedgerFiles(1, status);
  step(status, "General Ledger");
  ledger::OpenJournal(1, kPostingJournal, status);
  step(status, "General Journal");
  identitiesOpen = false;
  if (result) {
    // A dry run does not make the file for a data set set up before it existed.
    ledger::OpenImportIdentities(!DryRun(), status);
    identitiesOpen = status == 0;
    if (status != 0 && !(DryRun() && status == host::status::kFileNotFound)) step(status, "Import Identities");
  }
  if (result) result = OpenRunFiles(!DryRun());
  return result;
}

void CloseAllFiles() {
  host::Status ignored = 0;
  ledger::CloseImportIdentities(ignored);
  identitiesOpen = false;
  CloseRunFiles();
  ledger::CloseJournal(kPostingJournal, ignored);
  ledger::CloseLedgerFiles(ignored);
  ledger::CloseGLStatus(ignored);
}

void PostingLoop() {
  ProgramState& g = Program();
  JournalEntry& entry = g.entry;
  host::Status status = 0;
  // A dry run is one group never committed: every entry sees the ones before it.
  if (DryRun())
    host::HostBeginCommitGroup(INT32_MAX, INT32_MAX, status);
  else
    host::HostBeginCommitGroup(kGroupEntries, kGroupMillis, status);
  if (status != 0) {
    ReportUnitFailure(status, "PostingLoop");
    g.postingFailed = true;
    FinishImport();
    return;
  }
  NoteUnfinishedRuns();
  if (!DryRun() && !BeginImportRun(g.runTime)) {
    EndPostingGroup();
    g.postingFailed = true;
    FinishImport();
    return;
  }
  std::int16_t stop = 0;
  do {
    ReadNextEntry(entry, stop);
    if (stop == 0 && !HandleEntry(entry)) {
      g.postingFailed = g.postingFailed || !g.rejectedNotSaved;
      stop = 1;
    }
    ShowCounters("Transactions", g.EntriesPosted, EntriesRejected(), g.EntriesAlreadyPosted);
  } while (stop == 0);
  EndPostingGroup();
  const bool completed = g.importAtEnd && !g.postingFailed && !g.rejectedNotSaved;
  FinishImportRun(completed);
  ShowCounters("Transactions", g.EntriesPosted, EntriesRejected(), g.EntriesAlreadyPosted);
  // The import goes (or stays) only once every posted entry is durable.
  FinishImport();
  if (!completed) return;
  if (EntriesRejected() > 0 || g.EntriesAlreadyPosted > 0)
    ShowRunSummary();
  else
    host::HostTimedMessage(kTimedMessageTicks);
}

void ReadNextEntry(JournalEntry& entry, std::int16_t& stop) {
  ProgramState& g = Program();
  stop = 0;
  if (g.importFinished) {
    stop = host::status::kEndOfFile;
    return;
  }
  int state = 1;
  while (stop == 0 && state <= 3) {
    host::Status status = 0;
    switch (state) {
      case 1:
        if (!g.importTried) {
          g.importTried = true;
          const int errorsBefore = host::ErrorsShown();
          interchange::OpenImport(ImportFileName(), LayoutName(), ExceptionsName(), ImportFormat(), g.fieldCount, status);
          stop = status;
          if (status == 0) {
            g.importOpened = true;
            interchange::MatchImportFields(ImportFieldList());
          } else if (host::ErrorsShown() == errorsBefore) {
            // The reader leaves a file that cannot be opened to its caller.
            host::HostReportError(kMessageImportNotOpened, 8, ImportDetail(ImportFileName(), status), "ReadNextEntry");
          }
        }
        break;
      case 2:
        interchange::ReadImportRecord(status);
        stop = status;
        if (status == host::status::kEndOfFile) {
          g.importAtEnd = true;
        } else if (status != 0) {
          host::HostReportError(kMessageImportNotRead, 8, ImportDetail(ImportFileName(), status), "ReadNextEntry");
        }
        break;
      case 3:
        ++g.EntriesRead;
        if (!AssembleEntry(entry)) {
          NoteEntryRead(entry);
          CountEntry(EntryGroup::kRejected);
          if (!ReportRejectedEntry(entry)) {
            g.rejectedNotSaved = true;  // not saved whole: the run stops
            stop = 1;
          }
          state = 1;  // the next step reads the next record
        }
        break;
    }
    ++state;
  }
  if (stop == 0) {
    NoteEntryRead(entry);
    NoteEntryIdentity(entry);
    ApplyEntryDefaults(entry);
  }
}

void FinishImport() {
  ProgramState& g = Program();
  if (g.importFinished) return;
  g.importFinished = true;
  host::Status status = 0;
  if (g.importOpened) {
    // The exceptions file is synced and closed before anything else is decided.
    interchange::CloseImport(status);
    if (status != 0 && !g.rejectedNotSaved) {
      host::LString<80> detail{};
      host::HostAppendDetail(ExceptionsName(), 1, detail);
      host::HostStatusText(status, 2, detail);
      host::HostReportError(kMessageExceptionNotSaved, 8, detail.view(), "FinishImport");
      g.rejectedNotSaved = true;
    }
  }
  // A dry run's report, on standard output itself, lists them.
  if (!DryRun()) WriteSkippedEntries();
  if (g.importTried) ReportImportTotals(RunTotals(), DryRun());
  FinishExceptionReport(status);
  if (status != 0 || ExceptionReportFailed()) {
    // Entries not on the report are rejected entries not saved.
    host::Status cause = status != 0                      ? status
                         : ExceptionReportOpenStatus() != 0 ? ExceptionReportOpenStatus()
                                                            : host::status::kAccessDenied;
    host::LString<120> detail{};
    host::HostAppendDetail(host::ReportFilePath(ExceptionsName()), 1, detail);
    host::HostStatusText(cause, 2, detail);
    host::HostReportError(kMessageReportNotWritten, 8, detail.view(), "FinishImport");
    g.reportFailed = true;
  }
  if (!g.importTried) {
    // Nothing of the import was touched (the files could not be opened, or a bad request).
    if (ImportFileIsThere())
      host::HostNotice("The import file " + std::string(ImportFileName()) + " was kept: no entry was read from it");
    return;
  }
  if (DryRun()) {
    if (g.importOpened) host::HostNotice("Dry run: nothing was changed, the import file " + std::string(ImportFileName()) + " was kept");
    return;
  }
  const bool complete =
      g.importOpened && g.importAtEnd && !g.rejectedNotSaved && !g.postingFailed && !g.reportFailed;
  if (complete && g.EntriesCommitted + g.EntriesAlreadyPosted == 0) {
    // Every record rejected: most likely the wrong file, which is never removed.
    host::LString<255> text{};
    host::LString<80> detail{};
    host::HostAppendDetail(ImportFileName(), 1, detail);
    host::HostStatusText(g.EntriesRead, 2, detail);
    host::HostMessageText(kMessageNothingPosted, 8, detail.view(), "FinishImport", text);
    host::HostNotice(text.view());
    return;
  }
  if (complete) {
    interchange::RemoveImportFile(ImportFileName(), status);
    if (status == 0) {
      g.importRemoved = ImportFormat() != interchange::kImportQuillgrid4 && ImportFormat() != interchange::kImportXlsx;
    } else {
      host::HostReportError(kMessageImportNotRemoved, 8, ImportDetail(ImportFileName(), status), "FinishImport");
    }
    return;
  }
  if (!ImportFileIsThere()) return;
  // An import that did not run to its end stays, so that nothing of it is lost; the count
  // says how far it came (the entries posted before the stop are in the ledger, and a new
  // run skips them).
  host::LString<80> detail{};
  host::HostAppendDetail(ImportFileName(), 1, detail);
  host::HostStatusText(g.EntriesRead, 2, detail);
  host::HostStatusText(g.EntriesCommitted, 3, detail);
  host::HostReportError(kMessageImportKept, 8, detail.view(), "FinishImport");
}

void ApplyEntryDefaults(JournalEntry& entry) {
  if (entry.Period == 0) entry.Period = ledger::PeriodNumberInYear(ledger::DefaultPostingPeriod());
  if (entry.EntryDate == 0) entry.EntryDate = Program().environment.GetLong(host::env::kToday);
  if (entry.Source.empty()) entry.Source.assign("GENERAL");
  if (entry.Folio.empty()) entry.Folio.assign("GJ");
  if (!NoImportedMark()) entry.Explanation[0].assign("*** Imported ***");
}

void ShowCounters(std::string_view title, std::int32_t posted, std::int32_t rejected, std::int32_t alreadyPosted) {
  host::HostGotoScreenXY(2, host::HostScreenRows());
  host::HostWriteText(1, title);
  host::HostWriteText(1, " Posted: ");
  host::HostWriteNumber(1, 1, posted);
  if (alreadyPosted > 0) {
    host::HostWriteText(1, "   Already posted: ");
    host::HostWriteNumber(1, 1, alreadyPosted);
  }
  if (rejected > 0) {
    host::HostWriteText(1, "   Rejected: ");
    host::HostWriteNumber(1, 1, rejected);
  }
  host::HostClearToEndOfLine();
}

void ShowRunSummary() {
  ProgramState& g = Program();
  const std::int32_t read = g.EntriesRead;
  const std::int32_t rejected = EntriesRejected();
  host::LString<12> n{}, r{};
  host::HostLongToText(read, n);
  host::HostLongToText(rejected, r);

  host::HostShowProgress("");
  host::HostOpenWindow(10, 5, 70, 17);
  auto line = [](std::int16_t row, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    host::LString<80> text{};
    text.assign(a);
    host::HostAppendText(text, b);
    host::HostAppendText(text, c);
    host::HostGotoXY(3, row);
    host::HostWriteText(1, text.view());
  };
  line(2, "Note: You attempted to import ", n.view(),
       read > 1 ? " General Journal Entries." : " General Journal Entry.");
  // Posted, posted by an earlier run (skipped) and rejected, as the counter line has them.
  std::string counts = "Posted: " + std::to_string(g.EntriesCommitted) +
                       "   Already posted: " + std::to_string(g.EntriesAlreadyPosted) +
                       "   Rejected: " + std::to_string(rejected);
  line(5, counts);
  auto acknowledge = [] {
    host::HostSaveScreen();
    host::HostSetAttribute(8);
    host::HostSetWindowAttribute(23);
    host::HostAwaitAcknowledge();
    host::HostRestoreScreen();
    host::HostCloseWindow();
  };
  if (rejected == 0) {
    line(3, g.EntriesCommitted == 0 ? "All of them had been posted before: none was"
                                    : "Some had been posted before: they were not");
    line(4, "posted again (see the exception report).");
    line(7, "Exception report: ", ReportPlace());
    acknowledge();
    return;
  }
  std::string of = read > 1 ? "Of these, " + r.str() : std::string("This");
  line(3, of, rejected > 1 ? " were" : " was", " NOT posted to G/L because of");
  line(4, "field validation errors.");
  line(6, "Use the Manage Exceptions command on file ", ExceptionsName());
  line(7, "to see the errors.  You may manually re-enter");
  line(8, "these into G/L.");
  // Where the rejected records and their errors are (both in the data directory).
  std::string exceptionsFile = std::string(ExceptionsName()) + "." + std::string(ExceptionsExtension(ImportFormat()));
  if (ImportFormat() == interchange::kImportQuillgrid4)
    line(10, "Exceptions file:  none for a worksheet import");
  else if (DryRun())
    line(10, "Exceptions file:  none in a dry run");
  else if (ExceptionsFileExists(exceptionsFile))
    line(10, "Exceptions file:  ", exceptionsFile);
  else
    line(10, "Exceptions file:  could not be written");
  if (ExceptionReportWritten())
    line(11, "Exception report: ", ReportPlace());
  else
    line(11, "Exception report: could not be written");
  if (!DryRun()) line(12, "(in the data directory)");
  acknowledge();
}

}  // namespace jrnlin
