#include "host/transactions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "host/host_state.h"
#include "host/messages.h"
#include "host/status_codes.h"
#include "host/store/dos_status.h"
#include "host/store/store.h"

namespace host {

namespace {

// The message shown when another run holds the posting lock: set 0, number 30, with the
// holder ("JRNLIN, process 4711, since 2026-12-21 10:00:00") as parameter 1.
constexpr std::int16_t kPostingRunHeldMessage = 30;
constexpr std::int16_t kPostingRunHeldSet = 0;
constexpr const char* kPostingLockName = "POSTING.LCK";

int postingLock = -1;   // the lock file while this process holds the posting run
pid_t postingPid = -1;  // the process that took it (a forked child holds nothing)

// A child made by fork shares its parent's lock; it lets go of its copy without touching
// the parent's lock.
void ForgetInheritedLock() {
  if (postingLock >= 0 && postingPid != ::getpid()) {
    ::close(postingLock);
    postingLock = -1;
  }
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
  if (store::DataDatabase(false, db) != status::kOk) return 0;
  return store::UncommittedUnits(db);
}

bool HostBeginPostingRun(std::int16_t, std::int16_t, std::int16_t) {
  ForgetInheritedLock();
  if (postingLock >= 0) return true;  // this process holds it already
  const std::string& dir = State().dataDir;
  std::string path = dir + kPostingLockName;
  int fd = dir.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::string detail = dir.empty() ? std::string("no data directory") : path + ": " + StatusMeaning(store::StatusOfErrno(errno));
    HostReportError(kPostingRunHeldMessage, kPostingRunHeldSet, detail, "HostBeginPostingRun");
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char holder[200];
    ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
    ::close(fd);
    std::string who = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : std::string("another run");
    while (!who.empty() && (who.back() == '\n' || who.back() == '\r')) who.pop_back();
    HostReportError(kPostingRunHeldMessage, kPostingRunHeldSet, who, "HostBeginPostingRun");
    return false;
  }
  // Say who holds the lock, for the run that finds it held.
  std::time_t now = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::string me = (State().programName.empty() ? std::string("a program") : State().programName) + ", process " +
                   std::to_string(::getpid()) + ", since " + when + "\n";
  if (::ftruncate(fd, 0) == 0) {
    ssize_t written = ::pwrite(fd, me.data(), me.size(), 0);
    (void)written;
  }
  postingLock = fd;
  postingPid = ::getpid();
  return true;
}

void HostEndPostingRun(std::int16_t, std::int16_t, std::int16_t) {
  ForgetInheritedLock();
  if (postingLock < 0) return;
  if (::ftruncate(postingLock, 0) != 0) {
    // The lock goes with the close whatever the holder text says.
  }
  ::close(postingLock);
  postingLock = -1;
}

}  // namespace host
