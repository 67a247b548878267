// The balance, summary and chart image files, the account checks and the posting of
// amounts into the period summaries.
#include "ledger/ledger_files.h"

#include <cstring>
#include <string>

#include "host/amounts.h"
#include "host/keyed_files.h"
#include "host/messages.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "ledger/file_access.h"
#include "ledger/ledger_status.h"

namespace ledger {

namespace {

// Keeps one shared set of file handles and sends the balance, summary and chart image operations
// through it, so the files must be opened before records are used. The account check reads a
// balance record by key 1 and tests it. Posting finds or creates a summary, adds the amount, and
// for income-statement accounts does the same for the earnings and contra accounts before saving
// the changed ledger status. A status of 0 lets the next posting step run; another value is handed
// back to the caller.
struct LedgerHandles {
  host::Handle balanceByKey1 = host::kNoHandle;
  host::Handle balanceByKey2 = host::kNoHandle;
  host::Handle summaryByKey1 = host::kNoHandle;
  host::Handle chartImage = host::kNoHandle;
};

// The static set is created on the first call and lives until the program ends. Callers get a
// reference, so opening or closing a handle is seen by the other functions.
LedgerHandles& Handles() {
  static LedgerHandles handles;
  return handles;
}

// Opens handle unless it is open already (a second open must not lose the first handle).
void OpenKeyed(std::string_view name, std::int16_t key, std::int16_t mode, host::Handle& handle,
               host::Status& status) {
  // An already open handle leaves status untouched, so the caller must set it to 0 first.
  if (handle != host::kNoHandle) return;
  host::HostOpenKeyedFile(DataPathOf(name), key, mode, handle, status);
  if (status != 0) handle = host::kNoHandle;
}

// The handle is forgotten even when closing fails, so it is not used or closed again. Status takes
// a new error only while it is 0: if the first close fails and the second succeeds, the first
// error stays. The chart image is a record file and needs the other host call.
void CloseHandle(host::Handle& handle, bool keyed, host::Status& status) {
  if (handle == host::kNoHandle) return;
  host::Status s;
  if (keyed) host::HostCloseKeyedFile(handle, s); else host::HostCloseRecordFile(handle, s);
  if (status == 0) status = s;
  handle = host::kNoHandle;
}

// A keyed operation on a handle that is not open reports an invalid handle, as the host would.
bool HandleOpen(host::Handle handle, host::Status& status) {
  if (handle != host::kNoHandle) return true;
  status = host::status::kInvalidHandle;
  return false;
}

}  // namespace

// The balance file is opened twice because a handle is tied to one key. Opening stops at the first
// failure, and a repeated call opens just the handles that are still missing.
void OpenLedgerFiles(std::int16_t mode, host::Status& status) {
  status = 0;
  LedgerHandles& h = Handles();
  OpenKeyed(kBalanceFileName, 1, mode, h.balanceByKey1, status);
  if (status == 0) OpenKeyed(kBalanceFileName, 2, mode, h.balanceByKey2, status);
  if (status == 0) OpenKeyed(kSummaryFileName, 1, mode, h.summaryByKey1, status);
}

// A failed close does not stop the others, and the first error is the one reported.
void CloseLedgerFiles(host::Status& status) {
  status = 0;
  LedgerHandles& h = Handles();
  CloseHandle(h.balanceByKey1, true, status);
  CloseHandle(h.balanceByKey2, true, status);
  CloseHandle(h.summaryByKey1, true, status);
  CloseHandle(h.chartImage, false, status);
}

void OpenChartImage(host::Status& status) {
  status = 0;
  if (Handles().chartImage != host::kNoHandle) return;
  host::HostOpenRecordFile(DataPathOf(kChartImageFileName), Handles().chartImage, status);
  if (status != 0) Handles().chartImage = host::kNoHandle;
}

// Record numbers count from 0, so 1 reads the second record.
void ReadChartImage(std::span<std::uint8_t> buffer, std::int32_t recordNumber, host::Status& status) {
  if (!HandleOpen(Handles().chartImage, status)) return;
  host::HostReadRecord(Handles().chartImage, recordNumber, buffer, status);
}

void CloseChartImage(host::Status& status) {
  status = 0;
  CloseHandle(Handles().chartImage, false, status);
}

// ---- balance file ----

void ReadBalance(BalanceRecord& record, std::int16_t mode, host::Status& status) {
  if (!HandleOpen(Handles().balanceByKey1, status)) return;
  host::HostReadKeyed(Handles().balanceByKey1, BytesOf(record), mode, status);
}

void ReadBalanceByKey2(BalanceRecord& record, std::int16_t mode, host::Status& status) {
  if (!HandleOpen(Handles().balanceByKey2, status)) return;
  host::HostReadKeyed(Handles().balanceByKey2, BytesOf(record), mode, status);
}

void AddBalance(const BalanceRecord& record, host::Status& status) {
  if (!HandleOpen(Handles().balanceByKey1, status)) return;
  host::HostAddKeyed(Handles().balanceByKey1, ConstBytesOf(record), status);
}

// The host rewrites the record at which the key 1 handle stands, so an exact read of the same
// account has to come first, with no other key 1 read in between.
void UpdateBalance(const BalanceRecord& record, host::Status& status) {
  if (!HandleOpen(Handles().balanceByKey1, status)) return;
  host::HostRewriteKeyed(Handles().balanceByKey1, ConstBytesOf(record), status);
}

// The parameter has no name because its contents play no part: after reading account 1000, passing
// a record for 2000 still deletes 1000.
void DeleteBalance(const BalanceRecord&, host::Status& status) {
  if (!HandleOpen(Handles().balanceByKey1, status)) return;
  host::HostDeleteKeyed(Handles().balanceByKey1, status);
}

// ---- summary file ----

void ReadSummary(SummaryRecord& record, std::int16_t mode, host::Status& status) {
  if (!HandleOpen(Handles().summaryByKey1, status)) return;
  host::HostReadKeyed(Handles().summaryByKey1, BytesOf(record), mode, status);
}

void AddSummary(const SummaryRecord& record, host::Status& status) {
  if (!HandleOpen(Handles().summaryByKey1, status)) return;
  host::HostAddKeyed(Handles().summaryByKey1, ConstBytesOf(record), status);
}

void UpdateSummary(const SummaryRecord& record, host::Status& status) {
  if (!HandleOpen(Handles().summaryByKey1, status)) return;
  host::HostRewriteKeyed(Handles().summaryByKey1, ConstBytesOf(record), status);
}

// As with balances, the last summary read decides what is deleted, not the record passed in.
void DeleteSummary(const SummaryRecord&, host::Status& status) {
  if (!HandleOpen(Handles().summaryByKey1, status)) return;
  host::HostDeleteKeyed(Handles().summaryByKey1, status);
}

// The pad bytes become zero too. They are written to the file with the rest of the record, so they
// must not hold leftovers.
void ClearSummaryRecord(SummaryRecord& record) { record = SummaryRecord{}; }

// ---- accounts ----

bool SameAccount(const host::Account& a, const host::Account& b) { return a == b; }
bool DifferentAccount(const host::Account& a, const host::Account& b) { return !(a == b); }
bool BlankAccount(const host::Account& a) { return a.part[0] == 0 && a.part[1] == 0 && a.part[2] == 0; }
bool NonBlankAccount(const host::Account& a) { return !BlankAccount(a); }

// The checks form one chain, so their order decides which number is returned. With checks 42 (32 +
// 8 + 2), an inactive account of type 11 gives 27, not 29, because the inactive test comes first.
void ValGLAccount(BalanceRecord& record, std::uint16_t checks, bool showErrors, host::Status& status) {
  host::Status raw;
  // The host's status is kept apart from the result, since status becomes a message number while
  // the error text below still needs the host's own code.
  ReadBalance(record, host::kReadExact, raw);
  if (raw == 0) {
    const LedgerStatus& gl = GLStatus();
    // The usage words are read by value: the packed record gives them no alignment.
    auto firstNonZero = [](const void* words) {
      // Seven words match the length of both usage arrays. The result is a position from 0 to 6,
      // or -1 when all are zero.
      std::int16_t w[7];
      std::memcpy(w, words, sizeof w);
      for (int p = 0; p < 7; ++p)
        if (w[p] != 0) return p;
      return -1;
    };
    status = 0;
    if ((checks & check::kNotInactive) && record.AccountState == kAccountStateInactive) {
      status = 27;
    } else if ((checks & check::kPostedTo) && record.AccountState == kAccountStateUnposted) {
      status = 309;
    } else if ((checks & check::kNotEarnings) && SameAccount(record.Account, gl.EarningsAccount)) {
      status = 310;
    } else if ((checks & check::kNotContra) && SameAccount(record.Account, gl.ContraAccount)) {
      status = 311;
    } else if ((checks & check::kUsageAClear) && firstNonZero(record.UsageA) >= 0) {
      // The first word that is set picks the message: words 0, 0, 5, 0, 1, 0, 0 give position 2
      // and status 314. UsageA covers 312 to 318 and UsageB 319 to 325, so the ranges do not
      // overlap.
      status = static_cast<host::Status>(312 + firstNonZero(record.UsageA));
    } else if ((checks & check::kUsageBClear) && firstNonZero(record.UsageB) >= 0) {
      status = static_cast<host::Status>(319 + firstNonZero(record.UsageB));
    } else if ((checks & check::kNotType11) && record.AccountType == kNonPostableType) {
      status = 29;
    }
  } else {
    // A missing record gives 25; other read failures, such as a closed handle, give 26.
    status = raw == host::status::kEndOfFile ? kNoSuchAccount : kAccountUnreadable;
  }
  if (status != 0 && showErrors) {
    host::LString<80> detail{};
    host::HostStatusText(raw, 1, detail);
    host::HostReportError(status, 1, detail.view(), "ValGLAccount");
  }
}

// ---- posting ----

namespace {

// Carries the state of one PostToLedger call through its postings: changed collects whether the
// ledger status needs saving, and status holds the outcome of the latest step.
struct Posting {
  std::int16_t period;
  bool changed;
  host::Status status;
};

// A successful posting does not clear this, so it has meaning only after an overflow status.
host::Account overflowed{};  // the account of the last summary that would have overflowed

// Adds a to the summary of account and journal in the posting's period, creating the
// summary on the first posting; returns the summary's account type.
std::uint8_t PostToSummary(Posting& p, const host::Account& account, const host::Amount& a,
                           std::uint8_t journalIndex) {
  SummaryRecord rec;
  ClearSummaryRecord(rec);
  // These three fields are the key for the read. They are also what AddSummary stores when no
  // summary is found.
  rec.Account = account;
  rec.JournalIndex = journalIndex;
  rec.Period = p.period;
  ReadSummary(rec, host::kReadExact, p.status);
  if (p.status == 0) {
    host::Amount sum;
    // The sum goes into its own variable so that rec keeps the old amount until the overflow test
    // has passed.
    host::HostAmountArith(host::kAmountAdd, rec.Amount, a, sum);
    if (host::HostOverflow()) {
      // A summary that cannot hold the sum is never written (it would read as zero).
      overflowed = account;
      p.status = host::status::kAmountOverflow;
      return rec.AccountType;
    }
    rec.Amount = sum;
    UpdateSummary(rec, p.status);
  } else if (p.status == host::status::kEndOfFile) {
    // Without a summary the account must at least have a balance record. If that is missing too,
    // its end-of-file status goes back to the caller and no summary is added.
    BalanceRecord balance{};
    balance.Account = account;
    ReadBalance(balance, host::kReadExact, p.status);
    if (p.status == 0) {
      GLStatus().NewSummaryFlag = 1;
      p.changed = true;
      rec.AccountType = balance.AccountType;
      rec.Amount = a;
      AddSummary(rec, p.status);
      if (p.status == 0) {
        // The account is marked as posted only once its summary exists. The record read above is
        // written back whole, so its other fields keep their values.
        balance.AccountState = kAccountStatePosted;
        UpdateBalance(balance, p.status);
      }
    }
  }
  return rec.AccountType;
}

}  // namespace

// The reference follows later overflows, so copy the account if it must be kept.
const host::Account& OverflowedAccount() { return overflowed; }

void PostToLedger(const host::Account& account, const host::Amount& amount, std::int16_t period,
                  std::uint8_t journalIndex, host::Status& status) {
  LedgerStatus& gl = GLStatus();
  Posting p{period, false, 0};
  host::Amount a = amount;
  // The highest period only rises: after 107, a posting to 106 leaves it at 107.
  if (gl.HighestPostedPeriod < period) {
    gl.HighestPostedPeriod = period;
    p.changed = true;
  }
  std::uint8_t type = PostToSummary(p, account, a, journalIndex);
  if (p.status == 0 && IsIncomeStatementType(type)) {
    if (gl.EarningsClosedFlag) {
      gl.EarningsClosedFlag = 0;
      p.changed = true;
    }
    // Posting 1250 to an account of type 8 adds 1250 to earnings and -1250 to contra, so the two
    // mirrors cancel out. Their returned types are ignored, which keeps a mirror from being
    // mirrored again.
    PostToSummary(p, gl.EarningsAccount, a, kMirrorJournalIndex);
    if (p.status == 0) {
      host::Amount negated;
      host::HostAmountUnary(host::kAmountNegate, a, negated);
      // Negation can overflow by itself, before the contra summary is even read, so the contra
      // account is recorded here.
      if (host::HostOverflow()) {
        overflowed = gl.ContraAccount;
        p.status = host::status::kAmountOverflow;
      } else {
        PostToSummary(p, gl.ContraAccount, negated, kMirrorJournalIndex);
      }
    }
  }
  // The status record is written once, after the postings have succeeded, and only if a flag or
  // the highest period was set.
  if (p.status == 0 && p.changed) WriteGLStatus(gl, p.status);
  status = p.status;
}

}  // namespace ledger
