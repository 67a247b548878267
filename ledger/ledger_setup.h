// Setting up a ledger's data files: the status and calendar records, the accounts, and
// empty summary and journal files, all created from the layouts of ledger_layouts.h in the
// data directory of the host's environment. Used by hostctl and by tests; the programs
// never create ledger files.
#pragma once

#include <span>

#include "host/types.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_status.h"

namespace ledger {

// Creates GLSTATUS and GLFINCAL holding the given records, GLBAL holding the accounts,
// and empty GLSUM, GJheader/GJdetail/GJtext and SEheader/SEdetail/SEtext, inside one host
// transaction: on any failure nothing is left behind and status says why (5 when one of
// the files exists already, the duplicate-key status when two accounts share a number).
void CreateLedgerFiles(const LedgerStatus& status, const FiscalCalendar& calendar,
                       std::span<const BalanceRecord> accounts, host::Status& result);

// The same in place of the ledger files that exist: the old ledger is deleted and the new
// one created in one transaction, so a failure keeps the old ledger whole.
void ReplaceLedgerFiles(const LedgerStatus& status, const FiscalCalendar& calendar,
                        std::span<const BalanceRecord> accounts, host::Status& result);

// Deletes every ledger file that exists, in one transaction.
void DeleteLedgerFiles(host::Status& result);

// Whether the data directory holds a ledger status file.
bool LedgerExists();

}  // namespace ledger
