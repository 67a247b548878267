// A data file exported to CSV by the real RECOUTER and loaded back with hostctl load gives
// the same dump: logicals as TRUE and FALSE, ISO dates, times, blank accounts, and texts
// that the export guarded against formulas come back without the guard.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "export/export_fixture.h"
#include "host/test_folder.h"

namespace {

namespace fs = std::filesystem;

using recouter::testing::ShellStatus;

std::string Q(const fs::path& p) { return recouter::testing::Quote(p.string()); }

TEST(CsvRoundTrip, ExportThenLoadGivesTheSameDump) {
  const std::string bin = std::getenv("SUITE_BINARY_DIR");
  const fs::path root = host::test_folder::NewFolder("round");
  const std::string places = " --base " + Q(root / "base") + " --data " + Q(root / "data") + " ";
  const std::string hostctl = bin + "/hostctl/hostctl" + places;
  ASSERT_EQ(ShellStatus(bin + "/hostctl/hostctl init " + Q(root / "base") + " " + Q(root / "data") + " >/dev/null"), 0);
  std::ofstream(root / "cust.def") << "field Name 1 20\nfield Amt 2 14 2\nfield Born 3 8\nfield Ok 6 1\n"
                                      "field Qty 0 9\nfield At 7 8\nfield Acct 8 11\nfield Small 11 6\n";
  ASSERT_EQ(ShellStatus(hostctl + "define CUST " + Q(root / "cust.def") + " >/dev/null"), 0);
  std::ofstream(root / "cust.csv", std::ios::binary)
      << "Name,Amt,Born,Ok,Qty,At,Acct,Small\n"
         "Jos\u00E9,5.00,2026-01-31,T,5,23:59:59,1010-00-000,3\n"
         "''=1+2,-0.01,,F,-3,00:00:00,,-7\n"  // the text '=1+2, guarded as the export guards it
         "'-5,0.00,1900-02-28,T,0,12:30:00,0000-00-000,0\n"
         "\"a,\"\"b\"\"\r\nc\",1.00,1900-01-01,F,1,08:05:09,4010-01-000,1\n"
         "'plain,0.10,1900-03-01,T,2147483647,00:00:01,4010-01-000,-32768\n";
  ASSERT_EQ(ShellStatus(hostctl + "load CUST " + Q(root / "cust.csv") + " >/dev/null"), 0);
  ASSERT_EQ(ShellStatus(hostctl + "dump CUST >" + Q(root / "before.csv")), 0);
  const std::string before = recouter::testing::ReadFile(root / "before.csv");
  EXPECT_NE(before.find("\n''=1+2,"), std::string::npos) << "dump guards as the export does\n" << before;

  ASSERT_EQ(ShellStatus(hostctl + "expdef CUST --format csv --target OUT.CSV >/dev/null"), 0);
  ASSERT_EQ(ShellStatus(bin + "/export/recouter" + places + "CUST >/dev/null 2>&1"), 0);
  const std::string exported = recouter::testing::ReadFile(root / "data" / "OUT.CSV");
  EXPECT_NE(exported.find("TRUE"), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"''=1+2\""), std::string::npos) << exported;
  ASSERT_EQ(ShellStatus(hostctl + "load CUST " + Q(root / "data" / "OUT.CSV") + " >/dev/null"), 0);
  ASSERT_EQ(ShellStatus(hostctl + "dump CUST >" + Q(root / "after.csv")), 0);
  EXPECT_EQ(recouter::testing::ReadFile(root / "after.csv"), before);
  fs::remove_all(root);
}

}  // namespace
