// Transactions across the files of the data directory, and the posting-run lock.
#include "host/transactions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/store/faulty_backend.h"
#include "host/store/sqlite_backend.h"
#include "host/store/temp_data_set.h"

namespace host {
namespace {

using store::TempDataSet;

// Contents returns its strings in this order, and Unit works on the first name alone. Reordering
// the names changes what the expected vectors below mean.
const char* const kFiles[] = {"GLBAL", "GLSUM", "GJHEADER"};

// The four bytes match the record length given to HostCreateRecordFile, and all are the same
// letter, so one byte is enough to recognise a record on reading.
std::vector<std::uint8_t> Rec(char c) { return std::vector<std::uint8_t>(4, static_cast<std::uint8_t>(c)); }

// Three files with one record each ('a').
void MakeThreeFiles(const TempDataSet& set) {
  for (const char* f : kFiles) {
    Status s;
    HostCreateRecordFile(set.data() + f, 4, s);
    ASSERT_EQ(s, 0);
    Handle h;
    HostOpenRecordFile(set.data() + f, h, s);
    HostAppendRecord(h, Rec('a'), s);
    ASSERT_EQ(s, 0);
    HostCloseRecordFile(h, s);
  }
}

// Every record of every file, one string of record bytes' first characters a file.
std::vector<std::string> Contents(const TempDataSet& set) {
  // Inside an open transaction this process reads its own uncommitted writes, so the same helper
  // serves before and after an end or abandon.
  std::vector<std::string> all;
  for (const char* f : kFiles) {
    Status s;
    Handle h;
    HostOpenRecordFile(set.data() + f, h, s);
    EXPECT_EQ(s, 0) << f;
    std::string text;
    std::vector<std::uint8_t> r(4);
    // Records count from 0 and the first non-zero status ends the file. A read error ends it just
    // as the end of file does, and shows up as a string that is too short.
    for (std::int32_t n = 0;; ++n) {
      HostReadRecord(h, n, r, s);
      if (s != 0) break;
      text += static_cast<char>(r[0]);
    }
    HostCloseRecordFile(h, s);
    all.push_back(text);
  }
  return all;
}

// Writes to all three files: rewrites record 0 with 'x' and appends 'y'.
void WriteToThree(const TempDataSet& set, std::vector<Handle>& handles, bool expectSuccess = true) {
  for (const char* f : kFiles) {
    Status s;
    Handle h;
    HostOpenRecordFile(set.data() + f, h, s);
    HostRewriteRecord(h, 0, Rec('x'), s);
    // With expectSuccess false the loop goes on past a failing write, so the remaining files are
    // tried against a transaction that has already failed.
    if (expectSuccess) {
      EXPECT_EQ(s, 0);
    }
    HostAppendRecord(h, Rec('y'), s);
    if (expectSuccess) {
      EXPECT_EQ(s, 0);
    }
    // The handles stay open on purpose: callers write through them again after the transaction has
    // ended.
    handles.push_back(h);
  }
}

// One string for each file: 'a' alone before, and after WriteToThree record 0 turned from 'a' into
// 'x' with 'y' appended, hence "xy".
const std::vector<std::string> kBefore = {"a", "a", "a"};
const std::vector<std::string> kAfter = {"xy", "xy", "xy"};

// A fresh data set with the three files made.
class Transactions : public ::testing::Test {
 protected:
  // GoogleTest skips the test body when a fatal assertion fails during SetUp, so no test runs on
  // half-made files.
  void SetUp() override { MakeThreeFiles(set); }
  TempDataSet set;
};

TEST_F(Transactions, AbandonLeavesThreeFilesAsTheyWere) {
  Status s;
  HostBeginTransaction(s);
  ASSERT_EQ(s, 0);
  std::vector<Handle> handles;
  WriteToThree(set, handles);
  EXPECT_EQ(Contents(set), kAfter) << "the transaction sees its own writes";
  HostAbandonTransaction(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(Contents(set), kBefore);

  HostBeginTransaction(s);
  // These handles were opened inside the abandoned transaction and must outlive its rollback. The
  // append lands right after 'a', giving "az", because the earlier 'x' and 'y' are gone.
  for (Handle h : handles) HostAppendRecord(h, Rec('z'), s);
  EXPECT_EQ(HostEndTransaction(), 0);
  EXPECT_EQ(Contents(set), (std::vector<std::string>{"az", "az", "az"}));
  // The transaction was already ended above, so a second end, and an abandon after it, must report
  // that none is open.
  EXPECT_EQ(HostEndTransaction(), status::kNoTransaction);
  HostAbandonTransaction(s);
  EXPECT_EQ(s, status::kNoTransaction);
}

TEST_F(Transactions, AFailedWriteRollsTheTransactionBack) {
  store::FaultyBackend faulty(store::SqliteBackend());
  // The store now points at a local object, so the pointer has to be taken away again before
  // faulty goes out of scope.
  store::SetBackend(&faulty);
  Status s;
  HostBeginTransaction(s);
  faulty.failWriteAt = 5;  // the second file's append
  std::vector<Handle> handles;
  WriteToThree(set, handles, false);
  store::SetBackend(nullptr);
  EXPECT_EQ(Contents(set), kBefore) << "rolled back at the failure";
  // The failed unit stays in force until its end is called: a write in between is refused with the
  // same status. Were it let through, it would commit alone, outside the unit the caller believes
  // is open.
  HostAppendRecord(handles[0], Rec('q'), s);
  EXPECT_EQ(s, status::kDiskFull) << "no write commits alone before the caller ends the unit";
  EXPECT_EQ(HostEndTransaction(), status::kDiskFull) << "the end says the unit was not committed";
  EXPECT_EQ(Contents(set), kBefore);
  HostAppendRecord(handles[0], Rec('q'), s);
  EXPECT_EQ(s, 0) << "after the end, writes commit again";
}

TEST_F(Transactions, AFailedCommitIsReported) {
  store::FaultyBackend faulty(store::SqliteBackend());
  store::SetBackend(&faulty);
  Status s;
  HostBeginTransaction(s);
  std::vector<Handle> handles;
  WriteToThree(set, handles);
  // Set only after the writes have succeeded, so that the commit is the one step that fails and
  // must take all of them with it.
  faulty.failCommit = true;
  EXPECT_EQ(HostEndTransaction(), status::kDiskFull);
  store::SetBackend(nullptr);
  EXPECT_EQ(Contents(set), kBefore);
}

// A child writes to the three files inside a transaction and dies before it ends it.
void DieInsideTransaction(TempDataSet& set, bool killed) {
  StopHost();  // no connection crosses the fork
  // The child sends one byte once its writes are made. The parent blocks on it, so the kill lands
  // while the transaction is still open.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // The child leaves through _exit everywhere, which runs no destructors or exit handlers, so
    // nothing of the parent's test state is torn down twice. The codes 3, 4 and 5 tell the failing
    // step.
    if (!StartHost("CHILD", set.base(), set.data(), 46377)) ::_exit(3);
    Status s;
    HostBeginTransaction(s);
    std::vector<Handle> handles;
    for (const char* f : kFiles) {
      Handle h;
      HostOpenRecordFile(set.data() + f, h, s);
      HostRewriteRecord(h, 0, Rec('x'), s);
      // Each file gets one rewrite and 200 appends, so 603 writes are pending in the one
      // transaction when the child dies.
      for (int i = 0; i < 200; ++i) HostAppendRecord(h, Rec('y'), s);
    }
    // The other way to die: a normal exit status, but with the transaction neither ended nor
    // abandoned.
    if (!killed) ::_exit(0);
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(4);
    ::pause();
    ::_exit(5);
  }
  ::close(ready[1]);
  if (killed) {
    char c;
    // The parent has closed its own write end, so if the child dies early this read returns 0 and
    // the assertion fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
  }
  ::close(ready[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (killed)
    EXPECT_TRUE(WIFSIGNALED(status));
  else
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The host was stopped before the fork; callers read the files next and need it running again.
  set.Start();
}

TEST_F(Transactions, AProcessKilledInsideATransactionLeavesTheStoreAsBefore) {
  DieInsideTransaction(set, true);
  EXPECT_EQ(Contents(set), kBefore);
  // The second death starts from the store the first one left, so the recovery is tried twice in a
  // row.
  DieInsideTransaction(set, false);
  EXPECT_EQ(Contents(set), kBefore);
  // The store takes new work after the recovery.
  Status s;
  HostBeginTransaction(s);
  std::vector<Handle> handles;
  WriteToThree(set, handles);
  EXPECT_EQ(HostEndTransaction(), 0);
  EXPECT_EQ(Contents(set), kAfter);
}

// ---- group commit ----

// Appends one record of letter c to the first file as one unit; abandoned when abandon.
void Unit(const TempDataSet& set, char c, bool abandon = false) {
  Status s;
  HostBeginTransaction(s);
  ASSERT_EQ(s, 0);
  Handle h;
  HostOpenRecordFile(set.data() + kFiles[0], h, s);
  HostAppendRecord(h, Rec(c), s);
  ASSERT_EQ(s, 0);
  HostCloseRecordFile(h, s);
  if (abandon)
    HostAbandonTransaction(s);
  else
    s = HostEndTransaction();
  // Covers both endings. When the unit fills its group, the end also carries the status of the
  // group's commit.
  ASSERT_EQ(s, 0);
}

TEST_F(Transactions, UnitsOfAGroupUndoAloneAndCommitTogether) {
  Status s;
  // The time limit of 60000 ms is far beyond the test's run, so only the count of three can
  // trigger a commit here.
  HostBeginCommitGroup(3, 60000, s);
  ASSERT_EQ(s, 0);
  Unit(set, 'b');
  Unit(set, 'c', true);
  EXPECT_EQ(HostUncommittedUnits(), 1) << "an abandoned unit is no unit";
  Unit(set, 'd');
  Unit(set, 'e');
  EXPECT_EQ(HostUncommittedUnits(), 0) << "the third unit commits the group";
  Unit(set, 'f');
  EXPECT_EQ(HostUncommittedUnits(), 1);
  HostEndCommitGroup(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(HostUncommittedUnits(), 0);
  // 'a' comes from the set-up and 'c' is missing because its unit was abandoned; the units before
  // and after it are kept.
  EXPECT_EQ(Contents(set)[0], "abdef");
  Unit(set, 'g');  // outside the group a transaction commits alone again
  // Reading through a restarted host shows what reached the store, not what the old connection
  // still had in hand.
  StopHost();
  set.Start();
  EXPECT_EQ(Contents(set)[0], "abdefg");
}

TEST_F(Transactions, AGroupWithoutTimeCommitsEveryUnit) {
  Status s;
  // With 0 milliseconds the first pending unit is due as soon as it ends, long before the limit of
  // 1000 units.
  HostBeginCommitGroup(1000, 0, s);
  Unit(set, 'b');
  EXPECT_EQ(HostUncommittedUnits(), 0);
  HostEndCommitGroup(s);
  EXPECT_EQ(s, 0);
}

TEST_F(Transactions, AFailedWriteInAGroupUndoesOnlyItsUnit) {
  store::FaultyBackend faulty(store::SqliteBackend());
  store::SetBackend(&faulty);
  Status s;
  HostBeginCommitGroup(100, 60000, s);
  Unit(set, 'b');
  HostBeginTransaction(s);
  std::vector<Handle> handles;
  faulty.failWriteAt = 2;
  WriteToThree(set, handles, false);
  EXPECT_EQ(HostEndTransaction(), status::kDiskFull);
  EXPECT_EQ(HostUncommittedUnits(), 1) << "the unit before the failure is still pending";
  HostCommitGroup(s);
  EXPECT_EQ(s, 0);
  Unit(set, 'c');
  faulty.failCommit = true;
  HostEndCommitGroup(s);
  EXPECT_EQ(s, status::kDiskFull) << "a failed commit loses the pending unit and says so";
  store::SetBackend(nullptr);
  // 'b' was committed by HostCommitGroup, the failed unit left no 'x' or 'y' in any file, and 'c'
  // went with the failed commit.
  EXPECT_EQ(Contents(set), (std::vector<std::string>{"ab", "a", "a"}));
}

// A child posts units in groups of two and is killed after the fifth: the four committed
// units survive, the fifth is lost.
TEST_F(Transactions, AKilledGroupLosesOnlyItsUncommittedUnits) {
  StopHost();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    if (!StartHost("CHILD", set.base(), set.data(), 46377)) ::_exit(3);
    Status s;
    HostBeginCommitGroup(2, 60000, s);
    // In groups of two, b and c commit together, then d and e; f has ended but is still pending
    // when the byte is sent.
    for (char c : std::string("bcdef")) Unit(set, c);
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(4);
    ::pause();
    ::_exit(5);
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(child, SIGKILL);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  set.Start();
  EXPECT_EQ(Contents(set)[0], "abcde");
}

TEST(PostingRun, OneRunAtATime) {
  TempDataSet set;
  ASSERT_TRUE(HostBeginPostingRun(0, 0, 0));
  // The forked child inherits postingHeld as true, but HoldsPostingRun also compares process ids,
  // so the child really asks for the lock. A child that crashes counts as not getting it. A lock
  // it does get lasts only until it exits.
  auto otherProcessGetsIt = [&] {
    pid_t child = ::fork();
    if (child == 0) {
      // The child's own start-up, without the parent's lock: it must find the lock held.
      State().dataDir = set.data();
      ::_exit(HostBeginPostingRun(0, 0, 0) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(otherProcessGetsIt());
  HostEndPostingRun(0, 0, 0);
  EXPECT_TRUE(otherProcessGetsIt());
}

// The lock belongs to the database file: a data directory whose STORE.DB is a link to
// another's, or a linked data directory, shares the other's lock.
TEST(PostingRun, TwoPathsToOneStoreShareOneLock) {
  TempDataSet set;
  ASSERT_TRUE(HostBeginPostingRun(0, 0, 0));
  // The trailing slash matters: file names are appended straight to the data directory.
  const std::string linkedStore = set.root() + "/linkedstore/";
  const std::string linkedFolder = set.root() + "/linkedfolder/";
  std::filesystem::create_directories(linkedStore);
  // A relative link target is resolved from the link's own folder, not the current one, hence the
  // absolute path.
  std::filesystem::create_symlink(std::filesystem::absolute(set.data() + "STORE.DB"), linkedStore + "STORE.DB");
  std::filesystem::create_symlink(std::filesystem::absolute(set.data()), set.root() + "/linkedfolder");
  auto otherProcessGetsIt = [&](const std::string& dataDir) {
    pid_t child = ::fork();
    if (child == 0) {
      State().dataDir = dataDir;
      ::_exit(HostBeginPostingRun(0, 0, 0) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(otherProcessGetsIt(linkedStore));
  EXPECT_FALSE(otherProcessGetsIt(linkedFolder));
  HostEndPostingRun(0, 0, 0);
  EXPECT_TRUE(otherProcessGetsIt(linkedStore));
  // A lock file planted as a link is never written through.
  std::filesystem::remove(set.data() + "POSTING.LCK");
  // The temporary stream closes at the end of this statement, so "keep" is in the file before the
  // child runs.
  std::ofstream(set.root() + "/victim") << "keep";
  std::filesystem::create_symlink(std::filesystem::absolute(set.root() + "/victim"), set.data() + "POSTING.LCK");
  EXPECT_FALSE(otherProcessGetsIt(set.data()));
  std::ifstream in(set.root() + "/victim");
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep");
}

}  // namespace
}  // namespace host
