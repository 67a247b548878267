// The active sift criteria of an export run: compiled with FakeToken against the data
// file's fields, evaluated per record, released after the run.
#include "criteria/export_selection.h"

#include "criteria/expression_evaluator.h"
#include "criteria/expression_parser.h"
#include "criteria/value_format.h"
#include "interchange/allocator.h"

namespace recouter {
namespace {

// What CompileSift keeps for the run: the token array (the same room as the editor's, so
// a criterion that compiles there also runs) and the exported flag the @Exported()
// operand reads.
struct CompiledSift {
  criteria::ExprToken tokens[criteria::kTokenArraySize];
  std::uint8_t exported;
};

}  // namespace

void CompileSift(const ExportRequest& request, std::string_view text, std::span<std::uint8_t> record,
                 SiftProgram& program, host::Status& status) {
  program = SiftProgram{};
  status = 0;
  // A blank criterion selects every record, as no criterion does.
  if (criteria::TrimBlanks(text, criteria::kTrimBoth).empty()) return;
  auto* sift = static_cast<CompiledSift*>(interchange::Allocate(sizeof(CompiledSift), "PortData"));
  if (sift == nullptr) {
    status = criteria::kErrNoStackRoom;
    return;
  }
  criteria::SetExpressionFieldTable(request.FieldTable, request.FieldTable ? request.LastField : -1);
  criteria::SetExportBinding(record, &sift->exported);
  std::int16_t lastToken = 0;
  criteria::TokenizeExpression(text, criteria::FakeToken, criteria::kMaxTokenIndex, sift->tokens, lastToken, status);
  if (status == 0) criteria::ToPostfix(criteria::kMaxTokenIndex, sift->tokens, lastToken, status);
  // Only a logical criterion selects; any other text is refused as the editor refuses it.
  if (status == 0 && !criteria::TypesMatch(interchange::kLogical, sift->tokens[lastToken].Type)) {
    status = criteria::kErrWrongResultType;
  }
  if (status != 0) {
    criteria::ReleaseBoundConstants();
    interchange::Release(sift);
    return;
  }
  program.compiled = sift;
  program.lastToken = lastToken;
}

bool EvaluateSift(SiftProgram& program, bool exported, std::int16_t& evalStatus) {
  evalStatus = 0;
  auto* sift = static_cast<CompiledSift*>(program.compiled);
  if (sift == nullptr || program.lastToken == 0) return true;
  sift->exported = exported ? 1 : 0;
  criteria::CompiledExpression compiled{sift->tokens, program.lastToken};
  std::uint8_t result = 0;
  criteria::ExprToken stopToken{};
  criteria::EvaluateExpression(compiled, interchange::kLogical, 0, std::span<std::uint8_t>(&result, 1), stopToken,
                               evalStatus);
  return evalStatus == 0 && result != 0;
}

void ReleaseSift(SiftProgram& program) {
  criteria::ReleaseBoundConstants();
  interchange::Release(program.compiled);
  program = SiftProgram{};
}

}  // namespace recouter
