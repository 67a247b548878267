// Creating and deleting the ledger's data files.
#include "ledger/ledger_setup.h"

#include <string>

#include "host/keyed_files.h"
#include "host/paths.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/transactions.h"
#include "ledger/file_access.h"
#include "ledger/ledger_layouts.h"

namespace ledger {

namespace {

// A record file holding one record, record 0.
void CreateSingleRecordFile(const FileLayout& layout, std::span<const std::uint8_t> record, host::Status& status) {
  std::string path = DataPathOf(layout.name);
  host::HostCreateRecordFile(path, layout.recordLength, status);
  if (status != 0) return;
  host::Handle handle;
  host::HostOpenRecordFile(path, handle, status);
  if (status != 0) return;
  // The file was just created empty, so the appended record becomes record 0.
  host::HostAppendRecord(handle, record, status);
  host::Status closing;
  host::HostCloseRecordFile(handle, closing);
  // The file is closed even when the append failed, and the append's status wins over that of
  // closing.
  if (status == 0) status = closing;
}

// Key definitions that cannot be built are reported as a store error, and no file is created.
void CreateKeyed(const FileLayout& layout, host::Status& status) {
  host::KeyDefinitions keys;
  if (!KeyDefinitionsOf(layout, keys)) {
    status = host::status::kStoreError;
    return;
  }
  host::CreateKeyedFile(DataPathOf(layout.name), layout.recordLength, keys, status);
}

// GLBAL must exist already. Accounts go in one by one through the keyed file, so its unique keys
// reject a repeated account number; the first failure ends the loop, but the handle is still
// closed.
void AddAccounts(std::span<const BalanceRecord> accounts, host::Status& status) {
  host::Handle handle;
  host::HostOpenKeyedFile(DataPathOf(kBalanceFileName), 1, 1, handle, status);
  if (status != 0) return;
  for (const BalanceRecord& account : accounts) {
    host::HostAddKeyed(handle, ConstBytesOf(account), status);
    if (status != 0) break;
  }
  host::Status closing;
  host::HostCloseKeyedFile(handle, closing);
  if (status == 0) status = closing;
}

}  // namespace

namespace {

// Here status is the ledger's status record and result the host's status. The first failure
// returns at once, leaving the files made so far for the surrounding transaction to undo.
void CreateAll(const LedgerStatus& status, const FiscalCalendar& calendar, std::span<const BalanceRecord> accounts,
               host::Status& result) {
  for (const FileLayout& layout : LedgerFileLayouts()) {
    // The kind of file is chosen by name, not by the layout's keyed flag, so another single-record
    // file would need its own branch.
    if (layout.name == kStatusFileName) {
      CreateSingleRecordFile(layout, ConstBytesOf(status), result);
    } else if (layout.name == kCalendarFileName) {
      CreateSingleRecordFile(layout, ConstBytesOf(calendar), result);
    } else {
      CreateKeyed(layout, result);
    }
    if (result != 0) return;
  }
  // Runs after the loop because the accounts need GLBAL to have been created.
  AddAccounts(accounts, result);
}

void DeleteAll(host::Status& result) {
  // Needed when no file exists: nothing below would set result then.
  result = 0;
  for (const FileLayout& layout : LedgerFileLayouts()) {
    std::string path = DataPathOf(layout.name);
    if (!host::HostFileExists(path, host::FileScope::kStoreOnly)) continue;
    host::HostDeleteFile(path, result);
    if (result != 0) return;
  }
}

// Runs work inside one host transaction: committed when it succeeds, abandoned otherwise.
template <typename Work>
void InOneTransaction(Work work, host::Status& result) {
  host::HostBeginTransaction(result);
  if (result != 0) return;
  work(result);
  if (result != 0) {
    // Abandoning reports no status of its own, so result still tells why the work failed.
    host::HostAbandonTransaction();
    return;
  }
  // A failed commit reaches the caller through result as well.
  host::HostEndTransaction(result);
}

}  // namespace

void CreateLedgerFiles(const LedgerStatus& status, const FiscalCalendar& calendar,
                       std::span<const BalanceRecord> accounts, host::Status& result) {
  InOneTransaction([&](host::Status& r) { CreateAll(status, calendar, accounts, r); }, result);
}

void ReplaceLedgerFiles(const LedgerStatus& status, const FiscalCalendar& calendar,
                        std::span<const BalanceRecord> accounts, host::Status& result) {
  InOneTransaction(
      [&](host::Status& r) {
        DeleteAll(r);
        // The old files must go first, since creating a file under a name still in use fails.
        if (r == 0) CreateAll(status, calendar, accounts, r);
      },
      result);
}

void DeleteLedgerFiles(host::Status& result) {
  InOneTransaction([](host::Status& r) { DeleteAll(r); }, result);
}

// Looks at the status file alone; it does not tell whether the other files are there.
bool LedgerExists() { return host::HostFileExists(DataPathOf(kStatusFileName), host::FileScope::kStoreOnly); }

}  // namespace ledger
