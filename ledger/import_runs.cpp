// The GJruns and GJrunTx files: opening (and creating in an older data set), runs and
// their transactions, and the release of an entry's import identity.
#include "ledger/import_runs.h"

#include <algorithm>
#include <cstring>

#include "host/keyed_files.h"
#include "host/paths.h"
#include "host/status_codes.h"
#include "ledger/file_access.h"
#include "ledger/import_identities.h"
#include "ledger/ledger_layouts.h"

namespace ledger {

namespace {

// Keeps import runs, their transactions and a second view of the import identities, each behind
// its own handle. OpenImportRuns opens all three and CloseImportRuns closes them; in between, the
// functions on runs and transactions check their handle through Open. Reads also set the current
// record of a handle: rewriting, deleting and reading next build on it, so calls on the same
// handle affect each other.
host::Handle runs = host::kNoHandle;
host::Handle transactions = host::kNoHandle;
host::Handle identitiesByTransaction = host::kNoHandle;  // GJimport on key 2, when it exists

void OpenOrCreate(const char* name, bool create, host::Handle& handle, host::Status& status) {
  const std::string path = DataPathOf(name);
  if (!host::HostFileExists(path, host::FileScope::kStoreOnly)) {
    if (!create) {
      status = host::status::kFileNotFound;
      return;
    }
    host::KeyDefinitions keys;
    const FileLayout* layout = LedgerFileLayout(name);
    if (layout == nullptr || !KeyDefinitionsOf(*layout, keys)) {
      status = host::status::kStoreError;
      return;
    }
    host::CreateKeyedFile(path, layout->recordLength, keys, status);
    if (status != 0) return;
  }
  host::HostOpenKeyedFile(path, 1, 1, handle, status);
  if (status != 0) handle = host::kNoHandle;
}

void Close(host::Handle& handle, host::Status& status) {
  if (handle == host::kNoHandle) return;
  host::Status s = 0;
  host::HostCloseKeyedFile(handle, s);
  // The first failure is kept, so a later close that succeeds does not hide it.
  if (status == 0) status = s;
  handle = host::kNoHandle;
}

// Sets status only when the handle is not open; otherwise the host call that follows sets it.
bool Open(host::Handle handle, host::Status& status) {
  if (handle != host::kNoHandle) return true;
  status = host::status::kInvalidHandle;
  return false;
}

}  // namespace

void OpenImportRuns(bool create, host::Status& status) {
  status = 0;
  // Handles already open are kept, so a repeated call opens just what is still missing.
  if (runs == host::kNoHandle) OpenOrCreate(kImportRunFileName, create, runs, status);
  if (status == 0 && transactions == host::kNoHandle)
    OpenOrCreate(kRunTransactionFileName, create, transactions, status);
  if (status == 0 && identitiesByTransaction == host::kNoHandle) {
    const std::string path = DataPathOf(kImportIdentityFileName);
    // A missing GJimport is no error and is not created here, even with create set. Once it
    // exists, another call to OpenImportRuns picks it up.
    if (host::HostFileExists(path, host::FileScope::kStoreOnly)) {
      host::HostOpenKeyedFile(path, 2, 1, identitiesByTransaction, status);
      if (status != 0) identitiesByTransaction = host::kNoHandle;
    }
  }
  if (status != 0) {
    host::Status ignored = 0;
    // Closes all three, including those open before this call. The closing status goes to ignored
    // so that the caller sees why the opening failed.
    CloseImportRuns(ignored);
  }
}

void CloseImportRuns(host::Status& status) {
  status = 0;
  Close(runs, status);
  Close(transactions, status);
  Close(identitiesByTransaction, status);
}

void NextRunNumber(std::int32_t& number, host::Status& status) {
  number = 0;
  if (!Open(runs, status)) return;
  std::int32_t highest = 0;
  ImportRun run{};
  // Scans every run for the highest number: 1, 2 and 5 give 6, and a file without runs gives 1.
  // Gaps are not filled, but deleting the highest run frees its number again.
  for (ReadRuns(run, host::kReadFirst, status); status == 0; ReadRuns(run, host::kReadNext, status))
    highest = std::max(highest, run.RunNumber);
  // Any other error leaves number at 0, so a partial scan never yields a number.
  if (status != host::status::kEndOfFile) return;
  status = 0;
  number = highest + 1;
}

void PutImportRun(const ImportRun& run, host::Status& status) {
  if (!Open(runs, status)) return;
  host::HostAddKeyed(runs, ConstBytesOf(run), status);
}

void ReadImportRun(std::int32_t number, ImportRun& run, host::Status& status) {
  if (!Open(runs, status)) return;
  run = ImportRun{};
  run.RunNumber = number;
  host::HostReadKeyed(runs, BytesOf(run), host::kReadExact, status);
}

void UpdateImportRun(const ImportRun& run, host::Status& status) {
  ImportRun current{};
  ReadImportRun(run.RunNumber, current, status);
  // The read makes the stored run the current record for the rewrite; its contents are not used.
  // If the run does not exist, the read's status is returned and nothing is written.
  if (status == 0) host::HostRewriteKeyed(runs, ConstBytesOf(run), status);
}

void DeleteImportRun(std::int32_t number, host::Status& status) {
  ImportRun current{};
  ReadImportRun(number, current, status);
  // The delete takes no key: it removes the record just read.
  if (status == 0) host::HostDeleteKeyed(runs, status);
}

void ReadRuns(ImportRun& run, std::int16_t mode, host::Status& status) {
  if (!Open(runs, status)) return;
  host::HostReadKeyed(runs, BytesOf(run), mode, status);
}

void PutRunTransaction(const RunTransaction& record, host::Status& status) {
  if (!Open(transactions, status)) return;
  host::HostAddKeyed(transactions, ConstBytesOf(record), status);
}

void ReadRunTransaction(std::int32_t runNumber, bool first, RunTransaction& record, host::Status& status) {
  if (!Open(transactions, status)) return;
  if (first) {
    record = RunTransaction{};
    record.RunNumber = runNumber;
    // The lowest possible number makes the read land on the run's first transaction, whatever its
    // number.
    record.TransactionNumber = INT32_MIN;
    host::HostReadKeyed(transactions, BytesOf(record), host::kReadAtOrAfter, status);
  } else {
    // Continues from the last read on this handle, so looking up another transaction between two
    // calls changes what comes next.
    host::HostReadKeyed(transactions, BytesOf(record), host::kReadNext, status);
  }
  // With transactions 120 and 121 in run 4 and 130 in run 5, reading run 4 gives 120, 121 and then
  // end of file. The record then holds run 5's data and must not be used.
  if (status == 0 && record.RunNumber != runNumber) status = host::status::kEndOfFile;
}

void FindRunTransaction(std::int32_t runNumber, std::int32_t transactionNumber, RunTransaction& record,
                        host::Status& status) {
  if (!Open(transactions, status)) return;
  record = RunTransaction{};
  record.RunNumber = runNumber;
  record.TransactionNumber = transactionNumber;
  host::HostReadKeyed(transactions, BytesOf(record), host::kReadExact, status);
}

void UpdateRunTransaction(const RunTransaction& record, host::Status& status) {
  if (!Open(transactions, status)) return;
  RunTransaction current{};
  current.RunNumber = record.RunNumber;
  current.TransactionNumber = record.TransactionNumber;
  // Selects the stored record by the same key as the new one, so the rewrite replaces exactly that
  // transaction.
  host::HostReadKeyed(transactions, BytesOf(current), host::kReadExact, status);
  if (status == 0) host::HostRewriteKeyed(transactions, ConstBytesOf(record), status);
}

void ReleaseImportIdentity(std::int32_t entryTransaction, host::Status& status) {
  status = 0;
  // Without GJimport there is nothing to release, which counts as success.
  if (identitiesByTransaction == host::kNoHandle) return;
  ImportIdentity identity{};
  identity.TransactionNumber = entryTransaction;
  host::HostReadKeyed(identitiesByTransaction, BytesOf(identity), host::kReadExact, status);
  // An entry without an identity is also a success, so callers need not know whether it was
  // imported.
  if (status == host::status::kEndOfFile) {
    status = 0;
    return;
  }
  // Removes just this transaction's identity; others with the same digest and occurrence stay and
  // are still found.
  if (status == 0) host::HostDeleteKeyed(identitiesByTransaction, status);
}

}  // namespace ledger
