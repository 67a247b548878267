// The posting run in process: entries read, defaulted, posted or rejected, the counters
// and the summary window, and every way a run can stop early.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/environment.h"
#include "host/reports.h"
#include "host/store/faulty_backend.h"
#include "host/store/sqlite_backend.h"
#include "interchange/full_disk_fixture.h"
#include "interchange/text_files.h"
#include "journal/journal_test_support.h"

namespace jrnlin::testing {
namespace {

namespace fs = std::filesystem;

// Source,Folio,AutoReverse,Remark1,GLPeriod,GLAcct1,Amt1,GLAcct2,Amt2,GLAcct3,Amt3
constexpr const char* kGood = "\"ADJ\",\"GJ\",F,\"good\",7,1000-00-000,10.00,2000-00-000,-10.00,,\r\n";
constexpr const char* kUnbalanced = "\"ADJ\",\"GJ\",F,\"bad\",7,1000-00-000,10.00,2000-00-000,-9.00,,\r\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, std::size_t row, const std::string& text) {
  return row <= lines.size() && lines[row - 1].find(text) != std::string::npos;
}

TEST_F(JournalRun, SummaryWindowCountsTheRejectedEntriesAndNamesBothFiles) {
  struct Case {
    std::string records;
    const char* row2;
    const char* row3;
    const char* counters;
    const char* row5;
    bool removed;  // a file of which nothing was posted stays
  } cases[] = {
      {kUnbalanced, "Note: You attempted to import 1 General Journal Entry.", "This was NOT posted to G/L because of",
       " Transactions Posted: 0   Rejected: 1", "Posted: 0   Already posted: 0   Rejected: 1", false},
      {std::string(kUnbalanced) + kGood + kUnbalanced, "Note: You attempted to import 3 General Journal Entries.",
       "Of these, 2 were NOT posted to G/L because of", " Transactions Posted: 1   Rejected: 2",
       "Posted: 1   Already posted: 0   Rejected: 2", true},
  };
  MakeLedger();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row2);
    Request(c.records);
    Screen();
    Run();
    // The screen as the acknowledgement of the summary window found it (window rows 2.. at screen row 6..).
    std::vector<std::string> screen = Lines(ScreenDump());
    EXPECT_TRUE(HasLine(screen, 6, c.row2)) << ScreenDump();
    EXPECT_TRUE(HasLine(screen, 7, c.row3));
    EXPECT_TRUE(HasLine(screen, 8, "field validation errors."));
    EXPECT_TRUE(HasLine(screen, 9, c.row5));
    EXPECT_TRUE(HasLine(screen, 10, "Use the Manage Exceptions command on file EXCEPT"));
    EXPECT_TRUE(HasLine(screen, 11, "to see the errors.  You may manually re-enter"));
    EXPECT_TRUE(HasLine(screen, 12, "these into G/L."));
    EXPECT_TRUE(HasLine(screen, 14, "Exceptions file:  EXCEPT.DEL"));
    EXPECT_TRUE(HasLine(screen, 15, "Exception report: EXCEPT.RPT"));
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[24], c.counters);
    EXPECT_EQ(screen[23], "");  // the window cleared the progress text
    EXPECT_TRUE(fs::exists(DataFile("EXCEPT.DEL")));
    EXPECT_TRUE(fs::exists(DataFile("EXCEPT.RPT")));
    // A complete run removes its import file, when it posted anything of it.
    EXPECT_EQ(fs::exists(ImportPath()), !c.removed);
    host::terminal::CloseTerminal();
  }
}

TEST_F(JournalRun, CounterLineAndNoSummaryWhenEverythingPosted) {
  MakeLedger();
  Request(std::string(kGood) + kGood);
  Screen();
  Run();
  host::terminal::CloseTerminal();  // no key was read: the screen is written when the terminal closes
  std::vector<std::string> screen = Lines(ScreenDump());
  ASSERT_EQ(screen.size(), 25u);
  EXPECT_EQ(screen[24], " Transactions Posted: 2");
  EXPECT_EQ(screen[23], " Adding journal entry # 42");  // GJ is journal 7: each entry takes the next number
  EXPECT_EQ(ScreenDump().find("Note: You attempted"), std::string::npos);
  EXPECT_EQ(Program().EntriesPosted, 2);
  EXPECT_FALSE(fs::exists(DataFile("EXCEPT.RPT")));
}

TEST_F(JournalRun, MissingFieldsTakeTheirDefaults) {
  MakeLedger();
  Request(",,,\"remark\",,1000-00-000,5.00,2000-00-000,-5.00,,\r\n");
  Run();
  std::vector<ledger::JournalHeader> headers = Headers();
  ASSERT_EQ(headers.size(), 1u);
  const ledger::JournalHeader& h = headers[0];
  EXPECT_EQ(+h.TransactionNumber, 701);
  EXPECT_EQ(h.Source.str(), "GENERAL");
  EXPECT_EQ(+h.Period, kDecember2026);  // the period of today, 22 December 2026
  EXPECT_EQ(+h.EntryDate, host::DayNumberOf(2026, 12, 22));
  EXPECT_EQ(h.EntryNumber.str(), "41");  // "GJ" is journal 7, which numbers its entries
  std::vector<ledger::JournalText> texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].Text.str(), "*** Imported ***");
  EXPECT_EQ(texts[1].Text.str(), "remark");
  EXPECT_EQ(+texts[1].LineNumber, 2);
}

