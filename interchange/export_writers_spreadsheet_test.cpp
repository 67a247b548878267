// The worksheet and DIF files opened by a real spreadsheet reader (gnumeric's ssconvert),
// when one is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/test_folder.h"
#include "interchange/export_writers.h"

namespace interchange {
namespace {

namespace fs = std::filesystem;

bool HaveSsconvert() { return std::system("command -v ssconvert >/dev/null 2>&1") == 0; }

class SpreadsheetReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSsconvert()) GTEST_SKIP() << "ssconvert is not installed";
    root_ = host::test_folder::NewFolder("ss");
    fs::create_directories(root_ / "base");
    fs::create_directories(root_ / "data");
    ASSERT_TRUE(host::StartHost("RECOUTER", (root_ / "base").string() + "/", (root_ / "data").string() + "/",
                                host::DayNumberOf(2026, 1, 15)));
  }
  void TearDown() override {
    if (!root_.empty()) {
      host::StopHost();
      fs::remove_all(root_);
    }
  }
  // Two records of text, whole number, amount, date, logical and short, exported in format.
  std::string Write(std::uint8_t format, const char* name) {
    std::string path = (root_ / "data" / name).string();
    host::Status s;
    OpenExport(path, 6, format, s);
    EXPECT_EQ(s, 0);
    struct Row {
      const char* text;
      std::int32_t number;
      host::Amount amount;
      std::int32_t day;
      std::int16_t logical;
      std::int16_t shortValue;
    };
    const Row rows[] = {
        {"Smith", 42, {2, 123456}, host::DayNumberOf(1987, 12, 31), 1, -5},
        {"Jones", -7, {2, -50}, host::DayNumberOf(2026, 1, 15), 0, 300},
    };
    for (const Row& r : rows) {
      PutTextField(r.text, 10, s);
      PutLongField(r.number, 8, s);
      PutAmountField(r.amount, 10, s);
      PutDateField(r.day, "yyyy-mm-dd", 10, s);
      PutLogicalField(r.logical, 1, s);
      PutShortField(r.shortValue, 6, s);
      EndExportRecord(s);
      EXPECT_EQ(s, 0);
    }
    CloseExport(s);
    EXPECT_EQ(s, 0);
    return path;
  }
  // The file as CSV, through the spreadsheet reader; dates in ISO form where it keeps a
  // cell's number format.
  std::string AsCsv(const std::string& path) {
    std::string csv = path + ".csv";
    std::string command = "ssconvert --export-type=Gnumeric_stf:stf_csv '" + path + "' '" + csv + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(csv, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

// The CSV's rows split at commas (the values written here hold no commas or quotes).
std::vector<std::vector<std::string>> Cells(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < csv.size()) {
    std::size_t end = csv.find('\n', start);
    if (end == std::string::npos) end = csv.size();
    std::string line = csv.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
      std::size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    rows.push_back(fields);
    start = end + 1;
  }
  return rows;
}

void ExpectNumber(const std::string& cell, double expected) {
  EXPECT_NEAR(std::stod(cell), expected, 1e-9) << cell;
}

// The two records of Write as the reader shows them; the logicals as trueText and falseText,
// falseText nullptr where the reader's text for false is not to be checked.
void ExpectTheTwoRecords(const std::string& csv, const char* trueText, const char* falseText) {
  auto rows = Cells(csv);
  ASSERT_EQ(rows.size(), 2u) << csv;
  ASSERT_EQ(rows[0].size(), 6u) << csv;
  ASSERT_EQ(rows[1].size(), 6u) << csv;
  EXPECT_EQ(rows[0][0], "Smith");
  ExpectNumber(rows[0][1], 42);
  ExpectNumber(rows[0][2], 1234.56);
  EXPECT_EQ(rows[0][3], "1987/12/31");
  EXPECT_EQ(rows[0][4], trueText);
  ExpectNumber(rows[0][5], -5);
  EXPECT_EQ(rows[1][0], "Jones");
  ExpectNumber(rows[1][1], -7);
  ExpectNumber(rows[1][2], -0.5);
  EXPECT_EQ(rows[1][3], "2026/01/15");
  if (falseText) {
    EXPECT_EQ(rows[1][4], falseText);
  }
  ExpectNumber(rows[1][5], 300);
}

TEST_F(SpreadsheetReaderTest, Worksheet123ShowsEveryValueAndDate) {
  ExpectTheTwoRecords(AsCsv(Write(kWorksheet123, "OUT.WKS")), "T", "F");
}

TEST_F(SpreadsheetReaderTest, DifShowsEveryValueAndDate) {
  // The dates are the picture's text, which the reader takes for dates. The second logical is
  // not checked: this reader takes every DIF logical for TRUE, its own DIF output's "0,0" /
  // FALSE included; the writer's bytes for it are checked exactly elsewhere.
  ExpectTheTwoRecords(AsCsv(Write(kDif, "OUT.DIF")), "TRUE", nullptr);
}

}  // namespace
}  // namespace interchange
