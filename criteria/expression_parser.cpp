// The sift criterion compiler: tokenizer, postfix pass, type check, and the compile with
// correction.
#include "criteria/expression_parser.h"

#include <cstring>

#include "interchange/data_dictionary.h"
#include "values/value_format.h"

namespace criteria {

namespace {

constexpr host::LString<10> FunctionName(std::string_view s) {
  host::LString<10> name{};
  name.len = static_cast<std::uint8_t>(s.size());
  for (std::size_t i = 0; i < s.size() && i < 10; ++i) name.text[i] = s[i];
  return name;
}

}  // namespace

const FunctionEntry kFunctionTable[kFunctionCount] = {
    {FunctionName("Exported"), 1, 6, 6},   {FunctionName("Today"), 0, 0, 3},
    {FunctionName("Month"), 1, 3, 0},      {FunctionName("Day"), 1, 3, 0},
    {FunctionName("Year"), 1, 3, 0},       {FunctionName("GLPeriod"), 1, 0, 0},
    {FunctionName("FiscalYear"), 1, 0, 0}, {FunctionName("Sqrt"), 1, 2, 2},
};

namespace {

// The table entry of a function number (a number outside 1..8 cannot come from the
// tokenizer; it is read as the first entry rather than outside the table).
const FunctionEntry& FunctionOf(std::uint16_t code) {
  return kFunctionTable[(code >= 1 && code <= kFunctionCount) ? code - 1 : 0];
}

// ---- module-wide state ----

const values::FieldDescriptor* gFields = nullptr;
std::int16_t gLastField = -1;
host::LString<80> gTokenText{};
CorrectCriterionFn gCorrectionDialog = nullptr;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool IsOperatorChar(char c) {
  switch (c) {
    case '(': case ')': case '*': case '+': case '-': case '/': case '<': case '=': case '>': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsKeywordLetter(char c) {
  switch (Upper(c)) {
    case 'A': case 'D': case 'N': case 'O': case 'R': case 'T': return true;
    default: return false;
  }
}

int Precedence(std::uint16_t code) {
  switch (code) {
    case kOpAdd: case kOpSubtract: case kOpJoin: return 4;
    case kOpMultiply: case kOpDivide: return 5;
    case kOpPower: return 7;
    case kOpEqual: case kOpLess: case kOpGreater: case kOpLessOrEqual: case kOpGreaterOrEqual: case kOpNotEqual:
      return 3;
    case kOpPlusSign: case kOpMinusSign: return 6;
    case kOpNot: return 2;
    case kOpOr: case kOpAnd: return 1;
    default: return 0;
  }
}

// ---- the tokenizer ----

struct Scanner {
  std::string_view text;
  std::size_t pos = 0;  // 0-based index of the next character
  std::uint16_t previousOperator = 0;  // code of the previous token when it was an operator

  bool AtEnd() const { return pos >= text.size(); }
  void SkipBlanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
};

void SetTokenText(std::string_view s) { gTokenText.assign(s); }

// Reads an operand word from the scanner: a quoted text, a date literal or a plain word.
// On success word holds its characters, trailing blanks removed.
void ScanOperand(Scanner& s, std::string_view& word, host::Status& status) {
  std::size_t start = s.pos;
  char c = s.text[s.pos];
  if (c == '"' || c == '\'') {
    std::size_t close = s.text.find(c, start + 1);
    if (close == std::string_view::npos) {
      s.pos = s.text.size();
      SetTokenText(s.text.substr(start, std::min<std::size_t>(s.text.size() - start, kMaxTokenTextLength)));
      status = kErrUnclosedQuote;
      return;
    }
    s.pos = close + 1;
  } else if (c == '&') {
    ++s.pos;
    while (s.pos < s.text.size() && s.pos - start < 9 && (IsDigit(s.text[s.pos]) || s.text[s.pos] == '/')) ++s.pos;
    if (s.pos - start != 9) {
      SetTokenText(s.text.substr(start, s.pos - start));
      status = kErrBadDate;
      return;
    }
  } else {
    while (s.pos < s.text.size()) {
      char d = s.text[s.pos];
      if (IsOperatorChar(d) || d == ' ' || d == ',' || d == '@') break;
      ++s.pos;
    }
  }
  word = values::TrimBlanks(s.text.substr(start, s.pos - start), values::kTrimTrailing);
  if (word.empty()) {
    // Nothing an operand can start with: the character itself is at fault.
    if (s.pos < s.text.size()) ++s.pos;
    SetTokenText(s.text.substr(start, s.pos - start));
    status = kErrBadCharacter;
    return;
  }
  if (word.size() > kMaxTokenTextLength) {
    SetTokenText(word.substr(0, kMaxTokenTextLength));
    status = kErrTokenTooLong;
  }
}

bool SignPosition(const Scanner& s, std::size_t at) {
  // Backwards over blanks, then over a run of the letters of AND, NOT, OR.
  std::size_t i = at;
  while (i > 0 && s.text[i - 1] == ' ') --i;
  while (i > 0 && IsKeywordLetter(s.text[i - 1])) --i;
  if (i == 0) return true;
  char c = s.text[i - 1];
  return IsOperatorChar(c) && c != ')' && c != '^';
}

void ScanOperator(Scanner& s, ExprToken& token, host::Status& status) {
  std::size_t at = s.pos;
  char c = s.text[s.pos++];
  token.Kind = kOperator;
  switch (c) {
    case '(': token.Code = kOpOpen; break;
    case ')': token.Code = kOpClose; break;
    case '*': token.Code = kOpMultiply; break;
    case '/': token.Code = kOpDivide; break;
    case '=': token.Code = kOpEqual; break;
    case '^': token.Code = kOpPower; break;
    case '|': token.Code = kOpJoin; break;
    case '<':
      token.Code = kOpLess;
      if (!s.AtEnd() && s.text[s.pos] == '=') { token.Code = kOpLessOrEqual; ++s.pos; }
      else if (!s.AtEnd() && s.text[s.pos] == '>') { token.Code = kOpNotEqual; ++s.pos; }
      break;
    case '>':
      token.Code = kOpGreater;
      if (!s.AtEnd() && s.text[s.pos] == '=') { token.Code = kOpGreaterOrEqual; ++s.pos; }
      break;
    case '+': case '-': {
      bool minus = c == '-';
      if (SignPosition(s, at)) {
        token.Code = minus ? kOpMinusSign : kOpPlusSign;
      } else if (s.previousOperator == kOpPower) {
        status = kErrBadCharacter;  // 2^-1 must be written 2^(-1)
      } else {
        token.Code = minus ? kOpSubtract : kOpAdd;
      }
      break;
    }
    default:
      status = kErrBadCharacter;
      break;
  }
  SetTokenText(s.text.substr(at, s.pos - at));
}

void ScanFunctionName(Scanner& s, ExprToken& token, host::Status& status) {
  std::size_t at = s.pos;
  ++s.pos;  // the '@'
  std::size_t nameStart = s.pos;
  while (s.pos < s.text.size()) {
    char d = s.text[s.pos];
    if (IsOperatorChar(d) || d == ' ' || d == ',' || d == '@') break;
    ++s.pos;
  }
  std::string_view name = s.text.substr(nameStart, s.pos - nameStart);
  token.Kind = kFunction;
  // The name is an operand word: an empty one and one too long fail as such words do.
  if (name.empty() || name.size() > kMaxTokenTextLength) {
    SetTokenText(s.text.substr(at, std::min<std::size_t>(s.pos - at, kMaxTokenTextLength)));
    status = name.empty() ? kErrBadCharacter : kErrTokenTooLong;
    return;
  }
  int number = 0;
  for (int k = 0; k < kFunctionCount; ++k) {
    if (EqualIgnoringCase(name, kFunctionTable[k].name.view())) {
      number = k + 1;
      break;
    }
  }
  if (number == 0) {
    SetTokenText(s.text.substr(at, std::min<std::size_t>(s.pos - at, kMaxTokenTextLength)));
    status = kErrUnknownFunction;
    return;
  }
  token.Code = static_cast<std::uint16_t>(number);
  token.Type = kFunctionTable[number - 1].resultType;
  s.SkipBlanks();
  if (s.AtEnd() || s.text[s.pos] != '(') {
    SetTokenText(s.text.substr(at, s.pos - at));
    status = kErrFunctionCall;
    return;
  }
  ++s.pos;
  SetTokenText(s.text.substr(at, std::min<std::size_t>(s.pos - at, kMaxTokenTextLength)));
}

// One token from the current position.
void NextToken(Scanner& s, ExprToken& token, host::Status& status) {
  token = ExprToken{};
  s.SkipBlanks();
  token.Position = static_cast<std::int16_t>(s.pos + 1);
  if (s.AtEnd()) {
    token.Kind = kOperator;
    token.Code = kOpEnd;
    gTokenText.clear();
    return;
  }
  char c = s.text[s.pos];
  if (IsOperatorChar(c)) {
    ScanOperator(s, token, status);
    return;
  }
  if (c == '@') {
    ScanFunctionName(s, token, status);
    return;
  }
  std::string_view word;
  ScanOperand(s, word, status);
  if (status != 0) return;
  SetTokenText(word);
  if (word.size() <= 3 && EqualIgnoringCase(word, "AND")) {
    token.Kind = kOperator;
    token.Code = kOpAnd;
  } else if (word.size() <= 3 && EqualIgnoringCase(word, "OR")) {
    token.Kind = kOperator;
    token.Code = kOpOr;
  } else if (word.size() <= 3 && EqualIgnoringCase(word, "NOT")) {
    token.Kind = kOperator;
    token.Code = kOpNot;
  } else if (word[0] == '"' || word[0] == '\'' || word[0] == '&' || IsDigit(word[0])) {
    token.Kind = kConstant;
  } else {
    token.Kind = kFieldRef;
  }
}

// The type of a literal, or an error number.
void CheckConstant(std::string_view text, ExprToken& token, host::Status& status) {
  if (text[0] == '"' || text[0] == '\'') {
    token.Type = values::kText;
    return;
  }
  if (text[0] == '&') {
    if (text.size() == 9 && text[3] == '/' && text[6] == '/' && values::DateIsValid(text, "&MM/DD/YY")) {
      token.Type = values::kDate;
    } else {
      status = kErrBadDate;
    }
    return;
  }
  int points = 0;
  for (char c : text) {
    if (c == '.') ++points;
    else if (!IsDigit(c)) { status = kErrBadNumber; return; }
  }
  if (points > 1 || (points == 1 && text.size() > 19) || (points == 0 && text.size() > 18)) {
    status = kErrBadNumber;
    return;
  }
  if (points == 1) {
    token.Type = values::kDollar;
    return;
  }
  // A whole number must fit the 32-bit value it is bound to.
  std::int64_t value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  if (value > 2147483647) {
    status = kErrBadNumber;
    return;
  }
  token.Type = values::kLong;
}

// Position of the next non-blank character (where a token that does not fit would start).
std::int16_t NextPosition(Scanner s) {
  s.SkipBlanks();
  return static_cast<std::int16_t>(s.pos + 1);
}

bool NextIsClose(Scanner s) {
  s.SkipBlanks();
  return !s.AtEnd() && s.text[s.pos] == ')';
}

}  // namespace

// ---- types ----

bool TypesMatch(std::uint8_t a, std::uint8_t b) {
  if (IsNumericType(a)) return IsNumericType(b);
  if (IsDateType(a)) return IsDateType(b);
  if (IsLogicalType(a)) return IsLogicalType(b);
  if (IsOpenType(a)) return b <= 22;
  return false;
}

// ---- module-wide state ----

void SetExpressionFieldTable(const values::FieldDescriptor* fields, std::int16_t lastField) {
  gFields = fields;
  gLastField = fields ? lastField : -1;
}
const values::FieldDescriptor* ExpressionFields() { return gFields; }
std::int16_t ExpressionLastField() { return gLastField; }
const host::LString<80>& TokenText() { return gTokenText; }
void SetCorrectionDialog(CorrectCriterionFn dialog) { gCorrectionDialog = dialog; }

// ---- tokenizer ----

void TokenizeExpression(std::string_view text, BindTokenFn bindToken, std::int16_t maxIndex,
                        std::span<ExprToken> tokens, std::int16_t& lastIndex, host::Status& status) {
  lastIndex = -1;
  status = 0;
  if (maxIndex < 0 || tokens.size() < static_cast<std::size_t>(maxIndex) + 1) {
    status = kErrTooComplex;
    return;
  }
  if (text.size() > kMaxCriterionLength) text = text.substr(0, kMaxCriterionLength);
  Scanner s;
  s.text = text;
  bool expectOperand = true;
  gTokenText.clear();

  // Room for one more token; on overflow the last slot stands for the token that did not
  // fit, so that the token at fault is always inside the array.
  auto nextSlot = [&](std::int16_t position) -> bool {
    ++lastIndex;
    if (lastIndex > maxIndex) {
      lastIndex = maxIndex;
      tokens[maxIndex].Position = position;
      status = kErrTooComplex;
      return false;
    }
    return true;
  };
  auto operandArrives = [&]() {
    if (!expectOperand) status = kErrOperandNotAllowed;
    else expectOperand = false;
  };
  auto bind = [&](ExprToken& token) {
    if (bindToken != nullptr) bindToken(gTokenText, token, status);
  };

  for (;;) {
    if (!nextSlot(NextPosition(s))) return;
    ExprToken& token = tokens[lastIndex];
    NextToken(s, token, status);
    if (status != 0) return;
    switch (token.Kind) {
      case kConstant:
        CheckConstant(gTokenText.view(), token, status);
        if (status != 0) return;
        bind(token);
        if (status != 0) return;
        operandArrives();
        break;
      case kFieldRef:
        bind(token);
        if (status != 0) return;
        operandArrives();
        break;
      case kFunction: {
        // A function call is an operand: it cannot follow another operand.
        if (!expectOperand) {
          status = kErrOperandNotAllowed;
          return;
        }
        std::uint16_t fn = token.Code;
        if (fn == kFnExported || fn == kFnToday || fn == kFnGLPeriod || fn == kFnFiscalYear) {
          if (NextIsClose(s)) {
            ExprToken function = token;
            if (fn == kFnExported) {
              if (!nextSlot(function.Position)) return;
              tokens[lastIndex] = function;
              bind(tokens[lastIndex]);
              if (status != 0) return;
            } else if (fn != kFnToday) {
              if (!nextSlot(function.Position)) return;
              ExprToken& argument = tokens[lastIndex];
              argument = ExprToken{};
              argument.Kind = kConstant;
              argument.Type = values::kLong;
              argument.Position = function.Position;
              SetTokenText("-1");
              bind(argument);
              if (status != 0) return;
            }
            expectOperand = false;
          } else if (fn == kFnExported || fn == kFnToday) {
            status = kErrFunctionCall;
            return;
          }
        }
        break;
      }
      case kOperator:
        if (token.Code == kOpEnd) return;
        if (token.Code <= 19) {
          s.previousOperator = token.Code;
          if (token.Code == kOpPlusSign || token.Code == kOpMinusSign || token.Code == kOpNot) {
            if (!expectOperand) {
              status = kErrOperandNotAllowed;
              return;
            }
          } else {
            expectOperand = true;
          }
          continue;  // previousOperator stays as set
        }
        if (token.Code == kOpOpen && !expectOperand) {
          status = kErrOperandNotAllowed;
          return;
        }
        break;
      default:
        break;
    }
    if (status != 0) return;
    s.previousOperator = token.Kind == kOperator ? token.Code : 0;
  }
}

// ---- postfix pass ----

void ToPostfix(std::int16_t maxIndex, std::span<ExprToken> tokens, std::int16_t& lastIndex, host::Status& status) {
  status = 0;
  ExprToken stack[kOperatorStackSize];
  int top = -1;
  int out = -1;
  std::uint16_t previousOperator = 0;
  int level = 0;
  int allowed[kMaxFunctionLevels + 1] = {};
  int end = std::min<int>(maxIndex, static_cast<int>(tokens.size()) - 1);

  auto fail = [&](int index, host::Status error) {
    lastIndex = static_cast<std::int16_t>(index);
    status = error;
  };
  auto push = [&](const ExprToken& t, int index) -> bool {
    if (top + 1 >= kOperatorStackSize) {
      fail(index, kErrTooComplex);
      return false;
    }
    stack[++top] = t;
    return true;
  };
  // Moves operators to the output until a '(' or a function is on top (or the stack is empty).
  auto popToMark = [&]() {
    while (top >= 0 && stack[top].Kind == kOperator && stack[top].Code != kOpOpen) tokens[++out] = stack[top--];
  };

  for (int i = 0; i <= end; ++i) {
    ExprToken token = tokens[i];
    switch (token.Kind) {
      case kFieldRef:
      case kConstant:
        if (level >= 1 && allowed[level] <= 0) return fail(i, kErrFunctionCall);
        tokens[++out] = token;
        previousOperator = 0;
        break;
      case kFunction:
        if (level >= 1 && allowed[level] <= 0) return fail(i, kErrFunctionCall);
        if (level >= kMaxFunctionLevels) return fail(i, kErrTooComplex);
        if (!push(token, i)) return;
        previousOperator = 0;
        ++level;
        allowed[level] = FunctionOf(token.Code).argumentCount;
        break;
      case kOperator:
        if (token.Code == kOpOpen) {
          if (!push(token, i)) return;
          previousOperator = 0;
        } else if (token.Code == kOpClose) {
          popToMark();
          if (top < 0) return fail(i, kErrParentheses);
          if (stack[top].Kind == kFunction) {
            if (allowed[level] > 1) return fail(i, kErrMissingOperand);
            tokens[++out] = stack[top--];
            --level;
          } else {
            --top;  // the '('
          }
          previousOperator = 0;
        } else if (token.Code == kOpEnd) {
          popToMark();
          if (top >= 0) return fail(i, kErrParentheses);
          tokens[++out] = token;
          lastIndex = static_cast<std::int16_t>(out);
          std::int16_t errorIndex = 0;
          CheckTypes(tokens, static_cast<std::int16_t>(out), errorIndex, status);
          if (status != 0) lastIndex = errorIndex;
          return;
        } else {
          int precedence = Precedence(token.Code);
          while (top >= 0 && stack[top].Kind == kOperator && stack[top].Code != kOpOpen &&
                 Precedence(stack[top].Code) >= precedence) {
            tokens[++out] = stack[top--];
          }
          if (previousOperator != 0) {
            if (token.Code == kOpAdd) token.Code = kOpPlusSign;
            else if (token.Code == kOpSubtract) token.Code = kOpMinusSign;
            else if (token.Code == kOpNot && previousOperator != kOpNot) return fail(i, kErrMissingOperand);
          }
          if (!push(token, i)) return;
          previousOperator = token.Code;
        }
        break;
      default:
        break;
    }
  }
  // No end token within the room: the array was not made by the tokenizer.
  fail(end < 0 ? 0 : end, kErrMissingOperand);
}

// ---- type check ----

void CheckTypes(std::span<ExprToken> tokens, std::int16_t count, std::int16_t& errorIndex, host::Status& status) {
  status = 0;
  std::uint8_t stack[kTypeStackSize];
  int top = -1;
  for (int i = 0; i < count; ++i) {
    ExprToken& token = tokens[i];
    auto fail = [&](host::Status error) {
      errorIndex = static_cast<std::int16_t>(i);
      status = error;
    };
    auto push = [&](std::uint8_t type) -> bool {
      if (top + 1 >= kTypeStackSize) {
        fail(kErrTooComplex);
        return false;
      }
      stack[++top] = type;
      token.Type = type;
      return true;
    };
    auto pop = [&](std::uint8_t& type) -> bool {
      if (top < 0) {
        fail(kErrMissingOperand);
        return false;
      }
      type = stack[top--];
      return true;
    };
    std::uint8_t a = 0, b = 0;
    switch (token.Kind) {
      case kFieldRef:
      case kConstant:
        if (!push(token.Type)) return;
        break;
      case kFunction: {
        const FunctionEntry& fn = FunctionOf(token.Code);
        for (int k = 0; k < fn.argumentCount; ++k) {
          if (!pop(a)) return;
          if (!TypesMatch(fn.argumentType, a)) {
            if (IsLogicalType(fn.argumentType)) return fail(kErrLogicalExpected);
            if (IsDateType(fn.argumentType)) return fail(kErrDateExpected);
            return fail(kErrNumericExpected);
          }
        }
        if (!push(fn.resultType)) return;
        break;
      }
      case kOperator: {
        std::uint16_t op = token.Code;
        bool unary = op == kOpPlusSign || op == kOpMinusSign || op == kOpNot;
        if (!unary && top < 0) return fail(kErrMissingOperand);
        switch (op) {
          case kOpAdd: case kOpSubtract: case kOpMultiply: case kOpDivide:
            if (!pop(b) || !pop(a)) return;
            if (op == kOpSubtract && IsDateType(a) && IsDateType(b)) {
              if (!push(values::kLong)) return;
            } else if (IsDateType(a) || IsDateType(b)) {
              if (!(IsWholeType(a) || IsWholeType(b))) return fail(kErrNumericExpected);
              if (!push(values::kDate)) return;
            } else if (IsNumericType(a) && IsNumericType(b)) {
              if (!push(IsAmountType(a) || IsAmountType(b) ? values::kDollar : values::kLong)) return;
            } else {
              return fail(kErrNotNumeric);
            }
            break;
          case kOpPower:
            if (!pop(b) || !pop(a)) return;
            if (!(IsWholeType(b) && IsNumericType(a))) return fail(kErrNotNumeric);
            if (!push(a)) return;
            break;
          case kOpEqual: case kOpLess: case kOpGreater: case kOpLessOrEqual: case kOpGreaterOrEqual:
          case kOpNotEqual:
            if (!pop(b) || !pop(a)) return;
            if (!(TypesMatch(a, b) && TypesMatch(b, a))) return fail(kErrComparisonMix);
            if (!push(values::kLogical)) return;
            break;
          case kOpPlusSign: case kOpMinusSign:
            if (!pop(a)) return;
            if (!IsNumericType(a)) return fail(kErrNumericExpected);
            if (!push(a)) return;
            break;
          case kOpNot:
            if (!pop(a)) return;
            if (!IsLogicalType(a)) return fail(kErrLogicalExpected);
            if (!push(a)) return;
            break;
          case kOpAnd: case kOpOr: {
            std::uint8_t x = stack[top];
            if (!pop(b) || !pop(a)) return;
            // Only logical values combine: AND and OR of numbers have no meaning.
            if (!IsLogicalType(x)) return fail(kErrNotNumeric);
            if (!(TypesMatch(x, a) && TypesMatch(x, b))) return fail(kErrLogicalMix);
            if (!push(x)) return;
            break;
          }
          case kOpJoin:
            if (!pop(b) || !pop(a)) return;
            if (!push(values::kText)) return;
            break;
          default:
            return fail(kErrMissingOperand);
        }
        break;
      }
      default:
        return fail(kErrMissingOperand);
    }
  }
  if (count >= 0 && static_cast<std::size_t>(count) < tokens.size()) {
    tokens[count].Type = top >= 0 ? stack[top] : 0;
  }
}

// ---- compile ----

void CompileExpression(std::string_view text, std::uint8_t expectedType, bool allowFunctions, BindTokenFn bindToken,
                       std::int16_t maxIndex, std::span<ExprToken> tokens, std::int16_t& lastIndex,
                       host::Status& status) {
  TokenizeExpression(text, bindToken, maxIndex, tokens, lastIndex, status);
  if (status == 0 && !allowFunctions) {
    for (int i = 0; i <= lastIndex; ++i) {
      if (tokens[i].Kind == kFunction) {
        lastIndex = static_cast<std::int16_t>(i);
        status = kErrFunctionNotAllowed;
        return;
      }
    }
  }
  if (status == 0) ToPostfix(maxIndex, tokens, lastIndex, status);
  if (status == 0 && !TypesMatch(expectedType, tokens[lastIndex].Type)) status = kErrWrongResultType;
}

bool CompileCriterion(host::LString<240>& text, std::uint8_t expectedType, bool allowFunctions,
                      ChooseFieldFn chooseField, BindTokenFn bindToken, std::uint8_t& key) {
  ExprToken tokens[kTokenArraySize];
  for (;;) {
    if (text.empty()) return true;
    std::int16_t lastIndex = 0;
    host::Status status = 0;
    CompileExpression(text.view(), expectedType, allowFunctions, bindToken, kMaxTokenIndex, tokens, lastIndex, status);
    if (status == 0) return true;
    if (gCorrectionDialog == nullptr) return false;
    ExprToken atFault = tokens[lastIndex];
    gCorrectionDialog(static_cast<std::int16_t>(status), text, atFault, key, chooseField);
    if (key == kKeyEsc) return text.empty();
  }
}

// ---- the editor's binding ----

void ResolveName(const host::LString<80>& tokenText, ExprToken& token, host::Status& status) {
  if (token.Kind == kFieldRef) {
    for (int i = 0; gFields != nullptr && i <= gLastField; ++i) {
      if (EqualIgnoringCase(tokenText.view(), gFields[i].name.view())) {
        token.Type = gFields[i].type;
        token.Code = static_cast<std::uint16_t>(i);
        return;
      }
    }
    status = kErrUnknownField;
  } else if (token.Kind == kFunction) {
    if (!interchange::HasExportMarkField()) {
      status = kErrNoExportMark;
      return;
    }
    token.Kind = kFieldRef;
    token.Type = values::kLogical;
  }
}

}  // namespace criteria
