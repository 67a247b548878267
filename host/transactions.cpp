/*
 * Passes transaction, commit-group and posting-run requests on to the store. Each transaction or
 * group call first asks for the data directory's database and goes on only when that gives kOk, so
 * the caller gets the status of the first step that failed. The posting run is kept apart from
 * this: its lock comes from the store, while two variables here remember which process took it.
 */
#include "host/transactions.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "host/host_state.h"
#include "host/messages.h"
#include "host/status_codes.h"
#include "host/store/store.h"

namespace host {

namespace {

// The message shown when another run holds the posting lock: set 0, number 30, with the
// holder as parameter 1.
constexpr std::int16_t kPostingRunHeldMessage = 30;
constexpr std::int16_t kPostingRunHeldSet = 0;
bool postingHeld = false;  // this process holds the posting run
pid_t postingPid = -1;     // the process that took it (a child made by fork holds nothing)

// A fork copies both variables, so the flag alone would make a child believe it holds its parent's
// lock; the process id tells them apart.
bool HoldsPostingRun() { return postingHeld && postingPid == ::getpid(); }

// Who takes the lock, for the run that finds it held: "JRNLIN, process 4711 on ws2, since
// 2026-12-21 10:00:00".
std::string HolderText() {
  std::time_t now = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  char host[256] = {};
  // One byte less than the zeroed buffer is offered, so even a name that fills it stays
  // terminated. On failure the name is empty and the " on ..." part is left out.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return (State().programName.empty() ? std::string("a program") : State().programName) + ", process " +
         std::to_string(::getpid()) + (host[0] ? std::string(" on ") + host : std::string()) + ", since " + when;
}

}  // namespace

void HostBeginTransaction(Status& status) {
  store::DatabaseId db;
  status = store::DataDatabase(true, db);
  if (status == status::kOk) status = store::BeginTransaction(db);
}

void HostEndTransaction(Status& status) {
  store::DatabaseId db;
  status = store::DataDatabase(false, db);
  if (status == status::kOk) status = store::EndTransaction(db);
}

void HostAbandonTransaction(Status& status) {
  store::DatabaseId db;
  status = store::DataDatabase(false, db);
  if (status == status::kOk) status = store::AbandonTransaction(db);
}

void HostBeginCommitGroup(std::int32_t maxUnits, std::int32_t maxMillis, Status& status) {
  store::DatabaseId db;
  status = store::DataDatabase(true, db);
  if (status == status::kOk) status = store::BeginGroup(db, maxUnits, maxMillis);
}

void HostCommitGroup(Status& status) {
  store::DatabaseId db;
  status = store::DataDatabase(false, db);
  if (status == status::kOk) status = store::CommitGroup(db);
}

void HostEndCommitGroup(Status& status) {
  store::DatabaseId db;
  status = store::DataDatabase(false, db);
  if (status == status::kOk) status = store::EndGroup(db);
}

void HostAbandonCommitGroup(Status& status) {
  store::DatabaseId db;
  status = store::DataDatabase(false, db);
  if (status == status::kOk) status = store::AbandonGroup(db);
}

std::int32_t HostUncommittedUnits() {
  store::DatabaseId db;
  // There is no status to return here, so a database that cannot be had counts as nothing pending.
  if (store::DataDatabase(false, db) != status::kOk) return 0;
  return store::UncommittedUnits(db);
}

bool HostBeginPostingRun(std::int16_t, std::int16_t, std::int16_t) {
  // Begins are not counted: after two of them a single HostEndPostingRun gives the lock up.
  if (HoldsPostingRun()) return true;  // this process holds it already
  if (State().dataDir.empty()) {
    HostReportError(kPostingRunHeldMessage, kPostingRunHeldSet, "no data directory", "HostBeginPostingRun");
    return false;
  }
  bool taken = false;
  std::string heldBy;
  Status s = store::TakePostingLock(HolderText(), taken, heldBy);
  if (s != status::kOk) {
    HostReportError(kPostingRunHeldMessage, kPostingRunHeldSet, State().dataDir + ": " + StatusMeaning(s),
                    "HostBeginPostingRun");
    return false;
  }
  // A lock held elsewhere is not a store error: the status is kOk and only taken tells.
  if (!taken) {
    HostReportError(kPostingRunHeldMessage, kPostingRunHeldSet, heldBy.empty() ? std::string("another run") : heldBy,
                    "HostBeginPostingRun");
    return false;
  }
  postingHeld = true;
  postingPid = ::getpid();
  return true;
}

void HostEndPostingRun(std::int16_t, std::int16_t, std::int16_t) {
  // Asked before the flag is cleared, because the answer depends on it. A forked child clears just
  // its own copy and leaves the parent's lock alone.
  bool held = HoldsPostingRun();
  postingHeld = false;
  if (held) store::ReleasePostingLock();
}

}  // namespace host
