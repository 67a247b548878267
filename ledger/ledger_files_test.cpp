// Account checks and the posting of amounts into the period summaries.
#include "ledger/ledger_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <tuple>

#include "host/environment.h"
#include "host/keyed_files.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "ledger/ledger_test_support.h"

namespace ledger {
namespace {

using testing::Acct;
using testing::MakeAccount;
using testing::Money;

std::vector<BalanceRecord> Chart() {
  std::vector<BalanceRecord> chart = {
      MakeAccount(Acct(1000), "Cash", 1, 0),
      MakeAccount(Acct(1500, 1, 2), "Old equipment", 1, 1),
      MakeAccount(Acct(1900), "Current assets", 11, 2),
      MakeAccount(Acct(1950), "Old headings", 11, 1),
      MakeAccount(Acct(2000), "Payables", 2, 2),
      MakeAccount(Acct(2100), "Accruals", 2, 2),
      MakeAccount(Acct(3900), "Retained earnings", 3, 2),
      MakeAccount(Acct(3999), "Earnings contra", 3, 2),
      MakeAccount(Acct(4000), "Sales", 6, 2),
      MakeAccount(Acct(5000), "Rent", 8, 0),
  };
  chart[4].UsageA[2] = 5;  // the third word is the first one set
  chart[4].UsageA[4] = 1;
  chart[5].UsageB[6] = 1;
  chart[3].UsageA[0] = 1;
  chart[9].unused47[3] = 0x3C;  // a byte of the wider ledger, kept through posting
  return chart;
}

class LedgerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ds.ok);
    onFile = testing::MakeStatus();
    onFile.EarningsClosedFlag = 1;
    host::Status s;
    CreateLedgerFiles(onFile, testing::MakeCalendar(2025, 12, 5), Chart(), s);
    ASSERT_EQ(s, 0);
    ReadGLStatus(GLStatus(), s);
    ASSERT_EQ(s, 0);
    OpenLedgerFiles(1, s);
    ASSERT_EQ(s, 0);
  }

  // Every summary record by key: (account part 0, journal, period) -> amount value in cents.
  std::map<std::tuple<int, int, int>, std::int64_t> Summaries() {
    std::map<std::tuple<int, int, int>, std::int64_t> all;
    SummaryRecord rec;
    ClearSummaryRecord(rec);
    host::Status s;
    ReadSummary(rec, host::kReadFirst, s);
    while (s == 0) {
      EXPECT_EQ(+rec.Amount.scale, 2);
      // Copies of the packed fields: references to them would not be aligned.
      all[{int{rec.Account.part[0]}, int{rec.JournalIndex}, int{rec.Period}}] = std::int64_t{rec.Amount.value};
      ReadSummary(rec, host::kReadNext, s);
    }
    EXPECT_EQ(s, host::status::kEndOfFile);
    return all;
  }

  BalanceRecord Balance(host::Account a) {
    BalanceRecord r{};
    r.Account = a;
    host::Status s;
    ReadBalance(r, host::kReadExact, s);
    EXPECT_EQ(s, 0);
    return r;
  }

  LedgerStatus StatusOnFile() {
    LedgerStatus fresh;
    host::Status s;
    ReadGLStatus(fresh, s);
    EXPECT_EQ(s, 0);
    return fresh;
  }

  testing::TempDataSet ds;
  LedgerStatus onFile;
};

TEST_F(LedgerFiles, ValGLAccountAppliesEachCheckInOrder) {
  struct Case {
    host::Account account;
    std::uint16_t checks;
    host::Status expected;
  };
  const Case cases[] = {
      {Acct(7777), 0, 25},              // no balance record, even without checks
      {Acct(1500, 1, 2), 0, 0},
      {Acct(1500, 1, 2), 32, 27},       // inactive
      {Acct(1000), 16, 309},            // never posted to
      {Acct(4000), 16, 0},
      {Acct(3900), 4, 310},             // the earnings account
      {Acct(3900), 8, 0},
      {Acct(3999), 8, 311},             // the contra account
      {Acct(3999), 42, 311},            // the import's checks
      {Acct(2000), 64, 314},            // UsageA: the first set word decides
      {Acct(2000), 128, 0},
      {Acct(2100), 128, 325},           // UsageB word 7
      {Acct(2100), 64, 0},
      {Acct(1900), 2, 29},              // type 11
      {Acct(1900), 42, 29},
      {Acct(1950), 42, 27},             // inactive is tested before type 11
      {Acct(1950), 2 | 64, 312},        // usage words before type 11
      {Acct(5000), 0xFE, 309},
      {Acct(4000), 0xFE & ~16, 0},      // every other check passes
  };
  for (const Case& c : cases) {
    BalanceRecord r{};
    r.Account = c.account;
    host::Status s = -1;
    ValGLAccount(r, c.checks, false, s);
    EXPECT_EQ(s, c.expected) << c.account.part[0] << " checks " << c.checks;
  }
  // The caller's buffer receives the whole balance record.
  BalanceRecord r{};
  r.Account = Acct(5000);
  host::Status s;
  ValGLAccount(r, 0, false, s);
  EXPECT_EQ(r.AccountName.str(), "Rent");
  EXPECT_EQ(r.unused47[3], 0x3C);
}

