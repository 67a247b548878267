// The import identity of a journal entry: what the entry says, not how its file spells it.
//
// An entry is known by a digest of its values as the import file gives them, before any
// default is applied (a field left blank stays blank, so the same entry read on a later day
// after a crash has the same identity): the period, the date, the source, the folio (its
// journal code, in any case), the sub-ledger account and name, the four remarks, the
// reversal flag and each line that says anything (its number, account, amount and
// reference), every text without its leading and trailing blanks. The same entries saved
// again by any program, in any of the formats the import reads, with or without quotes,
// blanks or either line end, are therefore the same entries; an entry whose values differ
// in anything that is posted is another entry. The k-th entry of equal values in one file
// is the k-th occurrence, so that two identical entries in one file are two entries.
//
// Identities recorded before entries were known by their values digest the record's raw
// bytes (ledger/import_identities.h, IdentityKind 0); an entry is looked up by its values
// first and then by its bytes, so that such a data set does not post its entries again.
#pragma once

#include <cstdint>
#include <string>

#include "host/digest.h"
#include "host/types.h"
#include "journal/journal_entry.h"

namespace jrnlin {

// The canonical text of the entry's values (what is digested): each value as a tag, its
// length and its bytes, so that no value can run into the next.
std::string CanonicalEntryText(const JournalEntry& entry);
host::Digest EntryDigest(const JournalEntry& entry);

// The entry just assembled from its record, before its defaults: its digest, its occurrence
// in the import and whether it leaves its date blank, kept in the program state.
void NoteEntryIdentity(const JournalEntry& entry);

// Whether an earlier run posted the entry last read: true with what it was posted as.
// Without --post-repeats any posting of its identity counts; with it only a posting by an
// unfinished run of the same file (run_control.h), whose committed entries count as posted
// by this request. False with status non-zero when GJimport cannot be read.
bool FindEarlierPosting(const JournalEntry& entry, AlreadyPosted& earlier, host::Status& status);

// In the entry's unit: the identity of the entry last read, posted as postedAs.
void PutEntryIdentity(std::int32_t postedAs, host::Status& status);

}  // namespace jrnlin
