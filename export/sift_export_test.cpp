// Sift criteria in the real export run: the demo data set made with hostctl (with its
// ledger) plus the ORDERS file of testdata/, a criterion written with hostctl expdef, and
// recouter run unattended. The names exported must be exactly those of the matching
// records, in physical order and in the order of key 1.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_fixture.h"

namespace criteria {
namespace {

using recouter::testing::DataSet;
using recouter::testing::Quote;
using recouter::testing::RunResult;

std::string OrdersFile(const std::string& name) { return recouter::testing::TestData(name); }

class SiftExport : public ::testing::Test {
 protected:
  void SetUp() override {
    RunResult r = set.Shell(Quote(recouter::testing::Hostctl()) + " demo " + Quote(set.root().string()));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    r = set.Ctl("define", "ORDERS " + Quote(OrdersFile("orders.def")));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    r = set.Ctl("load", "ORDERS " + Quote(OrdersFile("orders.csv")));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }

  // Writes the definition (only the Name field, Delimited) and exports; the names
  // exported, in the order written.
  std::vector<std::string> Export(const std::string& criterion, int sortKey, const std::string& today = "2026-12-22",
                                  const std::string& more = "") {
    std::string sift = criterion.empty() ? "" : " --sift 1 " + Quote(criterion) + " --active 1";
    RunResult r = set.Ctl("expdef", "ORDERS --format delimited --field Name:20 --sort " + std::to_string(sortKey) +
                                        sift + " " + more);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    last = set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(recouter::testing::Recouter()) + " --base " +
                     Quote(set.base()) + " --data " + Quote(set.data()) + " --today " + today + " ORDERS");
    std::vector<std::string> names;
    std::istringstream in(recouter::testing::ReadFile(set.data() + "/ORDERS.DEL"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "\x1A") break;  // the end-of-file mark of the text formats
      if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
      names.push_back(line);
    }
    return names;
  }

  // The names of all records in that order, kept to those of the set.
  static std::vector<std::string> Keep(const std::vector<std::string>& all, const std::set<std::string>& chosen) {
    std::vector<std::string> kept;
    for (const std::string& n : all) {
      if (chosen.count(n)) kept.push_back(n);
    }
    return kept;
  }

  DataSet set;
  RunResult last;
};

TEST_F(SiftExport, ExactlyTheMatchingRecordsInPhysicalAndKeyOrder) {
  const std::vector<std::string> physical = Export("", 0);
  ASSERT_EQ(physical, (std::vector<std::string>{"Smith   ", "adams", "SMALL", "Jones", "smithers", "Baker"}));
  const std::vector<std::string> byKey = Export("", 1);
  ASSERT_EQ(byKey.size(), physical.size());
  ASSERT_NE(byKey, physical);

  const std::set<std::string> all(physical.begin(), physical.end());
  struct Case {
    const char* criterion;
    std::set<std::string> names;
  } cases[] = {
      {"Name = 'SM*'", {"Smith   ", "SMALL", "smithers"}},              // a trailing * and any case
      {"Name = 'smith'", {"Smith   "}},                                 // trailing blanks do not count
      {"Region = 'east'", {"Smith   ", "SMALL", "smithers"}},
      {"Region = 'E*' AND Amount >= 1000", {"Smith   ", "smithers"}},
      {"Amount < 1000 AND Due > &01/01/26", {"SMALL", "Baker"}},       // an empty date is before every date
      {"Due - 30 > &02/28/26", {"SMALL", "smithers"}},
      {"@Month(Due) = 12 OR @Day(Due) = 28", {"adams", "SMALL", "Baker"}},
      {"@Year(Due) = 125", {"adams"}},
      {"Due = @Today()", {"SMALL"}},
      {"@GLPeriod() = 12 AND @FiscalYear() = 2026", all},             // December 2026 is open in the demo ledger
      {"@GLPeriod(Period) = 3 OR @FiscalYear(Period) = 2025", {"Smith   ", "adams", "smithers"}},
      {"Period - 12 = @GLPeriod()", {"SMALL"}},
      {"Qty * Qty * Qty * Qty > 0", {"Smith   ", "SMALL", "Jones", "Baker"}},  // smithers overflows
      {"Amount / 0 = 0", all},
      {"@Exported()", {"adams", "Jones"}},
      {"NOT @Exported()", {"Smith   ", "SMALL", "smithers", "Baker"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criterion);
    EXPECT_EQ(Export(c.criterion, 0), Keep(physical, c.names));
    EXPECT_EQ(last.exitStatus, 0) << last.err;
    EXPECT_EQ(last.err, "");  // overflow and division by zero say nothing
    EXPECT_EQ(Export(c.criterion, 1), Keep(byKey, c.names));
    EXPECT_EQ(last.exitStatus, 0) << last.err;
  }
}

TEST_F(SiftExport, DefaultPostingPeriodFollowsToday) {
  // 15 March 2026 lies in a closed period: the default is the first open one, June.
  const std::vector<std::string> physical = Export("", 0, "2026-03-15");
  EXPECT_EQ(Export("@GLPeriod() = 6 AND @FiscalYear() = 2026", 0, "2026-03-15"), physical);
  EXPECT_EQ(Export("Due < @Today()", 0, "2026-03-15"), (std::vector<std::string>{"adams", "Jones", "Baker"}));
}

TEST_F(SiftExport, MarkedRecordsAreNotExportedAgain) {
  const std::string criterion = "NOT @Exported() AND Region = 'w*'";
  EXPECT_EQ(Export(criterion, 0, "2026-12-22", "--mark"), (std::vector<std::string>{"Baker"}));
  EXPECT_EQ(last.exitStatus, 0) << last.err;
  std::vector<std::string> rows = set.Dump("ORDERS");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[6].substr(0, 6), "Baker,");
  EXPECT_EQ(rows[6].back(), 'T');
  EXPECT_EQ(rows[1].back(), 'F');  // Smith is not marked
  EXPECT_EQ(Export(criterion, 0, "2026-12-22", "--mark"), std::vector<std::string>{});
}

TEST_F(SiftExport, ACriterionThatNoLongerCompilesExportsNothing) {
  // The definition's criterion names Region; then the file definition renames it.
  ASSERT_EQ(Export("Region = 'east'", 0).size(), 3u);
  std::string renamed = recouter::testing::ReadFile(OrdersFile("orders.def"));
  renamed.replace(renamed.find("field Region"), 12, "field Area");
  std::ofstream(set.root() / "renamed.def") << renamed;
  ASSERT_EQ(set.Ctl("define", "ORDERS " + Quote((set.root() / "renamed.def").string())).exitStatus, 0);
  last = set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(recouter::testing::Recouter()) + " --base " +
                   Quote(set.base()) + " --data " + Quote(set.data()) + " --today 2026-12-22 ORDERS");
  EXPECT_EQ(last.exitStatus, 1);
  EXPECT_NE(last.err.find("PortData"), std::string::npos) << last.err;
  EXPECT_NE(last.err.find("13"), std::string::npos) << last.err;  // no field of that name
  std::string out = recouter::testing::ReadFile(set.data() + "/ORDERS.DEL");
  EXPECT_TRUE(out.empty() || out == "\x1A") << out;
}

}  // namespace
}  // namespace criteria
