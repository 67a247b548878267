// A data file exported to CSV by the real RECOUTER and loaded back with hostctl load gives
// the same dump: logicals as TRUE and FALSE, ISO dates, times, blank accounts, and texts
// that the export guarded against formulas come back without the guard.
#include <gtest/gtest.h>

#include <string>

#include "export/export_fixture.h"

namespace {

using recouter::testing::DataSet;
using recouter::testing::ReadFile;
using recouter::testing::RunResult;

TEST(CsvRoundTrip, ExportThenLoadGivesTheSameDump) {
  DataSet set;
  ASSERT_NO_FATAL_FAILURE(set.Init());
  ASSERT_NO_FATAL_FAILURE(set.MakeFile("CUST",
                                       "field Name 1 20\nfield Amt 2 14 2\nfield Born 3 8\nfield Ok 6 1\n"
                                       "field Qty 0 9\nfield At 7 8\nfield Acct 8 11\nfield Small 11 6\n",
                                       "Name,Amt,Born,Ok,Qty,At,Acct,Small\n"
                                       "Jos\u00E9,5.00,2026-01-31,T,5,23:59:59,1010-00-000,3\n"
                                       // the text '=1+2, guarded as the export guards it
                                       "''=1+2,-0.01,,F,-3,00:00:00,,-7\n"
                                       "'-5,0.00,1900-02-28,T,0,12:30:00,0000-00-000,0\n"
                                       "\"a,\"\"b\"\"\r\nc\",1.00,1900-01-01,F,1,08:05:09,4010-01-000,1\n"
                                       "'plain,0.10,1900-03-01,T,2147483647,00:00:01,4010-01-000,-32768\n"));
  RunResult r = set.Ctl("dump", "CUST");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string before = r.out;
  EXPECT_NE(before.find("\n''=1+2,"), std::string::npos) << "dump guards as the export does\n" << before;

  ASSERT_EQ(set.Ctl("expdef", "CUST --format csv --target OUT.CSV").exitStatus, 0);
  r = set.Export("CUST");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string exported = ReadFile(set.root() / "data" / "OUT.CSV");
  EXPECT_NE(exported.find("TRUE"), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"''=1+2\""), std::string::npos) << exported;
  ASSERT_EQ(set.Ctl("load", "CUST " + recouter::testing::Quote((set.root() / "data" / "OUT.CSV").string())).exitStatus, 0);
  r = set.Ctl("dump", "CUST");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, before);
}

}  // namespace
