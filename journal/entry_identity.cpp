// The canonical form of an entry's values, its digest, and looking it up among the
// identities of the entries posted before.
#include "journal/entry_identity.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "host/amounts.h"
#include "host/status_codes.h"
#include "interchange/import_reader.h"
#include "journal/run_control.h"
#include "ledger/import_identities.h"
#include "ledger/ledger_files.h"

namespace jrnlin {

namespace {

// The version of the canonical form: a later form never digests to an identity of this one.
constexpr std::string_view kForm = "GJ entry values 1";

// Strips spaces only; a tab counts as text. The result is a view into the caller's storage, so
// that storage must outlive it. For "  AB " first is 2 and the last non-blank is at 3, giving two
// characters; an all-blank field gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Tag "source" with value "ADJ" becomes "source=3:ADJ" and a newline; an empty value is still
// written, with length 0.
void Put(std::string& out, std::string_view tag, std::string_view value) {
  out += tag;
  out += '=';
  out += std::to_string(value.size());
  out += ':';
  out += value;
  out += '\n';
}

void PutNumber(std::string& out, std::string_view tag, long long value) { Put(out, tag, std::to_string(value)); }

// Folds ASCII letters only, so the result, and with it the digest, does not depend on the locale.
std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// An amount by its value in cents, whatever scale the reader gave it.
long long Cents(host::Amount amount) {
  // Works on the by-value copy, leaving the entry's own amount as it was read. 12.4 and 12.40 both
  // give 1240.
  host::HostRescaleAmount(2, amount, 1);
  return amount.value;
}

// Position and blank-date flag come from the program state, so this must run while entry is still
// the one last read and noted.
void DescribeEntry(const JournalEntry& entry, const ledger::ImportIdentity& found, std::int32_t run,
                   AlreadyPosted& earlier) {
  const ProgramState& g = Program();
  earlier = AlreadyPosted{};
  earlier.position = g.EntriesRead;
  earlier.transactionNumber = found.TransactionNumber;
  earlier.runDate = found.RunDate;
  earlier.runTime = found.RunTime;
  earlier.runNumber = run;
  earlier.entryDate = entry.EntryDate;
  earlier.dateLeftBlank = g.dateLeftBlank;
  earlier.byBytes = found.IdentityKind == ledger::kIdentityOfBytes;
  // Stands when no line has an account; otherwise the first line that has one supplies both
  // reference and amount.
  earlier.firstAmount = host::Amount{2, 0};
  for (const EntryLine& line : entry.Lines) {
    if (ledger::BlankAccount(line.Account)) continue;
    earlier.reference = line.Reference;
    earlier.firstAmount = line.Amount;
    break;
  }
}

}  // namespace

// Tags, their order and the trimming all feed the digest: changing any of them stops entries from
// matching the value identities already stored.
std::string CanonicalEntryText(const JournalEntry& entry) {
  std::string out;
  out += kForm;
  out += '\n';
  PutNumber(out, "period", entry.Period);
  PutNumber(out, "date", entry.EntryDate);
  Put(out, "source", Trimmed(entry.Source.view()));
  // The folio only names a journal, which the ledger finds in any case.
  Put(out, "folio", UpperCase(Trimmed(entry.Folio.view())));
  Put(out, "subledger", Trimmed(entry.SubledgerAccount.view()));
  Put(out, "subledgername", Trimmed(entry.SubledgerName.view()));
  PutNumber(out, "reverse", entry.AutoReverse != 0 ? 1 : 0);
  for (int n = 1; n <= 4; ++n) Put(out, "remark" + std::to_string(n), Trimmed(entry.Explanation[n].view()));
  for (int n = 1; n <= kEntryLines; ++n) {
    const EntryLine& line = entry.Lines[n - 1];
    const long long cents = Cents(line.Amount);
    const std::string_view reference = Trimmed(line.Reference.view());
    // Skipped only if account, amount and reference are all empty, so an amount without an account
    // still counts. The number written is the line's position, so the same values on another line
    // make another entry.
    if (ledger::BlankAccount(line.Account) && cents == 0 && reference.empty()) continue;
    PutNumber(out, "line", n);
    // Parts are written as plain numbers without padding: 6010-00-000 gives 6010-0-0.
    Put(out, "account",
        std::to_string(line.Account.part[0]) + "-" + std::to_string(line.Account.part[1]) + "-" +
            std::to_string(line.Account.part[2]));
    PutNumber(out, "amount", cents);
    Put(out, "reference", reference);
  }
  return out;
}

host::Digest EntryDigest(const JournalEntry& entry) {
  const std::string text = CanonicalEntryText(entry);
  return host::DigestOf({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Call once per record, in file order: a second call for the same record would count it as a
// further occurrence, and its earlier posting would be missed. The date test needs the entry
// before a default fills the date.
void NoteEntryIdentity(const JournalEntry& entry) {
  ProgramState& g = Program();
  g.valuesDigest = EntryDigest(entry);
  g.valuesOccurrence = ++g.valueOccurrences[g.valuesDigest];
  g.dateLeftBlank = entry.EntryDate == 0;
}

// The lookup uses the digest and occurrence kept by NoteEntryIdentity, which must have run first;
// entry itself only serves the description. On false, the caller must check status before treating
// the entry as new.
bool FindEarlierPosting(const JournalEntry& entry, AlreadyPosted& earlier, host::Status& status) {
  const ProgramState& g = Program();
  status = 0;
  const bool repeats = PostRepeats();
  if (repeats && !UnfinishedRunsOfThisFile()) return false;
  ledger::IdentityKey keys[2] = {{g.valuesDigest, g.valuesOccurrence}, {}};
  interchange::CurrentRecordIdentity(keys[1].digest, keys[1].occurrence);
  if (!repeats) {
    // By its values first, then by its bytes, asked together: on a server, one exchange.
    ledger::ImportIdentity found{};
    int which = -1;
    ledger::FindFirstImportIdentity(keys, found, which, status);
    // Neither key was found, which is the ordinary answer for a new entry and no error.
    if (status == host::status::kEndOfFile) {
      status = 0;
      return false;
    }
    if (status != 0) return false;
    DescribeEntry(entry, found,
                  RunThatPosted(found.TransactionNumber, found.RunDate, found.RunTime, found.ImportFile.view()),
                  earlier);
    return true;
  }
  // Repeated posting can store one identity several times, so every match is checked: one from a
  // finished run yields run 0 and is passed over, while a later one may belong to an unfinished
  // run.
  for (const ledger::IdentityKey& key : keys) {
    std::vector<ledger::ImportIdentity> all;
    ledger::FindImportIdentities(key.digest, key.occurrence, all, status);
    if (status != 0) return false;
    for (const ledger::ImportIdentity& found : all) {
      const std::int32_t run = UnfinishedRunThatPosted(found.TransactionNumber, status);
      if (status != 0) return false;
      if (run != 0) {
        DescribeEntry(entry, found, run, earlier);
        return true;
      }
    }
  }
  return false;
}

// Stores the same digest and occurrence that FindEarlierPosting searches for. The transaction
// number, run date, run time and file name are what RunThatPosted is later given to name the run.
void PutEntryIdentity(std::int32_t postedAs, host::Status& status) {
  const ProgramState& g = Program();
  ledger::ImportIdentity identity{};
  std::copy(g.valuesDigest.begin(), g.valuesDigest.end(), identity.RecordDigest);
  identity.Occurrence = g.valuesOccurrence;
  identity.TransactionNumber = postedAs;
  identity.RunDate = g.environment.GetLong(host::env::kToday);
  identity.RunTime = g.runTime;
  identity.ImportFile.assign(ImportFileName());
  identity.IdentityKind = ledger::kIdentityOfValues;
  ledger::PutImportIdentity(identity, status);
}

}  // namespace jrnlin
