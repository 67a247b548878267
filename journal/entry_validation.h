// Validation of an imported journal entry against the ledger: the period must be open for
// posting (and, for an entry that reverses itself, an open period must follow it), the
// journal code must exist, every account must exist and be postable, lines without an
// account carry no amount, and the entry must balance. Every failed check records one
// error; all checks always run, so that the exception report shows every error at once.
// As a side effect the line account names, the total and the absolute posting period are
// filled in.
#pragma once

#include <cstdint>

#include "host/types.h"
#include "journal/journal_entry.h"

namespace jrnlin {

// The checks of the account of a line (ValGLAccount): not inactive (32), not the contra
// account (8), not of type 11 (2).
inline constexpr std::uint16_t kLineAccountChecks = 42;

// True when no check failed.
bool ValidateEntry(JournalEntry& entry);

// The period (within the fiscal year) must name, counting forward from the current period,
// an open period no later than the last postable one; absolutePeriod receives its absolute
// number. With autoReverse an open period must follow it.
bool CheckPeriod(std::int16_t period, bool autoReverse, std::int16_t& absolutePeriod);
// The journal code (any case) must be one of the ledger's journal table.
bool CheckFolio(host::LString<4> folio);
// Lines 1 and 2 need an account; a given account must pass the ledger's checks. Fills the
// line's account name.
bool CheckLineAccount(EntryLine& line, int n);
// A line without an account may not carry an amount; other amounts are added to total.
// overflow is set when the sum no longer fits.
bool CheckLineAmount(const EntryLine& line, int n, host::Amount& total, bool& overflow);

}  // namespace jrnlin
