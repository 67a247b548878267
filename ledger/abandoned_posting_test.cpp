// A posting abandoned inside its host transaction leaves every ledger and journal file
// exactly as it was, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/environment.h"
#include "host/paths.h"
#include "host/record_files.h"
#include "host/transactions.h"
#include "ledger/journal_records.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_layouts.h"
#include "ledger/ledger_test_support.h"

namespace ledger {
namespace {

using testing::Acct;
using testing::MakeAccount;
using testing::Money;

// Every record of every ledger file in physical order.
std::map<std::string, std::vector<std::vector<std::uint8_t>>> Snapshot() {
  std::map<std::string, std::vector<std::vector<std::uint8_t>>> all;
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  for (const FileLayout& layout : LedgerFileLayouts()) {
    host::LString<80> path{};
    host::HostDataPath(layout.name, env, path);
    host::Handle h;
    host::Status s;
    host::HostOpenRecordFile(path.view(), h, s);
    EXPECT_EQ(s, 0) << layout.name;
    if (s != 0) continue;
    auto& records = all[layout.name];
    for (std::int32_t n = 0; n < host::HostRecordCount(h); ++n) {
      std::vector<std::uint8_t> bytes(layout.recordLength);
      host::HostReadRecord(h, n, bytes, s);
      EXPECT_EQ(s, 0);
      records.push_back(bytes);
    }
    host::HostCloseRecordFile(h, s);
  }
  return all;
}

TEST(AbandonedPosting, LeavesEveryFileAsBefore) {
  testing::TempDataSet ds;
  ASSERT_TRUE(ds.ok);
  std::vector<BalanceRecord> chart = {MakeAccount(Acct(1000), "Cash", 1, 2), MakeAccount(Acct(3900), "Earnings", 3, 2),
                                      MakeAccount(Acct(3999), "Contra", 3, 2), MakeAccount(Acct(5000), "Rent", 8, 0)};
  host::Status s;
  CreateLedgerFiles(testing::MakeStatus(), testing::MakeCalendar(2025, 12, 5), chart, s);
  ASSERT_EQ(s, 0);
  OpenLedgerFiles(1, s);
  ASSERT_EQ(s, 0);
  OpenJournal(1, "GJ", s);
  ASSERT_EQ(s, 0);

  // One committed entry first, so that the abandoned one also changes existing records.
  auto post = [&](std::int32_t& t) {
    ReadGLStatus(GLStatus(), s);
    ASSERT_EQ(s, 0);
    t = ++GLStatus().NextTransactionNumber;
    JournalHeader h{};
    h.TransactionNumber = t;
    h.Period = 106;
    PutHeader(h, "GJ", s);
    ASSERT_EQ(s, 0);
    WriteGLStatus(GLStatus(), s);
    ASSERT_EQ(s, 0);
    for (std::int16_t line : {1, 2}) {
      JournalDetail d{};
      d.TransactionNumber = t;
      d.LineNumber = line;
      d.Account = line == 1 ? Acct(5000) : Acct(1000);
      d.JournalIndex = 7;
      d.Amount = Money(line == 1 ? 4200 : -4200);
      PutDetail(d, "GJ", s);
      ASSERT_EQ(s, 0);
      PostToLedger(d.Account, d.Amount, h.Period, d.JournalIndex, s);
      ASSERT_EQ(s, 0);
    }
    JournalText x{};
    x.TransactionNumber = t;
    x.LineNumber = 1;
    x.Text.assign("rent");
    PutText(x, "GJ", s);
    ASSERT_EQ(s, 0);
  };
  std::int32_t t = 0;
  post(t);
  auto before = Snapshot();

  host::HostBeginTransaction(s);
  ASSERT_EQ(s, 0);
  post(t);
  GLStatus().HighestPostedPeriod = 0;  // force a posting into a higher period to rewrite the status
  PostToLedger(Acct(1000), Money(1), 110, 7, s);
  ASSERT_EQ(s, 0);
  EXPECT_NE(Snapshot(), before);  // the entry is there inside the transaction
  host::HostAbandonTransaction(s);
  ASSERT_EQ(s, 0);

  EXPECT_EQ(Snapshot(), before);
  // The library reads the status fresh, so it sees the file as it is again.
  ReadGLStatus(GLStatus(), s);
  std::int32_t last = GLStatus().NextTransactionNumber;
  EXPECT_EQ(last, 1);
}

// The build folder (the tests' main sets SUITE_BINARY_DIR).
std::string BuildFolder() {
  const char* bin = std::getenv("SUITE_BINARY_DIR");
  return bin ? bin : "";
}

// The output and exit status of a shell command.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  int rc = pclose(pipe);
  return out + "\nexit " + std::to_string(rc);
}

// A data set whose ledger hostctl set up from the demo description.
class DemoLedger : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(hostctl)) << hostctl;
    ASSERT_TRUE(ds.ok);
    host::StopHost();
    std::string demo = (ds.root / "demo").string();
    ASSERT_NE(Shell("'" + hostctl + "' demo '" + demo + "' 2>&1").find("exit 0"), std::string::npos);
    std::string init = Hostctl("init '" + ds.base + "' '" + ds.data + "'");
    ASSERT_NE(init.find("exit 0"), std::string::npos) << init;
    std::string ledger = Hostctl("ledger init '" + demo + "/demo_ledger.txt'");
    ASSERT_NE(ledger.find("exit 0"), std::string::npos) << ledger;
  }
  std::string Hostctl(const std::string& args) {
    return Shell("'" + hostctl + "' --base '" + ds.base + "' --data '" + ds.data + "' " + args + " 2>&1");
  }
  void StartInProcess() {
    ASSERT_TRUE(host::StartHost("LEDGERTEST", ds.base, ds.data, host::DayNumberOf(2026, 12, 22)));
    host::Status s;
    OpenLedgerFiles(1, s);
    ASSERT_EQ(s, 0);
    ReadGLStatus(GLStatus(), s);
    ASSERT_EQ(s, 0);
  }
  void StopInProcess() {
    host::Status s;
    CloseLedgerFiles(s);
    CloseJournal("GJ", s);
    ResetLedgerLibrary();
    host::StopHost();
  }

  std::string hostctl = BuildFolder() + "/hostctl/hostctl";
  testing::TempDataSet ds;
};

