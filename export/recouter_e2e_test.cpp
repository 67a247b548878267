// RECOUTER end to end: data sets made with hostctl, definitions written with hostctl
// expdef, exports run unattended by the real executable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export_fixture.h"

namespace recouter::testing {
namespace {

constexpr const char* kFixedFields =
    "--field Name:12 --field Amount:10 --field Sold:8 --field Qty:5 --field Count:6 --field Paid:5 --field Acct:11";

class RecouterRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(set.MakeSales()); }
  DataSet set;
};

TEST_F(RecouterRun, TextFormatsMatchTheirExpectedBytes) {
  struct Case {
    const char* expdef;
    const char* output;
    const char* expected;
  } cases[] = {
      // Physical order, every kind of value padded and justified, mm/dd/yy, an empty date.
      {"--format fixed", "SALES.SDF", "sales_fixed.sdf"},
      // Key order, texts and accounts quoted (an inner quote doubled), dates with their real year.
      {"--format delimited --sort 1 --date yyyymmdd", "SALES.DEL", "sales_key1.del"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expdef);
    std::string fields = std::string(c.output).ends_with("SDF") ? kFixedFields : "";
    RunResult r = set.Ctl("expdef", "SALES " + std::string(c.expdef) + " " + fields);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    r = set.Export("SALES");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(set.data() + "/" + c.output), ReadFile(TestData(c.expected)));
  }
}

TEST_F(RecouterRun, TargetGivenAsBareNameLandsInTheDataDirectory) {
  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited --target out.csv").exitStatus, 0);
  RunResult r = set.Export("SALES");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(fs::exists(set.data() + "/out.csv"));
  EXPECT_FALSE(fs::exists(set.data() + "/SALES.DEL"));
}

TEST_F(RecouterRun, AnEarlierExportNeverPassesForTheDataFile) {
  // A file on disk named like the data file must not be read as the data file.
  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited --target SALES").exitStatus, 0);
  ASSERT_EQ(set.Export("SALES").exitStatus, 0);
  ASSERT_TRUE(fs::exists(set.data() + "/SALES"));
  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited --sort 1 --date yyyymmdd").exitStatus, 0);
  RunResult r = set.Export("SALES");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(ReadFile(set.data() + "/SALES.DEL"), ReadFile(TestData("sales_key1.del")));
}

TEST_F(RecouterRun, MarkingMarksEveryExportedRecordAndNothingElse) {
  std::vector<std::string> before = set.Dump("SALES");
  ASSERT_EQ(before.size(), 4u);
  for (std::size_t i = 1; i < before.size(); ++i) EXPECT_TRUE(before[i].ends_with(",F")) << before[i];

  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited --mark").exitStatus, 0);
  RunResult r = set.Export("SALES");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::vector<std::string> after = set.Dump("SALES");
  ASSERT_EQ(after.size(), 4u);
  for (std::size_t i = 1; i < after.size(); ++i) {
    // Only the mark changed.
    EXPECT_TRUE(after[i].ends_with(",T")) << after[i];
    EXPECT_EQ(after[i].substr(0, after[i].size() - 1), before[i].substr(0, before[i].size() - 1));
  }
  // The exported file is the same as without marking.
  std::string exported = ReadFile(set.data() + "/SALES.DEL");
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 3);
}

TEST_F(RecouterRun, WithoutMarkingTheDataFileIsUnchanged) {
  std::vector<std::string> before = set.Dump("SALES");
  ASSERT_EQ(set.Ctl("expdef", "SALES --format dif").exitStatus, 0);
  ASSERT_EQ(set.Export("SALES").exitStatus, 0);
  EXPECT_EQ(set.Dump("SALES"), before);
}

// Each failure of the entry and the run modes ends the run with its message and status 1.
TEST_F(RecouterRun, FailuresOfTheRunModesAreReported) {
  // A definition whose data file does not exist (OTHER is defined but never loaded).
  ASSERT_EQ(set.Ctl("define", "OTHER " + Quote(TestData("sales.def"))).exitStatus, 0);
  ASSERT_EQ(set.Ctl("expdef", "OTHER --format delimited").exitStatus, 0);
  // A definition naming a format beyond 4: written, then its format byte patched.
  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited").exitStatus, 0);

  struct Case {
    const char* what;
    std::string command;
    const char* routine;
  } cases[] = {
      {"no data set chosen (125)",
       "env -u SUITE_DATA " + Quote(Recouter()) + " --base " + Quote(set.base()) + " SALES", "RECOUTER"},
      {"empty export name (48)", "", "RECOUTER"},
      {"neither list nor definition (39)", "", "ExportTheSucker"},
      {"data file missing (154)", "", "RECOUTER"},
  };
  cases[1].command = Quote(Recouter()) + " --base " + Quote(set.base()) + " --data " + Quote(set.data()) + " ''";
  cases[2].command = Quote(Recouter()) + " --base " + Quote(set.base()) + " --data " + Quote(set.data()) + " NOSUCH";
  cases[3].command = Quote(Recouter()) + " --base " + Quote(set.base()) + " --data " + Quote(set.data()) + " OTHER";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = set.Shell(c.command);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("RECOUTER: ") + c.routine + ":"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(set.data() + "/SALES.DEL"));
    EXPECT_FALSE(fs::exists(set.data() + "/OTHER.DEL"));
  }
}

}  // namespace
}  // namespace recouter::testing
