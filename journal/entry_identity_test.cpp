// The digest of an entry's values: what leaves it as it is and what makes another entry.
#include "journal/entry_identity.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ledger/ledger_test_support.h"

namespace jrnlin {
namespace {

using ledger::testing::Acct;

JournalEntry Rent() {
  JournalEntry e{};
  e.Period = 7;
  e.EntryDate = 46218;
  e.Source.assign("ADJ");
  e.Folio.assign("GJ");
  e.Explanation[1].assign("Rent, July");
  e.Lines[0].Account = Acct(6010);
  e.Lines[0].Amount = host::Amount{2, 150000};
  e.Lines[0].Reference.assign("R-1");
  e.Lines[1].Account = Acct(1010);
  e.Lines[1].Amount = host::Amount{2, -150000};
  return e;
}

TEST(EntryDigest, SpellingsOfTheSameValuesAreOneEntry) {
  const host::Digest rent = EntryDigest(Rent());
  const std::vector<std::pair<const char*, std::function<void(JournalEntry&)>>> same = {
      {"blanks around the texts", [](JournalEntry& e) {
         e.Source.assign("ADJ   ");
         e.Explanation[1].assign("  Rent, July   ");
         e.Lines[0].Reference.assign(" R-1");
       }},
      {"the folio in small letters", [](JournalEntry& e) { e.Folio.assign("gj"); }},
      {"an amount of another scale", [](JournalEntry& e) { e.Lines[0].Amount = host::Amount{0, 1500}; }},
      {"the imported mark", [](JournalEntry& e) { e.Explanation[0].assign("*** Imported ***"); }},
  };
  for (const auto& [what, change] : same) {
    JournalEntry e = Rent();
    change(e);
    EXPECT_EQ(EntryDigest(e), rent) << what;
  }
}

TEST(EntryDigest, AnyPostedValueThatDiffersIsAnotherEntry) {
  const host::Digest rent = EntryDigest(Rent());
  const std::vector<std::pair<const char*, std::function<void(JournalEntry&)>>> other = {
      {"period", [](JournalEntry& e) { e.Period = 8; }},
      {"date left blank", [](JournalEntry& e) { e.EntryDate = 0; }},
      {"source", [](JournalEntry& e) { e.Source.assign("ADJ2"); }},
      {"folio", [](JournalEntry& e) { e.Folio.assign("AR"); }},
      {"sub-ledger account", [](JournalEntry& e) { e.SubledgerAccount.assign("C100"); }},
      {"sub-ledger name", [](JournalEntry& e) { e.SubledgerName.assign("Smith"); }},
      {"reversal", [](JournalEntry& e) { e.AutoReverse = 1; }},
      {"remark", [](JournalEntry& e) { e.Explanation[1].assign("Rent, June"); }},
      {"another remark line", [](JournalEntry& e) { e.Explanation[2].assign("Rent, July"); }},
      {"amount", [](JournalEntry& e) { e.Lines[0].Amount = host::Amount{2, 150001}; }},
      {"account", [](JournalEntry& e) { e.Lines[1].Account = Acct(1020); }},
      {"reference", [](JournalEntry& e) { e.Lines[1].Reference.assign("R-1"); }},
      {"line moved", [](JournalEntry& e) { std::swap(e.Lines[1], e.Lines[2]); }},
      {"texts that run into each other", [](JournalEntry& e) {
         e.Source.assign("AD");
         e.Folio.assign("JGJ");
       }},
  };
  for (const auto& [what, change] : other) {
    JournalEntry e = Rent();
    change(e);
    EXPECT_NE(EntryDigest(e), rent) << what;
  }
}

}  // namespace
}  // namespace jrnlin
