// Fuzz target of the criterion compiler and evaluator: any text is compiled as the export
// run compiles it (bound into a fixed record), and whatever compiles is evaluated on that
// record, as a criterion and as a value of its own type.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "criteria/criteria_test_support.h"
#include "criteria/expression_evaluator.h"
#include "criteria/expression_parser.h"
#include "ledger/ledger_status.h"
#include "ledger/ledger_test_support.h"

namespace {

using criteria::testing::TestFields;
using criteria::testing::TestRecord;

struct Fixture {
  TestFields fields{
      {"Name", values::kText, 20},   {"Code", values::kText4, 10},  {"Balance", values::kDollar},
      {"Qty", values::kLong},        {"Due", values::kDate},        {"Flag", values::kLogical},
      {"Small", values::kShort},     {"Tiny", values::kByte},       {"Acct", values::kGLAccount},
      {"Clock", values::kTime},      {"Big", values::kNumericAmount}, {"Mark", values::kLogical18},
      {"Raw", values::kRaw21, 6},    {"Chars", values::kRawText22, 8}, {"Long", values::kText, 255},
  };
  TestRecord record{fields};
  std::uint8_t exported = 1;

  Fixture() {
    record.Text("Name", "Smith   ");
    record.Text("Code", "AB*");
    record.Money("Balance", 2, -123456);
    record.Long("Qty", 7);
    record.Date("Due", 2026, 2, 28);
    record.Byte("Flag", 2);
    record.Short("Small", -32768);
    record.Byte("Tiny", 255);
    record.Account("Acct", 1000, 1, 0);
    record.Long("Clock", 235959);
    record.Money("Big", 18, 9'223'372'036'854'775'807LL);
    record.Byte("Mark", 255);
    record.Text("Long", std::string(255, 'z'));
    std::memset(record.data() + fields["Raw"].offset, 0xFF, 6);
    ledger::GLCalendar() = ledger::testing::MakeCalendar(2025, 13, 4);
    criteria::testing::SetExportMark(true);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  criteria::SetExpressionFieldTable(fixture.fields.data(), fixture.fields.last());
  criteria::SetExportBinding(fixture.record.span(), &fixture.exported);

  std::string_view text(reinterpret_cast<const char*>(data), size);
  static criteria::ExprToken tokens[criteria::kTokenArraySize];
  std::int16_t lastIndex = 0;
  host::Status status = 0;
  // Text accepts a value of any type, so every expression that type-checks gets evaluated.
  criteria::CompileExpression(text, values::kText, true, criteria::FakeToken, criteria::kMaxTokenIndex, tokens,
                              lastIndex, status);
  if (status == 0) {
    criteria::CompiledExpression compiled{tokens, lastIndex};
    criteria::ExprToken stop{};
    std::uint8_t result[256];
    for (std::uint8_t type : {tokens[lastIndex].Type, std::uint8_t{values::kLogical},
                              std::uint8_t{values::kText}, std::uint8_t{values::kDollar}}) {
      for (std::int16_t decimals : {0, 2}) {
        criteria::EvaluateExpression(compiled, type, decimals, result, stop, status);
      }
    }
  }
  criteria::ReleaseBoundConstants();
  return 0;
}
