// The sift criterion of an export run: compiled once against the data file's fields, with
// its operands bound into the run's record buffer, evaluated on each record read, and
// released after the run.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/types.h"
#include "values/field_types.h"

namespace criteria {

// The compiled criterion's token array and the exported flag its @Exported() reads.
struct CompiledSift;

// The compiled criterion of one run. lastToken 0 means no criterion (every record is
// selected); compiled belongs to the criterion code from CompileSift to ReleaseSift.
struct SiftProgram {
  CompiledSift* compiled = nullptr;
  std::int16_t lastToken = 0;
};

// Compiles text (the active sift criterion) against the data file's fields; the operands
// read the record buffer, which stays in place for the whole run. status: 0, or the
// compiler's error number (then program holds nothing and lastToken is 0).
void CompileSift(std::span<const values::FieldDescriptor> fields, std::string_view text,
                 std::span<std::uint8_t> record, SiftProgram& program, host::Status& status);
// Whether the record now in the buffer is selected; exported is its exported flag (the
// @Exported() of the criterion). evalStatus: 0, or the evaluator's error number (the record
// is then not selected).
bool EvaluateSift(SiftProgram& program, bool exported, std::int16_t& evalStatus);
// Returns every block the compile and the evaluations took, each once; program is empty after.
void ReleaseSift(SiftProgram& program);

}  // namespace criteria
