// The file definitions of the ledger files must describe the library's packed records
// byte for byte: every field the records name lies at the offset the layout rule gives it.
#include "ledger/ledger_layouts.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "ledger/import_runs.h"
#include "ledger/journal_records.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_status.h"

namespace ledger {
namespace {

// Checks that the layouts agree with the packed C++ records in size and field position, and that
// their keys become the expected host segments. The first test compares whole record lengths, the
// second looks up single fields through OffsetOf and compares them with offsetof, and the third
// inspects the output of KeyDefinitionsOf. OffsetOf matches names exactly, case included, and
// gives -1 for an unknown name; no real offset is negative, so a misspelled field in the case
// table fails instead of passing unnoticed.
int OffsetOf(const FileLayout& layout, const std::string& field) {
  int length;
  std::vector<int> offsets = FieldOffsets(layout, length);
  for (std::size_t i = 0; i < layout.fields.size(); ++i)
    if (layout.fields[i].name == field) return offsets[i];
  return -1;
}

// Two independent checks: the length the fields add up to must equal the declared recordLength,
// and that in turn must equal the size of the C++ record. Together they catch a missing or resized
// field even when no single offset is tested for it.
TEST(LedgerLayouts, EveryLayoutFillsItsRecordExactly) {
  for (const FileLayout& l : LedgerFileLayouts()) {
    int length;
    // Only the length is wanted here; the returned offsets are dropped.
    FieldOffsets(l, length);
    EXPECT_EQ(length, l.recordLength) << l.name;
  }
  EXPECT_EQ(LedgerFileLayout("GLSTATUS")->recordLength, (int)sizeof(LedgerStatus));
  EXPECT_EQ(LedgerFileLayout("GLFINCAL")->recordLength, (int)sizeof(FiscalCalendar));
  EXPECT_EQ(LedgerFileLayout("GLBAL")->recordLength, (int)sizeof(BalanceRecord));
  EXPECT_EQ(LedgerFileLayout("GLSUM")->recordLength, (int)sizeof(SummaryRecord));
  // Both journals share the same record types, so one set of sizes serves GJ and SE.
  for (const char* j : {"GJ", "SE"}) {
    EXPECT_EQ(LedgerFileLayout(std::string(j) + "header")->recordLength, (int)sizeof(JournalHeader));
    EXPECT_EQ(LedgerFileLayout(std::string(j) + "detail")->recordLength, (int)sizeof(JournalDetail));
    EXPECT_EQ(LedgerFileLayout(std::string(j) + "text")->recordLength, (int)sizeof(JournalText));
  }
}

// Collects the expected positions in one table, first the named fields and then the calendar slots
// in a loop, and compares them all at the end. The expected side comes from the compiler's
// offsetof, so a change to a record or to a layout alone makes the two disagree.
TEST(LedgerLayouts, FieldOffsetsMatchTheRecords) {
  struct Case {
    const char* file;
    // A std::string and not a pointer, because the calendar cases build their names at run time
    // and the temporaries would be gone by the time the table is read.
    std::string field;
    std::size_t offset;
  };
  // Array elements are reached by adding to the array's offset. JournalCode21 is the 22nd slot, 21
  // entries past the start of the table, and UsageA7 lies six 2-byte values past UsageA1, hence
  // the 12. The last element is the telling one, as an error in the element size adds up until
  // there.
  std::vector<Case> cases = {
      {"GLSTATUS", "CompanyName", offsetof(LedgerStatus, CompanyName)},
      {"GLSTATUS", "NextEntryNumber", offsetof(LedgerStatus, NextEntryNumber)},
      {"GLSTATUS", "NextTransactionNumber", offsetof(LedgerStatus, NextTransactionNumber)},
      {"GLSTATUS", "ThirdCounter", offsetof(LedgerStatus, ThirdCounter)},
      {"GLSTATUS", "Configured", offsetof(LedgerStatus, Configured)},
      {"GLSTATUS", "EarningsAccount", offsetof(LedgerStatus, EarningsAccount)},
      {"GLSTATUS", "ContraAccount", offsetof(LedgerStatus, ContraAccount)},
      {"GLSTATUS", "HighestPostedPeriod", offsetof(LedgerStatus, HighestPostedPeriod)},
      {"GLSTATUS", "EarningsClosedFlag", offsetof(LedgerStatus, EarningsClosedFlag)},
      {"GLSTATUS", "NewSummaryFlag", offsetof(LedgerStatus, NewSummaryFlag)},
      {"GLSTATUS", "JournalCode0", offsetof(LedgerStatus, JournalTable)},
      {"GLSTATUS", "JournalCode21", offsetof(LedgerStatus, JournalTable) + 21 * sizeof(JournalTableEntry)},
      {"GLFINCAL", "LastClosedPeriod", offsetof(FiscalCalendar, LastClosedPeriod)},
      {"GLBAL", "Account", offsetof(BalanceRecord, Account)},
      {"GLBAL", "AccountName", offsetof(BalanceRecord, AccountName)},
      {"GLBAL", "AccountState", offsetof(BalanceRecord, AccountState)},
      {"GLBAL", "AccountType", offsetof(BalanceRecord, AccountType)},
      {"GLBAL", "UsageB1", offsetof(BalanceRecord, UsageB)},
      {"GLBAL", "UsageA1", offsetof(BalanceRecord, UsageA)},
      {"GLBAL", "UsageA7", offsetof(BalanceRecord, UsageA) + 12},
      {"GLSUM", "Account", offsetof(SummaryRecord, Account)},
      {"GLSUM", "JournalIndex", offsetof(SummaryRecord, JournalIndex)},
      {"GLSUM", "Period", offsetof(SummaryRecord, Period)},
      {"GLSUM", "AccountType", offsetof(SummaryRecord, AccountType)},
      {"GLSUM", "Amount", offsetof(SummaryRecord, Amount)},
      {"GJheader", "TransactionNumber", offsetof(JournalHeader, TransactionNumber)},
      {"GJheader", "Source", offsetof(JournalHeader, Source)},
      {"GJheader", "Period", offsetof(JournalHeader, Period)},
      {"GJheader", "EntryDate", offsetof(JournalHeader, EntryDate)},
      {"GJheader", "EntryNumber", offsetof(JournalHeader, EntryNumber)},
      {"GJheader", "AutoReverse", offsetof(JournalHeader, AutoReverse)},
      {"GJheader", "HeaderFlag", offsetof(JournalHeader, Flag31)},
      {"GJheader", "HeaderWord", offsetof(JournalHeader, Word32)},
      {"SEdetail", "LineNumber", offsetof(JournalDetail, LineNumber)},
      {"SEdetail", "Account", offsetof(JournalDetail, Account)},
      {"SEdetail", "JournalIndex", offsetof(JournalDetail, JournalIndex)},
      {"SEdetail", "Amount", offsetof(JournalDetail, Amount)},
      {"SEdetail", "Reference", offsetof(JournalDetail, Reference)},
      {"SEdetail", "SubledgerAccount", offsetof(JournalDetail, SubledgerAccount)},
      {"SEdetail", "SubledgerName", offsetof(JournalDetail, SubledgerName)},
      {"GJtext", "LineNumber", offsetof(JournalText, LineNumber)},
      {"GJtext", "Text", offsetof(JournalText, Text)},
      {"GJruns", "State", offsetof(ImportRun, State)},
      {"GJruns", "RunTime", offsetof(ImportRun, RunTime)},
      {"GJruns", "UserName", offsetof(ImportRun, UserName)},
      {"GJruns", "ImportFile", offsetof(ImportRun, ImportFile)},
      {"GJruns", "Rejected", offsetof(ImportRun, Rejected)},
      {"GJruns", "ReadDebits", offsetof(ImportRun, ReadTotals)},
      {"GJruns", "PostedCredits", offsetof(ImportRun, PostedTotals) + offsetof(RunGroupTotals, Credits)},
      {"GJruns", "RejectedCredits", offsetof(ImportRun, RejectedTotals) + offsetof(RunGroupTotals, Credits)},
      {"GJruns", "UndoDate", offsetof(ImportRun, UndoDate)},
      {"GJruns", "UndoUser", offsetof(ImportRun, UndoUser)},
      {"GJruns", "Reversed", offsetof(ImportRun, Reversed)},
      {"GJrunTx", "TransactionNumber", offsetof(RunTransaction, TransactionNumber)},
      {"GJrunTx", "EntryTransaction", offsetof(RunTransaction, EntryTransaction)},
      {"GJrunTx", "ReversedBy", offsetof(RunTransaction, ReversedBy)},
      {"GJrunTx", "Period", offsetof(RunTransaction, Period)},
  };
  // Every slot of the calendar, as the packed record places it.
  for (int y = 0; y < 3; ++y) {
    std::string year = "Year" + std::to_string(y);
    // Year blocks follow one another without gaps. With the layout's sizes, year 2 starts at 2 + 2
    // * 160 = 322.
    std::size_t block = offsetof(FiscalCalendar, Year) + y * sizeof(FiscalYearBlock);
    cases.push_back({"GLFINCAL", year + "PeriodCount", block + offsetof(FiscalYearBlock, PeriodCount)});
    cases.push_back({"GLFINCAL", year + "Number", block + offsetof(FiscalYearBlock, YearNumber)});
    for (int p = 1; p <= 13; ++p) {
      std::string period = year + "P" + std::to_string(p);
      // Periods are numbered from 1 in the field names but from 0 in the array, hence p - 1. Year
      // 2, period 13 gives 322 + 4 + 12 * 12 = 470.
      std::size_t entry = block + offsetof(FiscalYearBlock, Periods) + (p - 1) * sizeof(PeriodEntry);
      // StartDay and EndMonth have no case of their own. They are the two single bytes between
      // StartMonth and EndDay, so a change in their combined size shows up in the EndDay case.
      cases.push_back({"GLFINCAL", period + "StartMonth", entry + offsetof(PeriodEntry, StartMonth)});
      cases.push_back({"GLFINCAL", period + "EndDay", entry + offsetof(PeriodEntry, EndDay)});
      cases.push_back({"GLFINCAL", period + "EndYear", entry + offsetof(PeriodEntry, EndYear)});
      cases.push_back({"GLFINCAL", period + "Id", entry + offsetof(PeriodEntry, PeriodId)});
      cases.push_back({"GLFINCAL", period + "No", entry + offsetof(PeriodEntry, PeriodNo)});
      cases.push_back({"GLFINCAL", period + "Status", entry + offsetof(PeriodEntry, PeriodStatus)});
    }
  }
  for (const Case& c : cases) {
    const FileLayout* layout = LedgerFileLayout(c.file);
    // ASSERT rather than EXPECT, since the next line dereferences the pointer; an unknown file
    // name ends the test here.
    ASSERT_NE(layout, nullptr) << c.file;
    // Both file and field are printed, because hundreds of cases run through this one line.
    EXPECT_EQ(OffsetOf(*layout, c.field), (int)c.offset) << c.file << "." << c.field;
  }
}

// Takes three files whose keys differ in kind: a text segment, small integers, and a key that
// allows duplicates. The index counts from 0, so key[1] is key 2.
TEST(LedgerLayouts, KeysBecomeTypedSegments) {
  host::KeyDefinitions keys;
  ASSERT_TRUE(KeyDefinitionsOf(*LedgerFileLayout("GLBAL"), keys));
  ASSERT_EQ(keys.key[1].segmentCount, 2);
  // AccountName starts right after the 6-byte account number.
  EXPECT_EQ(keys.key[1].segments[0].offset, 6);
  // The stored size of a 40-character text, one byte more than its characters.
  EXPECT_EQ(keys.key[1].segments[0].length, 41);
  EXPECT_EQ(keys.key[1].segments[0].type, host::SegmentType::kText);
  EXPECT_EQ(keys.key[1].segments[1].type, host::SegmentType::kAccount);

  // The same keys variable is used again on purpose: it still holds GLBAL's two keys at this
  // point.
  ASSERT_TRUE(KeyDefinitionsOf(*LedgerFileLayout("GLSUM"), keys));
  ASSERT_EQ(keys.key[0].segmentCount, 3);
  EXPECT_EQ(keys.key[0].segments[1].offset, 6);
  EXPECT_EQ(keys.key[0].segments[1].type, host::SegmentType::kInt8);
  // JournalIndex is one byte at 6, yet Period starts at 8: the layout rule leaves byte 7 as a pad,
  // and the key must skip it too.
  EXPECT_EQ(keys.key[0].segments[2].offset, 8);
  EXPECT_EQ(keys.key[0].segments[2].type, host::SegmentType::kInt16);
  // GLSUM has one key. A zero here shows that KeyDefinitionsOf cleared GLBAL's second key before
  // filling in its own.
  EXPECT_EQ(keys.key[1].segmentCount, 0);

  ASSERT_TRUE(KeyDefinitionsOf(*LedgerFileLayout("GJdetail"), keys));
  EXPECT_TRUE(keys.key[0].unique);
  // Key 2 of the detail file is account and transaction number, which repeats when an entry has
  // two lines for one account.
  EXPECT_FALSE(keys.key[1].unique);
  EXPECT_EQ(keys.key[1].segments[1].type, host::SegmentType::kInt32);
}

}  // namespace
}  // namespace ledger
