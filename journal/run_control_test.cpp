// Run control inside the process: a run's record and transactions, the undo of a run (the
// balances come back, the file imports again once, a second undo reverses nothing), a
// reversal that no period can take, and an undo killed at many points and run again.
#include "journal/run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/amounts.h"
#include "journal/journal_test_support.h"
#include "ledger/import_runs.h"

namespace jrnlin {
namespace {

// A letter and a number ("k12"), built in place: g++ 12 at -O3 warns falsely on the
// concatenation of a one-letter literal and a number's text.
std::string Numbered(char letter, int number) {
  std::string text = std::to_string(number);
  text.insert(0, 1, letter);
  return text;
}

using testing::CapturedStderr;
using testing::JournalRun;

namespace fs = std::filesystem;

// July, August (reversing itself into September) and December 2026.
constexpr const char* kThreeEntries =
    "\"ADJ\",\"GJ\",F,\"one\",7,1000-00-000,10.00,2000-00-000,-10.00,,\r\n"
    "\"ADJ\",\"GJ\",T,\"two\",8,5000-00-000,25.00,1000-00-000,-25.00,,\r\n"
    "\"ADJ\",\"GJ\",F,\"three\",12,1100-00-000,7.50,2000-00-000,-7.50,,\r\n";

class CapturedStdout {
 public:
  CapturedStdout() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  ~CapturedStdout() { std::cout.rdbuf(old_); }
  std::string str() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

class RunControl : public JournalRun {
 protected:
  // A run command as the start-up options set it.
  void Command(host::RunCommand command, std::int32_t run = 0, bool dryRun = false) {
    std::uint8_t* r = host::State().importRequest;
    std::memset(r, 0, host::kImportRequestSize);
    r[host::importreq::kRunCommand] = command;
    host::PutInt32(r + host::importreq::kRunNumber, run);
    r[host::importreq::kDryRun] = dryRun ? 1 : 0;
    CapturedStdout out;
    Run();
    stdout_ = out.str();
  }
  void Import(std::string_view records = kThreeEntries) {
    Request(records);
    CapturedStdout out;
    Run();
    stdout_ = out.str();
  }

  // The ledger's balances: every summary amount that is not zero, by account, journal and period.
  std::map<std::string, std::string> Balances() {
    host::Status s = 0;
    ledger::OpenLedgerFiles(1, s);
    EXPECT_EQ(s, 0);
    std::map<std::string, std::string> balances;
    ledger::SummaryRecord r{};
    for (ledger::ReadSummary(r, 3, s); s == 0; ledger::ReadSummary(r, 1, s)) {
      host::Amount amount = r.Amount;
      if (amount.value == 0) continue;
      host::LString<40> text{};
      host::HostAmountToText(amount, text);
      std::ostringstream key;
      key << r.Account.part[0] << "/" << +r.JournalIndex << "/" << r.Period;
      balances[key.str()] = text.str();
    }
    ledger::CloseLedgerFiles(s);
    return balances;
  }

  // How often each transaction was reversed by an undo (from the reversals' remarks).
  std::map<std::int32_t, int> Reversals() {
    std::map<std::int32_t, int> count;
    for (const ledger::JournalText& t : Texts()) {
      std::string text = t.Text.str();
      const std::string mark = ", transaction ";
      if (text.rfind("Undoes run ", 0) == 0) count[std::stoi(text.substr(text.find(mark) + mark.size()))]++;
    }
    return count;
  }

  ledger::ImportRun RunRecord(std::int32_t n) {
    host::Status s = 0;
    ledger::OpenImportRuns(false, s);
    EXPECT_EQ(s, 0);
    ledger::ImportRun run{};
    ledger::ReadImportRun(n, run, s);
    EXPECT_EQ(s, 0);
    ledger::CloseImportRuns(s);
    return run;
  }

  void SetPeriodState(int year, int period, ledger::PeriodState state) {
    host::Status s = 0;
    ledger::ReadGLStatus(ledger::GLStatus(), s);  // loads the calendar when it is not loaded
    ledger::FiscalCalendar& calendar = ledger::GLCalendar();
    ledger::testing::Slot(calendar, year, period).PeriodStatus = static_cast<std::uint8_t>(state);
    ledger::WriteFiscalCalendar(calendar, s);
    ASSERT_EQ(s, 0);
    ledger::CloseGLStatus(s);
  }

