// JRNLIN: the journal entry being imported, its error list, the program's run state and
// the program body (the posting run over one import request).
//
// One record of the import file is one journal entry: header fields, up to four remark
// lines and up to 48 account lines. The entry is assembled from the import fields, given
// its defaults, validated (entry_validation.h), then posted (entry_posting.h) or printed
// on the exception report with its errors (exception_report.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/digest.h"
#include "host/environment.h"
#include "host/types.h"

namespace jrnlin {

inline constexpr int kEntryLines = 48;
inline constexpr int kExplanationLines = 6;
inline constexpr int kMaxEntryErrors = 99;
inline constexpr int kImportFieldCount = 155;     // codes 1..155 of ImportFieldList
inline constexpr int kFormFieldCount = 206;       // exception form fields 0..205
inline constexpr std::int16_t kUnreadableFieldMessage = 10;  // set 8: a field could not be read

// One account line. Plain in-memory record (not a file record): naturally aligned.
struct EntryLine {
  host::Account Account;          // all three parts zero: no account
  host::LString<40> AccountName;  // filled by validation from the balance record
  host::Amount Amount;            // two decimals as imported
  host::LString<10> Reference;
};

// The entry in memory, zero-filled before each record is read. Lines[0] is line 1 and
// Explanation[0] explanation line 1 ("*** Imported ***" or empty; 2..5 are the remarks,
// 6 the reversing note).
struct JournalEntry {
  std::int32_t TransactionNumber;   // given when the header is written
  host::LString<8> Source;
  std::int16_t Period;              // number within the fiscal year, 1..13
  std::int32_t EntryDate;           // day number
  host::LString<8> EntryNumber;     // entries of journal index 7 only
  std::uint8_t AutoReverse;
  host::LString<4> Folio;           // the journal code
  host::LString<8> SubledgerAccount;
  host::LString<20> SubledgerName;
  EntryLine Lines[kEntryLines];
  host::Amount Total;               // sum of the line amounts (validation)
  host::LString<40> Explanation[kExplanationLines];
  // The absolute period the entry posts into: the period validation accepted, and for a
  // reversing entry the first open period after the reversed one. Posting works on this
  // number, never on a round trip through the within-year number.
  std::int16_t PostingPeriod;
};

struct EntryError {
  std::int16_t FormField;   // exception form field 0..205 (the report shows it plus 1)
  std::int16_t MessageNo;
  std::int16_t MessageSet;  // 1 ledger messages, 8 import and general messages
  host::LString<40> Detail;
};

struct EntryErrors {
  int count = 0;
  EntryError items[kMaxEntryErrors];
  bool empty() const { return count == 0; }
  void clear() { count = 0; }
};

// A record of the import that an earlier run posted already (the report and standard output
// list them).
struct AlreadyPosted {
  std::int32_t position;           // EntriesRead when it was read
  std::int32_t transactionNumber;  // what it was posted as
  std::int32_t runDate;            // when (day number and HHMMSS)
  std::int32_t runTime;
  std::int32_t runNumber;          // the run that posted it; 0 when not known (before runs were kept)
  std::int32_t entryDate;          // the entry's date (the run's date when the file leaves it blank)
  bool dateLeftBlank;              // the file leaves the date blank
  bool byBytes;                    // recognised by the old digest of the record's raw bytes
  host::LString<10> reference;     // of its first line with an account
  host::Amount firstAmount;
};

// What a dry run would change in one account: the sum of its posted line amounts.
struct ProjectedChange {
  host::Amount debits;   // the positive amounts
  host::Amount credits;  // the negative amounts
  host::LString<40> name;
};

// The run of one program start: the environment block, the import request, the entry
// buffer with its errors, the counters and where the import stands.
struct ProgramState {
  host::EnvironmentBlock environment{};
  std::uint8_t importRequest[host::kImportRequestSize]{};
  JournalEntry entry{};
  EntryErrors errors;
  std::int32_t EntriesRead = 0;    // records taken from the import file, unreadable ones included
  std::int32_t EntriesPosted = 0;  // posted in this run (the counter line; may run ahead of the commits)
  std::int32_t EntriesCommitted = 0;      // of those, made durable (the summary and the exit status)
  std::int32_t EntriesAlreadyPosted = 0;  // records an earlier run had posted: skipped
  std::vector<AlreadyPosted> alreadyPosted;
  // The import identity of the entry last read (entry_identity.h): the digest of its values
  // and its occurrence among the entries of equal values read so far, by digest.
  host::Digest valuesDigest{};
  std::int32_t valuesOccurrence = 0;
  bool dateLeftBlank = false;
  std::map<host::Digest, std::int32_t> valueOccurrences;
  std::map<std::uint64_t, ProjectedChange> projected;  // dry run: by account (parts packed)
  std::int32_t runTime = 0;       // HHMMSS of the run's start (import identities)
  // The import file's progress, so that it is removed only after a complete run.
  bool importTried = false;       // OpenImport was called (the first ReadNextEntry)
  bool importOpened = false;      // OpenImport succeeded
  bool importAtEnd = false;       // ReadImportRecord reported the end of the file (101)
  bool importFinished = false;    // closed (and removed when complete)
  bool importRemoved = false;
  bool rejectedNotSaved = false;  // some rejected record could not be copied to the exceptions file
  bool postingFailed = false;     // the run stopped on a failed write or commit
  bool reportFailed = false;      // the exception report could not be (completely) written
  std::int16_t fieldCount = 0;    // layout fields of the import
};

ProgramState& Program();
// Forgets everything of an earlier run (tests run several in one process).
void ResetProgram();

// The fields of the import request.
bool NoImportedMark();
bool PostRepeats();  // --post-repeats: records already posted are posted again
bool DryRun();       // --dry-run: the whole run, nothing changed
std::string_view ImportFileName();
std::int16_t ImportFormat();
std::string_view ExceptionsName();
std::string_view LayoutName();

// The import field names, comma-separated, 1370 characters: the eleven header fields, then
// Reference n, GLAcct n, Amt n for n = 1..48. A field's code is its 1-based position.
const std::string& ImportFieldList();
inline constexpr int ReferenceCode(int line) { return 9 + 3 * line; }
inline constexpr int AccountCode(int line) { return 10 + 3 * line; }
inline constexpr int AmountCode(int line) { return 11 + 3 * line; }
// The exception form field of an import field code (1..155); 0 for any other code.
std::uint8_t FormFieldOfCode(int code);
// Form fields of a line's values (line 1..48).
inline constexpr int ReferenceField(int line) { return 4 * line + 4; }
inline constexpr int AccountField(int line) { return 4 * line + 5; }
inline constexpr int AccountNameField(int line) { return 4 * line + 6; }
inline constexpr int AmountField(int line) { return 4 * line + 7; }
inline constexpr int kTotalField = 200;

// ---- the program body ----

// The program's entry (host::RunProgram): environment, ledger start-up, the posting run.
void JrnlInMain();
// One import request from start to end.
void PostImportedEntries();
// Opens the ledger and the journal files; message 41 for each that fails.
bool FilesAreOpen();
void CloseAllFiles();
// The loop over the entries of the import.
void PostingLoop();
// Delivers the next readable entry (with its defaults applied), or stop <> 0 when the
// import is exhausted or could not be opened; the import is finished then.
void ReadNextEntry(JournalEntry& entry, std::int16_t& stop);
void ApplyEntryDefaults(JournalEntry& entry);
// Appends an error to the program's list while fewer than 99 are held.
void RecordEntryError(std::uint8_t formField, std::int16_t messageNo, std::int16_t messageSet,
                      std::string_view detail);
// The counter line on the last screen row.
void ShowCounters(std::string_view title, std::int32_t posted, std::int32_t rejected,
                  std::int32_t alreadyPosted = 0);
// The window at the end of a run in which entries were not posted (or were posted before).
void ShowRunSummary();
// Entries rejected in this run: read, neither posted nor posted before.
std::int32_t EntriesRejected();
// Closes the import; removes it only after a complete run (opened, read to its end, every
// rejected record saved), and tells the user when it stays. Finishes the exception report.
void FinishImport();

// Messages of set 8 that the program shows beside the ones of the ledger and the reader.
inline constexpr std::int16_t kMessageImportNotOpened = 190;   // "The import file %1 cannot be opened: %S2"
inline constexpr std::int16_t kMessageImportNotRead = 191;     // "The import file %1 could not be read to its end: %S2"
inline constexpr std::int16_t kMessageImportKept = 192;        // "The import file %1 was kept ..."
inline constexpr std::int16_t kMessageImportNotRemoved = 193;  // "The import file %1 could not be removed: %S2"
inline constexpr std::int16_t kMessageExceptionNotSaved = 194; // "A rejected record could not be copied to %1: %S2"
inline constexpr std::int16_t kMessageNotOneUnit = 195;        // "The entry could not be posted as one unit: %S1"
inline constexpr std::int16_t kMessageBadExceptionsName = 181; // the reader's "Exceptions name %1 is not a plain name ..."
inline constexpr std::int16_t kMessageReportNotWritten = 197;  // "The exception report %1 could not be written: %S2"
inline constexpr std::int16_t kMessageNotDurable = 198;        // "The posted entries could not be made durable ..."
inline constexpr std::int16_t kMessageIdentities = 199;        // "The import identities ... could not be read or written"
inline constexpr std::int16_t kMessageNothingPosted = 200;     // "The import file %1 was kept: not one of its entries ..."

// Group commit of the posting run: entries are made durable together, every so many
// entries or milliseconds (host/transactions.h).
inline constexpr std::int32_t kGroupEntries = 256;
inline constexpr std::int32_t kGroupMillis = 200;

// Whether name can be the exceptions name: a plain file name of at most 8 characters
// without extension (it names the exceptions file and the report).
bool IsPlainExceptionsName(std::string_view name);

}  // namespace jrnlin
