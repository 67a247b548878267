// The printed entry form: every field in its place, each field in error marked with a
// caret and its number on the line below it (numbers right-aligned under their field),
// and the error block; the report settings are the disk's only while the report is open.
#include "journal/exception_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/environment.h"
#include "host/reports.h"
#include "journal/journal_test_support.h"

namespace jrnlin::testing {
namespace {

// Splits the report at each CR LF and drops a form feed that begins a line, so page breaks do not
// disturb the comparison. Text after the last CR LF is not returned.
std::vector<std::string> ReportLines(const std::string& path) {
  std::string text = ReadFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] == '\f') line.erase(0, 1);
    lines.push_back(line);
  }
  return lines;
}

// Calls the printing steps one by one instead of ReportRejectedEntry, so no raw record is copied
// and the error list is not cleared between the form and the error block.
TEST_F(JournalRun, FormMarksTheFieldsInErrorBelowThem) {
  MakeLedger();
  ledger::InitGL(true);
  Request("");
  std::copy(host::State().importRequest, host::State().importRequest + host::kImportRequestSize,
            Program().importRequest);
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  // Starts from 0, a value the open report does not use, so that finding 0 again at the end proves
  // the setting was put back.
  env.PutWord(host::env::kReportDestination, 0);
  host::HostPutEnvironment(env);

  JournalEntry e{};
  e.Period = 7;
  e.EntryDate = host::DayNumberOf(2026, 7, 15);
  e.Source.assign("ADJ");
  e.Folio.assign("XX");
  e.Lines[0].Account = Acct(1000);
  e.Lines[0].AccountName.assign("Cash");
  // An amount is its scale and its digits: {2, 1234} prints as 12.34. With -10.00 on the second
  // line the sum is 2.34, the total set below.
  e.Lines[0].Amount = {2, 1234};
  e.Lines[0].Reference.assign("R-1");
  e.Lines[1].Amount = {2, -1000};
  e.Total = {2, 234};
  e.Explanation[1].assign("first remark");
  Program().EntriesRead = 12;
  // Field numbers count from 0 and markers from 1: the folio is field 6 and shows "^7", the first
  // line's amount is 11 and shows "^12", the second line's account is 13 and shows "^14".
  RecordEntryError(6, 60, 8, "");
  RecordEntryError(static_cast<std::uint8_t>(AmountField(1)), 25, 1, "");
  RecordEntryError(static_cast<std::uint8_t>(AccountField(2)), 157, 1, "");
  RecordEntryError(kTotalField, 49, 1, "");

  OpenExceptionReport();
  // env is a local copy, so it is fetched again after each step that changes the settings.
  host::HostGetEnvironment(env);
  EXPECT_EQ(env.GetWord(host::env::kReportDestination), -1);
  EXPECT_EQ(env.GetWord(host::env::kPageLength), 66);
  EXPECT_EQ(env.TextView(host::env::kDestinationName, 6), "Disk");
  PrintEntryForm(e);
  PrintEntryErrors();
  FinishExceptionReport();
  host::HostGetEnvironment(env);
  EXPECT_EQ(env.GetWord(host::env::kReportDestination), 0);

  // The whole report: the entry's own lines only (two of 48), each error marked under its
  // field and listed below.
  std::vector<std::string> lines = ReportLines(host::ReportFilePath("EXCEPT"));
  // Stops the test before lines[2] is read from a report that is too short.
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(0, 70), "12/22/26          G/L General Journal Entry Exception Report          ");
  // The stamp ends in column 78, so cutting the line to 70 keeps its changing end out of the
  // comparison.
  lines[2].resize(70);
  const std::vector<std::string> expected = {
      "",
      "                                 Test Company",
      "12/22/26          G/L General Journal Entry Exception Report          ",
      std::string(78, '-'),
      "",
      "                                 Entry:   12",
      "",
      "Auto Reverse? N",
      "Reference: ADJ               Date: 07/15/26              Period:  7",
      "Subledger Account:                                       Folio:  XX",
      std::string(65, ' ') + "^7",  // under the Folio, column 66
      "Subledger Name:",
      "",
      "Reference     Account           Account Name                    Amount",
      "R-1        1000-00-000     Cash                                      12.34",
      std::string(71, ' ') + "^12",  // right-aligned: ends in column 74
      "           0000-00-000                                              -10.00",
      std::string(11, ' ') + "^14",
      "",
      std::string(46, ' ') + "Total                   2.34",
      std::string(70, ' ') + "^201",
      "",
      "   Explanation:",
      "   first remark",
      "",
      "",
      "",
      "",
      "",
      "Errors for this entry",
      "---------------------",
      "^7 The journal code is not one of the ledger's journals",
      "^12 The account does not exist in the ledger",
      "^14 The line has no account: the first two lines of an entry need one",
      "^201 The entry does not balance: its line amounts do not add up to zero",
      std::string(80, '='),
  };
  // Comparing the whole list also catches extra, missing or reordered lines.
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace jrnlin::testing