  std::string stdout_;
};

TEST_F(RunControl, UndoRestoresTheBalancesOnceAndTheFileImportsAgain) {
  MakeLedger();
  const std::map<std::string, std::string> before = Balances();
  Import();
  ASSERT_EQ(Program().EntriesPosted, 3);
  ASSERT_NE(Balances(), before);
  ASSERT_EQ(Headers().size(), 4u);  // the August entry reversed itself

  ledger::ImportRun run = RunRecord(1);
  EXPECT_EQ(+run.State, ledger::kRunPosted);
  EXPECT_EQ(+run.Read, 3);
  EXPECT_EQ(+run.Posted, 3);
  EXPECT_EQ(run.ImportFile.str(), ImportPath());
  host::LString<32> user{};
  host::HostUserName(user);
  EXPECT_EQ(run.UserName.str(), user.str());
  EXPECT_FALSE(user.str().empty());

  Command(host::kShowRun, 1);
  EXPECT_NE(stdout_.find("Run 1: " + ImportPath()), std::string::npos) << stdout_;
  for (const char* t : {"701", "702", "703", "704"}) EXPECT_NE(stdout_.find(t), std::string::npos) << t << stdout_;

  // A dry run shows what it would do and changes nothing.
  Command(host::kUndoRun, 1, true);
  EXPECT_NE(stdout_.find("3 entries would be reversed"), std::string::npos) << stdout_;
  EXPECT_EQ(Headers().size(), 4u);
  EXPECT_EQ(+RunRecord(1).State, ledger::kRunPosted);

  Command(host::kUndoRun, 1);
  EXPECT_EQ(stderr_, "");
  EXPECT_EQ(Balances(), before);
  EXPECT_EQ(Headers().size(), 8u);  // nothing deleted: every entry and its reversal
  EXPECT_EQ(Reversals(), (std::map<std::int32_t, int>{{701, 1}, {702, 1}, {703, 1}, {704, 1}}));
  EXPECT_EQ(+RunRecord(1).State, ledger::kRunUndone);
  EXPECT_EQ(+RunRecord(1).Reversed, 3);

  // Undone twice: nothing is reversed the second time.
  Command(host::kUndoRun, 1);
  EXPECT_NE(stdout_.find("0 entries reversed"), std::string::npos) << stdout_;
  EXPECT_EQ(Headers().size(), 8u);

  // The identities were released: the same file posts again, once.
  Import();
  EXPECT_EQ(Program().EntriesPosted, 3);
  EXPECT_EQ(+RunRecord(2).Posted, 3);
  Import();
  EXPECT_EQ(Program().EntriesPosted, 0);
  EXPECT_EQ(Program().EntriesAlreadyPosted, 3);

  Command(host::kListRuns);
  EXPECT_NE(stdout_.find("undone"), std::string::npos) << stdout_;
  EXPECT_EQ(std::count(stdout_.begin(), stdout_.end(), '\n'), 5) << "a heading, three runs, the total\n" << stdout_;
  // The runs not undone add up to the entries standing in the ledger.
  EXPECT_NE(stdout_.find("Total  not undone"), std::string::npos) << stdout_;
}

TEST_F(RunControl, AReversalNoPeriodTakesIsReportedAndTheRestGoOn) {
  MakeLedger();
  Import();
  ASSERT_EQ(Program().EntriesPosted, 3);
  // December closes, and no later period is open: its entry cannot be reversed.
  SetPeriodState(1, 12, ledger::PeriodState::kClosed);
  Command(host::kUndoRun, 1);
  EXPECT_NE(stderr_.find("Transaction 704 of run 1 cannot be reversed"), std::string::npos) << stderr_;
  EXPECT_EQ(Reversals(), (std::map<std::int32_t, int>{{701, 1}, {702, 1}, {703, 1}}));
  EXPECT_EQ(+RunRecord(1).State, ledger::kRunPosted) << "not undone while an entry stands";

  // December opens again: the undo finishes with the one entry left.
  SetPeriodState(1, 12, ledger::PeriodState::kOpen);
  Command(host::kUndoRun, 1);
  EXPECT_EQ(stderr_, "");
  EXPECT_NE(stdout_.find("1 entries reversed"), std::string::npos) << stdout_;
  EXPECT_EQ(Reversals(), (std::map<std::int32_t, int>{{701, 1}, {702, 1}, {703, 1}, {704, 1}}));
  EXPECT_EQ(+RunRecord(1).State, ledger::kRunUndone);
}

TEST_F(RunControl, AnImportThatCannotBeOpenedMakesNoRun) {
  MakeLedger();
  Request(kThreeEntries);
  fs::remove(ImportPath());
  Run();
  Command(host::kListRuns);
  EXPECT_EQ(std::count(stdout_.begin(), stdout_.end(), '\n'), 1) << "the heading alone\n" << stdout_;
  for (host::RunCommand command : {host::kShowRun, host::kUndoRun}) {
    Command(command, 1);
    EXPECT_NE(stderr_.find("There is no import run 1"), std::string::npos) << stderr_;
  }
}

// An undo killed at its k-th write, for many k, then run again to its end: every
// transaction of the run is reversed exactly once and the balances are those before the
// import. The undo commits every two units, so some kills come after commits and some
// between them.
TEST_F(RunControl, AKilledUndoRunAgainReversesEveryEntryOnce) {
  MakeLedger();
  const std::map<std::string, std::string> before = Balances();
  std::string records;
  for (int i = 0; i < 4; ++i) records += kThreeEntries;
  Import(records);
  ASSERT_EQ(Program().EntriesPosted, 12);
  std::map<std::int32_t, int> once;
  for (std::int32_t t = 701; t <= 716; ++t) once[t] = 1;

  // The data set after the import, put back before every kill.
  host::StopHost();
  const fs::path saved = fs::path(Root()) / "saved";
  fs::copy(ds_.data, saved, fs::copy_options::recursive);
  auto restore = [&] {
    host::StopHost();
    fs::remove_all(ds_.data);
    fs::copy(saved, ds_.data, fs::copy_options::recursive);
    ledger::ResetLedgerLibrary();
    ASSERT_TRUE(host::StartHost("LEDGERTEST", ds_.base, ds_.data, host::DayNumberOf(2026, 12, 22)));
  };

  SetUndoCommitGroupForTesting(2);
  int killedRuns = 0;
  for (int killAt = 1;; killAt += 3) {
    SCOPED_TRACE("killed at write " + std::to_string(killAt));
    ASSERT_NO_FATAL_FAILURE(restore());
    const int status = InKilledChild(killAt, [&] {
      Command(host::kUndoRun, 1);
      return 0;
    });
    const bool killed = status == -1;
    ASSERT_TRUE(killed || status == 0);
    Command(host::kUndoRun, 1);
    EXPECT_EQ(stderr_, "");
    EXPECT_EQ(Reversals(), once);
    EXPECT_EQ(Balances(), before);
    EXPECT_EQ(+RunRecord(1).State, ledger::kRunUndone);
    if (!killed) break;  // the undo ran to its end before the write: every point was tried
    ++killedRuns;
  }
  SetUndoCommitGroupForTesting(0);
  EXPECT_GT(killedRuns, 30);
}

}  // namespace
}  // namespace jrnlin

namespace jrnlin {
namespace {

// A posting run killed after some of its groups were committed, then run again: the run
// list counts for the killed run what it committed, so that it adds up to the entries in
// the ledger; and a killed --post-repeats run run again with --post-repeats posts each entry
// only as often as asked.
class KilledPostingRun : public RunControl {
 protected:
  static constexpr int kEntries = 300;  // more than a commit group

