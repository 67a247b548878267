// The evaluator on in-memory records of the data files' layout, compiled and bound as the
// export run compiles them (FakeToken into the record buffer).
#include "criteria/expression_evaluator.h"

#include <gtest/gtest.h>

#include <string>

#include "criteria/criteria_test_support.h"
#include "criteria/expression_parser.h"
#include "criteria/sift_program.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "ledger/ledger_status.h"
#include "ledger/ledger_test_support.h"
#include "ledger/periods.h"

namespace criteria {
namespace {

using testing::TestFields;
using testing::TestRecord;

// The table is static because SetExpressionFieldTable keeps only the pointer to it, so it has to
// outlive every fixture that registers it.
const TestFields& Fields() {
  static const TestFields fields{
      {"Name", values::kText, 20},    {"Code", values::kText, 10}, {"Balance", values::kDollar},
      {"Qty", values::kLong},         {"Due", values::kDate},      {"Paid", values::kDate},
      {"Flag", values::kLogical},     {"Small", values::kShort},   {"Tiny", values::kByte},
      {"Acct", values::kGLAccount},   {"Big", values::kDollar},    {"Mark", values::kLogical18},
      {"Period", values::kShort},     {"Q", values::kLong},
  };
  return fields;
}

// Compiling and evaluating are separate steps here. Compile leaves its result in tokens and
// lastIndex, with field references bound to addresses inside record and exported. A test can
// therefore compile once, change the record and evaluate again without binding anew.
class Evaluation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dataSet.ok);
    // The second argument is the index of the last field, not the number of fields; ResolveName
    // searches up to and including it.
    SetExpressionFieldTable(Fields().data(), Fields().last());
    SetExportBinding(record.span(), &exported);
    // Without an export mark field ResolveName refuses @Exported() with kErrNoExportMark, so the
    // mark is switched on for all tests here and off again in TearDown.
    testing::SetExportMark(true);
    record.Text("Name", "Smith   ");
    record.Text("Code", "AB");
    // An amount is a scale and a whole value: scale 2 with 123456 reads as 1234.56.
    record.Money("Balance", 2, 123456);
    record.Long("Qty", 7);
    record.Date("Due", 2026, 3, 15);
    record.Date("Paid", 2026, 2, 10);
    record.Byte("Flag", 2);  // true, though not stored as 1
    record.Short("Small", -5);
    // 200 lies above the range of a signed byte, so the case Tiny = 200 shows that the byte is
    // read without a sign.
    record.Byte("Tiny", 200);
    record.Account("Acct", 1000, 1, 0);
    // Close to the 64-bit limit of about 9.22 * 10^18, so that even Big + Big overflows.
    record.Money("Big", 0, 9'000'000'000'000'000'000LL);
    record.Byte("Mark", 255);
  }
  void TearDown() override {
    ReleaseBoundConstants();
    testing::SetExportMark(false);
  }

  // Compiles text for the export run; the tokens stay bound for Evaluate.
  host::Status Compile(std::string_view text, std::uint8_t type = values::kLogical) {
    // Releasing first makes BoundConstantCount tell the blocks of this compile alone. Tokens of an
    // earlier Compile point at released blocks from here on and must not be evaluated any more.
    ReleaseBoundConstants();
    host::Status status = 0;
    CompileExpression(text, type, true, FakeToken, kMaxTokenIndex, tokens, lastIndex, status);
    return status;
  }
  host::Status Evaluate(std::span<std::uint8_t> result, std::uint8_t type = values::kLogical,
                        std::int16_t decimals = 0) {
    host::Status status = 0;
    EvaluateExpression(CompiledExpression{tokens, lastIndex}, type, decimals, result, stopToken, status);
    return status;
  }
  // Whether the criterion selects the record now in the buffer.
  bool Selects(std::string_view text) {
    EXPECT_EQ(Compile(text), 0) << text;
    // 0xEE is neither of the two logical bytes, so a result the evaluator did not write fails the
    // check below.
    std::uint8_t result = 0xEE;
    EXPECT_EQ(Evaluate({&result, 1}), 0) << text;
    EXPECT_TRUE(result == 0 || result == 1) << text;
    return result == 1;
  }
  host::Amount Amount(std::string_view text, std::int16_t decimals) {
    EXPECT_EQ(Compile(text, values::kDollar), 0) << text;
    // Scale and value start at -1 so that an amount left unwritten does not pass for a result of
    // 0.
    host::Amount a{-1, -1};
    EXPECT_EQ(Evaluate({reinterpret_cast<std::uint8_t*>(&a), sizeof a}, values::kDollar, decimals), 0) << text;
    return a;
  }

  // Sets today to 22 December 2026, from which the expectations on @Today() and @GLPeriod() are
  // counted.
  ledger::testing::TempDataSet dataSet{2026, 12, 22};
  TestRecord record{Fields()};
  std::uint8_t exported = 0;
  ExprToken tokens[kTokenArraySize];
  std::int16_t lastIndex = 0;
  ExprToken stopToken{};
};

