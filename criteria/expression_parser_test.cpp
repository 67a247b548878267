// The compiler: every error number with the position of the token at fault, the postfix
// order and types of criteria that compile, and the compile with correction.
#include "criteria/expression_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "criteria/criteria_test_support.h"

namespace criteria {
namespace {

using testing::FieldShape;
using testing::TestFields;

// Keeps the table static because SetExpressionFieldTable gets a pointer into it, so it must
// outlive every test. The order matters: a field token's Code is the index here, and "Name"
// appears twice, as text at 0 and as a long at 11, so that lookups of a duplicate name can be
// checked.
const TestFields& Fields() {
  static const TestFields fields{
      {"Name", values::kText, 20},   {"Code", values::kText, 10}, {"Balance", values::kDollar},
      {"Qty", values::kLong},        {"Due", values::kDate},      {"Paid", values::kDate},
      {"Flag", values::kLogical},    {"Small", values::kShort},   {"Acct", values::kGLAccount},
      {"Clock", values::kTime},      {"DATA", values::kLong},     {"Name", values::kLong},
      {"Q", values::kLong},
  };
  return fields;
}

// The editor's binding, with the text of every constant kept so that a postfix array can
// be shown as text.
std::vector<std::string> gConstants;
// Runs ResolveName first and touches only constants that bound without error. Their Code is
// replaced by an index into gConstants, which Show reads back; field tokens keep the field index
// that ResolveName gave them.
void KeepConstants(const host::LString<80>& text, ExprToken& token, host::Status& status) {
  ResolveName(text, token, status);
  if (status == 0 && token.Kind == kConstant) {
    token.Code = static_cast<std::uint16_t>(gConstants.size());
    gConstants.push_back(text.str());
  }
}

// Stops before lastIndex, which on a successful compile is the end token and has no text. After a
// failed compile the index means the token at fault, so the result would not be a postfix order.
std::string Show(const ExprToken* tokens, int lastIndex) {
  // Indexed by operator code, so the order of the entries must follow the codes: entry 1 is +,
  // entry 12 the plus sign, entry 17 the | operator. An unknown code prints as "?" and makes the
  // comparison fail.
  static const char* const kOps[] = {"",   "+",  "-",   "*",   "/",  "^",   "=",   "<",  ">",
                                     "<=", ">=", "<>", "pos", "neg", "NOT", "OR", "AND", "|"};
  std::string out;
  for (int i = 0; i < lastIndex; ++i) {
    const ExprToken& t = tokens[i];
    if (!out.empty()) out += ' ';
    switch (t.Kind) {
      case kFieldRef:
        out += Fields().data()[t.Code].name.str();
        break;
      case kConstant: out += gConstants[t.Code]; break;
      // Function numbers start at 1 and the table at 0. The name printed is the table's spelling,
      // so "@fiscalyear" in a criterion shows as "@FiscalYear".
      case kFunction: out += "@" + kFunctionTable[t.Code - 1].name.str(); break;
      case kOperator: out += t.Code <= 17 ? kOps[t.Code] : "?"; break;
      default: out += "?"; break;
    }
  }
  return out;
}

// Holds the token array and last index that each compile overwrites, and resets the state outside
// the fixture: the field table, the export mark and the kept constants.
class Compiler : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExpressionFieldTable(Fields().data(), Fields().last());
    testing::SetExportMark(false);
    // Cleared once for each test, not for each compile. In a loop over cases the list keeps
    // growing, but each new token gets the index of its own entry, so Show still finds the right
    // text.
    gConstants.clear();
  }
  void TearDown() override { testing::SetExportMark(false); }

  // Always asks for a logical result, so a criterion that is sound but yields a number, such as
  // "Qty + 1", ends with error 30. A smaller maxIndex imitates a caller with less room in its
  // array.
  host::Status Compile(std::string_view text, std::int16_t maxIndex = kMaxTokenIndex, bool functions = true) {
    host::Status status = 0;
    CompileExpression(text, values::kLogical, functions, KeepConstants, maxIndex, tokens, lastIndex, status);
    return status;
  }
  std::string Postfix() { return Show(tokens, lastIndex); }

