// More records than a workbook's sheet holds, through the real RECOUTER: the first
// 1,048,575 are written and marked, the run names the limit and the number left out, and
// the records left out stay unmarked for the next export.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "interchange/typed_import.h"
#include "interchange/xlsx_writer.h"

namespace {

using recouter::testing::DataSet;
using recouter::testing::RunResult;

TEST(SheetLimit, RecordsPastTheSheetAreLeftOutUnmarkedAndCounted) {
  DataSet set;
  ASSERT_NO_FATAL_FAILURE(set.Init());
  const std::int32_t records = interchange::xlsx::kSheetRows + 4;  // five past the last row
  std::string csv = "N,xlpqDone\n";
  for (std::int32_t i = 1; i <= records; ++i) csv += std::to_string(i) + ",F\n";
  ASSERT_NO_FATAL_FAILURE(set.MakeFile("BIG", "field N 0 9\nfield xlpqDone 6 1\n", csv));
  ASSERT_EQ(set.Ctl("expdef", "BIG --format xlsx --mark --target OUT.XLSX").exitStatus, 0);
  RunResult r = set.Export("BIG");
  EXPECT_EQ(r.exitStatus, 1) << "a run that left records out says so";
  EXPECT_NE(r.err.find("A sheet holds 1048575 records: the first 1048575 were written (and marked when marks are asked "
                       "for), 5 more selected records were left out"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("1048575 of the 1048580 records read went to"), std::string::npos);

  r = set.Ctl("dump", "BIG");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::istringstream dump(r.out);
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
  ASSERT_TRUE(interchange::typed_import::ReadXlsxSheet(set.data() + "/OUT.XLSX", rows, problem)) << problem;
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(interchange::xlsx::kSheetRows));
  EXPECT_EQ(rows.back().cells.at(0).text, std::to_string(interchange::xlsx::kSheetRows - 1));
}

}  // namespace