  static std::string Entries() {
    std::string records;
    for (int i = 0; i < kEntries; ++i) {
      const std::string amount = std::to_string(100 + i) + ".25";
      records += "\"ADJ\",\"GJ\",F,\"k" + std::to_string(i) + "\",7,1000-00-000," + amount + ",2000-00-000,-" + amount +
                 ",,\r\n";
    }
    return records;
  }

  // One run of the file in a child process, killed before its killAt-th store write (never
  // when 0); the writes it made when it was not killed, -1 when it was killed.
  int RunInChild(bool repeats, int killAt) {
    Request(Entries());
    host::State().importRequest[host::importreq::kPostRepeats] = repeats ? 1 : 0;
    int writes = 0;
    const int status = RunKilledAt(killAt, &writes);
    if (status == -1) return -1;
    EXPECT_EQ(status, 0);
    return writes;
  }

  void ImportAgain(bool repeats) {
    Request(Entries());
    host::State().importRequest[host::importreq::kPostRepeats] = repeats ? 1 : 0;
    ResetProgram();
    CapturedStdout out;
    Run();
    stdout_ = out.str();
  }

  // How often each entry of the file is in the journal.
  std::map<std::string, int> Postings() {
    std::map<std::string, int> count;
    for (const ledger::JournalText& t : Texts())
      if (t.LineNumber == 2) ++count[t.Text.str()];
    return count;
  }
  static std::map<std::string, int> Each(int times) {
    std::map<std::string, int> count;
    for (int i = 0; i < kEntries; ++i) count[Numbered('k', i)] = times;
    return count;
  }