TEST_F(LedgerFiles, ValGLAccountReportsReadFailuresAndShowsErrorsWhenAsked) {
  int shown = host::ErrorsShown();
  BalanceRecord r{};
  r.Account = Acct(1500, 1, 2);
  host::Status s;
  ValGLAccount(r, 32, true, s);
  EXPECT_EQ(s, 27);
  EXPECT_EQ(host::ErrorsShown(), shown + 1);
  ValGLAccount(r, 32, false, s);
  EXPECT_EQ(host::ErrorsShown(), shown + 1);

  CloseLedgerFiles(s);
  EXPECT_EQ(s, 0);
  ValGLAccount(r, 0, false, s);  // any failure other than "no such record"
  EXPECT_EQ(s, 26);
}

TEST_F(LedgerFiles, IncomeStatementPostingsAreMirroredToEarningsAndContra) {
  const std::int16_t period = 106;
  host::Status s;
  PostToLedger(Acct(5000), Money(1250), period, 7, s);
  ASSERT_EQ(s, 0);
  auto sums = Summaries();
  std::map<std::tuple<int, int, int>, std::int64_t> expected = {
      {{5000, 7, period}, 1250}, {{3900, 8, period}, 1250}, {{3999, 8, period}, -1250}};
  EXPECT_EQ(sums, expected);

  // The first posting created the summary with the account's type and marked the account.
  SummaryRecord rec;
  ClearSummaryRecord(rec);
  rec.Account = Acct(5000);
  rec.JournalIndex = 7;
  rec.Period = period;
  ReadSummary(rec, host::kReadExact, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(rec.AccountType, 8);
  BalanceRecord rent = Balance(Acct(5000));
  EXPECT_EQ(rent.AccountState, kAccountStatePosted);
  EXPECT_EQ(rent.unused47[3], 0x3C);

  // The status record was rewritten with the new flags, every other byte as it was.
  LedgerStatus expectedStatus = onFile;
  expectedStatus.HighestPostedPeriod = period;
  expectedStatus.EarningsClosedFlag = 0;
  expectedStatus.NewSummaryFlag = 1;
  LedgerStatus fresh = StatusOnFile();
  EXPECT_EQ(std::memcmp(&fresh, &expectedStatus, sizeof fresh), 0);

  // A second posting only adds to the amounts.
  PostToLedger(Acct(5000), Money(750), period, 7, s);
  ASSERT_EQ(s, 0);
  expected = {{{5000, 7, period}, 2000}, {{3900, 8, period}, 2000}, {{3999, 8, period}, -2000}};
  EXPECT_EQ(Summaries(), expected);

  // Sales (type 6) under another journal: its own journal, the mirrors still under 8.
  PostToLedger(Acct(4000), Money(-500), period, 2, s);
  ASSERT_EQ(s, 0);
  expected = {{{5000, 7, period}, 2000}, {{3900, 8, period}, 1500}, {{3999, 8, period}, -1500},
              {{4000, 2, period}, -500}};
  EXPECT_EQ(Summaries(), expected);
}

TEST_F(LedgerFiles, BalanceSheetPostingsTouchOnlyTheirOwnSummary) {
  host::Status s;
  PostToLedger(Acct(1000), Money(300), 107, 7, s);
  ASSERT_EQ(s, 0);
  PostToLedger(Acct(1000), Money(200), 106, 7, s);
  ASSERT_EQ(s, 0);
  std::map<std::tuple<int, int, int>, std::int64_t> expected = {{{1000, 7, 106}, 200}, {{1000, 7, 107}, 300}};
  EXPECT_EQ(Summaries(), expected);
  LedgerStatus fresh = StatusOnFile();
  EXPECT_EQ(+fresh.HighestPostedPeriod, 107);  // a lower period leaves the highest alone
  EXPECT_EQ(fresh.EarningsClosedFlag, 1);     // only income-statement postings clear it
  EXPECT_EQ(Balance(Acct(1000)).AccountState, kAccountStatePosted);
}

TEST_F(LedgerFiles, StatusIsRewrittenOnlyWhenAFlagChanged) {
  host::Status s;
  PostToLedger(Acct(1000), Money(300), 107, 7, s);
  ASSERT_EQ(s, 0);
  // In memory only: if the next posting rewrote the status, this byte would reach the file.
  GLStatus().unused0[0] = 0x11;
  PostToLedger(Acct(1000), Money(100), 107, 7, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(StatusOnFile().unused0[0], onFile.unused0[0]);
}

TEST_F(LedgerFiles, PostingToAnAccountWithoutBalanceRecordFailsAndAddsNothing) {
  host::Status s;
  PostToLedger(Acct(7777), Money(100), 106, 7, s);
  EXPECT_EQ(s, host::status::kEndOfFile);
  EXPECT_TRUE(Summaries().empty());
}

TEST_F(LedgerFiles, BalanceRecordsByNameAddAndDelete) {
  host::Status s;
  BalanceRecord added = MakeAccount(Acct(1001), "Bank two", 1, 0);
  AddBalance(added, s);
  ASSERT_EQ(s, 0);
  AddBalance(added, s);  // the account number is unique
  EXPECT_NE(s, 0);

  std::vector<std::string> names;
  BalanceRecord r{};
  ReadBalanceByKey2(r, host::kReadFirst, s);
  while (s == 0 && names.size() < 4) {
    names.push_back(r.AccountName.str());
    ReadBalanceByKey2(r, host::kReadNext, s);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Accruals", "Bank two", "Cash", "Current assets"}));

  r = BalanceRecord{};
  r.Account = Acct(1001);
  ReadBalance(r, host::kReadExact, s);
  ASSERT_EQ(s, 0);
  DeleteBalance(r, s);
  ASSERT_EQ(s, 0);
  ReadBalance(r, host::kReadExact, s);
  EXPECT_EQ(s, host::status::kEndOfFile);

  // A summary goes the same way.
  PostToLedger(Acct(1000), Money(100), 106, 7, s);
  ASSERT_EQ(s, 0);
  SummaryRecord sum;
  ClearSummaryRecord(sum);
  sum.Account = Acct(1000);
  sum.JournalIndex = 7;
  sum.Period = 106;
  ReadSummary(sum, host::kReadExact, s);
  ASSERT_EQ(s, 0);
  DeleteSummary(sum, s);
  ASSERT_EQ(s, 0);
  EXPECT_TRUE(Summaries().empty());
}

TEST_F(LedgerFiles, ChartImageIsReadByRecordNumber) {
  host::Status s;
  OpenChartImage(s);
  EXPECT_EQ(s, host::status::kFileNotFound);
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  host::LString<80> path{};
  host::HostDataPath(kChartImageFileName, env, path);
  host::HostCreateRecordFile(path.view(), 4, s);
  ASSERT_EQ(s, 0);
  host::Handle h;
  host::HostOpenRecordFile(path.view(), h, s);
  for (std::uint8_t n : {1, 2}) {
    const std::uint8_t record[4] = {n, n, n, n};
    host::HostAppendRecord(h, record, s);
  }
  host::HostCloseRecordFile(h, s);

  OpenChartImage(s);
  ASSERT_EQ(s, 0);
  std::uint8_t buffer[4] = {};
  ReadChartImage(buffer, 1, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(buffer[3], 2);
  ReadChartImage(buffer, 2, s);
  EXPECT_EQ(s, host::status::kEndOfFile);
  CloseChartImage(s);
  EXPECT_EQ(s, 0);
  ReadChartImage(buffer, 0, s);
  EXPECT_NE(s, 0);
}

TEST(AccountTests, BlankAndSame) {
  EXPECT_TRUE(BlankAccount(Acct(0)));
  EXPECT_FALSE(BlankAccount(Acct(0, 0, 1)));
  EXPECT_TRUE(NonBlankAccount(Acct(0, 1, 0)));
  EXPECT_TRUE(SameAccount(Acct(1, 2, 3), Acct(1, 2, 3)));
  EXPECT_TRUE(DifferentAccount(Acct(1, 2, 3), Acct(1, 2, 4)));
  EXPECT_TRUE(DifferentAccount(Acct(2, 2, 3), Acct(1, 2, 3)));
}

}  // namespace
}  // namespace ledger
