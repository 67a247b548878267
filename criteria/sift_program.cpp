// The active sift criterion of an export run: compiled with FakeToken against the data
// file's fields, evaluated per record, released after the run.
#include "criteria/sift_program.h"

#include <cstring>

#include "host/amounts.h"
#include "host/conversions.h"

#include "criteria/expression_evaluator.h"
#include "criteria/expression_parser.h"
#include "interchange/allocator.h"
#include "values/value_format.h"

namespace criteria {

// What CompileSift keeps for the run: the token array (the same room as the editor's, so
// a criterion that compiles there also runs) and the exported flag the @Exported()
// operand reads.
struct CompiledSift {
  ExprToken tokens[kTokenArraySize];
  std::uint8_t exported;
  // The usual criterion, numeric fields compared with numbers and the comparisons joined
  // all by AND or all by OR, is also kept as a plain list of tests, evaluated without the
  // value stack (the same comparisons of the same amounts); testCount 0: the stack machine.
  struct NumericTest {
    const std::uint8_t* field;
    std::uint8_t fieldType;
    host::Amount constant;
    std::int16_t relation;
  };
  int testCount;
  bool anyOf;  // joined by OR
  NumericTest tests[kTokenArraySize / 3];
};

namespace {

// The numeric field types a test reads: long, short, dollars, number.
bool IsTestedFieldType(std::uint8_t type) {
  return type == values::kLong || type == values::kShort || type == values::kDollar || type == values::kNumericAmount;
}

// Finds the plain list of tests of the compiled tokens, when the criterion is one.
void FindNumericTests(CompiledSift& sift, std::int16_t lastToken) {
  sift.testCount = 0;
  int tests = 0, depth = 0;
  std::uint16_t joiner = 0;
  for (int i = 0; i <= lastToken; ++i) {
    const ExprToken& t = sift.tokens[i];
    if (t.Kind == kOperator && t.Code == kOpEnd) {
      if (depth != 1 || i != lastToken) return;
      sift.testCount = tests;
      sift.anyOf = joiner == kOpOr;
      return;
    }
    if (t.Kind == kOperator && (t.Code == kOpAnd || t.Code == kOpOr)) {
      if (depth < 2 || (joiner != 0 && joiner != t.Code)) return;
      joiner = t.Code;
      --depth;
      continue;
    }
    // field, number, comparison
    if (i + 2 > lastToken) return;
    const ExprToken& c = sift.tokens[i + 1];
    const ExprToken& op = sift.tokens[i + 2];
    if (t.Kind != kFieldRef || !IsTestedFieldType(t.Type) || t.Value == nullptr ||
        t.Width < values::FieldStorageSize(t.Type, 0))
      return;
    if (c.Kind != kConstant || c.Value == nullptr || (c.Type != values::kLong && c.Type != values::kDollar)) return;
    if (op.Kind != kOperator || AmountRelationOf(op.Code) < 0) return;
    CompiledSift::NumericTest& test = sift.tests[tests++];
    test.field = t.Value;
    test.fieldType = t.Type;
    if (c.Type == values::kLong) {
      test.constant = host::Amount{0, host::GetInt32(c.Value)};
    } else {
      std::memcpy(&test.constant, c.Value, sizeof test.constant);
    }
    test.relation = AmountRelationOf(op.Code);
    ++depth;
    i += 2;
  }
}

bool RunNumericTests(const CompiledSift& sift) {
  for (int k = 0; k < sift.testCount; ++k) {
    const CompiledSift::NumericTest& test = sift.tests[k];
    host::Amount value{};
    switch (test.fieldType) {
      case values::kLong: value.value = host::GetInt32(test.field); break;
      case values::kShort: value.value = host::GetInt16(test.field); break;
      default: std::memcpy(&value, test.field, sizeof value); break;
    }
    if (host::HostAmountCompare(test.relation, value, test.constant) == sift.anyOf) return sift.anyOf;
  }
  return !sift.anyOf;
}

}  // namespace

void CompileSift(std::span<const values::FieldDescriptor> fields, std::string_view text,
                 std::span<std::uint8_t> record, SiftProgram& program, host::Status& status) {
  program = SiftProgram{};
  status = 0;
  // A blank criterion selects every record, as no criterion does.
  if (values::TrimBlanks(text, values::kTrimBoth).empty()) return;
  auto* sift = static_cast<CompiledSift*>(interchange::Allocate(sizeof(CompiledSift), "PortData"));
  if (sift == nullptr) {
    status = kErrNoStackRoom;
    return;
  }
  SetExpressionFieldTable(fields.empty() ? nullptr : fields.data(), static_cast<std::int16_t>(fields.size()) - 1);
  SetExportBinding(record, &sift->exported);
  std::int16_t lastToken = 0;
  TokenizeExpression(text, FakeToken, kMaxTokenIndex, sift->tokens, lastToken, status);
  if (status == 0) ToPostfix(kMaxTokenIndex, sift->tokens, lastToken, status);
  // Only a logical criterion selects; any other text is refused as the editor refuses it.
  if (status == 0 && !TypesMatch(values::kLogical, sift->tokens[lastToken].Type)) {
    status = kErrWrongResultType;
  }
  if (status != 0) {
    ReleaseBoundConstants();
    interchange::Release(sift);
    return;
  }
  FindNumericTests(*sift, lastToken);
  program.compiled = sift;
  program.lastToken = lastToken;
}

bool EvaluateSift(SiftProgram& program, bool exported, std::int16_t& evalStatus) {
  evalStatus = 0;
  CompiledSift* sift = program.compiled;
  if (sift == nullptr || program.lastToken == 0) return true;
  if (sift->testCount > 0) return RunNumericTests(*sift);
  sift->exported = exported ? 1 : 0;
  CompiledExpression compiled{sift->tokens, program.lastToken};
  std::uint8_t result = 0;
  ExprToken stopToken{};
  EvaluateExpression(compiled, values::kLogical, 0, std::span<std::uint8_t>(&result, 1), stopToken,
                               evalStatus);
  return evalStatus == 0 && result != 0;
}

void ReleaseSift(SiftProgram& program) {
  ReleaseBoundConstants();
  interchange::Release(program.compiled);
  program = SiftProgram{};
}

}  // namespace criteria
