// The active sift criterion of an export run: compiled with FakeToken against the data
// file's fields, evaluated per record, released after the run.
#include "criteria/sift_program.h"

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
};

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
  program.compiled = sift;
  program.lastToken = lastToken;
}

bool EvaluateSift(SiftProgram& program, bool exported, std::int16_t& evalStatus) {
  evalStatus = 0;
  CompiledSift* sift = program.compiled;
  if (sift == nullptr || program.lastToken == 0) return true;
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
