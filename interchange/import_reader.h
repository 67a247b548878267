// The interchange file reader of JRNLIN: opens an import file with its import layout,
// delivers the file record by record, hands out each field of a record in layout order as
// a checked, typed value, copies rejected records into an exceptions file and removes the
// import file when the import is over.
//
// Formats read: 0 Fixed-Field, 1 Delimited, 2 DIF (one tuple a record, each field's value
// from its own tuple), 3 Quillgrid4 worksheet (a row a record). One import at a time: the
// reader keeps its state in this module, from OpenImport to CloseImport.
//
// Calling order: OpenImport; if status 0, MatchImportFields; then repeatedly
// ReadImportRecord and, for each of the fieldCount fields, CurrentFieldCode followed by
// the getter that suits the code (or SkipImportField); SaveRejectedRecord for a record the
// caller rejects; at the end CloseImport and RemoveImportFile.
//
// Every getter reads the field at the current index and advances the index, wrapping from
// the last layout entry to the first. Every getter except GetImportText first sets its
// value to zero (an amount to the host's zero amount) and leaves it so, with status 0,
// when the field text is empty. A field text that fails its check gives status 101 and a
// zero value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/digest.h"
#include "host/types.h"

namespace interchange {

// Interchange format codes the reader accepts (the codes of the export formats).
enum ImportFormat : std::int16_t {
  kImportFixedField = 0,
  kImportDelimited = 1,
  kImportDif = 2,
  kImportQuillgrid4 = 3,
  kImportXlsx = 5,  // the first sheet of a workbook, a row a record after the header row
  kImportCsv = 6,   // UTF-8 CSV, a row a record after the header row
};

inline constexpr int kImportRecordSize = 4096;   // bytes of one record (line or row)
inline constexpr int kImportFieldTextSize = 255; // characters of one field's text
inline constexpr int kImportNameSize = 32;       // characters of a layout field name
inline constexpr int kImportPictureSize = 20;    // characters of the import date picture

// Status codes of the reader (beside 101, 105, 113 and the DOS codes).
inline constexpr host::Status kImportFormatRefused = 1050;  // a format code other than 0 to 3
inline constexpr host::Status kExceptionsIsImport = 1051;   // the exceptions file would be the import file
// A bad exceptions name gives host::status::kBadName (2003).

// Messages of set 8 that OpenImport shows besides 67 (layout) and 69 (worksheet); %1 is the
// format code or the name concerned.
inline constexpr std::int16_t kMessageFormatRefused = 180;       // "Import format %1 cannot be read ..."
inline constexpr std::int16_t kMessageBadExceptionsName = 181;   // "Exceptions name %1 is not a plain name ..."
inline constexpr std::int16_t kMessageExceptionsIsImport = 182;  // "Exceptions file %1 is the import file ..."
inline constexpr std::int16_t kMessageNotDif = 183;              // "%1 is not a DIF file"
inline constexpr std::int16_t kMessageNotRemovable = 184;        // "%1 is not a regular file ..."
inline constexpr std::int16_t kMessageNotTyped = 185;            // "%1 cannot be read as XLSX or UTF-8 CSV: %2"

// 1. Opens the import file and reads the layout (BuildFT); fieldCount = the number of
// layout entries. A missing import file returns its DOS status without a message; a
// worksheet that fails its signature check gives 113 with message 69; a missing or bad
// layout message 67; a DIF file without its DATA header item message 183 and status 101.
// A format code other than 0 to 3 is refused (message 180, status 1050), an exceptions name
// that is not a plain name of at most 8 characters without extension (message 181, status
// 2003), an exceptions file that would be the import file itself (message 182, 1051), and
// an import that is no regular file or is a file of the store, which the run could not
// remove afterwards (message 184, status 5).
//
// XLSX and CSV (formats 5 and 6): the first row is the header of field names. With a layout
// file the fields are its lines in column order; with an empty layoutFileName they are the
// header's names (cut to 32 characters, in capitals). Numbers are taken as written (no
// implied decimals), a date cell is its day number and a date text is YYYY-MM-DD or by the
// picture; texts are converted from UTF-8, and a text the code page cannot hold fails its
// getter with 101. A file that cannot be read as its format gives message 185 and 101.
// Numbers are taken as the sheet shows them or refused (101): a comma only as a thousands
// separator (in a CSV file separated by semicolons, as the decimal mark), no fraction in a
// whole number, no amount with more decimals than asked for. A cell that holds no value
// (an error, a formula saved without its value) fails its getter. The CSV separator is the
// one the header line holds (typed_import::CsvSeparator). In every format a text holding a
// control character (other than tab) fails its getter.
void OpenImport(std::string_view importFileName, std::string_view layoutFileName,
                std::string_view exceptionsName, std::int16_t format, std::int16_t& fieldCount,
                host::Status& status);

// Reads the layout file into the layout table (used by OpenImport). A bad line shows the
// "Bad field table description record" window and the notice "Import request will be
// aborted" and gives status 101; a failed allocation status 1.
void BuildFT(std::string_view layoutFileName, host::Status& status);

// Sets every layout entry's code: fieldList holds the caller's field names separated by
// commas; the k-th name (from 1) gives code k to the first layout entry of that name.
// Entries that no name matches keep code 0.
void MatchImportFields(std::string_view fieldList);

// Reads the next record; 101 at the end of the file (and 105 with no import open).
void ReadImportRecord(host::Status& status);

// The code of the field that the next getter will read (0: the caller does not use it).
std::int16_t CurrentFieldCode();

// The field text, cut to the smaller of maxLength, declaredSize and the capacity of text.
// Never fails (status 0).
void GetImportText(std::int16_t declaredSize, host::TextRef text, std::int16_t maxLength,
                   host::Status& status);
// Checked as numbers (digits and $ % + , - . E e), cleaned, cut at the decimal point.
void GetImportShort(std::int16_t& value, host::Status& status);
void GetImportLong(std::int32_t& value, host::Status& status);
// First character one of blank 0 1 F N T Y (either case), and ? in a Delimited file;
// true unless it is blank, 0, F or N.
void GetImportLogical(bool& value, host::Status& status);
// Checked against the import date picture; the day number of the host.
void GetImportDate(std::int32_t& value, host::Status& status);
// At most as many digits as the ledger's account number has; split by the part lengths.
void GetImportAccount(host::Account& value, host::Status& status);
// Checked and cleaned as a number; written without a decimal point (and without an
// exponent) its last `decimals` digits are the fraction; the result has exactly `decimals`
// places, rounded half away from zero.
void GetImportAmount(host::Amount& value, std::int16_t decimals, host::Status& status);
// Reads the field and discards it.
void SkipImportField();

// Why the field last taken could not be read, after a getter failed it: its text quoted
// (cut to 24 characters, control characters as <HH>), where it stands (the cell, such as
// "cell B7", in XLSX and CSV; the record number and the field's place in the layout in the
// other formats) and the reason: ""12/32/2026" in cell B7: not a day of the calendar".
// Empty after a getter that succeeded.
void LastFieldProblem(std::string& text);

// XLSX and CSV whose fields the header row names (no layout file): the header's mistakes,
// one text each, naming the cell or the name; empty when every header cell names one of
// fieldList's fields (capitals, small letters and surrounding blanks alike), none stands
// twice and each of requiredList's fields has its column. A CSV file's last problem names
// the separator that split the header row. Nothing for any other import.
void CheckImportHeader(std::string_view fieldList, std::string_view requiredList, std::vector<std::string>& problems);

// The name of the layout entry with that code, or the code in decimal when none has it.
void ImportFieldName(host::TextRef text, std::int16_t code);

// The raw bytes of the record last read: its lines as the exceptions file gets them, each
// ended by CR LF (one line for Fixed-Field and Delimited, the tuple's lines for DIF); for a
// worksheet row the texts of its cells as the reader joined them.
void CurrentRecordBytes(std::string& bytes, host::Status& status);
// The identity of the record last read: the digest of its raw bytes and its occurrence
// among the records of the same bytes read so far from this import (1 for the first).
void CurrentRecordIdentity(host::Digest& digest, std::int32_t& occurrence);

// Copies the raw lines of the record last read to the end of the exceptions file
// (exceptionsName + "." + "SDF", "DEL" or "DIF" in the data directory), which keeps the
// exceptions of earlier runs. The record is written whole or not at all: a write that
// fails cuts the file back to its last whole record and gives its status. A record the
// file held before this run (as many copies of its bytes as its occurrence) is not
// appended again: a re-run saves each rejected record once. Nothing for a worksheet
// import. 105 with no import open.
// CSV: the row as it was read, into exceptionsName.CSV (a new file starts with the import's
// header row). XLSX: the row goes to the exceptions workbook exceptionsName.XLSX, which
// CloseImport writes whole (the header row and this run's rejected rows).
void SaveRejectedRecord(host::Status& status);
// Whether the last SaveRejectedRecord found the record saved by an earlier run.
bool LastSaveFoundRecordSaved();

// Closes the import and the exceptions file (ended with 0x1A, synced) and releases the
// layout; the status is the first failure of these steps.
void CloseImport(host::Status& status);

// Deletes the import file after the run: only the regular file that OpenImport opened (the
// same device and inode, whatever its name) and that was read; nothing for a worksheet
// import. The folder is synced after the removal.
void RemoveImportFile(std::string_view importFileName, host::Status& status);

// ---- The rules of the reader on plain texts and bytes (also used by tests and fuzzers) ----

// Takes the next Delimited field of record from the 0-based position pos on and moves pos
// past its comma. A field starting with " or ' runs to the next lone quote of the same
// kind (a quote written twice inside it is one quote), the rest up to the comma is
// skipped; otherwise it runs to the next comma. At most kImportFieldTextSize characters
// are kept; the text is trimmed of blanks.
void TakeDelimitedField(std::string_view record, std::size_t& pos, std::string& text);

// The checks of a field text by field type code, on the trimmed text; an empty text
// passes. `delimited` allows ? for logicals; picture is the import date picture;
// accountDigits is the number of digits the ledger's account number has in all.
bool ImportTextPasses(std::string_view text, std::uint8_t fieldType, bool delimited,
                      std::string_view picture, int accountDigits);

// Number cleaning: capitals; blanks, $, % and commas removed; a trailing exponent
// (E followed by its value) applied by moving the decimal point.
std::string CleanImportNumber(std::string_view text);

}  // namespace interchange
