// Posting a validated entry: one journal header, one detail per line with an account, one
// text per explanation line, every detail amount added to the ledger summaries, and for an
// entry marked AutoReverse its reversing entry at once. Everything happens inside the host
// transaction the posting loop opened for the entry; the first failure stops the posting
// with host message 43 naming the record, and the loop abandons the transaction.
//
// All records go to the journal "GJ" whatever the entry's Folio: the Folio only chooses
// the journal index of the details and summaries, and whether an entry number is given.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"
#include "journal/journal_entry.h"

namespace jrnlin {

inline constexpr std::string_view kPostingJournal = "GJ";

// True when the entry (and its reversing entry) were written completely. postedAs: the
// transaction number of the entry itself (the entry holds its reversing entry's after).
// A ledger summary or a reversed amount that does not fit stops the posting with message
// 196 naming the account.
bool PostEntry(JournalEntry& entry);
bool PostEntry(JournalEntry& entry, std::int32_t& postedAs);

// The posting steps; each is skipped when status is already non-zero.
void PutGJHead(JournalEntry& entry, host::Status& status);
void PutGJDetail(const JournalEntry& entry, host::Status& status);
void PutGJText(const JournalEntry& entry, host::Status& status);
// Turns the posted entry into its reversing entry: amounts negated, the first open period
// after the entry's own, the note "Reversing entry for J.E. # n" below the last remark.
// False when no open period follows (validation makes sure one does).
bool MakeReversingEntry(JournalEntry& entry);

// The position (0..20) of the Folio (any case) in the ledger's journal table; 21 when none.
std::uint8_t JournalIndexOfFolio(host::LString<4> folio);

// Message 43 of set 1 with the status and the record's description.
void ReportPostingError(host::Status status, std::string_view description, std::string_view routine);

}  // namespace jrnlin
