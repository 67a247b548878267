// The journal files: opening by name, the record operations and deleting whole entries.
#include "ledger/journal_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/keyed_files.h"
#include "host/status_codes.h"
#include "ledger/ledger_test_support.h"

namespace ledger {
namespace {

using testing::Acct;
using testing::Money;

// Runs the journal operations against files in a temporary data set. The fixture creates the
// ledger files and opens one journal, and tests then write entries through Put and read them back
// by walking the files in key order. An entry is a header with detail and text records that share
// its transaction number. The builders derive accounts, amounts and texts from the line number or
// leave them to the caller, so expected lists can be written down as plain (transaction, line)
// pairs.
JournalHeader Header(std::int32_t t, std::int16_t period) {
  JournalHeader h{};
  h.TransactionNumber = t;
  h.Source.assign("IMPORT");
  h.Period = period;
  h.EntryNumber.assign(std::to_string(t));
  h.Flag31 = 1;
  return h;
}
JournalDetail Detail(std::int32_t t, std::int16_t line, host::Account account) {
  JournalDetail d{};
  d.TransactionNumber = t;
  d.LineNumber = line;
  d.Account = account;
  d.JournalIndex = 7;
  d.Amount = Money(100 * line);
  d.Reference.assign("REF");
  return d;
}
JournalText Text(std::int32_t t, std::int16_t line) {
  JournalText x{};
  x.TransactionNumber = t;
  x.LineNumber = line;
  x.Text.assign("line " + std::to_string(line));
  return x;
}

class Journal : public ::testing::Test {
 protected:
  // The order matters: the journal can only be opened once its files exist. A failed ASSERT here
  // ends SetUp, and the test body is then not run.
  void SetUp() override {
    ASSERT_TRUE(ds.ok);
    host::Status s;
    CreateLedgerFiles(testing::MakeStatus(), testing::MakeCalendar(2025, 12, 5), {}, s);
    ASSERT_EQ(s, 0);
    OpenJournal(1, "gj", s);  // any case of letters names the same journal
    ASSERT_EQ(s, 0);
  }

  void Put(std::int32_t t, std::int16_t period, std::vector<std::int16_t> details, std::vector<std::int16_t> texts) {
    host::Status s;
    PutHeader(Header(t, period), "GJ", s);
    ASSERT_EQ(s, 0);
    for (std::int16_t line : details) {
      PutDetail(Detail(t, line, Acct(1000 + line)), "GJ", s);
      ASSERT_EQ(s, 0);
    }
    for (std::int16_t line : texts) {
      PutText(Text(t, line), "GJ", s);
      ASSERT_EQ(s, 0);
    }
  }

  // (transaction, line) of every detail or text record in key order.
  template <typename Record, typename Reader>
  std::vector<std::pair<int, int>> Lines(Reader read) {
    // The walk ends on the first status other than 0, and the check after the loop makes sure that
    // this was the end of the file and not a read failure. An empty file ends on the first read
    // and gives an empty list.
    std::vector<std::pair<int, int>> lines;
    Record r{};
    host::Status s;
    read(r, host::kReadFirst, "GJ", s);
    while (s == 0) {
      lines.push_back({r.TransactionNumber, r.LineNumber});
      read(r, host::kReadNext, "GJ", s);
    }
    EXPECT_EQ(s, host::status::kEndOfFile);
    return lines;
  }
  std::vector<std::pair<int, int>> DetailLines() { return Lines<JournalDetail>(ReadDetail); }
  std::vector<std::pair<int, int>> TextLines() { return Lines<JournalText>(ReadText); }
  std::vector<int> Headers() {
    std::vector<int> all;
    JournalHeader h{};
    host::Status s;
    ReadHeader(h, host::kReadFirst, "GJ", s);
    while (s == 0) {
      all.push_back(h.TransactionNumber);
      ReadHeader(h, host::kReadNext, "GJ", s);
    }
    return all;
  }

