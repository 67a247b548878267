// The exception report of JRNLIN: its opening and closing, the page heading, the 66-row
// entry form with its markers, and the error block of each rejected entry.
#include "journal/exception_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/field_entry.h"
#include "host/messages.h"
#include "host/reports.h"
#include "interchange/import_reader.h"
#include "journal/import_totals.h"
#include "journal/skipped_entries.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_status.h"

namespace jrnlin {

namespace {

constexpr std::int16_t kReportPageLength = 66;

// One instance holds everything the report remembers between calls. open follows the report's
// present state, while everOpened and openFailed stay set once set, until ResetExceptionReport
// replaces the whole state.
struct ReportState {
  bool open = false;
  bool everOpened = false;
  bool openFailed = false;
  host::Status openStatus = 0;  // why the report could not be opened
  std::int16_t pageCount = 0;
  // The environment block's report settings as they were before the report took them.
  std::int16_t keptDestination = 0;
  // The four kept values are meaningful only between KeepReportSettings and PutBackReportSettings,
  // which copy the same four settings out and in; a setting added to one must be added to the
  // other.
  std::uint8_t keptByte = 0;
  std::int16_t keptPageLength = 0;
  std::uint8_t keptName[7] = {};
  // Shared by PrintForm, which blanks it for each row and prints it, and PrintField, which writes
  // the markers into it.
  std::string markerLine;
  // Its fields point into the entry printed last, so it must be set up again before each print and
  // not read once that entry is gone.
  EntryFormDescriptor form{};
};

ReportState& R() {
  static ReportState r;
  return r;
}

constexpr FormLabel kLabels[14] = {
    {2, 34, "Entry:"},        {4, 1, "Auto Reverse?"},     {5, 1, "Reference:"},      {5, 30, "Date:"},
    {5, 58, "Period:"},       {6, 1, "Subledger Account:"}, {6, 58, "Folio:"},         {7, 1, "Subledger Name:"},
    {9, 1, "Reference"},      {9, 15, "Account"},           {9, 33, "Account Name"},  {9, 65, "Amount"},
    {59, 47, "Total"},        {61, 4, "Explanation:"},
};

// Must agree with PrintField: the kinds that are true here are the ones printed to end at the
// field's last column, so that a marker ends under the last digit. An unknown type code counts as
// left-aligned.
bool RightAligned(std::uint8_t type) {
  const values::FieldKind* kind = values::KindOf(type);
  if (kind == nullptr) return false;
  using enum values::ValueKind;
  switch (kind->value) {
    case kInt32: case kInt16: case kDollar: case kNumericAmount: return true;
    case kDayNumber: case kTimeOfDay: case kByte: case kLogical: case kAccount: case kText: case kRawSized:
    case kRaw: case kRawText: return false;
  }
  // Reached only by a value outside the enumeration, since the switch names its kinds without a
  // default.
  return false;
}

// The counted text at p (a length byte and its characters).
std::string_view CountedText(const void* p) {
  // The view points into the value itself and copies nothing, so it lasts no longer than the
  // entry.
  const auto* bytes = static_cast<const std::uint8_t*>(p);
  return {reinterpret_cast<const char*>(bytes + 1), bytes[0]};
}

template <typename T>
T ValueAt(const void* p) {
  // Copying the bytes avoids reading through a cast pointer, whose alignment and type the untyped
  // value pointer does not promise.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void EndLine() { host::HostEndReportLine(); }

// The first match is enough: a field with several errors gets one marker, while PrintEntryErrors
// lists each error under that same number. Field 6, for example, gives "^7", because fields count
// from 0 and markers from 1.
void EntryMarker(int fieldNumber, std::string& marker) {
  marker.clear();
  const EntryErrors& errors = Program().errors;
  for (int i = 0; i < errors.count; ++i) {
    if (errors.items[i].FormField == fieldNumber) {
      char text[16];
      std::snprintf(text, sizeof text, "^%d", fieldNumber + 1);
      marker = text;
      return;
    }
  }
}

// The settings of the environment block that steer the report output.
void KeepReportSettings(const host::EnvironmentBlock& env) {
  ReportState& r = R();
  r.keptDestination = env.GetWord(host::env::kReportDestination);
  r.keptByte = env.bytes[host::env::kReportByte];
  r.keptPageLength = env.GetWord(host::env::kPageLength);
  std::memcpy(r.keptName, env.bytes + host::env::kDestinationName, sizeof r.keptName);
}

// Reads the block afresh and replaces just the kept settings, so whatever else changed in it while
// the report was open survives.
void PutBackReportSettings() {
  ReportState& r = R();
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  env.PutWord(host::env::kReportDestination, r.keptDestination);
  env.bytes[host::env::kReportByte] = r.keptByte;
  env.PutWord(host::env::kPageLength, r.keptPageLength);
  std::memcpy(env.bytes + host::env::kDestinationName, r.keptName, sizeof r.keptName);
  host::HostPutEnvironment(env);
}

}  // namespace

// A field's index in form.fields is its field number, the same number an error holds in FormField.
// Moving a field to another index would therefore put markers under the wrong value. The form
// stores addresses, not values, so entry must outlive its use.
void SetUpEntryForm(EntryFormDescriptor& form, const JournalEntry& entry) {
  std::copy(std::begin(kLabels), std::end(kLabels), form.labels);
  form.lastRow = kFormRows;
  auto set = [&](int n, int row, int column, int width, std::uint8_t kind, const void* value) {
    const std::int16_t decimals = kind == values::kDollar ? 2 : 0;
    form.fields[n] = {static_cast<std::int16_t>(row), static_cast<std::int16_t>(column),
                      static_cast<std::int16_t>(width), kind, decimals, value};
  };
  // The entry's position in the import file is the run's 32-bit count of records read.
  set(0, 2, 41, 4, values::kLong, &Program().EntriesRead);
  set(1, 4, 15, 1, values::kLogical, &entry.AutoReverse);
  set(2, 5, 12, 8, values::kText, &entry.Source);
  set(3, 5, 36, 8, values::kDate, &entry.EntryDate);
  set(4, 5, 66, 2, values::kShort, &entry.Period);
  set(5, 6, 20, 8, values::kText, &entry.SubledgerAccount);
  set(6, 6, 66, 4, values::kText, &entry.Folio);
  set(7, 7, 20, 20, values::kText, &entry.SubledgerName);
  // n counts from 1 but Lines from 0: n = 2 takes Lines[1] and prints on row 11, its amount in
  // columns 60 to 74.
  for (int n = 1; n <= kEntryLines; ++n) {
    const EntryLine& line = entry.Lines[n - 1];
    set(ReferenceField(n), 9 + n, 1, 10, values::kText, &line.Reference);
    set(AccountField(n), 9 + n, 12, 14, values::kGLAccount, &line.Account);
    set(AccountNameField(n), 9 + n, 28, 27, values::kText, &line.AccountName);
    set(AmountField(n), 9 + n, 60, 15, values::kDollar, &line.Amount);
  }
  set(kTotalField, 59, 54, 21, values::kDollar, &entry.Total);
  // Starts at 2, so the first one set is field 201 on row 62, holding Explanation[1]; row 61
  // carries the label.
  for (int k = 2; k <= kExplanationLines; ++k) set(199 + k, 60 + k, 4, 40, values::kText, &entry.Explanation[k - 1]);
}

// Prints the value according to its kind, then asks marker for a text and places it in the shared
// marker line, which PrintForm prints after the row. With a null marker just the value is printed.
void PrintField(const EntryFormDescriptor& form, int fieldNumber, MarkerFunction marker) {
  const FormField& f = form.fields[fieldNumber];
  // Columns count from 1 and both ends belong to the field: column 60 with width 15 ends at 74.
  const std::int16_t lastColumn = static_cast<std::int16_t>(f.column + f.width - 1);
  const values::FieldKind* kind = values::KindOf(f.kind);
  using enum values::ValueKind;
  // A type code without a known kind is handled as kRaw and so ends in the error report below; its
  // marker is still placed.
  switch (kind != nullptr ? kind->value : kRaw) {
    case kInt32:
      host::HostPrintNumberRight(ValueAt<std::int32_t>(f.value), lastColumn);
      break;
    case kInt16:
      host::HostPrintNumberRight(ValueAt<std::int16_t>(f.value), lastColumn);
      break;
    case kText: {
      std::string_view text = CountedText(f.value);
      // A negative width is taken as 0, because converted to size_t it would become a huge length
      // and let the whole text through.
      host::HostPrintAt(text.substr(0, static_cast<std::size_t>(std::max<int>(f.width, 0))), f.column);
      break;
    }
    case kDollar: {
      // An amount shows the decimals of its form field (an empty line's zero included).
      host::Amount amount = ValueAt<host::Amount>(f.value);
      // Works on a copy, so the entry keeps the scale it was read with.
      if (amount.scale != f.decimals) host::HostRescaleAmount(f.decimals, amount, 1);
      host::HostPrintAmount(amount, lastColumn, 0);
      break;
    }
    case kDayNumber: host::HostPrintDate(ValueAt<std::int32_t>(f.value), f.column); break;
    case kNumericAmount: host::HostPrintNumeric(ValueAt<host::Amount>(f.value), lastColumn); break;
    case kLogical: host::HostPrintLogical(ValueAt<std::uint8_t>(f.value), f.column); break;
    case kAccount: host::HostPrintAccount(ValueAt<host::Account>(f.value), f.column); break;
    case kByte: {
      host::LString<255> text{};
      host::HostFormatPicture(f.kind, static_cast<const std::uint8_t*>(f.value), f.width, text);
      host::HostPrintAt(text.view(), f.column);
      break;
    }
    case kTimeOfDay: case kRawSized: case kRaw: case kRawText:
      host::HostReportError(0, 0, "", "PrintField");  // a kind the printer does not know
      break;
  }
  if (marker == nullptr) return;
  std::string text;
  marker(fieldNumber, text);
  if (text.empty()) return;
  // A right-aligned "^12" under a field ending in column 74 starts at 74 - 3 + 1 = 72; under a
  // left-aligned field the marker starts at the field's own column.
  int start = RightAligned(f.kind) ? lastColumn - static_cast<int>(text.size()) + 1 : f.column;
  // A marker wider than the space to its left loses its leading characters: a start of -1 drops
  // two and begins in column 1.
  if (start < 1) {
    text.erase(0, static_cast<std::size_t>(1 - start));
    start = 1;
  }
  // Tested before the length is worked out, so that the length is at least 1 and cannot go
  // negative.
  if (start > kMarkerLineSize) return;
  text = text.substr(0, static_cast<std::size_t>(kMarkerLineSize - start + 1));
  std::string& line = R().markerLine;
  // PrintForm trims this string after each row, and a direct call may find it empty. Without the
  // padding, replace could be given a position past the end and throw.
  line.resize(kMarkerLineSize, ' ');
  line.replace(static_cast<std::size_t>(start - 1), text.size(), text);
}

void PrintForm(const EntryFormDescriptor& form, MarkerFunction marker) {
  // The fields and labels of each row, fields in field-number order.
  std::vector<int> fieldsOfRow[kFormRows + 1];
  for (int n = 0; n < kFormFieldCount; ++n) {
    int row = form.fields[n].row;
    // Keeps the row within fieldsOfRow; a field placed outside the form is left out without an
    // error.
    if (row >= 1 && row <= form.lastRow && row <= kFormRows) fieldsOfRow[row].push_back(n);
  }
  // A reference to the very string PrintField writes to, so the markers appear here without being
  // passed back.
  std::string& markers = R().markerLine;
  for (int row = 1; row <= form.lastRow; ++row) {
    markers.assign(kMarkerLineSize, ' ');
    if (row <= kFormRows)
      for (int n : fieldsOfRow[row]) PrintField(form, n, marker);
    for (const FormLabel& label : form.labels)
      if (label.row == row) host::HostPrintAt(label.text, label.column);
    while (!markers.empty() && markers.back() == ' ') markers.pop_back();
    EndLine();
    // The trimming above leaves a row without markers empty, so it costs no extra line; a row with
    // markers takes one line more, however many fields it marks.
    if (!markers.empty()) {
      host::HostPrintAt(markers, 1);
      EndLine();
    }
  }
}

void PrintEntryForm(const JournalEntry& entry) {
  EntryFormDescriptor& form = R().form;
  SetUpEntryForm(form, entry);
  PrintForm(form, EntryMarker);
}

// Lists the errors in the order they were recorded and leaves the list as it is;
// ReportRejectedEntry clears it.
void PrintEntryErrors() {
  EndLine();
  host::HostPrintAt("Errors for this entry", 1);
  EndLine();
  host::HostPrintAt("---------------------", 1);
  EndLine();
  const EntryErrors& errors = Program().errors;
  for (int i = 0; i < errors.count; ++i) {
    const EntryError& e = errors.items[i];
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "^%d ", e.FormField + 1);
    host::LString<255> text{};
    host::HostMessageText(e.MessageNo, e.MessageSet, e.Detail.view(), "JrnlInC", text);
    std::string line = prefix;
    line += text.view();
    // The message alone may fill 255 characters, so with its prefix the line can exceed the limit
    // and is cut.
    if (line.size() > kMarkerLineSize) line.resize(kMarkerLineSize);
    host::HostPrintAt(line, 1);
    EndLine();
  }
  host::HostPrintAt(std::string(80, '='), 1);
  EndLine();
}

// The first page fetches the company name, date and stamp, and the static copies repeat them on
// later pages, so all pages agree. The first page also skips the page break.
void PrintReportHeading(std::string_view title) {
  static host::LString<40> companyName{};
  static host::LString<20> today{};
  static host::LString<20> stamp{};
  ReportState& r = R();
  if (r.pageCount == 0) {
    host::Status status = 0;
    ledger::ReadGLStatus(ledger::GLStatus(), status);
    if (status == 0)
      companyName = ledger::GLStatus().CompanyName;
    else
      companyName.clear();
    host::HostTodayText(today);
    host::HostStampText(stamp);
  } else {
    host::HostNewReportPage();
  }
  ++r.pageCount;
  EndLine();
  host::HostPrintCentred(companyName.view(), 40);
  EndLine();
  host::HostPrintAt(today.view(), 1);
  host::HostPrintCentred(title, 40);
  host::HostPrintRight(stamp.view(), 78);
  EndLine();
  host::HostPrintAt(std::string(78, '-'), 1);
  EndLine();
}

// Call this only while no report is open: a second call would keep the switched settings as the
// ones to restore. The settings are kept before they are changed, and changed before the report is
// opened.
void OpenExceptionReport() {
  ReportState& r = R();
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  KeepReportSettings(env);
  // A dry run leaves the data directory as it is: its report goes to standard output.
  env.PutWord(host::env::kReportDestination, DryRun() ? 3 : -1);
  env.bytes[host::env::kReportByte] = 0;
  env.PutWord(host::env::kPageLength, kReportPageLength);
  env.Text(host::env::kDestinationName, 6).assign(DryRun() ? "Output" : "Disk");
  host::HostPutEnvironment(env);

  // The text the ledger status holds for reports, read fresh (empty when it cannot be read).
  std::string title;
  host::Status status = 0;
  ledger::ReadGLStatus(ledger::GLStatus(), status);
  if (status == 0) {
    title = ledger::GLStatus().CompanyText.str();
  }
  host::HostOpenReport(ExceptionsName(), 0, 3, 0, 0, env.GetWord(host::env::kPageLength), title, status);
  r.open = status == 0;
  if (r.open) {
    r.everOpened = true;
    PrintReportHeading(DryRun() ? kDryRunReportTitle : kExceptionReportTitle);
  } else {
    // Not reported here: the next rejected entry tries again, and the run's summary says
    // that no report was written.
    r.openFailed = true;
    r.openStatus = status;
    PutBackReportSettings();
  }
}

// The list steers both the form's markers and the error block, so it is cleared after printing. An
// entry without errors prints nothing and returns true.
bool ReportRejectedEntry(const JournalEntry& entry) {
  EntryErrors& errors = Program().errors;
  if (errors.empty()) return true;
  if (!R().open) OpenExceptionReport();
  // With this as its sole error the entry's fields are not worth printing, so one line replaces
  // the form; a second error brings the form back.
  if (errors.count == 1 && errors.items[0].MessageNo == kUnreadableFieldMessage && errors.items[0].MessageSet == 8) {
    host::HostPrintAt("This entry could not be read properly", 1);
    EndLine();
  } else {
    PrintEntryForm(entry);
  }
  PrintEntryErrors();
  // Stays 0 in a dry run, which saves no record and so returns true.
  host::Status status = 0;
  if (!DryRun()) interchange::SaveRejectedRecord(status);
  // Cleared before the status is looked at, so a failed save does not carry these errors over to
  // the next entry.
  errors.clear();
  if (status != 0) {
    if (Program().rejectedNotSaved) return false;  // told once a run
    host::LString<80> detail{};
    host::HostAppendDetail(ExceptionsName(), 1, detail);
    host::HostStatusText(status, 2, detail);
    host::HostReportError(kMessageExceptionNotSaved, 8, detail.view(), "ReportRejectedEntry");
    return false;
  }
  return true;
}

void FinishExceptionReport() {
  host::Status ignored;
  FinishExceptionReport(ignored);
}

namespace {

// The records an earlier run had posted: where each stands in the file, what it was posted
// as, by which run and when.
void PrintAlreadyPosted() {
  const std::vector<AlreadyPosted>& list = Program().alreadyPosted;
  if (list.empty()) return;
  EndLine();
  for (const std::string& line : SkippedEntryHeading()) {
    host::HostPrintAt(line, 1);
    EndLine();
  }
  const std::int32_t today = Program().environment.GetLong(host::env::kToday);
  for (const AlreadyPosted& a : list) {
    for (const std::string& line : SkippedEntryLines(a, today)) {
      host::HostPrintAt(line, 1);
      EndLine();
    }
  }
  host::HostPrintAt(std::string(80, '='), 1);
  EndLine();
}

// An amount with two decimals, whatever scale its sum kept, ending at column.
void PrintMoney(host::Amount a, std::int16_t column) {
  // The amount is passed by value, so rounding for print leaves the caller's sum untouched.
  host::HostRescaleAmount(2, a, 1);
  host::HostPrintAmount(a, column, 0);
}

// Net change is debits plus credits, so the credits must be held as negative amounts. The totals
// add the unrounded amounts, not the printed ones.
void PrintProjectedTotals() {
  EndLine();
  host::HostPrintAt("Dry run: the net change each account would get", 1);
  EndLine();
  host::HostPrintAt(std::string(78, '-'), 1);
  EndLine();
  host::HostPrintAt("Account", 1);
  host::HostPrintAt("Account Name", 16);
  host::HostPrintRight("Debits", 54);
  host::HostPrintRight("Credits", 66);
  host::HostPrintRight("Net Change", 78);
  EndLine();
  host::Amount debits = ledger::AmountZero(), credits = ledger::AmountZero();
  auto add = [](host::Amount& sum, const host::Amount& a) {
    host::Amount total{};
    host::HostAmountArith(host::kAmountAdd, sum, a, total);
    sum = total;
  };
  for (const auto& [key, change] : Program().projected) {
    host::Account account{};
    // The key packs three 16-bit parts, the first in the highest bits, each with its sign bit
    // flipped so that unsigned key order equals signed part order. Part 1000 is stored as 0x83E8,
    // and the XOR with 0x8000 gives 0x03E8, 1000 again.
    for (int i = 0; i < 3; ++i)
      account.part[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(key >> (16 * (2 - i))) ^ 0x8000);
    host::Amount net{};
    host::HostAmountArith(host::kAmountAdd, change.debits, change.credits, net);
    host::HostPrintAccount(account, 1);
    // Cut to 24 characters, the name ends in column 39, clear of the debits that end in column 54.
    host::HostPrintAt(change.name.view().substr(0, 24), 16);
    PrintMoney(change.debits, 54);
    PrintMoney(change.credits, 66);
    PrintMoney(net, 78);
    EndLine();
    add(debits, change.debits);
    add(credits, change.credits);
  }
  host::Amount net{};
  host::HostAmountArith(host::kAmountAdd, debits, credits, net);
  host::HostPrintAt(std::string(78, '-'), 1);
  EndLine();
  host::HostPrintAt("Total", 16);
  PrintMoney(debits, 54);
  PrintMoney(credits, 66);
  PrintMoney(net, 78);
  EndLine();
}

}  // namespace

// A dry run opens the report even without a rejected entry. If opening fails, status stays 0 and
// nothing is printed; ExceptionReportFailed tells of it.
void FinishExceptionReport(host::Status& status) {
  ReportState& r = R();
  status = 0;
  // Entries skipped as posted before, and a dry run's projection, are on the report too.
  if (!r.open && (DryRun() || !Program().alreadyPosted.empty())) OpenExceptionReport();
  if (!r.open) return;
  PrintAlreadyPosted();
  if (DryRun()) PrintProjectedTotals();
  PrintImportTotalsOnReport();
  // Closed while the report's own settings are still in force; they are put back afterwards.
  host::HostCloseReport(status);
  r.open = false;
  PutBackReportSettings();
}

bool ExceptionReportWritten() { return R().everOpened; }
bool ExceptionReportOpen() { return R().open; }
bool ExceptionReportFailed() { return R().openFailed; }

host::Status ExceptionReportOpenStatus() { return R().openStatus; }

void ResetExceptionReport() {
  // Finishing first puts the environment settings back; wiping the state before that would lose
  // the kept values.
  if (R().open) FinishExceptionReport();
  R() = ReportState{};
}

}  // namespace jrnlin