// The reversing entry goes to the first open period after the entry's own: into the next
// fiscal year at the year's end (not back to period 1 of the current year, which the
// current period is here), and past a locked period.
TEST_F(JournalRun, ReversalLandsInTheFirstOpenPeriodAfterTheEntry) {
  ledger::FiscalCalendar calendar = ledger::testing::MakeCalendar(2025, 12, 0);  // current period 113
  ledger::testing::Slot(calendar, 2, 1).PeriodStatus = static_cast<std::uint8_t>(ledger::PeriodState::kOpen);
  ledger::testing::Slot(calendar, 1, 7).PeriodStatus = static_cast<std::uint8_t>(ledger::PeriodState::kLocked);
  MakeLedger(calendar);
  Request("\"ACCR\",\"GJ\",T,\"year end\",12,5000-00-000,80.00,2000-00-000,-80.00,,\r\n"
          "\"ACCR\",\"gj\",Y,\"mid year\",6,5000-00-000,30.00,2000-00-000,-30.00,,\r\n",
          kSmallLayout, "EXCEPT", 1, true);
  Run();
  std::vector<ledger::JournalHeader> headers = Headers();
  ASSERT_EQ(headers.size(), 4u) << stderr_;
  const std::int16_t periods[] = {124, 125, 118, 120};
  const char* numbers[] = {"41", "42", "43", "44"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(+headers[i].Period, periods[i]) << i;
    EXPECT_EQ(headers[i].EntryNumber.str(), numbers[i]) << i;
    EXPECT_EQ(+headers[i].AutoReverse, 1) << i;
  }
  std::vector<ledger::JournalDetail> details = Details();
  ASSERT_EQ(details.size(), 8u);
  EXPECT_EQ(+details[2].Amount.value, -8000);  // the reversal of line 1
  EXPECT_EQ(+details[3].Amount.value, 8000);
  std::vector<ledger::JournalText> texts = Texts();  // no imported mark: the remark is line 2, the note line 3
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[1].Text.str(), "year end");
  EXPECT_EQ(texts[2].Text.str(), "Reversing entry for J.E. # 41");
  EXPECT_EQ(+texts[2].LineNumber, 3);
  EXPECT_EQ(texts[5].Text.str(), "Reversing entry for J.E. # 43");
}

