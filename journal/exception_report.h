// The exception report: every entry that is not posted is printed as a one-page form of
// all its fields, a caret and the field's number marking each field in error on the line
// below it, followed by its errors as message texts; its raw record is copied to the
// exceptions file at the same time. The report is a disk report named after the request's
// exceptions name (in a dry run, standard output); the environment block's report settings
// are switched to the disk while it is open and put back when it is finished.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"
#include "journal/journal_entry.h"
#include "values/field_types.h"

namespace jrnlin {

inline constexpr std::string_view kExceptionReportTitle = "G/L General Journal Entry Exception Report";
inline constexpr std::string_view kDryRunReportTitle = "DRY RUN - G/L Journal Entry Exception Report";
inline constexpr int kFormRows = 66;
inline constexpr int kMarkerLineSize = 255;

struct FormLabel {
  std::int16_t row;
  std::int16_t column;
  std::string_view text;
};

struct FormField {
  std::int16_t row;
  std::int16_t column;
  std::int16_t width;
  std::uint8_t kind;  // the data dictionary's field type code
  std::int16_t decimals;  // amounts are printed with this many decimals
  const void* value;  // the value in the entry buffer (read by kind, never through a typed pointer)
};

struct EntryFormDescriptor {
  FormLabel labels[14];
  FormField fields[kFormFieldCount];
  std::int16_t lastRow;
};

// The marker of a field: "^" + (field + 1) when an error is held for it, else empty.
using MarkerFunction = void (*)(int fieldNumber, std::string& marker);

// Prints the entry (unless its error list is empty), its errors, and copies its raw record
// to the exceptions file; empties the error list. False when the record could not be copied.
bool ReportRejectedEntry(const JournalEntry& entry);
// Closes the report and puts the report settings back (nothing when it was never opened).
// Before it closes, the report lists the entries an earlier run had posted (skipped), and
// in a dry run the net change each account would get; a report that has entries to list
// is opened for them. status: 0 when the whole report was written (HostCloseReport).
void FinishExceptionReport();
void FinishExceptionReport(host::Status& status);
void OpenExceptionReport();
void PrintReportHeading(std::string_view title);
void PrintEntryForm(const JournalEntry& entry);
void PrintForm(const EntryFormDescriptor& form, MarkerFunction marker);
void PrintField(const EntryFormDescriptor& form, int fieldNumber, MarkerFunction marker);
void PrintEntryErrors();

// The form of an entry, its value pointers into entry (and the run's EntriesRead).
void SetUpEntryForm(EntryFormDescriptor& form, const JournalEntry& entry);

// Whether the report was opened in this run (and so is on disk), and whether an attempt to
// open it failed; ResetExceptionReport forgets both (tests).
bool ExceptionReportWritten();
// Whether the report is open now (lines may still be added before FinishExceptionReport).
bool ExceptionReportOpen();
bool ExceptionReportFailed();
// Why the report could not be opened (0: it was, or was never tried).
host::Status ExceptionReportOpenStatus();
void ResetExceptionReport();

}  // namespace jrnlin
