// The compiled criterion of an export run evaluated on records: numeric tests joined by AND
// or OR take a path of their own, and must select exactly what the criterion says, as the
// criteria that mix in other operands do.
#include "criteria/sift_program.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "criteria/criteria_test_support.h"

namespace criteria {
namespace {

using testing::TestFields;
using testing::TestRecord;

struct Row {
  std::int32_t qty;
  std::int16_t code;
  std::int64_t cents;  // Amount, two decimals
  std::string name;
};

TEST(SiftProgram, SelectsWhatTheCriterionSays) {
  TestFields fields({{"Qty", values::kLong}, {"Code", values::kShort}, {"Amount", values::kDollar, 12, 2},
                     {"Name", values::kText, 10}});
  TestRecord record(fields);
  struct Case {
    const char* text;
    std::function<bool(const Row&)> want;
  } cases[] = {
      {"Amount > 700", [](const Row& r) { return r.cents > 70000; }},
      {"Amount >= 700.5", [](const Row& r) { return r.cents >= 70050; }},
      {"Amount > 70000 AND Qty > 20000", [](const Row& r) { return r.cents > 7000000 && r.qty > 20000; }},
      {"Qty < -5 OR Code = 7 OR Amount <= -0.01",
       [](const Row& r) { return r.qty < -5 || r.code == 7 || r.cents <= -1; }},
      {"Code <> 0 AND Qty >= 0 AND Amount < 1.5",
       [](const Row& r) { return r.code != 0 && r.qty >= 0 && r.cents < 150; }},
      // Mixed joiners, a text (compared without case) and arithmetic take the general path.
      {"Qty > 0 AND Code > 0 OR Amount > 0", [](const Row& r) { return (r.qty > 0 && r.code > 0) || r.cents > 0; }},
      {"Name = 'B*' AND Qty > 0", [](const Row& r) { return (r.name[0] == 'B' || r.name[0] == 'b') && r.qty > 0; }},
      {"Qty + 1 > Code", [](const Row& r) { return r.qty + 1 > r.code; }},
  };
  const Row rows[] = {{0, 0, 0, "Al"},          {20001, 7, 7000001, "Bo"}, {20000, -3, 7000000, "bea"},
                      {-6, 1, -1, "Cy"},        {1, 2, 149, "B"},         {5, 0, 70050, "Di"},
                      {-2147483647, -32768, -999999999999, "Ed"}, {2147483647, 32767, 999999999999, "Bob"}};
  for (const Case& c : cases) {
    SiftProgram program;
    host::Status status = 0;
    CompileSift(std::span(fields.data(), static_cast<std::size_t>(fields.last() + 1)), c.text, record.span(), program,
                status);
    ASSERT_EQ(status, 0) << c.text;
    for (const Row& row : rows) {
      record.Clear();
      record.Long("Qty", row.qty);
      record.Short("Code", row.code);
      record.Money("Amount", 2, row.cents);
      record.Text("Name", row.name);
      std::int16_t evalStatus = 0;
      EXPECT_EQ(EvaluateSift(program, false, evalStatus), c.want(row)) << c.text << " on " << row.name;
      EXPECT_EQ(evalStatus, 0);
    }
    ReleaseSift(program);
  }
}

}  // namespace
}  // namespace criteria
