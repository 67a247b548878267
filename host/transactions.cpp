#include "host/transactions.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

#include "host/host_state.h"
#include "host/messages.h"
#include "host/status_codes.h"
#include "host/store/store.h"
#include "host/windows.h"

namespace host {

namespace {

// The message shown when another run holds the posting lock: set 0, number 30, with the
// holder as parameter 1.
constexpr std::int16_t kPostingRunHeldMessage = 30;
constexpr std::int16_t kPostingRunHeldSet = 0;
constexpr std::int16_t kWaitingForPostingRun = 31;  // set 0: the holder, the seconds
constexpr std::int16_t kPostingRunFree = 32;        // set 0: the seconds waited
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

// A line on standard error and the progress line: what the run is doing while it waits.
void Say(std::int16_t message, std::string_view detail) {
  LString<255> text{};
  HostMessageText(message, kPostingRunHeldSet, detail, {}, text);
  std::cerr << ProgramName() << ": " << text.view() << "\n";
  HostShowProgress(text.view().substr(0, 78));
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
  if (HoldsPostingRun()) return true;  // this process holds it already
  if (State().dataDir.empty()) {
    HostReportError(kPostingRunHeldMessage, kPostingRunHeldSet, "no data directory", "HostBeginPostingRun");
    return false;
  }
  bool taken = false;
  std::string heldBy;
  Status s = store::TakePostingLock(HolderText(), taken, heldBy);
  if (!taken && s == status::kOk && State().postingWaitSeconds > 0) {
    // Another clerk's run: this one waits for it, saying for whom, and starts once it ends.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point until = start + std::chrono::seconds(State().postingWaitSeconds);
    std::string shown;
    auto pause = std::chrono::milliseconds(50);
    while (!taken && s == status::kOk && Clock::now() < until) {
      if (heldBy != shown) {
        shown = heldBy;
        LString<255> detail{};  // the holder names its machine, which may be long
        HostAppendDetail(heldBy.empty() ? std::string("another run") : heldBy, 1, detail);
        HostStatusText(State().postingWaitSeconds, 2, detail);
        Say(kWaitingForPostingRun, detail.view());
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, until - Clock::now()));
      pause = std::min(pause * 2, std::chrono::milliseconds(500));
      s = store::TakePostingLock(HolderText(), taken, heldBy);
    }
    if (taken) {
      LString<255> detail{};
      HostStatusText(static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()),
                     1, detail);
      Say(kPostingRunFree, detail.view());
    }
  }
  if (s != status::kOk) {
    HostReportError(kPostingRunHeldMessage, kPostingRunHeldSet, State().dataDir + ": " + StatusMeaning(s),
                    "HostBeginPostingRun");
    return false;
  }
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
