// The evaluator of compiled sift criteria: a stack machine over typed values, run once
// per record of an export. Every operand was bound once before the run (FakeToken), so a
// record costs only the copying of field bytes and the host's amount arithmetic: no name
// lookup, no conversion of constants and no heap block per record (the value stack is a
// fixed arena that lives for the whole program).
#pragma once

#include <cstdint>
#include <span>

#include "criteria/expression_token.h"
#include "host/types.h"

namespace criteria {

// Evaluation error numbers (messages of set 8) besides those of the compiler.
inline constexpr host::Status kErrNoStackRoom = 37;  // a stack value could not be held
inline constexpr host::Status kErrOverflow = 38;     // arithmetic overflow (never returned: see below)

// Depth of the value stack: one entry per token of the largest compiled criterion, so a
// criterion that compiles can never fill it.
inline constexpr int kValueStackSize = kTokenArraySize;
// The largest value: a text of 255 characters and its length byte.
inline constexpr int kMaxValueSize = 256;

struct CompiledExpression {
  const ExprToken* tokens;
  std::int16_t lastIndex;  // the end token, as ToPostfix left it
};

// Runs tokens 0..lastIndex. status 0: result holds the value converted to expectedType (a
// logical result is the byte 0 or 1; overflow gives the overflow value of the type, false
// for a logical, and status 0). status not 0: an expression error number, result is not
// written, stopToken is the token at which the run stopped. decimals is the number of
// places every arithmetic result is brought to.
// The host's amount relation (host::kEqual ...) of a comparison operator's code; -1 for a
// code that is no comparison.
std::int16_t AmountRelationOf(std::uint16_t operatorCode);

void EvaluateExpression(const CompiledExpression& compiled, std::uint8_t expectedType, std::int16_t decimals,
                        std::span<std::uint8_t> result, ExprToken& stopToken, host::Status& status);

// ---- binding for the export run ----

// Where the operands of the export run's criterion read: the data record buffer (the field
// table's offsets count from its start) and the exported flag of the current record. Set
// before compiling with FakeToken; both stay in place for the whole run.
void SetExportBinding(std::span<const std::uint8_t> recordBuffer, const std::uint8_t* exportedFlag);

// The export run's binding operation: ResolveName, then field references point into the
// record buffer (the argument of @Exported() at the exported flag) and constants are
// converted once into an 82-byte block each. status 37 when no block can be had.
void FakeToken(const host::LString<80>& tokenText, ExprToken& token, host::Status& status);

// Bytes of one constant block.
inline constexpr int kConstantBlockSize = 82;
// Gives back every constant block FakeToken allocated since the last call, each once.
void ReleaseBoundConstants();
// How many constant blocks are held now (for the tests of the release).
int BoundConstantCount();

}  // namespace criteria