// The same seen from outside: hostctl dump of every ledger and journal file prints the
// same before the posting and after it was abandoned.
TEST_F(DemoLedger, AbandonedPostingLeavesTheDumpsUnchanged) {
  auto dumpAll = [&] {
    std::string all;
    for (const FileLayout& layout : LedgerFileLayouts()) {
      std::string dump = Hostctl("dump " + layout.name);
      EXPECT_TRUE(dump.ends_with("exit 0")) << dump;
      all += dump;
    }
    return all;
  };
  std::string before = dumpAll();

  StartInProcess();
  host::Status s;
  OpenJournal(1, "GJ", s);
  ASSERT_EQ(s, 0);
  host::HostBeginTransaction(s);
  ASSERT_EQ(s, 0);
  ReadGLStatus(GLStatus(), s);
  ASSERT_EQ(s, 0);
  JournalHeader h{};
  h.TransactionNumber = ++GLStatus().NextTransactionNumber;
  h.Period = 24;
  PutHeader(h, "GJ", s);
  ASSERT_EQ(s, 0);
  WriteGLStatus(GLStatus(), s);
  ASSERT_EQ(s, 0);
  JournalDetail d{};
  d.TransactionNumber = h.TransactionNumber;
  d.LineNumber = 1;
  d.Account = Acct(6010);  // Rent, an expense: mirrored to earnings and contra
  d.JournalIndex = 7;
  d.Amount = Money(150000);
  PutDetail(d, "GJ", s);
  ASSERT_EQ(s, 0);
  PostToLedger(d.Account, d.Amount, h.Period, d.JournalIndex, s);
  ASSERT_EQ(s, 0);
  JournalText x{};
  x.TransactionNumber = h.TransactionNumber;
  x.LineNumber = 1;
  x.Text.assign("December rent");
  PutText(x, "GJ", s);
  ASSERT_EQ(s, 0);
  host::HostAbandonTransaction(s);
  ASSERT_EQ(s, 0);
  StopInProcess();

  EXPECT_EQ(dumpAll(), before);
}

// Committed postings show up under their accounts in hostctl ledger show.
TEST_F(DemoLedger, ShowListsThePeriodSummaries) {
  StartInProcess();
  host::Status s;
  PostToLedger(Acct(6010), Money(150000), 24, 7, s);  // Rent, December 2026
  ASSERT_EQ(s, 0);
  PostToLedger(Acct(1010), Money(-150000), 24, 7, s);
  ASSERT_EQ(s, 0);
  StopInProcess();
  std::string show = Hostctl("ledger show");
  ASSERT_TRUE(show.ends_with("exit 0")) << show;
  for (const char* expected : {
           "Highest posted period: 24   Earnings closed: no   New summaries: yes",
           "  1010-00-000       1     2  Cash in bank\n      period 24 (12 of 2026)  journal 7 GJ   -1500.00\n",
           "  3900-00-000       3     2  Retained earnings  (earnings)\n      period 24 (12 of 2026)  journal 8 CL   1500.00\n",
           "  3999-00-000       3     2  Current earnings contra  (contra)\n      period 24 (12 of 2026)  journal 8 CL   -1500.00\n",
           "  6010-00-000       8     2  Rent\n      period 24 (12 of 2026)  journal 7 GJ   1500.00\n",
       }) {
    EXPECT_NE(show.find(expected), std::string::npos) << "missing: " << expected << "\n" << show;
  }
}

}  // namespace
}  // namespace ledger
