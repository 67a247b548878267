// More records than a workbook's sheet holds, through the real RECOUTER: the first
// 1,048,575 are written and marked, the run names the limit and the number left out, and
// the records left out stay unmarked for the next export.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "host/test_folder.h"
#include "interchange/typed_import.h"
#include "interchange/xlsx_writer.h"

namespace {

namespace fs = std::filesystem;

using recouter::testing::ShellStatus;

std::string Q(const fs::path& p) { return recouter::testing::Quote(p.string()); }

TEST(SheetLimit, RecordsPastTheSheetAreLeftOutUnmarkedAndCounted) {
  const std::string bin = std::getenv("SUITE_BINARY_DIR");
  const fs::path root = host::test_folder::NewFolder("limit");
  const std::string places = " --base " + Q(root / "base") + " --data " + Q(root / "data") + " ";
  const std::string hostctl = bin + "/hostctl/hostctl" + places;
  ASSERT_EQ(ShellStatus(bin + "/hostctl/hostctl init " + Q(root / "base") + " " + Q(root / "data") + " >/dev/null"), 0);
  std::ofstream(root / "big.def") << "field N 0 9\nfield xlpqDone 6 1\n";
  ASSERT_EQ(ShellStatus(hostctl + "define BIG " + Q(root / "big.def") + " >/dev/null"), 0);
  const std::int32_t records = interchange::xlsx::kSheetRows + 4;  // five past the last row
  {
    std::ofstream csv(root / "big.csv", std::ios::binary);
    csv << "N,xlpqDone\n";
    for (std::int32_t i = 1; i <= records; ++i) csv << i << ",F\n";
  }
  ASSERT_EQ(ShellStatus(hostctl + "load BIG " + Q(root / "big.csv") + " >/dev/null"), 0);
  ASSERT_EQ(ShellStatus(hostctl + "expdef BIG --format xlsx --mark --target OUT.XLSX >/dev/null"), 0);
  const int status = ShellStatus(bin + "/export/recouter" + places + "BIG >" + Q(root / "out.txt") + " 2>" + Q(root / "err.txt"));
  EXPECT_EQ(status, 1) << "a run that left records out says so";
  const std::string err = recouter::testing::ReadFile(root / "err.txt");
  EXPECT_NE(err.find("A sheet holds 1048575 records: the first 1048575 were written (and marked when marks are asked "
                     "for), 5 more selected records were left out"),
            std::string::npos)
      << err;
  EXPECT_NE(recouter::testing::ReadFile(root / "out.txt").find("1048575 of the 1048580 records read went to"), std::string::npos);

  ASSERT_EQ(ShellStatus(hostctl + "dump BIG >" + Q(root / "dump.csv")), 0);
  std::ifstream dump(root / "dump.csv");
  std::string line;
  std::getline(dump, line);
  std::int32_t marked = 0, firstUnmarked = 0;
  while (std::getline(dump, line)) {
    if (line.ends_with(",T")) ++marked;
    else if (firstUnmarked == 0) firstUnmarked = std::atoi(line.c_str());
  }
  EXPECT_EQ(marked, interchange::xlsx::kSheetRows - 1);
  EXPECT_EQ(firstUnmarked, interchange::xlsx::kSheetRows) << "the records left out are the last ones";

  std::vector<interchange::typed_import::Row> rows;
  std::string problem;
  ASSERT_TRUE(interchange::typed_import::ReadXlsxSheet((root / "data" / "OUT.XLSX").string(), rows, problem)) << problem;
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(interchange::xlsx::kSheetRows));
  EXPECT_EQ(rows.back().cells.at(0).text, std::to_string(interchange::xlsx::kSheetRows - 1));
  fs::remove_all(root);
}

}  // namespace