struct SelectCase {
  const char* text;
  bool selected;
};

// Name holds 'Smith' with trailing blanks. 'Smith*' matches although nothing follows the text
// before the star, while 'SMITHS*' asks for one character more than the name has. 'SMITG' sorts
// before 'SMITH', so <= is false there.
TEST_F(Evaluation, TextsMatchInCapitalsWithoutTrailingBlanksAndWithAStar) {
  const SelectCase cases[] = {
      {"Name = 'SM*'", true},      {"'SM*' = Name", true},   {"Name = 'smith'", true},  {"Name = 'SM'", false},
      {"Name = 'Smith*'", true},   {"Name = '*'", true},     {"Name = 'SMITHS*'", false}, {"Code = 'ab  '", true},
      {"Name <> 'SMITH'", false},  {"Name < 'B'", false},    {"Name > 'B'", true},       {"Name >= 'SMITH'", true},
      {"Name <= 'SMITG'", false},  {"Name < 'SMITHY'", true}, {"Acct = '1000-01-000'", true},
      {"Name | Code = 'SMITH   AB'", true},                  // blanks inside a joined text stay
      {"Small | Code = '-5AB'", true},                       // a negative whole number joins with its sign
      {"Code | Flag = 'ABTrue'", true},                      // a logical stored as 2 is True
  };
  for (const SelectCase& c : cases) EXPECT_EQ(Selects(c.text), c.selected) << c.text;

  // Both names are shorter than, or differ from, the text before the star; the empty one must
  // still compare as less than 'B' and must not match.
  for (const char* name : {"", "Adams"}) {
    record.Text("Name", name);
    EXPECT_TRUE(Selects("Name < 'B'")) << name;
    EXPECT_FALSE(Selects("Name = 'SM*'")) << name;
  }
  record.Text("Name", "SMALL      ");
  EXPECT_TRUE(Selects("Name = 'SM*'"));
}

// Selects evaluates with 0 decimals, so results are rounded: 7 * 1.5 = 10.5 becomes 11, 7 / 2 =
// 3.5 becomes 4 and 4 ^ (-1) = 0.25 becomes 0. Division by zero gives 0. The sign binds less
// tightly than the power, so -2 ^ 2 is -(2 ^ 2) = -4.
TEST_F(Evaluation, ArithmeticIsBroughtToWholeNumbers) {
  const SelectCase cases[] = {
      {"Balance > 1000", true},   {"Balance = 1234.56", true}, {"-Balance > 0", false},  {"+Balance > 0", true},
      {"Balance / 0 = 0", true},  {"Qty / 0 = 0", true},       {"Qty * 1.5 > 10", true}, {"Qty * 1.5 = 11", true},
      {"Qty / 2 = 4", true},      {"Qty - 10 < 0", true},      {"Tiny = 200", true},     {"Small * 2 = -10", true},
      {"2 ^ 0 = 1", true},        {"2 ^ 1 = 2", true},         {"2 ^ 3 = 8", true},      {"Qty ^ 2 = 49", true},
      {"-2 ^ 2 = -4", true},      {"4 ^ (-1) = 0", true},      {"0 ^ (-1) = 0", true},   {"@Sqrt(Qty * 7) = 7", true},
      {"@Sqrt(0) = 0", true},
  };
  for (const SelectCase& c : cases) EXPECT_EQ(Selects(c.text), c.selected) << c.text;
}

