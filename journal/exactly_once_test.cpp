// Every entry reaches the ledger once: the same file imported again, files that overlap,
// identical records in one file, deliberate repeats, a name of any form, full disks while
// the exceptions file and the report are written, and a ledger summary that overflows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/host_state.h"
#include "host/keyed_files.h"
#include "host/messages.h"
#include "host/reports.h"
#include "host/store/faulty_backend.h"
#include "host/store/sqlite_backend.h"
#include "interchange/full_disk_fixture.h"
#include "journal/journal_test_support.h"
#include "journal/entry_identity.h"
#include "ledger/file_access.h"
#include "ledger/import_identities.h"

namespace jrnlin::testing {
namespace {

namespace fs = std::filesystem;

// Source,Folio,AutoReverse,Remark1,GLPeriod,GLAcct1,Amt1,GLAcct2,Amt2,GLAcct3,Amt3
std::string Good(int n) {
  return "\"ADJ\",\"GJ\",F,\"entry " + std::to_string(n) + "\",7,1000-00-000," + std::to_string(n) +
         ".00,2000-00-000,-" + std::to_string(n) + ".00,,\r\n";
}
std::string Bad(int n) {
  return "\"ADJ\",\"GJ\",F,\"bad " + std::to_string(n) + "\",7,1000-00-000,10.00,2000-00-000,-9.00,,\r\n";
}

// The remark of every posted entry (explanation line 2), in transaction order.
class ExactlyOnce : public JournalRun {
 protected:
  std::vector<std::string> PostedRemarks() {
    std::vector<std::string> remarks;
    for (const ledger::JournalText& t : Texts())
      if (t.LineNumber == 2) remarks.push_back(t.Text.str());
    return remarks;
  }
  void RunWith(const std::string& records, bool repeats = false) {
    Request(records);
    host::State().importRequest[host::importreq::kPostRepeats] = repeats ? 1 : 0;
    ResetProgram();
    host::State().errorsShown = 0;
    host::State().completionStatus = 0;
    Run();
  }
  int Exit() const { return host::ErrorsShown() > 0 ? 1 : host::State().completionStatus; }
};

TEST_F(ExactlyOnce, TheSameFileAgainPostsNothingAndSavesNothingAgain) {
  MakeLedger();
  const std::string records = Good(1) + Bad(2) + Good(3);
  RunWith(records);
  EXPECT_EQ(Program().EntriesPosted, 2);
  EXPECT_EQ(Exit(), 3);
  RunWith(records);
  EXPECT_EQ(Program().EntriesPosted, 0);
  EXPECT_EQ(Program().EntriesAlreadyPosted, 2);
  EXPECT_EQ(Exit(), 3) << stderr_;
  EXPECT_EQ(PostedRemarks(), (std::vector<std::string>{"entry 1", "entry 3"}));
  EXPECT_EQ(ReadFile(DataFile("EXCEPT.DEL")), Bad(2) + "\x1a") << "the rejected record once";
  const std::string report = ReadFile(DataFile("EXCEPT.RPT"));
  EXPECT_NE(report.find("Entries posted by an earlier run (not posted again)"), std::string::npos) << report;
  // Record 1 (its date left blank in the file) was posted as transaction 701 by run 1 today.
  EXPECT_NE(report.find("     1  (blank)                        1.00        701      1  12/22/26"), std::string::npos)
      << report;
  EXPECT_EQ(report.find("another day"), std::string::npos) << "posted today: no note";
  EXPECT_FALSE(fs::exists(ImportPath())) << "everything is posted or saved";
}

TEST_F(ExactlyOnce, TheSummarySaysWhenEverythingWasPostedBefore) {
  MakeLedger();
  RunWith(Good(1) + Good(2));
  Screen();
  RunWith(Good(1) + Good(2));
  const std::string screen = ScreenDump();
  EXPECT_NE(screen.find("All of them had been posted before: none was"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Posted: 0   Already posted: 2   Rejected: 0"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Transactions Posted: 0   Already posted: 2"), std::string::npos) << screen;
  EXPECT_EQ(Exit(), 0);
  EXPECT_FALSE(fs::exists(ImportPath())) << "every entry posted before: the file goes";
}

TEST_F(ExactlyOnce, OverlappingFilesPostOnlyTheirNewEntries) {
  MakeLedger();
  RunWith(Good(1) + Good(2));
  RunWith(Good(2) + Good(3) + Good(1));
  EXPECT_EQ(Program().EntriesPosted, 1);
  EXPECT_EQ(Program().EntriesAlreadyPosted, 2);
  EXPECT_EQ(Exit(), 0);
  EXPECT_EQ(PostedRemarks(), (std::vector<std::string>{"entry 1", "entry 2", "entry 3"}));
}

TEST_F(ExactlyOnce, IdenticalRecordsAreEntriesOfTheirOwnAndRepeatsPostOnPurpose) {
  MakeLedger();
  RunWith(Good(5) + Good(5));
  EXPECT_EQ(Program().EntriesPosted, 2) << "the second copy is another entry";
  RunWith(Good(5) + Good(5) + Good(5));
  EXPECT_EQ(Program().EntriesPosted, 1) << "only the third copy is new";
  RunWith(Good(5), true);
  EXPECT_EQ(Program().EntriesPosted, 1) << "--post-repeats posts it again";
  EXPECT_EQ(PostedRemarks().size(), 4u);
  // Each posted entry has its identity by its values, the deliberate repeat a second one of
  // copy 1.
  JournalEntry entry{};
  entry.Source.assign("ADJ");
  entry.Folio.assign("GJ");
  entry.Explanation[1].assign("entry 5");
  entry.Period = 7;
  entry.Lines[0].Account = Acct(1000);
  entry.Lines[0].Amount = host::Amount{2, 500};
  entry.Lines[1].Account = Acct(2000);
  entry.Lines[1].Amount = host::Amount{2, -500};
  const host::Digest d = EntryDigest(entry);
  host::Status s = 0;
  ledger::OpenImportIdentities(false, s);
  ASSERT_EQ(s, 0);
  for (int k = 1; k <= 3; ++k) {
    std::vector<ledger::ImportIdentity> found;
    ledger::FindImportIdentities(d, k, found, s);
    EXPECT_EQ(s, 0) << k;
    ASSERT_EQ(found.size(), k == 1 ? 2u : 1u) << k;
    EXPECT_EQ(found[0].ImportFile.view(), ImportPath());
    EXPECT_EQ(+found[0].IdentityKind, +ledger::kIdentityOfValues);
  }
  ledger::ImportIdentity found{};
  ledger::FindImportIdentity(d, 4, found, s);
  EXPECT_EQ(s, 101);
  ledger::CloseImportIdentities(s);
}

// A data set whose entries were recorded by the digests of their records' raw bytes, as
// runs did before entries were known by their values: the same file again posts nothing,
// and the report says by which digest each entry was recognised.
TEST_F(ExactlyOnce, EntriesRecordedByTheirBytesAreNotPostedAgain) {
  MakeLedger();
  const std::string records = Good(1) + Good(2) + Good(1);
  RunWith(records);
  ASSERT_EQ(Program().EntriesPosted, 3);
  // Turn the identities into those of an older run: the raw digest of each record, kind 0.
  const std::map<std::int32_t, std::pair<std::string, int>> raw = {
      {701, {Good(1), 1}}, {702, {Good(2), 1}}, {703, {Good(1), 2}}};
  host::Status s = 0;
  host::Handle h = host::kNoHandle;
  host::HostOpenKeyedFile(ledger::DataPathOf(ledger::kImportIdentityFileName), 2, 1, h, s);
  ASSERT_EQ(s, 0);
  std::vector<ledger::ImportIdentity> all;
  ledger::ImportIdentity identity{};
  for (host::HostReadKeyed(h, ledger::BytesOf(identity), host::kReadFirst, s); s == 0;
       host::HostReadKeyed(h, ledger::BytesOf(identity), host::kReadNext, s))
    all.push_back(identity);
  ASSERT_EQ(all.size(), 3u);
  for (ledger::ImportIdentity& old : all) {
    const std::int32_t transaction = old.TransactionNumber;  // packed: copied, never referred to
    const auto& [bytes, occurrence] = raw.at(transaction);
    const host::Digest d = host::DigestOf({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    std::copy(d.begin(), d.end(), old.RecordDigest);
    old.Occurrence = occurrence;
    old.IdentityKind = ledger::kIdentityOfBytes;
    host::HostReadKeyed(h, ledger::BytesOf(identity = old), host::kReadExact, s);
    ASSERT_EQ(s, 0);
    host::HostRewriteKeyed(h, ledger::ConstBytesOf(old), s);
    ASSERT_EQ(s, 0);
  }
  host::HostCloseKeyedFile(h, s);

  RunWith(records);
  EXPECT_EQ(Program().EntriesPosted, 0) << stderr_;
  EXPECT_EQ(Program().EntriesAlreadyPosted, 3);
  EXPECT_EQ(Exit(), 0);
  const std::string report = ReadFile(DataFile("EXCEPT.RPT"));
  std::size_t notes = 0;
  for (std::size_t at = 0; (at = report.find("recognised by its record's bytes", at)) != std::string::npos; ++at) ++notes;
  EXPECT_EQ(notes, 3u) << report;
  // A new entry beside them is posted and recorded by its values.
  RunWith(records + Good(3));
  EXPECT_EQ(Program().EntriesPosted, 1);
  EXPECT_EQ(Program().EntriesAlreadyPosted, 3);
}

// A name that is no 8.3 name is read, posted once and removed like any other.
TEST_F(ExactlyOnce, AnyNameIsPostedOnceAndRemoved) {
  MakeLedger();
  for (const char* name : {"journal_dec.csv", "my file.del"}) {
    SCOPED_TRACE(name);
    Request(Good(7));
    const std::string path = Root() + "/" + name;
    fs::rename(ImportPath(), path);
    host::TextRef(host::State().importRequest + host::importreq::kImportFileName, 80).assign(path);
    ResetProgram();
    Run();
    EXPECT_EQ(host::ErrorsShown(), 0) << stderr_;
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_EQ(PostedRemarks(), (std::vector<std::string>{"entry 7"})) << "the second file's entry was posted before";
}

// A disk that fills at every few bytes of the exceptions file: never a torn record, never
// success, the import kept; the run after it saves each rejected record exactly once.
TEST_F(ExactlyOnce, AFullExceptionsDiskNeverTearsARecord) {
  MakeLedger();
  const std::string records = Bad(1) + Good(2) + Bad(3) + Bad(1);
  const std::size_t total = Bad(1).size() * 3 + 1;
  for (std::size_t budget = 0; budget < total; budget += 7) {
    SCOPED_TRACE(budget);
    fs::remove(DataFile("EXCEPT.DEL"));
    interchange::SetTextWriteBudget(static_cast<std::int64_t>(budget));
    RunWith(records);
    interchange::SetTextWriteBudget(-1);
    EXPECT_EQ(Exit(), 1) << stderr_;
    EXPECT_TRUE(fs::exists(ImportPath()));
    std::string saved = ReadFile(DataFile("EXCEPT.DEL"));
    if (!saved.empty() && saved.back() == '\x1a') saved.pop_back();
    EXPECT_TRUE(saved.empty() || saved == Bad(1) || saved == Bad(1) + Bad(3)) << saved;
    RunWith(records);
    EXPECT_EQ(Exit(), 3) << stderr_;
    EXPECT_EQ(ReadFile(DataFile("EXCEPT.DEL")), Bad(1) + Bad(3) + Bad(1) + "\x1a");
    EXPECT_FALSE(fs::exists(ImportPath()));
  }
  EXPECT_EQ(PostedRemarks(), (std::vector<std::string>{"entry 2"}));
}

// The same for the exception report: whatever part of it was written, the run fails and
// the import stays.
TEST_F(ExactlyOnce, AReportThatCannotBeWrittenWholeKeepsTheImport) {
  MakeLedger();
  const std::string records = Bad(1) + Good(2);
  RunWith(records);
  const std::size_t size = ReadFile(DataFile("EXCEPT.RPT")).size();
  ASSERT_GT(size, 1000u);
  for (std::size_t budget = 0; budget < size; budget += size / 23) {
    SCOPED_TRACE(budget);
    host::SetReportWriteBudgetForTesting(static_cast<std::int64_t>(budget));
    RunWith(records);
    host::SetReportWriteBudgetForTesting(-1);
    EXPECT_EQ(Exit(), 1) << stderr_;
    EXPECT_NE(stderr_.find("could not be written: "), std::string::npos) << stderr_;
    EXPECT_TRUE(fs::exists(ImportPath()));
  }
  EXPECT_EQ(ReadFile(DataFile("EXCEPT.DEL")), Bad(1) + "\x1a");
  EXPECT_EQ(PostedRemarks(), (std::vector<std::string>{"entry 2"}));
}

// A group whose commit fails loses its entries, says so and stops; the next run posts them.
TEST_F(ExactlyOnce, AFailedGroupCommitPostsNothingOfTheGroupAndTheNextRunPostsIt) {
  MakeLedger();
  std::string records;
  for (int n = 1; n <= kGroupEntries + 10; ++n) records += Good(n);
  host::store::FaultyBackend faulty(host::store::SqliteBackend());
  faulty.failCommit = true;
  host::store::SetBackend(&faulty);
  RunWith(records);
  host::store::SetBackend(nullptr);
  EXPECT_NE(stderr_.find("The posted entries could not be made durable"), std::string::npos) << stderr_;
  EXPECT_LT(Program().EntriesRead, kGroupEntries + 10) << "the run stopped at the failed commit";
  EXPECT_EQ(Program().EntriesPosted, 0);
  EXPECT_TRUE(Headers().empty());
  EXPECT_TRUE(fs::exists(ImportPath()));
  RunWith(records);
  EXPECT_EQ(Exit(), 0) << stderr_;
  EXPECT_EQ(PostedRemarks().size(), static_cast<std::size_t>(kGroupEntries + 10));
}

// A summary that cannot hold the sum stops the run with the account named; the entry
// before it stays posted, the one that overflowed is not.
TEST_F(ExactlyOnce, AnOverflowingSummaryIsAnErrorNamingTheAccount) {
  MakeLedger();
  const std::string big =
      "\"ADJ\",\"GJ\",F,\"big\",7,1000-00-000,90000000000000000.00,2000-00-000,-90000000000000000.00,,\r\n";
  Request(big + big,
          "Source,8\r\nFolio,4\r\nAutoReverse,1\r\nRemark1,40\r\nGLPeriod,2\r\n"
          "GLAcct1,11\r\nAmt1,24\r\nGLAcct2,11\r\nAmt2,24\r\nGLAcct3,11\r\nAmt3,12\r\n");
  ResetProgram();
  Run();
  EXPECT_NE(stderr_.find("The amount posted to account 1000-00-000 does not fit"), std::string::npos) << stderr_;
  EXPECT_EQ(Program().EntriesPosted, 1);
  EXPECT_EQ(Headers().size(), 1u);
  EXPECT_TRUE(fs::exists(ImportPath()));
  // The stopped run is named by the next run of the file; with --post-repeats its posted
  // entry counts as posted by this request and is not posted a second time.
  host::State().importRequest[host::importreq::kPostRepeats] = 1;
  ResetProgram();
  host::State().errorsShown = 0;
  Run();
  EXPECT_NE(stderr_.find("Run 1 of this import file did not finish"), std::string::npos) << stderr_;
  EXPECT_EQ(Program().EntriesAlreadyPosted, 1);
  EXPECT_EQ(Headers().size(), 1u) << "the second entry overflows again; the first is not repeated";
}

}  // namespace
}  // namespace jrnlin::testing
