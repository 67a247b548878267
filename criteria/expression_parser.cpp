// The sift criterion compiler: tokenizer, postfix pass, type check, and the compile with
// correction.
#include "criteria/expression_parser.h"

#include <cstring>

#include "interchange/data_dictionary.h"
#include "values/value_format.h"

namespace criteria {

namespace {

// Being constexpr, it lets the function table be built at compile time. A name may have at most 10
// characters, as FiscalYear has: the loop copies no more, but len is taken from the whole text.
constexpr host::LString<10> FunctionName(std::string_view s) {
  host::LString<10> name{};
  name.len = static_cast<std::uint8_t>(s.size());
  for (std::size_t i = 0; i < s.size() && i < 10; ++i) name.text[i] = s[i];
  return name;
}

}  // namespace

// The place in the table plus 1 is the function number stored in a token's Code, so the order must
// stay in step with the kFn constants. Exported counts one argument because the tokenizer puts a
// token for the flag inside its brackets.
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
// Index of the last field, not a count; -1 means that there are no fields to search.
std::int16_t gLastField = -1;
// Text of the token read last. The tokenizer hands it to the binding operation, and after a failed
// scan it holds the text at fault for TokenText(). It is shared by all compiles, so a compile
// started inside another would overwrite it.
host::LString<80> gTokenText{};
CorrectCriterionFn gCorrectionDialog = nullptr;

// Folds the letters a to z only; other characters compare as they are.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// These characters end a plain word even without a blank, so Qty>5 gives three tokens.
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

// A higher number binds tighter. NOT ranks below the comparisons, so NOT Qty = 7 negates the
// comparison. AND and OR share one rank and are taken from left to right: A OR B AND C means (A OR
// B) AND C. Brackets and the end token get 0.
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
  // A view of the caller's text: words cut from it are valid only as long as that text is. Copying
  // the scanner is cheap, which NextPosition and NextIsClose use to look ahead without moving the
  // real one.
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
    // Only the same kind of quote closes the text, so a single quote may stand inside double ones.
    // There is no way to write the enclosing quote itself inside the text.
    std::size_t close = s.text.find(c, start + 1);
    if (close == std::string_view::npos) {
      s.pos = s.text.size();
      SetTokenText(s.text.substr(start, std::min<std::size_t>(s.text.size() - start, kMaxTokenTextLength)));
      status = kErrUnclosedQuote;
      return;
    }
    // The quotes stay part of the word; the first one later marks it as a text constant.
    s.pos = close + 1;
  } else if (c == '&') {
    ++s.pos;
    while (s.pos < s.text.size() && s.pos - start < 9 && (IsDigit(s.text[s.pos]) || s.text[s.pos] == '/')) ++s.pos;
    // A date literal is the & and exactly eight digits or slashes. &03/15/26 fits, while &3/15/26
    // ends after eight characters in all and is refused. Whether it is a real date is left to
    // CheckConstant.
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
  // Blanks inside quotes are not lost here, since a quoted word ends with its quote and not with a
  // blank.
  word = values::TrimBlanks(s.text.substr(start, s.pos - start), values::kTrimTrailing);
  if (word.empty()) {
    // Nothing an operand can start with: the character itself is at fault.
    if (s.pos < s.text.size()) ++s.pos;
    SetTokenText(s.text.substr(start, s.pos - start));
    status = kErrBadCharacter;
    return;
  }
  // The text is cut to what gTokenText may hold, so that the message can still show how the word
  // begins.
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
  // Only blanks or letters of the keywords precede it, as in -Qty or NOT -Qty, so it must be a
  // sign.
  if (i == 0) return true;
  char c = s.text[i - 1];
  // After a ')' an operand is complete and + or - is arithmetic. After '^' the answer is false as
  // well, which lets ScanOperator refuse the sign there. In Qty - 10 the character found is the y
  // of Qty, so it is a subtraction.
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
      // The longer operator wins: <= and <> are taken whole, but only when the two characters
      // stand directly together.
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
  // Blanks are allowed between the name and its bracket, but the bracket itself is required.
  s.SkipBlanks();
  if (s.AtEnd() || s.text[s.pos] != '(') {
    SetTokenText(s.text.substr(at, s.pos - at));
    status = kErrFunctionCall;
    return;
  }
  // The '(' is used up with the name, so no separate bracket token follows. The function token
  // acts as the opening bracket, and ToPostfix pairs the ')' with it.
  ++s.pos;
  SetTokenText(s.text.substr(at, std::min<std::size_t>(s.pos - at, kMaxTokenTextLength)));
}

