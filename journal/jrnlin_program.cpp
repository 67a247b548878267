// The JRNLIN program body: the posting run over one import request, the assembly of each
// entry from the import fields, the counter line and the run's summary window.
#include <algorithm>
#include <filesystem>
#include <string>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/counted_text.h"
#include "host/environment.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/reports.h"
#include "host/transactions.h"
#include "host/status_codes.h"
#include "host/windows.h"
#include "interchange/import_reader.h"
#include "journal/entry_posting.h"
#include "journal/entry_validation.h"
#include "journal/exception_report.h"
#include "journal/journal_entry.h"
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

}  // namespace

// ---- run state ----

ProgramState& Program() {
  static ProgramState state;
  return state;
}

void ResetProgram() {
  Program() = ProgramState{};
  ResetExceptionReport();
}

bool NoImportedMark() { return Program().importRequest[host::importreq::kNoImportedMark] != 0; }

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
  return result;
}

void CloseAllFiles() {
  host::Status ignored = 0;
  ledger::CloseJournal(kPostingJournal, ignored);
  ledger::CloseLedgerFiles(ignored);
  ledger::CloseGLStatus(ignored);
}

void PostingLoop() {
  ProgramState& g = Program();
  JournalEntry& entry = g.entry;
  std::int16_t stop = 0;
  do {
    ReadNextEntry(entry, stop);
    if (stop == 0) {
      if (!BeginEntryUnit()) {
        g.postingFailed = true;
        FinishImport();
        return;
      }
      if (ValidateEntry(entry)) {
        if (!PostEntry(entry)) {
          host::HostAbandonTransaction();
          g.postingFailed = true;
          FinishImport();
          return;
        }
        host::Status committed = host::HostEndTransaction();
        if (committed != 0) {
          // A commit that did not happen is no posting: the run stops as for a failed write.
          host::LString<40> detail{};
          host::HostStatusText(committed, 1, detail);
          host::HostReportError(kMessageNotOneUnit, 8, detail.view(), "PostingLoop");
          g.postingFailed = true;
          FinishImport();
          return;
        }
        ++g.EntriesPosted;
      } else {
        host::HostEndTransaction();  // nothing was written
        if (!ReportRejectedEntry(entry)) g.rejectedNotSaved = true;
      }
    }
    ShowCounters("Transactions", g.EntriesPosted, g.EntriesRead - g.EntriesPosted);
  } while (stop == 0);
  if (g.EntriesPosted < g.EntriesRead)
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
          if (!ReportRejectedEntry(entry)) g.rejectedNotSaved = true;
          state = 1;  // the next step reads the next record
        }
        break;
    }
    ++state;
  }
  if (stop != 0)
    FinishImport();
  else
    ApplyEntryDefaults(entry);
}

void FinishImport() {
  ProgramState& g = Program();
  if (g.importFinished) return;
  g.importFinished = true;
  host::Status status = 0;
  if (g.importOpened) interchange::CloseImport(status);
  FinishExceptionReport();
  if (!g.importTried) {
    // Nothing of the import was touched (the files could not be opened, or a bad request).
    if (host::HostFileExists(ImportFileName(), host::FileScope::kDiskOnly))
      host::HostNotice("The import file " + std::string(ImportFileName()) + " was kept: no entry was read from it");
    return;
  }
  const bool complete = g.importOpened && g.importAtEnd && !g.rejectedNotSaved && !g.postingFailed;
  if (complete) {
    interchange::RemoveImportFile(ImportFileName(), status);
    if (status == 0) {
      g.importRemoved = ImportFormat() != interchange::kImportQuillgrid4;
    } else {
      host::HostReportError(kMessageImportNotRemoved, 8, ImportDetail(ImportFileName(), status), "FinishImport");
    }
    return;
  }
  if (!host::HostFileExists(ImportFileName(), host::FileScope::kDiskOnly)) return;
  // An import that did not run to its end stays, so that nothing of it is lost; the count
  // says how far it came (the entries posted before the stop are in the ledger).
  host::LString<80> detail{};
  host::HostAppendDetail(ImportFileName(), 1, detail);
  host::HostStatusText(g.EntriesRead, 2, detail);
  host::HostStatusText(g.EntriesPosted, 3, detail);
  host::HostReportError(kMessageImportKept, 8, detail.view(), "FinishImport");
}

void ApplyEntryDefaults(JournalEntry& entry) {
  if (entry.Period == 0) entry.Period = ledger::PeriodNumberInYear(ledger::DefaultPostingPeriod());
  if (entry.EntryDate == 0) entry.EntryDate = Program().environment.GetLong(host::env::kToday);
  if (entry.Source.empty()) entry.Source.assign("GENERAL");
  if (entry.Folio.empty()) entry.Folio.assign("GJ");
  if (!NoImportedMark()) entry.Explanation[0].assign("*** Imported ***");
}

void ShowCounters(std::string_view title, std::int32_t posted, std::int32_t rejected) {
  host::HostGotoScreenXY(2, host::HostScreenRows());
  host::HostWriteText(1, title);
  host::HostWriteText(1, " Posted: ");
  host::HostWriteNumber(1, 1, posted);
  if (rejected > 0) {
    host::HostWriteText(1, "   Rejected: ");
    host::HostWriteNumber(1, 1, rejected);
  }
  host::HostClearToEndOfLine();
}

void ShowRunSummary() {
  ProgramState& g = Program();
  const std::int32_t read = g.EntriesRead;
  const std::int32_t rejected = g.EntriesRead - g.EntriesPosted;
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
  else if (ExceptionsFileExists(exceptionsFile))
    line(10, "Exceptions file:  ", exceptionsFile);
  else
    line(10, "Exceptions file:  could not be written");
  if (ExceptionReportWritten())
    line(11, "Exception report: ", std::filesystem::path(host::ReportFilePath(ExceptionsName())).filename().string());
  else
    line(11, "Exception report: could not be written");
  line(12, "(in the data directory)");

  host::HostSaveScreen();
  host::HostSetAttribute(8);
  host::HostSetWindowAttribute(23);
  host::HostAwaitAcknowledge();
  host::HostRestoreScreen();
  host::HostCloseWindow();
}

}  // namespace jrnlin