  ExprToken tokens[kTokenArraySize];
  std::int16_t lastIndex = 0;
};

// Positions count characters from 1. A case that gives only the first three values runs with full
// room and with functions allowed.
struct ErrorCase {
  const char* text;
  host::Status error;
  int position;  // of the token at fault
  std::int16_t maxIndex = kMaxTokenIndex;
  bool functions = true;
};

TEST_F(Compiler, EveryErrorNumberPointsAtTheTokenAtFault) {
  // The two quotes count towards the token: 79 + 2 = 81 characters, one more than the 80 that the
  // token text holds.
  const std::string longText = "Name = '" + std::string(79, 'x') + "'";  // 81 characters with its quotes
  // The operator stack takes 121 entries, so the parenthesis at position 122 is the first that
  // does not fit.
  const std::string deepParens = std::string(122, '(') + "Flag";
  // Each "@Sqrt(" is 6 characters long and 16 levels are allowed, so the refused 17th call starts
  // at 16 * 6 + 1 = 97.
  std::string deepCalls;
  for (int i = 0; i < 17; ++i) deepCalls += "@Sqrt(";
  deepCalls += "1";
  const std::string longCall = "@" + std::string(81, 'x') + "(1)";  // a function name of 81 characters
  // Type errors point at the operator or function that rejects its operand, not at the operand:
  // "Name + 1 = 1" gives position 6, the +. A wrong result type or an unclosed parenthesis points
  // at the end token, one past the text: "Qty + 1" has 7 characters and gives 8.
  const ErrorCase cases[] = {
      {"Nmae = 'x'", 13, 1},
      {"Qty Qty = 1", 14, 5},                  // two operands in a row
      {"Qty (1) = 1", 14, 5},                  // '(' after an operand
      {"DATA - 1 > 0", 14, 6},                 // a name of the letters of AND/NOT/OR: the '-' reads as a sign
      {"Flag NOT Flag", 14, 6},
      {"Qty @Today() = Due", 14, 5},           // a call after an operand
      {"Qty = 1 AND Qty = 2", 16, 17, 4},      // token 5 does not fit
      {deepParens.c_str(), 16, 122},           // operator stack full
      {deepCalls.c_str(), 16, 97},             // 17 nested calls
      {"Qty =", 17, 5},
      {"Flag AND NOT Flag", 17, 10},
      {"NOT NOT Flag", 17, 1},
      {"--5 < 1", 17, 1},
      {"@Month() = 1", 17, 1},
      {"(Qty = 1", 18, 9},
      {"Qty = 1)", 18, 8},
      {"@Month(Due = 1", 18, 15},
      {"Qty AND Flag", 19, 5},
      {"NOT Qty", 20, 1},
      {"Name + 1 = 1", 21, 6},
      {"Qty ^ 1.5 = 1", 21, 5},
      {"Flag AND Qty", 21, 6},                 // AND of a number
      {"Qty OR Small", 21, 5},
      {"Name = 1", 22, 6},
      {"Due = 1", 22, 5},
      {"Clock = Clock", 22, 7},
      {"-Name = 'x'", 23, 1},
      {"Due + Paid > Due", 23, 5},
      {"Due + 1.5 > Due", 23, 5},
      {"@Sqrt(Name) > 1", 23, 1},
      {"@Nothing(1)", 24, 1},
      {"@(1) = 1", 28, 1},                     // no name after the @
      {"@ Today() > Due", 28, 1},
      {longCall.c_str(), 32, 1},
      {"Name = 'abc", 25, 8},
      {"Due = &1/1/87", 26, 7},
      {"Due = &02/29/87", 26, 7},
      {"Due = &13/01/87", 26, 7},
      {"Due = &0101/887", 26, 7},
      {"Qty = 12.5.1", 27, 7},
      {"Qty = 1234567890123456789", 27, 7},
      {"Qty = 2147483648", 27, 7},
      {"Qty = 12a", 27, 7},
      {"Qty = 2^-1", 28, 9},
      {"Qty = 1, 2", 28, 8},
      {"@Month Due = 1", 29, 1},
      {"@Today(1) = Due", 29, 1},
      {"@Exported(Flag)", 29, 1},
      {"Qty + 1", 30, 8},
      {"()", 30, 3},
      {"@Today() > Due", 31, 1, kMaxTokenIndex, false},
      {longText.c_str(), 32, 8},
      {"@Month(Qty) = 1", 58, 1},
      {"@Exported()", 59, 1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    host::Status status = Compile(c.text, c.maxIndex, c.functions);
    EXPECT_EQ(status, c.error);
    // These bounds must hold before the index is used below, hence ASSERT. The upper one also
    // matters for the case with maxIndex 4: the token that does not fit is the sixth, yet its
    // position 17 has to be found in a slot no higher than 4.
    ASSERT_GE(lastIndex, 0);
    ASSERT_LE(lastIndex, c.maxIndex);
    EXPECT_EQ(tokens[lastIndex].Position, c.position);
  }
}

// Names are bound while the text is still being split, so for "Nmae = 1" the last token read is
// the unknown name and not the 1 behind it.
TEST_F(Compiler, ErrorTextIsTheTokenReadLast) {
  EXPECT_EQ(Compile("Qty = 12a"), 27);
  EXPECT_EQ(TokenText().view(), "12a");
  EXPECT_EQ(Compile("Nmae = 1"), 13);
  EXPECT_EQ(TokenText().view(), "Nmae");
}

struct PostfixCase {
  const char* text;
  const char* postfix;
};

// AND and OR rank equally and group from the left: "Qty = 1 OR Qty = 2 AND Flag" applies OR before
// AND. The -1 before @GLPeriod is the inserted argument, which passes through the binding like a
// written constant and is therefore shown.
TEST_F(Compiler, PrecedenceSignsAndCallsGiveThePostfixOrder) {
  testing::SetExportMark(true);
  const PostfixCase cases[] = {
      {"-2^2 < Qty", "2 2 ^ neg Qty <"},                 // a sign binds less tightly than ^
      {"2^3^2 = Qty", "2 3 ^ 2 ^ Qty ="},                // equal precedence left to right
      {"Qty + 2 * 3 > 1", "Qty 2 3 * + 1 >"},
      {"Qty * -5 > 1", "Qty 5 neg * 1 >"},
      {"-5 < Qty", "5 neg Qty <"},
      {"+Balance > 0", "Balance pos 0 >"},
      {"Flag AND -5 < Qty", "Flag 5 neg Qty < AND"},     // the sign after AND
      {"Qty = 1 OR Qty = 2 AND Flag", "Qty 1 = Qty 2 = OR Flag AND"},
      {"Flag AND (NOT Flag)", "Flag Flag NOT AND"},
      {"NOT (NOT Flag)", "Flag NOT NOT"},
      {"-(-5) < 1", "5 neg neg 1 <"},
      {"Name | Code = 'X1'", "Name Code | 'X1' ="},     // | binds tighter than =
      {"@Today() > Due", "@Today Due >"},
      {"@GLPeriod() = 3", "-1 @GLPeriod 3 ="},
      {"@fiscalyear(Qty + 1) = 2026", "Qty 1 + @FiscalYear 2026 ="},
      {"@Year(@Today()) = 126", "@Today @Year 126 ="},
      {"Due - Paid > 30", "Due Paid - 30 >"},
      {"Name = 'SMITH*'", "Name 'SMITH*' ="},
      {"Name = \"it's\" OR Code = 'say \"hi\"'", "Name \"it's\" = Code 'say \"hi\"' = OR"},
      {"Due < &02/29/88 AND Paid >= &01/01/26", "Due &02/29/88 < Paid &01/01/26 >= AND"},
      {"Qty = 2147483647", "Qty 2147483647 ="},
      {"nAmE = 'x'", "Name 'x' ="},
      {"Qty=1 AND(Small<>2)", "Qty 1 = Small 2 <> AND"},
  };
  for (const PostfixCase& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Compile(c.text), 0);
    EXPECT_EQ(Postfix(), c.postfix);
    EXPECT_EQ(tokens[lastIndex].Code, kOpEnd);
    EXPECT_EQ(tokens[lastIndex].Type, values::kLogical);
  }
}

