// The batch totals of a run add up whatever happens to it: every entry read is posted,
// found posted before, rejected, or (when a failed write or commit stops the run) not
// posted, and the entries of a commit group that was lost count as not posted.
#include "journal/import_totals.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "host/amounts.h"
#include "host/store/faulty_backend.h"
#include "host/store/sqlite_backend.h"
#include "journal/journal_test_support.h"

namespace jrnlin {
namespace {

using testing::JournalRun;

constexpr const char* kUnbalanced = "\"ADJ\",\"GJ\",F,\"bad\",7,1000-00-000,10.00,2000-00-000,-9.00,,\r\n";

std::string Text(const host::Amount& a) {
  host::LString<48> text{};
  host::HostAmountToText(a, text);
  return text.str();
}

class ImportTotalsRun : public JournalRun {
 protected:
  // Runs the import with the backend failing as asked; the totals of the run.
  ImportTotals RunWith(int failWriteAt, bool failCommit) {
    host::store::FaultyBackend faulty(host::store::SqliteBackend());
    faulty.failWriteAt = failWriteAt;
    faulty.failCommit = failCommit;
    host::store::SetBackend(&faulty);
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    Run();
    std::cout.rdbuf(old);
    host::store::SetBackend(nullptr);
    stdout_ = out.str();
    return RunTotals();
  }
  std::string stdout_;
};

// A good entry of its own text (so that no run finds it posted before).
std::string Good(int n) {
  return "\"ADJ\",\"GJ\",F,\"good " + std::to_string(n) + "\",7,1000-00-000,10.00,2000-00-000,-10.00,,\r\n";
}

// Every write of the run failing in turn, then the group's commit: the groups always add up
// to the entries read, and the posted ones are exactly the entries the ledger got.
TEST_F(ImportTotalsRun, EveryEntryReadIsCountedInOneGroupWhateverFails) {
  MakeLedger();
  int n = 0;
  for (int failWriteAt = 0; failWriteAt <= 40; ++failWriteAt) {
    for (bool failCommit : {false, true}) {
      SCOPED_TRACE("write " + std::to_string(failWriteAt) + (failCommit ? ", commit" : ""));
      ResetProgram();
      n += 2;
      Request(Good(n - 1) + kUnbalanced + Good(n));
      const std::size_t headersBefore = Headers().size();
      const ImportTotals t = RunWith(failWriteAt, failCommit);
      const std::int32_t read = t.of(EntryGroup::kRead).entries;
      EXPECT_EQ(read, Program().EntriesRead);
      EXPECT_EQ(t.of(EntryGroup::kPosted).entries + t.of(EntryGroup::kAlreadyPosted).entries +
                    t.of(EntryGroup::kRejected).entries + t.of(EntryGroup::kNotPosted).entries,
                read);
      EXPECT_EQ(Headers().size() - headersBefore, static_cast<std::size_t>(t.of(EntryGroup::kPosted).entries));
      EXPECT_EQ(Text(t.of(EntryGroup::kPosted).debits), Text(t.of(EntryGroup::kPosted).credits));
      EXPECT_EQ(stdout_.find("Not posted") != std::string::npos, t.of(EntryGroup::kNotPosted).entries > 0) << stdout_;
      if (failWriteAt == 0 && !failCommit) {
        EXPECT_EQ(t.of(EntryGroup::kPosted).entries, 2);
        EXPECT_EQ(Text(t.of(EntryGroup::kRead).debits), "30.00");
        EXPECT_EQ(Text(t.of(EntryGroup::kRead).credits), "29.00");
      }
    }
  }
}

}  // namespace
}  // namespace jrnlin
