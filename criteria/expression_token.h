// The token of a compiled sift criterion, shared by the compiler, the evaluator and the
// editors. A criterion compiles into an array of these in postfix order; the last one is
// always the end token.
#pragma once

#include <cstdint>

#include "host/types.h"

namespace criteria {

enum TokenKind : std::uint8_t {
  kFieldRef = 0,  // a field of the data record
  kConstant = 3,  // a literal: quoted text, date, number
  kFunction = 6,  // @Name(
  kOperator = 7,  // an operator, a parenthesis or the end of the text
};

// Operator codes (Kind kOperator).
enum OperatorCode : std::uint16_t {
  kOpAdd = 1,
  kOpSubtract = 2,
  kOpMultiply = 3,
  kOpDivide = 4,
  kOpPower = 5,
  kOpEqual = 6,
  kOpLess = 7,
  kOpGreater = 8,
  kOpLessOrEqual = 9,
  kOpGreaterOrEqual = 10,
  kOpNotEqual = 11,
  kOpPlusSign = 12,
  kOpMinusSign = 13,
  kOpNot = 14,
  kOpOr = 15,
  kOpAnd = 16,
  kOpJoin = 17,
  kOpOpen = 100,
  kOpClose = 101,
  kOpEnd = 255,
};

// Function numbers (Kind kFunction), in the order of the function table.
enum FunctionNumber : std::uint16_t {
  kFnExported = 1,
  kFnToday = 2,
  kFnMonth = 3,
  kFnDay = 4,
  kFnYear = 5,
  kFnGLPeriod = 6,
  kFnFiscalYear = 7,
  kFnSqrt = 8,
};

struct ExprToken {
  std::uint8_t Kind;      // TokenKind
  std::uint8_t Type;      // field type code of the value the token stands for or yields
  std::uint16_t Code;     // field index, function number or operator code
  std::int16_t Position;  // 1-based position in the text where the token starts
  // The binding of an operand for evaluation (FakeToken): where its value lies (inside the
  // data record buffer, the exported flag, or a constant block) and how many bytes it may
  // take there. Null for tokens that are not bound.
  const std::uint8_t* Value;
  std::int16_t Width;
};

// Room of a token array: the highest index the compiler is given, and the array size.
// The editor and the export run compile with the same room, so that a criterion that
// compiles in the editor also runs.
inline constexpr std::int16_t kMaxTokenIndex = 240;
inline constexpr int kTokenArraySize = kMaxTokenIndex + 1;

inline constexpr int kMaxCriterionLength = 240;
inline constexpr int kMaxTokenTextLength = 80;

// The binding operation the tokenizer calls for every field name, constant and inserted
// argument token, right after reading it; a non-zero status stops the compile.
using BindTokenFn = void (*)(const host::LString<80>& tokenText, ExprToken& token, host::Status& status);

}  // namespace criteria