// A failed write stops the run: the entry's updates are dropped, the import file stays
// (and the user hears of it), the exception report is finished and the report settings
// of the environment block are put back.
TEST_F(JournalRun, PostingFailureStopsTheRunAndKeepsTheImport) {
  MakeLedger();
  {
    // A header already holding the third entry's transaction number makes its header fail.
    host::Status s = 0;
    ledger::OpenJournal(1, "GJ", s);
    ledger::JournalHeader taken{};
    taken.TransactionNumber = 702;
    ledger::PutHeader(taken, "GJ", s);
    ASSERT_EQ(s, 0);
    ledger::CloseJournal("GJ", s);
  }
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  env.PutWord(host::env::kReportDestination, 1);
  env.Text(host::env::kDestinationName, 6).assign("Print");
  host::HostPutEnvironment(env);

  Request(std::string(kUnbalanced) + kGood + kGood + kGood);
  Run();
  EXPECT_NE(stderr_.find("PutGJHead: The Transaction Header record could not be written"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("was kept"), std::string::npos) << stderr_;
  EXPECT_TRUE(fs::exists(ImportPath()));
  EXPECT_EQ(Program().EntriesRead, 3);
  EXPECT_EQ(Program().EntriesPosted, 1);
  std::vector<ledger::JournalHeader> headers = Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(+headers[0].TransactionNumber, 701);
  EXPECT_EQ(+headers[1].TransactionNumber, 702);  // the one that was there before
  EXPECT_EQ(Details().size(), 2u);
  EXPECT_EQ(+StatusRecord().NextTransactionNumber, 701);  // the failed entry's number is not used up

  std::string report = ReadFile(DataFile("EXCEPT.RPT"));
  // The last rejected entry's block, then the batch totals, with the entry the run stopped at.
  EXPECT_NE(report.find(std::string(80, '=') + "\r\n\r\nBatch totals of IMPORT.DEL\r\n"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("Not posted             1               10.00               10.00\r\n")) << report;
  host::HostGetEnvironment(env);
  EXPECT_EQ(env.GetWord(host::env::kReportDestination), 1);
  EXPECT_EQ(env.TextView(host::env::kDestinationName, 6), "Print");
  EXPECT_EQ(ReadFile(DataFile("EXCEPT.DEL")), std::string(kUnbalanced) + "\x1a");
}

// Failures of the writes after the header and of the commit: each is reported, none of the
// entry stays, and the run stops.
TEST_F(JournalRun, FailedStatusSummaryAndCommitAreReportedAndStopTheRun) {
  struct Case {
    int failWriteAt;
    bool failCommit;
    const char* expected;
  } cases[] = {
      // The run's record is the run's first write.
      {3, false, "PutGJHead: The G/L Status record could not be written"},
      {5, false, "PutGJDetail: The Ledger Summary record could not be written"},
      {0, true, "PostingLoop: The posted entries could not be made durable"},
  };
  MakeLedger();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Request(std::string(kGood) + kGood);
    host::store::FaultyBackend faulty(host::store::SqliteBackend());
    faulty.failWriteAt = c.failWriteAt;
    faulty.failCommit = c.failCommit;
    host::store::SetBackend(&faulty);
    Run();
    host::store::SetBackend(nullptr);
    EXPECT_NE(stderr_.find(c.expected), std::string::npos) << stderr_;
    EXPECT_EQ(Program().EntriesRead, c.failCommit ? 2 : 1) << "a commit fails at the end of the group";
    EXPECT_EQ(Program().EntriesPosted, 0);
    EXPECT_TRUE(Headers().empty());
    EXPECT_TRUE(fs::exists(ImportPath()));
  }
}

// Runs that end before the import's end leave it in place and say so.
TEST_F(JournalRun, ImportThatCannotBeOpenedOrReadIsKeptAndReported) {
  MakeLedger();
  struct Case {
    const char* layout;
    bool removeImport;
    const char* expected;
  } cases[] = {
      {kSmallLayout, true, "The import file " /* ... cannot be opened */},
      {"Source\r\n", false, "was kept"},  // a layout line without a width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Request(kGood, c.layout);
    if (c.removeImport) fs::remove(ImportPath());
    Run();
    EXPECT_NE(stderr_.find(c.expected), std::string::npos) << stderr_;
    if (c.removeImport) {
      EXPECT_NE(stderr_.find("cannot be opened"), std::string::npos) << stderr_;
    }
    EXPECT_EQ(fs::exists(ImportPath()), !c.removeImport);
    EXPECT_EQ(Program().EntriesRead, 0);
    EXPECT_TRUE(Headers().empty());
  }
}

// A rejected record that did not reach the exceptions file would be lost with the import
// file: the run stops there and the import stays.
TEST_F(JournalRun, RejectedRecordThatCannotBeSavedKeepsTheImport) {
  MakeLedger();
  Request(std::string(kUnbalanced) + kGood + kUnbalanced);
  interchange::SetTextWriteBudget(0);
  Run();
  interchange::SetTextWriteBudget(-1);
  EXPECT_NE(stderr_.find("ReportRejectedEntry: A rejected record could not be copied to the exceptions file EXCEPT"),
            std::string::npos) << stderr_;
  EXPECT_EQ(stderr_.find("ReportRejectedEntry", stderr_.find("ReportRejectedEntry") + 1), std::string::npos);
  EXPECT_NE(stderr_.find("was kept"), std::string::npos);
  EXPECT_TRUE(fs::exists(ImportPath()));
  EXPECT_EQ(Program().EntriesRead, 1);
  EXPECT_EQ(Program().EntriesPosted, 0);
}

TEST_F(JournalRun, ExceptionsNameMustBeAPlainShortName) {
  MakeLedger();
  for (const char* name : {"../EVIL", "A.B", "TOOLONGNM", ""}) {
    SCOPED_TRACE(name);
    Request(kUnbalanced, kSmallLayout, name);
    Run();
    EXPECT_NE(stderr_.find("is not a plain name"), std::string::npos) << stderr_;
    EXPECT_EQ(Program().EntriesRead, 0);
    EXPECT_TRUE(fs::exists(ImportPath()));
  }
}

// A report that cannot be started: the report settings are put back at once, the raw
// records still go to the exceptions file, the summary says that no report was written,
// and the run is a failure: the import stays.
TEST_F(JournalRun, ReportThatCannotBeOpenedStillSavesTheRejectedRecords) {
  MakeLedger();
  fs::create_directory(DataFile("EXCEPT.RPT"));
  Request(std::string(kUnbalanced) + kUnbalanced);
  Screen();
  Run();
  EXPECT_EQ(ReadFile(DataFile("EXCEPT.DEL")), std::string(kUnbalanced) + kUnbalanced + "\x1a");
  EXPECT_NE(ScreenDump().find("Exception report: could not be written"), std::string::npos) << ScreenDump();
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  EXPECT_NE(env.GetWord(host::env::kReportDestination), -1);
  EXPECT_NE(stderr_.find("could not be written: "), std::string::npos) << stderr_;
  EXPECT_TRUE(fs::exists(ImportPath()));
}

}  // namespace
}  // namespace jrnlin::testing