// The postfix array is argument 0, @Exported 1, Flag 2, AND 3 and end token 4. Taking the mark
// away makes the same text fail, as the mark is looked up at each compile.
TEST_F(Compiler, ExportedGetsALogicalArgumentOnlyWithAnExportMark) {
  testing::SetExportMark(true);
  ASSERT_EQ(Compile("@Exported() AND Flag"), 0);
  ASSERT_EQ(lastIndex, 4);
  EXPECT_EQ(tokens[0].Kind, kFieldRef);  // the inserted argument
  EXPECT_EQ(tokens[0].Type, values::kLogical);
  EXPECT_EQ(tokens[1].Kind, kFunction);
  EXPECT_EQ(tokens[1].Code, kFnExported);
  testing::SetExportMark(false);
  EXPECT_EQ(Compile("@Exported() AND Flag"), 59);
}

TEST_F(Compiler, TypesOfTheValuesLeft) {
  struct TypeCase {
    const char* text;
    std::uint8_t type;
  } cases[] = {
      {"Due - Paid", values::kLong},   {"Due + 1", values::kDate},  {"Qty * 2", values::kLong},
      {"Qty * 1.5", values::kDollar},  {"Small ^ 2", values::kShort}, {"Name | Qty", values::kText},
      {"@Month(Due)", values::kLong},  {"@Sqrt(Qty)", values::kDollar},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.text);
    host::Status status = 0;
    // Calls the compiler directly because the fixture's Compile would refuse these non-logical
    // results. Text as the expected type accepts each of them, which leaves the end token's type
    // free to be checked.
    CompileExpression(c.text, values::kText, true, KeepConstants, kMaxTokenIndex, tokens, lastIndex, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(tokens[lastIndex].Type, c.type);
  }
}