  // The fixture is built anew for each test, so records written by one test are not seen by
  // another.
  testing::TempDataSet ds;
};

TEST_F(Journal, OpeningAndClosingByName) {
  // Starting from -1 shows that the call itself sets the status to 0, even when it has nothing to
  // open.
  host::Status s = -1;
  OpenJournal(1, "GJ", s);  // already open: nothing happens
  EXPECT_EQ(s, 0);
  CloseJournal("SE", s);    // never opened
  EXPECT_EQ(s, 0);
  OpenJournal(1, "XX", s);
  EXPECT_EQ(s, host::status::kBadName);
  PutHeader(Header(1, 106), "XX", s);
  EXPECT_EQ(s, host::status::kBadName);
  // The lookup ignores case and does not depend on the journal being open: SE has an index
  // although it was never opened. An unknown name gives 0.
  EXPECT_EQ(JournalIndex("gJ"), 1);
  EXPECT_EQ(JournalIndex("SE"), 2);
  EXPECT_EQ(JournalIndex("GJX"), 0);

  Put(1, 106, {1}, {1});
  CloseJournal("GJ", s);
  EXPECT_EQ(s, 0);
  PutHeader(Header(2, 106), "GJ", s);  // closed: no handle
  EXPECT_NE(s, 0);
  OpenJournal(1, "GJ", s);
  ASSERT_EQ(s, 0);
  // Entry 1 survived closing and reopening, while the refused header 2 left nothing behind.
  EXPECT_EQ(Headers(), std::vector<int>{1});
}

TEST_F(Journal, RecordsReadBackByEitherKeyAndHeadersRewrite) {
  // The entry with the higher number has the earlier period, so the two header keys give opposite
  // orders: 5, 6 by transaction and 6, 5 by period.
  Put(5, 107, {1, 2, 5}, {1, 3});
  Put(6, 106, {1}, {});
  host::Status s;
  JournalHeader h{};
  h.TransactionNumber = 5;
  ReadHeader(h, host::kReadExact, "GJ", s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(h.Source.str(), "IMPORT");
  EXPECT_EQ(+h.Period, 107);
  h.AutoReverse = 1;
  UpdateHeader(h, "GJ", s);
  ASSERT_EQ(s, 0);

  // Key 2 of the header: period first.
  JournalHeader byPeriod{};
  ReadHeaderByKey2(byPeriod, host::kReadFirst, "GJ", s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(+byPeriod.TransactionNumber, 6);
  ReadHeaderByKey2(byPeriod, host::kReadNext, "GJ", s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(+byPeriod.TransactionNumber, 5);
  EXPECT_EQ(byPeriod.AutoReverse, 1);

  // Key 2 of the detail: account first; account 1001 is on both entries.
  JournalDetail d{};
  // Only the account is set and the rest of the record is zero, so the at-or-after read starts at
  // the front of account 1001 and finds entry 5 before entry 6.
  d.Account = Acct(1001);
  ReadDetailByKey2(d, host::kReadAtOrAfter, "GJ", s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(+d.TransactionNumber, 5);
  ReadDetailByKey2(d, host::kReadNext, "GJ", s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(+d.TransactionNumber, 6);
  EXPECT_EQ(+d.Amount.value, 100);

  // Line numbers keep their gaps.
  std::vector<std::pair<int, int>> details = {{5, 1}, {5, 2}, {5, 5}, {6, 1}};
  EXPECT_EQ(DetailLines(), details);
}

TEST_F(Journal, DeleteJournalEntryRemovesOnlyThatEntry) {
  Put(5, 106, {1, 2, 5}, {1, 2});
  // Entry 6 lies between two others, so its deletion must stop at entry 7 and leave entry 5 alone.
  Put(6, 106, {1, 3}, {});  // no texts
  Put(7, 106, {1}, {1});
  host::Status s;
  DeleteJournalEntry(6, "GJ", s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(Headers(), (std::vector<int>{5, 7}));
  std::vector<std::pair<int, int>> details = {{5, 1}, {5, 2}, {5, 5}, {7, 1}};
  EXPECT_EQ(DetailLines(), details);

  DeleteJournalEntry(5, "GJ", s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(Headers(), std::vector<int>{7});
  EXPECT_EQ(DetailLines(), (std::vector<std::pair<int, int>>{{7, 1}}));
  EXPECT_EQ(TextLines(), (std::vector<std::pair<int, int>>{{7, 1}}));

  // The last entry of the files: the line loops end on the end of the file.
  DeleteJournalEntry(7, "GJ", s);
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(Headers().empty());
  EXPECT_TRUE(DetailLines().empty());
  EXPECT_TRUE(TextLines().empty());

  DeleteJournalEntry(7, "GJ", s);  // no such entry
  EXPECT_EQ(s, host::status::kEndOfFile);
}

}  // namespace
}  // namespace ledger
