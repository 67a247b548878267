// What the export run asks of the sift criterion language: compile the active criterion
// against the data file's fields, with its operands bound into the run's data record
// buffer, evaluate it on each record read, and give back what the compile took.
//
// The criterion code implements these three functions and announces it with the header
// "criteria/export_selection.h" (which includes this one). Until that header exists the
// export run has no compiler: an active criterion is refused with message 52 and nothing
// is exported.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "export/export_request.h"
#include "host/types.h"

namespace recouter {

// The compiled active criterion of one run. lastToken 0 means no criteria (every record is
// selected); compiled belongs to the criterion code from CompileSift to ReleaseSift.
struct SiftProgram {
  void* compiled = nullptr;
  std::int16_t lastToken = 0;
};

// Status of a run whose criterion cannot be compiled because no compiler is built in.
inline constexpr host::Status kNoSiftCompiler = 1060;

// Compiles text (the active sift criteria) against request's field table; the operands
// read the record buffer, which stays in place for the whole run. status: 0, or the
// compiler's error number (then program holds nothing and lastToken is 0).
void CompileSift(const ExportRequest& request, std::string_view text, std::span<std::uint8_t> record,
                 SiftProgram& program, host::Status& status);
// Whether the record now in the buffer is selected; exported is its exported flag (the
// @Exported() of the criteria). evalStatus: 0, or the evaluator's error number (the record
// is then not selected).
bool EvaluateSift(SiftProgram& program, bool exported, std::int16_t& evalStatus);
// Returns every block the compile and the evaluations took, each once; program is empty after.
void ReleaseSift(SiftProgram& program);

}  // namespace recouter