// Were the second Name, a long, chosen instead, comparing it with a quoted text would not pass the
// type check.
TEST_F(Compiler, FirstFieldOfAnEqualNameWinsIgnoringCase) {
  ASSERT_EQ(Compile("NAME = 'x'"), 0);
  EXPECT_EQ(tokens[0].Code, 0);
  EXPECT_EQ(tokens[0].Type, values::kText);
}

// Each comparison makes 3 tokens and 29 ORs join them: 30 * 3 + 29 = 119, so the end token lands
// at index 119. The one-letter field and one-digit constants keep the text at 206 characters.
TEST_F(Compiler, ThirtyComparisonsCompileWithTheExportRunsRoom) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += (i ? " OR " : "") + std::string("Q=") + std::to_string(i % 10);
  ASSERT_LE(text.size(), 240u);
  EXPECT_EQ(Compile(text), 0);
  EXPECT_EQ(lastIndex, 119);
}

TEST_F(Compiler, TypeStackRefusesTheValueThatDoesNotFit) {
  // 122 constants in a row: no text of 240 characters can build this, a damaged array can.
  ExprToken many[130]{};
  // With no operator between them, each constant leaves one more value on the type stack. The
  // stack holds 121, so the constant at index 121 is the one refused.
  for (int i = 0; i < 122; ++i) many[i] = ExprToken{kConstant, values::kLong, 0, static_cast<std::int16_t>(i + 1), nullptr, 0};
  many[122] = ExprToken{kOperator, 0, kOpEnd, 123, nullptr, 0};
  // Starts at an index no token has, so the check below proves that CheckTypes set it.
  std::int16_t errorIndex = -1;
  host::Status status = 0;
  CheckTypes(many, 122, errorIndex, status);
  EXPECT_EQ(status, 16);
  EXPECT_EQ(errorIndex, 121);
}

// ---- compiling with correction ----