// The same expression gives different values at different scales: 1 / 3 is 33 at two places and
// 3333 at four. A whole result is scaled up as well, so Qty ^ 0 at two places is 100, that is
// 1.00.
TEST_F(Evaluation, AmountResultsKeepTheRequestedDecimals) {
  struct Case {
    const char* text;
    std::int16_t decimals;
    std::int64_t value;  // at scale decimals
  } cases[] = {
      {"2 ^ (-2)", 2, 25},    {"Qty ^ 0", 2, 100},     {"10 / 4", 2, 250},  {"1 / 3", 2, 33},
      {"1 / 3", 4, 3333},     {"Balance / 0", 2, 0},   {"Qty * 1.5", 0, 11}, {"Balance * 2", 2, 246912},
      {"1.5 ^ 3", 3, 3375},
  };
  for (const Case& c : cases) {
    host::Amount a = Amount(c.text, c.decimals);
    std::int16_t scale = a.scale;
    std::int64_t value = a.value;
    EXPECT_EQ(scale, c.decimals) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// An overflow makes the whole criterion false, not just the comparison it occurs in: with NOT
// around it the result is still 0. In Big * 10 / 0 the overflow comes before the division, which
// would otherwise have given 0 and made the comparison true. The root of a negative number is
// treated in the same way.
TEST_F(Evaluation, OverflowSelectsNothingAndSaysNothing) {
  // The count is compared with its value before the loop, so messages shown earlier do not matter.
  int shown = host::ErrorsShown();
  for (const char* text : {"Big * Big > 0", "NOT (Big * Big > 0)", "Big + Big > 0", "Big ^ 3 <> 0",
                           "Big * 10 / 0 = 0", "@Sqrt(-Balance) > 0"}) {
    ASSERT_EQ(Compile(text), 0) << text;
    std::uint8_t result = 0xEE;
    EXPECT_EQ(Evaluate({&result, 1}), 0) << text;
    EXPECT_EQ(result, 0) << text;
  }
  EXPECT_EQ(host::ErrorsShown(), shown);
}

// Flag holds 2 and Mark 255, yet Flag = Mark is true: logicals compare by truth, not by stored
// byte. NOT Mark OR Flag is true because NOT takes Mark alone; taking the whole OR it would be
// false.
TEST_F(Evaluation, LogicalValuesAreTrueWhenNotZero) {
  const SelectCase cases[] = {
      {"Flag", true},          {"NOT Flag", false},    {"NOT (NOT Flag)", true}, {"Mark AND Flag", true},
      {"Flag = Mark", true},   {"NOT Mark OR Flag", true}, {"NOT Mark AND Flag", false},
  };
  for (const SelectCase& c : cases) EXPECT_EQ(Selects(c.text), c.selected) << c.text;
  record.Byte("Flag", 0);
  EXPECT_FALSE(Selects("Flag OR (NOT Mark)"));
  EXPECT_TRUE(Selects("Flag <> Mark"));
}

// From 10 February to 15 March 2026 are 18 + 15 = 33 days. @Year counts from 1900, so 2026 gives
// 126. Two-digit years from 69 on belong to the 1900s and those up to 68 to the 2000s, which is
// why Due lies before &01/01/68 and after &12/31/69.
TEST_F(Evaluation, DatesAndDateArithmetic) {
  const SelectCase cases[] = {
      {"Due > Paid", true},                 {"Due - Paid = 33", true},          {"Due = &03/15/26", true},
      {"Due + 1 > &03/15/26", true},        {"Due - 15 = &02/28/26", true},     {"@Month(Due) = 3", true},
      {"@Day(Due) = 15", true},             {"@Year(Due) = 126", true},         {"@Month(Due + 20) = 4", true},
      {"@Year(@Today()) = 126", true},      {"@Month(@Today()) = 12", true},    {"@Day(@Today()) = 22", true},
      {"@Today() - Due = 282", true},       {"Due < &01/01/68", true},          {"Due > &12/31/69", true},
      {"@Year(&07/04/69) = 69", true},      {"@Year(&07/04/68) = 168", true},
  };
  for (const SelectCase& c : cases) EXPECT_EQ(Selects(c.text), c.selected) << c.text;
  // Day number 0 stands for no date, and its month is 0 rather than that of some first day.
  record.Long("Due", 0);  // no date
  EXPECT_TRUE(Selects("@Month(Due) = 0"));
}

TEST_F(Evaluation, PeriodsOfTheFiscalCalendar) {
  // Fiscal years 2025 to 2027 of calendar months; periods 1 to 5 of 2026 are closed.
  ledger::GLCalendar() = ledger::testing::MakeCalendar(2025, 12, 5);
  // Takes period 4 of the first fiscal year, 2025. Period numbers run on across the years, so with
  // 12 periods a year adding 12 leads to period 4 of 2026.
  std::int16_t april2025 = ledger::testing::IdOf(ledger::GLCalendar(), 0, 4);
  record.Short("Period", april2025);
  const SelectCase cases[] = {
      {"@GLPeriod() = 12", true},         // today, 22 December 2026, lies in an open period
      {"@FiscalYear() = 2026", true},
      {"@GLPeriod(Period) = 4", true},
      {"@FiscalYear(Period) = 2025", true},
      {"@GLPeriod(Period + 12) = 4", true},
      {"@FiscalYear(Period + 12) = 2026", true},
  };
  for (const SelectCase& c : cases) EXPECT_EQ(Selects(c.text), c.selected) << c.text;
}

// Today is moved to 15 March 2026, in closed period 3. The default period then becomes 6, the
// first after the five closed ones, while @Today() itself still reports March.
TEST_F(Evaluation, DefaultPeriodIsTheFirstOpenOneWhenTodayIsClosed) {
  host::State().environment.PutLong(host::env::kToday, host::DayNumberOf(2026, 3, 15));
  ledger::GLCalendar() = ledger::testing::MakeCalendar(2025, 12, 5);
  EXPECT_TRUE(Selects("@GLPeriod() = 6"));
  EXPECT_TRUE(Selects("@Month(@Today()) = 3"));
}

// The criterion is compiled once and the flag changed between runs: the token refers to the flag's
// place, not to the value it had at compile time.
TEST_F(Evaluation, ExportedReadsTheFlagOfTheCurrentRecord) {
  ASSERT_EQ(Compile("@Exported() AND Qty = 7"), 0);
  for (std::uint8_t flag : {0, 1, 0}) {
    exported = flag;
    std::uint8_t result = 0xEE;
    ASSERT_EQ(Evaluate({&result, 1}), 0);
    EXPECT_EQ(result, flag);
  }
}

// The rows try the edges: a quantity of exactly 5 fails > 5, and the name j matches 'J*' in spite
// of its case and with nothing after it.
TEST_F(Evaluation, EachRecordIsReadThroughTheSameBinding) {
  ASSERT_EQ(Compile("Qty > 5 AND Name = 'J*'"), 0);
  struct Row {
    std::int32_t qty;
    const char* name;
    bool selected;
  } rows[] = {{6, "Jones", true}, {5, "Jones", false}, {9, "Smith", false}, {100, "j", true}};
  for (const Row& r : rows) {
    record.Long("Qty", r.qty);
    record.Text("Name", r.name);
    std::uint8_t result = 0xEE;
    ASSERT_EQ(Evaluate({&result, 1}), 0);
    EXPECT_EQ(result == 1, r.selected) << r.name << " " << r.qty;
  }
}

TEST_F(Evaluation, ConstantBlocksAreHeldUntilReleased) {
  ASSERT_EQ(Compile("Qty = 1 OR Name = 'x' OR Due = &01/01/26 OR Balance = 1.5 OR @GLPeriod() = 1"), 0);
  EXPECT_EQ(BoundConstantCount(), 6);  // the inserted -1 of @GLPeriod() is a constant too
  ReleaseBoundConstants();
  EXPECT_EQ(BoundConstantCount(), 0);
  // A failed compile keeps what it bound until the release.
  EXPECT_EQ(Compile("Qty = 1 OR Nmae = 'x'"), 13);
  // The 1 was bound before the unknown name stopped the tokenizer; 'x' comes after it and got no
  // block.
  EXPECT_EQ(BoundConstantCount(), 1);
}

TEST_F(Evaluation, DamagedArraysStopWithAnErrorInsteadOfReadingPastTheStack) {
  // More operands than the value stack holds, and an operator without operands: neither
  // can come from the compiler.
  static ExprToken many[kValueStackSize + 2];
  std::int32_t one = 1;
  // The loop includes kValueStackSize itself, so there is one operand more than the stack has
  // entries. It sits at that index with Position kValueStackSize + 1, the position expected below.
  for (int i = 0; i <= kValueStackSize; ++i) {
    many[i] = ExprToken{kConstant, values::kLong, 0, static_cast<std::int16_t>(i + 1),
                        reinterpret_cast<const std::uint8_t*>(&one), 4};
  }
  many[kValueStackSize + 1] = ExprToken{kOperator, 0, kOpEnd, 0, nullptr, 0};
  std::uint8_t result = 0xEE;
  host::Status status = 0;
  EvaluateExpression(CompiledExpression{many, kValueStackSize + 1}, values::kLogical, 0, {&result, 1}, stopToken,
                     status);
  EXPECT_EQ(status, kErrNoStackRoom);
  EXPECT_EQ(stopToken.Position, kValueStackSize + 1);
  EXPECT_EQ(result, 0xEE);

  ExprToken lone[] = {ExprToken{kOperator, 0, kOpAnd, 4, nullptr, 0}, ExprToken{kOperator, 0, kOpEnd, 5, nullptr, 0}};
  EvaluateExpression(CompiledExpression{lone, 1}, values::kLogical, 0, {&result, 1}, stopToken, status);
  EXPECT_EQ(status, kErrMissingOperand);
  EXPECT_EQ(stopToken.Position, 4);
}

// ---- the export run's entry points ----

TEST_F(Evaluation, SiftProgramOfTheExportRun) {
  // A span needs the number of fields, hence last() + 1.
  const std::span<const values::FieldDescriptor> fields(Fields().data(), Fields().last() + 1);
  SiftProgram program;
  host::Status status = 0;
  std::int16_t evalStatus = 0;

  CompileSift(fields, "  ", record.span(), program, status);  // blank: every record
  EXPECT_EQ(status, 0);
  // A blank criterion and a failed one both leave lastToken at 0; only status tells them apart.
  EXPECT_EQ(program.lastToken, 0);
  EXPECT_TRUE(EvaluateSift(program, false, evalStatus));

  CompileSift(fields, "Qty + 1", record.span(), program, status);  // not a logical criterion
  EXPECT_EQ(status, 30);
  EXPECT_EQ(program.lastToken, 0);
  EXPECT_EQ(BoundConstantCount(), 0);

  CompileSift(fields, "Nmae = 'x'", record.span(), program, status);
  EXPECT_EQ(status, 13);
  EXPECT_EQ(BoundConstantCount(), 0);

  // 30 comparisons: as much as the editor allows, so it runs.
  std::string text;
  for (int i = 0; i < 30; ++i) text += (i ? " OR " : "") + std::string("Q=") + std::to_string(i % 10);
  CompileSift(fields, text, record.span(), program, status);
  ASSERT_EQ(status, 0);
  // 30 comparisons of 3 tokens each and 29 OR make 119 tokens, at 0 to 118, so the end token is at
  // 119.
  EXPECT_EQ(program.lastToken, 119);
  record.Long("Q", 7);
  EXPECT_TRUE(EvaluateSift(program, false, evalStatus));
  // The criterion asks for 0 to 9 only, so 10 matches none of its comparisons.
  record.Long("Q", 10);
  EXPECT_FALSE(EvaluateSift(program, false, evalStatus));
  EXPECT_EQ(evalStatus, 0);
  ReleaseSift(program);
  EXPECT_EQ(BoundConstantCount(), 0);
  EXPECT_EQ(program.compiled, nullptr);

  CompileSift(fields, "@Exported()", record.span(), program, status);
  ASSERT_EQ(status, 0);
  // The exported flag is handed over with each evaluation, so one compiled program serves both
  // states.
  EXPECT_TRUE(EvaluateSift(program, true, evalStatus));
  EXPECT_FALSE(EvaluateSift(program, false, evalStatus));
  ReleaseSift(program);
}

}  // namespace
}  // namespace criteria
