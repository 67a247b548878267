// Validation of entries built in memory against a small ledger: every check records its
// error at its form field, all checks run, and a balance file that fails becomes an
// account error of the line.
#include "journal/entry_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "host/store/faulty_backend.h"
#include "host/store/sqlite_backend.h"
#include "journal/journal_test_support.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_status.h"

namespace jrnlin::testing {
namespace {

using Error = std::tuple<int, int, int>;  // form field, message, set

// Puts entries through the validation and compares the recorded errors, flattened here to field,
// message and set, with the expected list. The list keeps the order of recording, so the tests fix
// the order of the checks as well as their results. The fixture builds and opens a small ledger,
// and each test starts from its balanced entry and changes only what it is about.
std::vector<Error> Errors() {
  std::vector<Error> out;
  const EntryErrors& e = Program().errors;
  for (int i = 0; i < e.count; ++i) out.emplace_back(e.items[i].FormField, e.items[i].MessageNo, e.items[i].MessageSet);
  return out;
}

// Amounts are given in cents at scale 2, so 1000 stands for 10.00.
void SetLine(JournalEntry& entry, int n, int account, std::int64_t cents) {
  entry.Lines[n - 1].Account = Acct(account);
  entry.Lines[n - 1].Amount = {2, cents};
}

class Validation : public JournalRun {
 protected:
  void SetUp() override {
    JournalRun::SetUp();
    MakeLedger();
    ledger::InitGL(true);
    host::Status s = 0;
    ledger::OpenLedgerFiles(1, s);
    ASSERT_EQ(s, 0);
  }
  // A balanced entry of period 7 in journal GJ.
  static JournalEntry Entry() {
    JournalEntry e{};
    e.Period = 7;
    e.Folio.assign("GJ");
    SetLine(e, 1, 1000, 1000);
    SetLine(e, 2, 2000, -1000);
    return e;
  }
};

TEST_F(Validation, EachCheckRecordsItsErrorAtItsField) {
  struct Case {
    const char* what;
    std::function<void(JournalEntry&)> change;
    std::vector<Error> expected;
  } cases[] = {
      {"valid", [](JournalEntry&) {}, {}},
      {"journal code in small letters", [](JournalEntry& e) { e.Folio.assign("se"); }, {}},
      {"single line", [](JournalEntry& e) { e.Lines[1] = EntryLine{}; }, {{13, 157, 1}, {200, 49, 1}}},
      {"line 48 without account", [](JournalEntry& e) { e.Lines[47].Amount = {2, 5}; }, {{199, 7, 8}}},
      {"line 48 unknown account",
       [](JournalEntry& e) { SetLine(e, 48, 1234, 0); },
       {{197, 25, 1}}},
      {"amount without account, left out of the total",
       [](JournalEntry& e) {
         SetLine(e, 2, 2000, -1500);
         e.Lines[4].Amount = {2, 500};
       },
       {{27, 7, 8}, {200, 49, 1}}},
      {"period beyond the postable ones, journal unknown, contra and heading accounts",
       [](JournalEntry& e) {
         // The lines still add up to zero, so no balance error is expected although all three
         // accounts are refused.
         e.Period = 3;
         e.Folio.assign("XX");
         SetLine(e, 1, 3999, 1000);
         SetLine(e, 2, 9000, -1000);
         SetLine(e, 3, 1590, 0);
       },
       {{4, 1, 8}, {6, 60, 8}, {9, 311, 1}, {13, 29, 1}, {17, 27, 1}}},
      {"reversal after the last open period", [](JournalEntry& e) {
         // Period 12 is itself open, as the next test shows; only the missing period after it is
         // reported.
         e.Period = 12;
         e.AutoReverse = 1;
       },
       {{4, 155, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalEntry e = Entry();
    c.change(e);
    // Validation only adds to the list, so errors of the previous case would otherwise be compared
    // again.
    Program().errors.clear();
    EXPECT_EQ(ValidateEntry(e), c.expected.empty());
    EXPECT_EQ(Errors(), c.expected);
  }
}

TEST_F(Validation, FillsAccountNamesTotalAndPostingPeriod) {
  JournalEntry e = Entry();
  e.Period = 12;
  ASSERT_TRUE(ValidateEntry(e));
  EXPECT_EQ(e.Lines[0].AccountName.str(), "Cash");
  EXPECT_EQ(e.Lines[1].AccountName.str(), "Payables");
  // The unary plus passes the macro a value instead of a reference to the field.
  EXPECT_EQ(+e.Total.value, 0);
  EXPECT_EQ(e.PostingPeriod, kDecember2026);
  EXPECT_EQ(e.Period, 12);  // the within-year number stays as imported
}

TEST_F(Validation, BalanceFileFailureIsAnAccountErrorOfTheLine) {
  host::store::FaultyBackend faulty(host::store::SqliteBackend());
  faulty.failReadAt = 1;
  host::store::SetBackend(&faulty);
  EntryLine line{};
  line.Account = Acct(1000);
  bool ok = CheckLineAccount(line, 2);
  // Taken out before the checks below, since the backend is a local object and must not stay
  // installed after the test.
  host::store::SetBackend(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Errors(), (std::vector<Error>{{13, 26, 1}}));
}

}  // namespace
}  // namespace jrnlin::testing
