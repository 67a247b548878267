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


// The build folder: SUITE_BINARY_DIR, else the folder above this test's own folder.
std::string BuildFolder() {
  if (const char* bin = std::getenv("SUITE_BINARY_DIR")) return bin;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().parent_path().string();
}

// The same seen from outside: hostctl dump of every ledger and journal file of a ledger
// that hostctl set up prints the same before the posting and after it was abandoned.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  int rc = pclose(pipe);
  return out + "\nexit " + std::to_string(rc);
}

TEST(AbandonedPosting, DumpsAreUnchanged) {
  std::string hostctl = BuildFolder() + "/hostctl/hostctl";
  ASSERT_TRUE(std::filesystem::exists(hostctl)) << hostctl;
  testing::TempDataSet ds;
  ASSERT_TRUE(ds.ok);
  host::StopHost();
  std::string options = " --base '" + ds.base + "' --data '" + ds.data + "' ";
  std::string demo = (ds.root / "demo").string();
  ASSERT_NE(Shell("'" + hostctl + "' demo '" + demo + "' 2>&1").find("exit 0"), std::string::npos);
  std::string init = Shell("'" + hostctl + "'" + options + "init '" + ds.base + "' '" + ds.data + "' 2>&1");
  ASSERT_NE(init.find("exit 0"), std::string::npos) << init;
  std::string ledger = Shell("'" + hostctl + "'" + options + "ledger init '" + demo + "/demo_ledger.txt' 2>&1");
  ASSERT_NE(ledger.find("exit 0"), std::string::npos) << ledger;
  auto dumpAll = [&] {
    std::string all;
    for (const FileLayout& layout : LedgerFileLayouts()) {
      std::string dump = Shell("'" + hostctl + "'" + options + "dump " + layout.name + " 2>&1");
      EXPECT_TRUE(dump.ends_with("exit 0")) << dump;
      all += dump;
    }
    return all;
  };
  std::string before = dumpAll();

  ASSERT_TRUE(host::StartHost("LEDGERTEST", ds.base, ds.data, host::DayNumberOf(2026, 12, 22)));
  host::Status s;
  OpenLedgerFiles(1, s);
  ASSERT_EQ(s, 0);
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
  CloseLedgerFiles(s);
  CloseJournal("GJ", s);
  ResetLedgerLibrary();
  host::StopHost();

  EXPECT_EQ(dumpAll(), before);
}

}  // namespace
}  // namespace ledger
