// The sift criterion compiler: a criterion text of at most 240 characters becomes a
// checked token array in postfix order, in three passes over one array: the tokenizer
// (lexical analysis and a first sequence check), the postfix pass (precedence,
// parentheses and function calls, in place) and the type check (every token gets the
// type of the value it leaves). Failures are expression error numbers, which are the
// numbers of the host's messages of set 8.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "criteria/expression_token.h"
#include "host/types.h"
#include "values/field_types.h"

namespace criteria {

// Expression error numbers (messages of set 8).
enum ExprError : host::Status {
  kErrUnknownField = 13,
  kErrOperandNotAllowed = 14,   // an operand, sign, NOT or ( where an operator was due
  kErrTooComplex = 16,          // token array, type stack, operator stack or function levels full
  kErrMissingOperand = 17,
  kErrParentheses = 18,
  kErrLogicalMix = 19,          // AND / OR of a logical and a non-logical operand
  kErrLogicalExpected = 20,
  kErrNotNumeric = 21,
  kErrComparisonMix = 22,
  kErrNumericExpected = 23,
  kErrUnknownFunction = 24,
  kErrUnclosedQuote = 25,
  kErrBadDate = 26,
  kErrBadNumber = 27,
  kErrBadCharacter = 28,
  kErrFunctionCall = 29,
  kErrWrongResultType = 30,
  kErrFunctionNotAllowed = 31,
  kErrTokenTooLong = 32,
  kErrDateExpected = 58,
  kErrNoExportMark = 59,
};

// Limits of the passes.
inline constexpr int kTypeStackSize = 121;
inline constexpr int kOperatorStackSize = 121;
inline constexpr int kMaxFunctionLevels = 16;

// ---- functions and types ----

struct FunctionEntry {
  host::LString<10> name;
  std::uint8_t argumentCount;  // 1 for all but Today; the empty argument is inserted by the tokenizer
  std::uint8_t argumentType;
  std::uint8_t resultType;
};
inline constexpr int kFunctionCount = 8;
// Entry k - 1 is function number k.
extern const FunctionEntry kFunctionTable[kFunctionCount];

// The classes of the field type codes (the evaluator asks them for every value, so they
// are inline).
inline bool IsWholeType(std::uint8_t t) {  // 0, 9, 11, 12, 13, 16, 17
  return t < 32 && ((1u << t) & ((1u << 0) | (1u << 9) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 16) | (1u << 17)));
}
inline bool IsAmountType(std::uint8_t t) { return t == 2 || t == 5; }
inline bool IsNumericType(std::uint8_t t) { return IsWholeType(t) || IsAmountType(t); }
inline bool IsDateType(std::uint8_t t) { return t == 3; }
inline bool IsLogicalType(std::uint8_t t) { return t == 6 || t == 18; }
// Text, G/L account, raw bytes and unknown codes: accept a value of any type.
inline bool IsOpenType(std::uint8_t t) {
  return t > 22 ||
         ((1u << t) & ((1u << 1) | (1u << 4) | (1u << 8) | (1u << 10) | (1u << 14) | (1u << 15) | (1u << 19) |
                       (1u << 20) | (1u << 21) | (1u << 22)));
}

// Is a value of type b acceptable where type a is wanted?
bool TypesMatch(std::uint8_t a, std::uint8_t b);

// ---- the field table the names resolve against ----

// The module-wide field table: descriptors 0..lastField. The editor and the export run set
// it before compiling.
void SetExpressionFieldTable(const values::FieldDescriptor* fields, std::int16_t lastField);
const values::FieldDescriptor* ExpressionFields();
std::int16_t ExpressionLastField();

// The text of the token read last (the detail of a compile error message).
const host::LString<80>& TokenText();

// ---- the passes ----

// Splits text into tokens 0..lastIndex (the last being the end token), calling bindToken
// for every field name, constant and inserted argument. tokens must hold maxIndex + 1
// entries. On error lastIndex is the index of the token at fault.
void TokenizeExpression(std::string_view text, BindTokenFn bindToken, std::int16_t maxIndex,
                        std::span<ExprToken> tokens, std::int16_t& lastIndex, host::Status& status);
// Rewrites tokens 0..lastIndex into postfix order in place, drops parentheses and runs
// CheckTypes. On success lastIndex is the index of the end token, whose Type is the type
// of the whole expression. On error lastIndex is the index of the token at fault.
void ToPostfix(std::int16_t maxIndex, std::span<ExprToken> tokens, std::int16_t& lastIndex, host::Status& status);
// Gives every postfix token 0..count-1 its result type and the end token at index count
// the type of the whole expression. On error errorIndex is the token at fault.
void CheckTypes(std::span<ExprToken> tokens, std::int16_t count, std::int16_t& errorIndex, host::Status& status);

// One compile of a text without any dialog: the tokenizer with room for maxIndex + 1
// tokens, the function check, the postfix pass and the result type check. status 0 or
// the error number; lastIndex is the end token on success, else the token at fault.
void CompileExpression(std::string_view text, std::uint8_t expectedType, bool allowFunctions, BindTokenFn bindToken,
                       std::int16_t maxIndex, std::span<ExprToken> tokens, std::int16_t& lastIndex,
                       host::Status& status);

// ---- compiling with correction ----

// The F6 list of functions and fields: on a choice name is the entry's text. errorNumber is
// the error for which the correction dialog is open (0 outside the dialog).
using ChooseFieldFn = void (*)(host::LString<80>& name, std::int16_t errorNumber, bool& cancelled);
// The correction dialog: shows the error, lets the user change the text (the cursor at the
// token's Position) and returns the key that ended it (3 when it was left with Esc).
using CorrectCriterionFn = void (*)(std::int16_t errorNumber, host::LString<240>& text, const ExprToken& errorToken,
                                    std::uint8_t& key, ChooseFieldFn chooseField);
// Installs the correction dialog CompileCriterion opens on an error (nullptr: none, a
// failed compile simply fails).
void SetCorrectionDialog(CorrectCriterionFn dialog);

inline constexpr std::uint8_t kKeyEsc = 3;

// Compiles text, opening the correction dialog on every error until the text compiles,
// the dialog is left with Esc or the text is emptied. True when the text compiles or is
// empty. key is handed to the dialog and comes back as the key that ended it.
bool CompileCriterion(host::LString<240>& text, std::uint8_t expectedType, bool allowFunctions,
                      ChooseFieldFn chooseField, BindTokenFn bindToken, std::uint8_t& key);

// The editor's binding: a field name gets its field index and type (error 13 when there is
// no such field); the inserted argument of @Exported() becomes a logical field reference
// (error 59 when the data file has no export-mark field); constants stay as they are.
void ResolveName(const host::LString<80>& tokenText, ExprToken& token, host::Status& status);

}  // namespace criteria