  // The posted entries of the runs not undone, as the run list totals them.
  int ListedTotal() {
    Command(host::kListRuns);
    const std::size_t at = stdout_.find("Total  not undone");
    EXPECT_NE(at, std::string::npos) << stdout_;
    if (at == std::string::npos) return -1;
    std::istringstream line(stdout_.substr(at + 17));
    int posted = -1;
    line >> posted;
    return posted;
  }

  // Kills a run of the file late in its writes, when its first groups are committed: the
  // entries it committed.
  int KilledRun(bool repeats, std::int32_t runNumber) {
    // How many writes a whole run makes, measured on a copy of the data set.
    host::StopHost();
    const fs::path saved = fs::path(Root()) / ("before" + std::to_string(runNumber));
    fs::copy(ds_.data, saved, fs::copy_options::recursive);
    const int whole = RunInChild(repeats, 0);
    host::StopHost();
    fs::remove_all(ds_.data);
    fs::copy(saved, ds_.data, fs::copy_options::recursive);
    ledger::ResetLedgerLibrary();
    EXPECT_TRUE(host::StartHost("LEDGERTEST", ds_.base, ds_.data, host::DayNumberOf(2026, 12, 22)));
    EXPECT_GT(whole, kEntries);
    EXPECT_EQ(RunInChild(repeats, whole * 19 / 20), -1) << "killed";
    const ledger::ImportRun run = RunRecord(runNumber);
    EXPECT_EQ(+run.State, ledger::kRunPosting);
    Command(host::kShowRun, runNumber);
    EXPECT_NE(stdout_.find("The run did not finish"), std::string::npos) << stdout_;
    std::istringstream posted(stdout_.substr(stdout_.find("\nPosted") + 7));
    int committed = 0;
    posted >> committed;
    return committed;
  }
};

TEST_F(KilledPostingRun, TheRunListAddsUpAndRepeatsPostNoMoreThanAsked) {
  MakeLedger();
  const int committed = KilledRun(false, 1);
  EXPECT_GT(committed, 0);
  EXPECT_LT(committed, kEntries);
  EXPECT_EQ(ListedTotal(), committed) << "the killed run counts what it committed";

  // Run again: the unfinished run is named before the run posts, and its entries skipped.
  ImportAgain(false);
  EXPECT_NE(stderr_.find("Run 1 of this import file did not finish"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("jrnlin --undo 1"), std::string::npos) << stderr_;
  EXPECT_EQ(Program().EntriesPosted, kEntries - committed);
  EXPECT_EQ(Program().EntriesAlreadyPosted, committed);
  EXPECT_EQ(Postings(), Each(1));
  EXPECT_EQ(ListedTotal(), kEntries) << "the run list adds up to the ledger";
  // The skipped entries are named on standard output, the first few of them.
  ImportAgain(false);
  EXPECT_EQ(stderr_.find("did not finish"), std::string::npos) << "run 2 took up what run 1 left: " << stderr_;
  EXPECT_NE(stdout_.find("Entries posted by an earlier run"), std::string::npos) << stdout_;
  EXPECT_NE(stdout_.find("... and 290 more, 300 in all"), std::string::npos) << stdout_;

  // A --post-repeats run killed, then --post-repeats again: every entry twice, as asked.
  const int repeated = KilledRun(true, 4);
  EXPECT_GT(repeated, 0);
  ImportAgain(true);
  EXPECT_NE(stderr_.find("Run 4 of this import file did not finish"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("with --post-repeats"), std::string::npos) << stderr_;
  EXPECT_EQ(Program().EntriesPosted, kEntries - repeated);
  EXPECT_EQ(Postings(), Each(2));
  EXPECT_EQ(ListedTotal(), 2 * kEntries);

  // The unfinished run is taken up: the next --post-repeats posts every entry again.
  ImportAgain(true);
  EXPECT_EQ(Program().EntriesPosted, kEntries);
  EXPECT_EQ(Postings(), Each(3));
  EXPECT_EQ(ListedTotal(), 3 * kEntries);
}

}  // namespace
}  // namespace jrnlin