// One token from the current position.
void NextToken(Scanner& s, ExprToken& token, host::Status& status) {
  // Clears what an earlier compile left in this slot of the array.
  token = ExprToken{};
  s.SkipBlanks();
  // Positions count from 1 and are taken after the blanks, so they point at the token's first
  // character.
  token.Position = static_cast<std::int16_t>(s.pos + 1);
  if (s.AtEnd()) {
    token.Kind = kOperator;
    token.Code = kOpEnd;
    // Errors found after the tokenizer has finished therefore come with an empty token text; only
    // the token's Position tells where they are.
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
  // Keywords are recognized as whole unquoted words only: 'AND' in quotes is five characters long
  // and stays a text. A field named like a keyword cannot be addressed.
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
    // The first character alone decides. A word such as 2nd is taken as a constant and then fails
    // in CheckConstant, so a field name starting with a digit cannot be used.
    token.Kind = kConstant;
  } else {
    // Whether the field exists is not known yet; the binding operation looks it up and sets Type
    // and Code.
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
  // A number has no sign of its own: -5 is a sign operator followed by 5. The -1 that TakeFunction
  // inserts does not pass through here.
  for (char c : text) {
    if (c == '.') ++points;
    else if (!IsDigit(c)) { status = kErrBadNumber; return; }
  }
  // Both limits allow 18 digits, the longer one leaving room for the point.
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
  // Cannot overflow, since at most 18 digits get here and 64 bits hold any such number.
  for (char c : text) value = value * 10 + (c - '0');
  // 2147483647 is the last whole number accepted. A larger one can be written with a point, as
  // 2147483648.0, and is then an amount.
  if (value > 2147483647) {
    status = kErrBadNumber;
    return;
  }
  token.Type = values::kLong;
}

// Position of the next non-blank character (where a token that does not fit would start).
std::int16_t NextPosition(Scanner s) {
  // Works on a copy of the scanner, so the caller's position does not move.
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
  // This makes the test one-sided: an open type as first argument accepts any type up to 22, but
  // as second argument it is not accepted by the other groups merely for being open. Callers that
  // need agreement both ways must ask twice.
  if (IsOpenType(a)) return b <= 22;
  return false;
}

// ---- module-wide state ----

void SetExpressionFieldTable(const values::FieldDescriptor* fields, std::int16_t lastField) {
  // Only the pointer is kept, so the caller's table must stay in place for as long as criteria are
  // compiled against it.
  gFields = fields;
  gLastField = fields ? lastField : -1;
}
const values::FieldDescriptor* ExpressionFields() { return gFields; }
std::int16_t ExpressionLastField() { return gLastField; }
const host::LString<80>& TokenText() { return gTokenText; }
void SetCorrectionDialog(CorrectCriterionFn dialog) { gCorrectionDialog = dialog; }

// ---- tokenizer ----

namespace {

// One run of TokenizeExpression: the scanner, the token array and where it has got to.
struct Tokenizing {
  Scanner s;
  BindTokenFn bindToken;
  std::int16_t maxIndex;
  std::span<ExprToken> tokens;
  // Both this and status refer to the caller's variables, so what a helper sets is at once the
  // result of the whole run.
  std::int16_t& lastIndex;
  host::Status& status;
  // True at the start and after an operator, false after an operand. It is what catches two
  // operands in a row, as in Qty 5.
  bool expectOperand = true;
};

// Room for one more token; on overflow the last slot stands for the token that did not
// fit, so that the token at fault is always inside the array.
bool NextSlot(Tokenizing& t, std::int16_t position) {
  ++t.lastIndex;
  if (t.lastIndex > t.maxIndex) {
    t.lastIndex = t.maxIndex;
    // Only the position is replaced; the slot otherwise keeps the last token that did fit.
    t.tokens[t.maxIndex].Position = position;
    t.status = kErrTooComplex;
    return false;
  }
  return true;
}

// Called after the binding, so an unknown name in a wrong place is reported as unknown first.
void OperandArrives(Tokenizing& t) {
  if (!t.expectOperand) t.status = kErrOperandNotAllowed;
  else t.expectOperand = false;
}

void Bind(Tokenizing& t, ExprToken& token) {
  // The binding reads gTokenText, so that must still hold this token's text. Without a binding
  // operation, field references stay without a type.
  if (t.bindToken != nullptr) t.bindToken(gTokenText, token, t.status);
}

// A function name. A function call is an operand: it cannot follow another operand. The
// functions without an argument are complete at their ")": @Exported() gets a second token
// for its value, @GLPeriod() and @FiscalYear() the argument -1 (today). False when the
// tokenizing ends here (status set).
bool TakeFunction(Tokenizing& t, ExprToken& token) {
  if (!t.expectOperand) {
    t.status = kErrOperandNotAllowed;
    return false;
  }
  std::uint16_t fn = token.Code;
  // The remaining functions need a real argument. They return with expectOperand still true, so
  // the argument may follow.
  if (fn != kFnExported && fn != kFnToday && fn != kFnGLPeriod && fn != kFnFiscalYear) return true;
  // Only looks at the ')'. It stays in the text and becomes the next token, after whatever is
  // inserted here.
  if (NextIsClose(t.s)) {
    ExprToken function = token;
    if (fn == kFnExported) {
      if (!NextSlot(t, function.Position)) return false;
      t.tokens[t.lastIndex] = function;
      // The second token starts as a copy of the function, and ResolveName turns it into a logical
      // field reference. @Exported() thus becomes a function, its operand and a ')'.
      Bind(t, t.tokens[t.lastIndex]);
      if (t.status != 0) return false;
    } else if (fn != kFnToday) {
      if (!NextSlot(t, function.Position)) return false;
      ExprToken& argument = t.tokens[t.lastIndex];
      argument = ExprToken{};
      argument.Kind = kConstant;
      argument.Type = values::kLong;
      argument.Position = function.Position;
      // The binding converts the text, not the token, so the argument has to be put there before
      // the call.
      SetTokenText("-1");
      Bind(t, argument);
      if (t.status != 0) return false;
    }
    t.expectOperand = false;
  } else if (fn == kFnExported || fn == kFnToday) {
    // These two take nothing between their brackets, so @Today(5) ends here. The period functions
    // may go on to an argument of their own.
    t.status = kErrFunctionCall;
    return false;
  }
  return true;
}

// The arithmetic, comparison and logical operators (codes up to 19): a sign or NOT must
// start an operand, any other operator asks for one. previousOperator becomes the operator.
bool TakeOperator(Tokenizing& t, const ExprToken& token) {
  t.s.previousOperator = token.Code;
  if (token.Code == kOpPlusSign || token.Code == kOpMinusSign || token.Code == kOpNot) {
    if (!t.expectOperand) {
      t.status = kErrOperandNotAllowed;
      return false;
    }
  } else {
    // An operand missing before this operator is not noticed here. Qty + * 5 passes the tokenizer
    // and fails in CheckTypes, when an operator finds too few types on the stack.
    t.expectOperand = true;
  }
  return true;
}

}  // namespace

void TokenizeExpression(std::string_view text, BindTokenFn bindToken, std::int16_t maxIndex,
                        std::span<ExprToken> tokens, std::int16_t& lastIndex, host::Status& status) {
  lastIndex = -1;
  status = 0;
  if (maxIndex < 0 || tokens.size() < static_cast<std::size_t>(maxIndex) + 1) {
    status = kErrTooComplex;
    return;
  }
  // Characters beyond the limit are ignored without an error.
  if (text.size() > kMaxCriterionLength) text = text.substr(0, kMaxCriterionLength);
  Tokenizing t{Scanner{}, bindToken, maxIndex, tokens, lastIndex, status};
  t.s.text = text;
  gTokenText.clear();

  for (;;) {
    // The slot is claimed before the token is read, so the end token needs room as well.
    if (!NextSlot(t, NextPosition(t.s))) return;
    ExprToken& token = tokens[lastIndex];
    NextToken(t.s, token, status);
    if (status != 0) return;
    switch (token.Kind) {
      case kConstant:
        CheckConstant(gTokenText.view(), token, status);
        if (status != 0) return;
        Bind(t, token);
        if (status != 0) return;
        OperandArrives(t);
        break;
      case kFieldRef:
        Bind(t, token);
        if (status != 0) return;
        OperandArrives(t);
        break;
      case kFunction:
        if (!TakeFunction(t, token)) return;
        break;
      case kOperator:
        // The regular way out: status is 0 and lastIndex is the end token.
        if (token.Code == kOpEnd) return;
        if (token.Code <= 19) {
          if (!TakeOperator(t, token)) return;
          continue;  // previousOperator stays as set
        }
        // A bracket opens an operand, so it cannot follow one directly, as in Qty (5).
        if (token.Code == kOpOpen && !t.expectOperand) {
          status = kErrOperandNotAllowed;
          return;
        }
        break;
      default:
        break;
    }
    if (status != 0) return;
    // An operand or a function clears it, so that only a '^' directly before a + or - makes
    // ScanOperator refuse the sign.
    t.s.previousOperator = token.Kind == kOperator ? token.Code : 0;
  }
}

// ---- postfix pass ----

void ToPostfix(std::int16_t maxIndex, std::span<ExprToken> tokens, std::int16_t& lastIndex, host::Status& status) {
  // Operands go straight to the output, while operators wait on a stack until one of lower or
  // equal rank, a ')' or the end releases them. Qty > 5 AND Flag becomes Qty 5 > Flag AND and the
  // end token. The output overwrites the input in the same array: tokens written and tokens
  // waiting together never exceed the tokens read.
  status = 0;
  ExprToken stack[kOperatorStackSize];
  int top = -1;
  int out = -1;
  std::uint16_t previousOperator = 0;
  int level = 0;
  // Number of arguments of the open function at each level; entry 0 is unused, as level 0 lies
  // outside any function.
  int allowed[kMaxFunctionLevels + 1] = {};
  int end = std::min<int>(maxIndex, static_cast<int>(tokens.size()) - 1);

  // On failure lastIndex changes its meaning: it is the token at fault, no longer the end token.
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
    // A copy, because writing the output may replace this very slot.
    ExprToken token = tokens[i];
    switch (token.Kind) {
      case kFieldRef:
      case kConstant:
        // Stops an operand inside the brackets of a function that takes none.
        if (level >= 1 && allowed[level] <= 0) return fail(i, kErrFunctionCall);
        tokens[++out] = token;
        previousOperator = 0;
        break;
      case kFunction:
        if (level >= 1 && allowed[level] <= 0) return fail(i, kErrFunctionCall);
        if (level >= kMaxFunctionLevels) return fail(i, kErrTooComplex);
        if (!push(token, i)) return;
        previousOperator = 0;
        // The level is counted only after the push has succeeded, and it goes down again at the
        // matching ')'.
        ++level;
        allowed[level] = FunctionOf(token.Code).argumentCount;
        break;
      case kOperator:
        if (token.Code == kOpOpen) {
          if (!push(token, i)) return;
          previousOperator = 0;
        } else if (token.Code == kOpClose) {
          popToMark();
          // The stack ran empty without an opening bracket, so this ')' has no partner.
          if (top < 0) return fail(i, kErrParentheses);
          if (stack[top].Kind == kFunction) {
            if (allowed[level] > 1) return fail(i, kErrMissingOperand);
            // The function follows its argument into the output, as an operator follows its
            // operands.
            tokens[++out] = stack[top--];
            --level;
          } else {
            --top;  // the '('
          }
          previousOperator = 0;
        } else if (token.Code == kOpEnd) {
          popToMark();
          // What is left can only be a '(' or a function that was never closed; the error points
          // at the end token.
          if (top >= 0) return fail(i, kErrParentheses);
          tokens[++out] = token;
          lastIndex = static_cast<std::int16_t>(out);
          std::int16_t errorIndex = 0;
          // The count leaves out the end token, which receives the type of the whole expression
          // instead.
          CheckTypes(tokens, static_cast<std::int16_t>(out), errorIndex, status);
          if (status != 0) lastIndex = errorIndex;
          return;
        } else {
          int precedence = Precedence(token.Code);
          // Equal rank is released too, which makes operators group from the left: 10 - 4 - 3
          // becomes 10 4 - 3 -, giving 3. This holds for powers as well.
          while (top >= 0 && stack[top].Kind == kOperator && stack[top].Code != kOpOpen &&
                 Precedence(stack[top].Code) >= precedence) {
            tokens[++out] = stack[top--];
          }
          // An operator directly after another can only be a prefix. In Flag OR -Qty > 5
          // SignPosition stops at the blank before OR, so the tokenizer delivers a subtraction,
          // and it becomes a sign here. NOT after a different operator needs brackets, as in Flag
          // OR (NOT Mark).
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

namespace {

// The types of the operands seen and not yet taken by an operator or a function.
struct TypeStack {
  std::uint8_t types[kTypeStackSize];
  int top = -1;
};

bool PushType(TypeStack& st, std::uint8_t type) {
  // A full stack is reported by CheckTypes as kErrTooComplex at the token that found no room.
  if (st.top + 1 >= kTypeStackSize) return false;
  st.types[++st.top] = type;
  return true;
}

bool PopType(TypeStack& st, std::uint8_t& type) {
  if (st.top < 0) return false;
  type = st.types[st.top--];
  return true;
}

// A function takes its arguments' types and gives its result type; 0, or the error number.
host::Status FunctionResult(const FunctionEntry& fn, TypeStack& st, std::uint8_t& result) {
  std::uint8_t a = 0;
  for (int k = 0; k < fn.argumentCount; ++k) {
    if (!PopType(st, a)) return kErrMissingOperand;
    // The error number follows from what the function wants, not from what it got: @Month(Name)
    // gives kErrDateExpected.
    if (!TypesMatch(fn.argumentType, a)) {
      if (IsLogicalType(fn.argumentType)) return kErrLogicalExpected;
      if (IsDateType(fn.argumentType)) return kErrDateExpected;
      return kErrNumericExpected;
    }
  }
  result = fn.resultType;
  return 0;
}

// The type of + - * / on a and b: date minus date is a whole number, a date moved by a
// whole number stays a date, and numbers give an amount when either is one.
host::Status ArithmeticResult(std::uint16_t op, std::uint8_t a, std::uint8_t b, std::uint8_t& result) {
  // Must come first, because the next branch needs a whole number beside the date and would refuse
  // Due - Paid.
  if (op == kOpSubtract && IsDateType(a) && IsDateType(b)) {
    result = values::kLong;
  } else if (IsDateType(a) || IsDateType(b)) {
    // Due + 1 passes because 1 is whole; Due + Paid fails, as neither side is.
    if (!(IsWholeType(a) || IsWholeType(b))) return kErrNumericExpected;
    result = values::kDate;
  } else if (IsNumericType(a) && IsNumericType(b)) {
    result = IsAmountType(a) || IsAmountType(b) ? values::kDollar : values::kLong;
  } else {
    return kErrNotNumeric;
  }
  return 0;
}

// An operator takes its operands' types and gives its result type; 0, or the error number.
host::Status OperatorResult(std::uint16_t op, TypeStack& st, std::uint8_t& result) {
  bool unary = op == kOpPlusSign || op == kOpMinusSign || op == kOpNot;
  // Also protects the AND and OR case below, which reads the top of the stack before popping it.
  if (!unary && st.top < 0) return kErrMissingOperand;
  std::uint8_t a = 0, b = 0;
  switch (op) {
    case kOpAdd: case kOpSubtract: case kOpMultiply: case kOpDivide:
      // The right operand was pushed last and comes off first; the order matters for the minus.
      if (!PopType(st, b) || !PopType(st, a)) return kErrMissingOperand;
      return ArithmeticResult(op, a, b, result);
    case kOpPower:
      if (!PopType(st, b) || !PopType(st, a)) return kErrMissingOperand;
      // The exponent must be a whole number, so 2 ^ 1.5 is refused. The result has the type of the
      // base.
      if (!(IsWholeType(b) && IsNumericType(a))) return kErrNotNumeric;
      result = a;
      return 0;
    case kOpEqual: case kOpLess: case kOpGreater: case kOpLessOrEqual: case kOpGreaterOrEqual:
    case kOpNotEqual:
      if (!PopType(st, b) || !PopType(st, a)) return kErrMissingOperand;
      // Asked both ways because TypesMatch is one-sided for open types.
      if (!(TypesMatch(a, b) && TypesMatch(b, a))) return kErrComparisonMix;
      result = values::kLogical;
      return 0;
    case kOpPlusSign: case kOpMinusSign:
      if (!PopType(st, a)) return kErrMissingOperand;
      if (!IsNumericType(a)) return kErrNumericExpected;
      result = a;
      return 0;
    case kOpNot:
      if (!PopType(st, a)) return kErrMissingOperand;
      if (!IsLogicalType(a)) return kErrLogicalExpected;
      result = a;
      return 0;
    case kOpAnd: case kOpOr: {
      std::uint8_t x = st.types[st.top];
      if (!PopType(st, b) || !PopType(st, a)) return kErrMissingOperand;
      // Only logical values combine: AND and OR of numbers have no meaning.
      if (!IsLogicalType(x)) return kErrNotNumeric;
      // x is the right operand and already known to be logical, so this fails on the left one: Qty
      // AND Flag gives kErrLogicalMix, while Flag AND Qty has stopped above with kErrNotNumeric.
      if (!(TypesMatch(x, a) && TypesMatch(x, b))) return kErrLogicalMix;
      result = x;
      return 0;
    }
    case kOpJoin:
      // Operands of any type may be joined, and the result is a text. Join ranks above the
      // comparisons, so Name | Code = 'X' compares the joined text.
      if (!PopType(st, b) || !PopType(st, a)) return kErrMissingOperand;
      result = values::kText;
      return 0;
    default:
      return kErrMissingOperand;
  }
}

}  // namespace

void CheckTypes(std::span<ExprToken> tokens, std::int16_t count, std::int16_t& errorIndex, host::Status& status) {
  // Goes through the postfix tokens as an evaluation would, but with types in place of values.
  // Each token's Type becomes that of its result, and the first error ends the check.
  status = 0;
  TypeStack st;
  for (int i = 0; i < count; ++i) {
    ExprToken& token = tokens[i];
    std::uint8_t result = 0;
    host::Status error = 0;
    switch (token.Kind) {
      case kFieldRef:
      case kConstant: result = token.Type; break;
      case kFunction: error = FunctionResult(FunctionOf(token.Code), st, result); break;
      case kOperator: error = OperatorResult(token.Code, st, result); break;
      default: error = kErrMissingOperand; break;
    }
    if (error == 0 && !PushType(st, result)) error = kErrTooComplex;
    if (error != 0) {
      errorIndex = static_cast<std::int16_t>(i);
      status = error;
      return;
    }
    token.Type = result;
  }
  if (count >= 0 && static_cast<std::size_t>(count) < tokens.size()) {
    // The end token carries the type of the whole expression, which CompileExpression compares
    // with the expected one. With no operand at all it is 0.
    tokens[count].Type = st.top >= 0 ? st.types[st.top] : 0;
  }
}

// ---- compile ----

void CompileExpression(std::string_view text, std::uint8_t expectedType, bool allowFunctions, BindTokenFn bindToken,
                       std::int16_t maxIndex, std::span<ExprToken> tokens, std::int16_t& lastIndex,
                       host::Status& status) {
  TokenizeExpression(text, bindToken, maxIndex, tokens, lastIndex, status);
  if (status == 0 && !allowFunctions) {
    // Done before ToPostfix, while the tokens are still in text order, so the first function
    // written is the one reported.
    for (int i = 0; i <= lastIndex; ++i) {
      if (tokens[i].Kind == kFunction) {
        lastIndex = static_cast<std::int16_t>(i);
        status = kErrFunctionNotAllowed;
        return;
      }
    }
  }
  if (status == 0) ToPostfix(maxIndex, tokens, lastIndex, status);
  // A match within the group is enough: an amount is accepted where a whole number is expected. On
  // a mismatch lastIndex stays at the end token, as no single token is to blame.
  if (status == 0 && !TypesMatch(expectedType, tokens[lastIndex].Type)) status = kErrWrongResultType;
}

bool CompileCriterion(host::LString<240>& text, std::uint8_t expectedType, bool allowFunctions,
                      ChooseFieldFn chooseField, BindTokenFn bindToken, std::uint8_t& key) {
  ExprToken tokens[kTokenArraySize];
  for (;;) {
    // Asked in each round, because the dialog may have emptied the text. An empty criterion is
    // valid and binds nothing.
    if (text.empty()) return true;
    std::int16_t lastIndex = 0;
    host::Status status = 0;
    CompileExpression(text.view(), expectedType, allowFunctions, bindToken, kMaxTokenIndex, tokens, lastIndex, status);
    if (status == 0) return true;
    // With no dialog registered nobody can correct the text, so one attempt is all there is.
    if (gCorrectionDialog == nullptr) return false;
    ExprToken atFault = tokens[lastIndex];
    gCorrectionDialog(static_cast<std::int16_t>(status), text, atFault, key, chooseField);
    // Esc ends the correction, and the call succeeds only if the text was left empty. After any
    // other key the text, possibly changed by the dialog, is compiled again.
    if (key == kKeyEsc) return text.empty();
  }
}

// ---- the editor's binding ----

void ResolveName(const host::LString<80>& tokenText, ExprToken& token, host::Status& status) {
  if (token.Kind == kFieldRef) {
    // The first field of a matching name wins, whatever its case. A missing table counts as one
    // without fields.
    for (int i = 0; gFields != nullptr && i <= gLastField; ++i) {
      if (EqualIgnoringCase(tokenText.view(), gFields[i].name.view())) {
        token.Type = gFields[i].type;
        token.Code = static_cast<std::uint16_t>(i);
        return;
      }
    }
    status = kErrUnknownField;
  } else if (token.Kind == kFunction) {
    // Of the functions, only @Exported() is sent to the binding, and only its second token, so
    // there is no need to look at Code.
    if (!interchange::HasExportMarkField()) {
      status = kErrNoExportMark;
      return;
    }
    // From here on the token is an ordinary logical operand. The function token before it stays
    // and takes it as its argument.
    token.Kind = kFieldRef;
    token.Type = values::kLogical;
  }
}

}  // namespace criteria