int gDialogCalls = 0;
std::int16_t gDialogError = 0;
int gDialogPosition = 0;

// Puts in a text that compiles, because CompileCriterion opens the dialog again after each failed
// compile; leaving a faulty text here would never end. The key must also differ from Esc for the
// new text to be compiled.
void FixingDialog(std::int16_t error, host::LString<240>& text, const ExprToken& atFault, std::uint8_t& key,
                  ChooseFieldFn) {
  ++gDialogCalls;
  gDialogError = error;
  gDialogPosition = atFault.Position;
  text.assign("Name = 'fixed'");
  key = 0;
}

// Leaves the text alone, so the caller gets false and still has the faulty criterion.
void EscDialog(std::int16_t, host::LString<240>&, const ExprToken&, std::uint8_t& key, ChooseFieldFn) {
  ++gDialogCalls;
  key = kKeyEsc;
}

// An emptied text ends the correction as a success, since an empty criterion is valid.
void EmptyingDialog(std::int16_t, host::LString<240>& text, const ExprToken&, std::uint8_t& key, ChooseFieldFn) {
  ++gDialogCalls;
  text.clear();
  key = 0;
}

// Covers each way out of the correction loop: a compile at once, failure with no dialog installed,
// a corrected text, Esc and an emptied text.
TEST_F(Compiler, CompileCriterionWithAndWithoutTheDialog) {
  host::LString<240> text{};
  std::uint8_t key = 0;
  struct Case {
    CorrectCriterionFn dialog;
    const char* text;
    bool result;
    int dialogCalls;
    const char* after;
  } cases[] = {
      {nullptr, "", true, 0, ""},
      {nullptr, "Qty > 1", true, 0, "Qty > 1"},
      {nullptr, "Nmae = 1", false, 0, "Nmae = 1"},  // no dialog yet: the compile simply fails, text unchanged
      {FixingDialog, "Nmae = 1", true, 1, "Name = 'fixed'"},
      {EscDialog, "Nmae = 1", false, 1, "Nmae = 1"},
      {EmptyingDialog, "Nmae = 1", true, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetCorrectionDialog(c.dialog);
    gDialogCalls = 0;
    text.assign(c.text);
    EXPECT_EQ(CompileCriterion(text, values::kLogical, true, nullptr, ResolveName, key), c.result);
    EXPECT_EQ(gDialogCalls, c.dialogCalls);
    EXPECT_EQ(text.view(), c.after);
  }
  // Checks what the dialog is told: the error number and the token at fault, here the bad number
  // 12a that starts at character 7.
  SetCorrectionDialog(FixingDialog);
  text.assign("Qty = 12a");
  CompileCriterion(text, values::kLogical, true, nullptr, ResolveName, key);
  EXPECT_EQ(gDialogError, 27);
  EXPECT_EQ(gDialogPosition, 7);
  // The dialog setting outlives the fixture, so it is removed to keep later compiles from opening
  // it.
  SetCorrectionDialog(nullptr);
}

// The match has a direction: wanted 1 accepts a given 0, but wanted 0 refuses a given 1. Type 7 is
// in none of the classes and does not match even itself, while an open type such as 22 accepts it.
// A given code above 22 is refused even where 1 is wanted.
TEST(TypeClasses, TypesMatchByClass) {
  struct Case {
    std::uint8_t wanted, given;
    bool match;
  } cases[] = {
      {0, 2, true},   {2, 9, true},   {5, 17, true},  {0, 3, false},  {3, 3, true},   {3, 0, false},
      {6, 18, true},  {18, 6, true},  {6, 0, false},  {7, 7, false},  {7, 0, false},  {1, 0, true},
      {8, 3, true},   {1, 22, true},  {22, 7, true},  {30, 1, true},  {1, 23, false}, {0, 1, false},
  };
  // The casts make a failure print numbers; a std::uint8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(TypesMatch(c.wanted, c.given), c.match) << int(c.wanted) << " " << int(c.given);
}

}  // namespace
}  // namespace criteria
