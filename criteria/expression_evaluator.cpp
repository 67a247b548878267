// The evaluator of compiled sift criteria and the binding of their operands for the
// export run.
#include "criteria/expression_evaluator.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "criteria/expression_parser.h"
#include "host/amounts.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "interchange/allocator.h"
#include "ledger/periods.h"
#include "values/field_types.h"
#include "values/value_format.h"

namespace criteria {
namespace {

using host::Amount;

// ---- the value stack ----

// One value: its field type code, its size in bytes (a text's length plus one) and a copy
// of its bytes. The entries live in one arena for the whole program, so pushing a value
// costs a copy and never a heap block.
struct StackValue {
  std::uint8_t type;
  std::uint16_t size;
  std::uint8_t bytes[kMaxValueSize];

  // Meaningful only for text types, where bytes[0] holds the length and the characters follow it.
  // The view points into the stack entry, so it goes stale once the entry is rewritten.
  std::string_view Text() const { return {reinterpret_cast<const char*>(bytes + 1), bytes[0]}; }
};

// top is the index of the uppermost live entry, and -1 means empty. Popping only lowers it, so the
// bytes of a popped entry stay readable until the next push overwrites them.
struct ValueStack {
  StackValue entries[kValueStackSize];
  int top = -1;
};

// One stack shared by all evaluations: EvaluateExpression resets it on entry and on exit, so two
// runs must not overlap or nest.
ValueStack gStack;

// ---- the export run's binding ----

std::span<const std::uint8_t> gRecord;
// Points at the caller's flag, which EvaluateSift rewrites before each evaluation, so compiled
// tokens see the new value without being bound again.
const std::uint8_t* gExportedFlag = nullptr;
// Owns the blocks that the constant tokens point into; ReleaseBoundConstants gives them back.
std::vector<void*> gConstantBlocks;
// What an operand reads when its field lies outside the record buffer.
const std::uint8_t kZeroBytes[kMaxValueSize] = {};

// ---- settings of one evaluation ----

struct Settings {
  std::uint8_t expectedType;
  std::int16_t decimals;
  // Extra places used when dividing: the evaluation's decimals, but at least 2.
  std::int16_t divisionPrecision;
};

// Bytes a value of the type takes when it is not a text.
int FixedSize(std::uint8_t type) {
  const values::FieldKind* kind = values::KindOf(type);
  // 0 stands for an unknown type code as well as for a kind whose size varies, so callers must
  // treat 0 as "no fixed size" and not as an empty value.
  return kind != nullptr && kind->size == values::SizeRule::kFixed ? kind->fixedSize : 0;
}

// Type codes that KindOf does not know also count as raw here, because their fixed size is 0.
bool IsRawType(std::uint8_t type) { return !values::IsTextType(type) && FixedSize(type) == 0; }

std::int32_t WholeValue(const StackValue& v) {
  const values::FieldKind* kind = values::KindOf(v.type);
  if (kind == nullptr) return v.bytes[0];
  using enum values::ValueKind;
  switch (kind->value) {
    // Dates and times share the four-byte integer layout with longs, so one read serves all three.
    case kInt32: case kDayNumber: case kTimeOfDay: return host::GetInt32(v.bytes);
    case kInt16: return host::GetInt16(v.bytes);
    // Nonzero bytes other than 1 also count as true, so a stored 255 becomes 1 and not 255.
    case kLogical: return v.bytes[0] != 0 ? 1 : 0;
    case kByte: case kDollar: case kNumericAmount: case kAccount: case kText: case kRawSized: case kRaw:
    case kRawText: return v.bytes[0];
  }
  return v.bytes[0];
}

void ZeroAmount(Amount& a) { a = Amount{0, 0}; }

// The value as an amount. Logical values count as 0 or 1; a G/L account and codes
// without a number give zero.
void ToAmount(const StackValue& v, Amount& a) {
  if (IsAmountType(v.type)) {
    std::memcpy(&a, v.bytes, sizeof a);
  } else if (values::IsTextType(v.type)) {
    // Surrounding blanks are dropped first, so a blank-padded text such as "12  " reaches the host
    // as "12".
    host::HostTextToAmount(values::TrimBlanks(v.Text(), values::kTrimBoth), a);
  } else if (FixedSize(v.type) != 0 && v.type != 8) {
    host::HostLongToAmount(WholeValue(v), a);
  } else if (v.type >= 19 && v.type <= 21) {
    // These codes take their first byte as the number, whatever the length of the value.
    host::HostLongToAmount(v.bytes[0], a);
  } else {
    ZeroAmount(a);
  }
}

// Makes the value a text (type 1) in place.
void ToText(StackValue& v) {
  if (values::IsTextType(v.type)) {
    // Text types share one layout, a length byte and then the characters, so changing the type
    // code is the whole conversion.
    v.type = values::kText;
    return;
  }
  // The text is built apart from v.bytes because its length byte shifts the characters by one;
  // writing in place would overwrite source bytes not yet read.
  std::uint8_t text[kMaxValueSize];
  if (IsRawType(v.type)) {
    // Raw bytes are taken as characters.
    std::size_t n = std::min<std::size_t>(v.size, 255);
    text[0] = static_cast<std::uint8_t>(n);
    std::memcpy(text + 1, v.bytes, n);
  } else {
    std::uint8_t value[kMaxValueSize];
    // At least one byte is taken, so the formatter is not handed an empty span.
    std::memcpy(value, v.bytes, std::max<int>(FixedSize(v.type), 1));
    if (IsLogicalType(v.type)) value[0] = value[0] != 0 ? 1 : 0;
    text[0] = 0;
    values::FormatValue(std::span<const std::uint8_t>(value, std::max<int>(FixedSize(v.type), 1)), v.type,
                host::TextRef(text, 255));
  }
  std::memcpy(v.bytes, text, text[0] + 1u);
  v.type = values::kText;
  v.size = static_cast<std::uint16_t>(text[0] + 1);
}

// Runs the tokens against the shared stack. A failing method leaves its error in status and pushes
// no result; EvaluateExpression looks at status after each step and stops there.
struct Machine {
  const Settings& settings;
  host::Status status = 0;

  explicit Machine(const Settings& s) : settings(s) {}

  StackValue* Push(std::uint8_t type) {
    if (gStack.top + 1 >= kValueStackSize) {
      status = kErrNoStackRoom;
      return nullptr;
    }
    StackValue& v = gStack.entries[++gStack.top];
    v.type = type;
    // The entry still holds the bytes of an earlier value, so the caller has to fill in both bytes
    // and size.
    v.size = 0;
    return &v;
  }
  StackValue* Pop() {
    if (gStack.top < 0) {
      status = kErrMissingOperand;  // only a token array that did not come from the compiler
      return nullptr;
    }
    // The returned entry is already free: operators must copy what they need into locals before
    // they push their result, which may land in the same slot.
    return &gStack.entries[gStack.top--];
  }
  StackValue* Top() {
    if (gStack.top < 0) {
      status = kErrMissingOperand;
      return nullptr;
    }
    return &gStack.entries[gStack.top];
  }

  void PushAmount(const Amount& a) {
    if (StackValue* v = Push(values::kDollar)) {
      std::memcpy(v->bytes, &a, sizeof a);
      v->size = sizeof a;
    }
  }
  void PushShort(std::int16_t n) {
    if (StackValue* v = Push(values::kShort)) {
      host::PutInt16(v->bytes, n);
      v->size = 2;
    }
  }
  void PushLogical(bool b) {
    if (StackValue* v = Push(values::kLogical)) {
      v->bytes[0] = b ? 1 : 0;
      v->size = 1;
    }
  }

  // An operand: a copy of the bound bytes.
  void PushOperand(const ExprToken& token) {
    // An unbound operand reads as zeros over the full width instead of dereferencing null.
    const std::uint8_t* src = token.Value != nullptr ? token.Value : kZeroBytes;
    int width = token.Value != nullptr ? std::clamp<int>(token.Width, 0, kMaxValueSize) : kMaxValueSize;
    StackValue* v = Push(token.Type);
    if (v == nullptr) return;
    int size;
    if (values::IsTextType(token.Type)) {
      // The stored length byte is not taken at its word: with a width of 5 and a length byte of
      // 10, len becomes 4 and size 5, so the copy stays inside the bound bytes.
      int len = width > 0 ? std::min<int>(src[0], width - 1) : 0;
      size = len + 1;
      if (width > 0) std::memcpy(v->bytes, src, size);
      // The copied length byte may exceed len, so it is written again with the cut length.
      v->bytes[0] = static_cast<std::uint8_t>(len);
    } else {
      int fixed = FixedSize(token.Type);
      // Raw values have no size of their own and take the bound width.
      size = fixed != 0 ? fixed : width;
      if (width < size || size == 0) std::memset(v->bytes, 0, std::max(size, 1));  // a field cut by the record's end
      std::memcpy(v->bytes, src, std::min(size, width));
    }
    v->size = static_cast<std::uint16_t>(size);
    // Accounts turn into text as they are pushed, so the operators that follow work on their
    // formatted form.
    if (token.Type == values::kGLAccount) ToText(*v);
  }

  // a := a op b, brought to the evaluation's decimals; false on overflow.
  bool AmountStep(std::int16_t op, Amount& a, const Amount& b) {
    if (op == host::kAmountDivide) {
      // The dividend is widened before the division: with scales 2 and 0 and a precision of 2 it
      // gets 2 + 2 + 1 = 5 places, and the quotient is brought to the evaluation's decimals at the
      // end.
      int places = std::max(a.scale, b.scale) + settings.divisionPrecision + 1;
      host::HostRescaleAmount(static_cast<std::int16_t>(std::clamp(places, 0, 32767)), a, 1);
      if (host::HostOverflow()) return false;
    }
    host::HostAmountArith(op, a, b, a);
    if (host::HostOverflow()) {
      if (op == host::kAmountDivide && b.value == 0) ZeroAmount(a);  // division by zero gives 0
      else return false;
    }
    host::HostRescaleAmount(settings.decimals, a, 1);
    return !host::HostOverflow();
  }

  // Stops the run like an error, but EvaluateExpression later turns this status into a zeroed
  // result and status 0.
  void Overflow() { status = kErrOverflow; }

  void Arithmetic(std::uint16_t code) {
    // The right operand was pushed last, so it comes off first; swapping the two pops would
    // reverse subtraction and division.
    StackValue* b = Pop();
    StackValue* a = Pop();
    if (a == nullptr || b == nullptr) return;
    Amount x, y;
    ToAmount(*a, x);
    ToAmount(*b, y);
    // The subtraction turns an operator code into the host's operation number. It relies on add,
    // subtract, multiply and divide being numbered consecutively in the same order on both sides.
    if (!AmountStep(static_cast<std::int16_t>(code - kOpAdd), x, y)) return Overflow();
    PushAmount(x);
  }

  // Whole exponents: x^0 is 1, a negative exponent gives the reciprocal.
  void Power() {
    StackValue* b = Pop();
    StackValue* a = Pop();
    if (a == nullptr || b == nullptr) return;
    Amount exponent, base;
    ToAmount(*b, exponent);
    std::int16_t n = 0;
    host::HostAmountToShort(exponent, n);
    // An exponent that does not fit 16 bits is treated as an overflow of the whole expression.
    if (host::HostOverflow()) return Overflow();
    ToAmount(*a, base);
    Amount r;
    // Tested before the base is used, so 0^0 is 1 as well.
    if (n == 0) {
      host::HostLongToAmount(1, r);
      host::HostRescaleAmount(settings.decimals, r, 1);
    } else {
      r = base;
      // Widened to int before negating, since -(-32768) does not fit 16 bits.
      int count = n < 0 ? -static_cast<int>(n) : n;
      // r already holds the first factor, so count - 1 multiplications remain: 2^3 goes 2, 4, 8.
      for (int k = 1; k < count; ++k) {
        Amount before = r;
        if (!AmountStep(host::kAmountMultiply, r, base)) return Overflow();
        // A product that no longer changes stays the same for every further step.
        if (r.scale == before.scale && r.value == before.value) break;
      }
      // The reciprocal is taken last: 2^-2 first gives 4 and then 1 / 4 = 0.25 at two decimals. A
      // power of zero takes the division-by-zero path of AmountStep and gives 0.
      if (n < 0) {
        Amount one;
        host::HostLongToAmount(1, one);
        if (!AmountStep(host::kAmountDivide, one, r)) return Overflow();
        r = one;
      }
    }
    PushAmount(r);
  }

  void Sign(std::uint16_t code) {
    if (code == kOpPlusSign) {
      // The operand stays in place with its own type; the call only raises the error for an empty
      // stack.
      Top();
      return;
    }
    StackValue* a = Pop();
    if (a == nullptr) return;
    Amount x;
    ToAmount(*a, x);
    host::HostAmountUnary(host::kAmountNegate, x, x);
    if (host::HostOverflow()) return Overflow();
    PushAmount(x);
  }

  void Logical(std::uint16_t code) {
    if (code == kOpNot) {
      StackValue* a = Pop();
      if (a == nullptr) return;
      PushLogical(WholeValue(*a) == 0);
      return;
    }
    StackValue* b = Pop();
    StackValue* a = Pop();
    if (a == nullptr || b == nullptr) return;
    // Both sides were evaluated before this operator is reached, so there is no short circuit: an
    // error or overflow on the right ends the run even when the left side alone would decide.
    bool x = WholeValue(*a) != 0, y = WholeValue(*b) != 0;
    PushLogical(code == kOpAnd ? (x && y) : (x || y));
  }

  void Join() {
    StackValue* b = Pop();
    // The left operand stays on the stack and is extended in place, so nothing is pushed here.
    StackValue* a = Top();
    if (a == nullptr || b == nullptr) return;
    ToText(*b);
    std::uint8_t tail[kMaxValueSize];
    std::memcpy(tail, b->bytes, b->bytes[0] + 1u);
    ToText(*a);
    // The joined text is cut at 255 characters: 200 characters joined with 100 take only the first
    // 55 of the second.
    int n = std::min<int>(tail[0], 255 - a->bytes[0]);
    std::memcpy(a->bytes + 1 + a->bytes[0], tail + 1, n);
    a->bytes[0] = static_cast<std::uint8_t>(a->bytes[0] + n);
    a->size = static_cast<std::uint16_t>(a->bytes[0] + 1);
  }

  // Changes the entry itself, which is fine for popped operands. Trimming shortens the length byte
  // but not size, so the comparison must go by the length byte.
  static void PrepareForMatch(StackValue& v) {
    ToText(v);
    while (v.bytes[0] > 0 && v.bytes[v.bytes[0]] == ' ') --v.bytes[0];  // trailing blanks
    host::HostUpperCase(255, host::TextRef(v.bytes, 255));
  }

  // Texts compare in capitals without trailing blanks; a trailing '*' on either side
  // matches any rest of the other text.
  static int CompareTexts(StackValue& a, StackValue& b) {
    PrepareForMatch(a);
    PrepareForMatch(b);
    std::uint8_t& la = a.bytes[0];
    std::uint8_t& lb = b.bytes[0];
    // The star is dropped and the other text cut to the same length: "ABCDE" against "AB*"
    // compares "AB" with "AB" and is equal, while "A" against "AB*" stays shorter and is less. A
    // lone "*" cuts both to nothing and matches any text. When both sides end in a star, the right
    // one acts as the wildcard and the left one is an ordinary character.
    if (lb > 0 && b.bytes[lb] == '*') {
      --lb;
      if (la > lb) la = lb;
    } else if (la > 0 && a.bytes[la] == '*') {
      --la;
      if (lb > la) lb = la;
    }
    int n = std::min(la, lb);
    for (int i = 1; i <= n; ++i) {
      // Characters compare as signed bytes, so codes from 128 up sort before the ASCII characters.
      auto ca = static_cast<signed char>(a.bytes[i]);
      auto cb = static_cast<signed char>(b.bytes[i]);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With equal leading characters the shorter text is the lesser one.
    return la == lb ? 0 : (la < lb ? -1 : 1);
  }

  void Compare(std::uint16_t code) {
    StackValue* b = Pop();
    StackValue* a = Pop();
    if (a == nullptr || b == nullptr) return;
    bool result;
    // One open-typed side is enough for a text comparison; CompareTexts then turns the other side
    // into text too.
    if (IsOpenType(a->type) || IsOpenType(b->type)) {
      int c = CompareTexts(*a, *b);
      switch (code) {
        case kOpEqual: result = c == 0; break;
        case kOpLess: result = c < 0; break;
        case kOpGreater: result = c > 0; break;
        case kOpLessOrEqual: result = c <= 0; break;
        case kOpGreaterOrEqual: result = c >= 0; break;
        default: result = c != 0; break;
      }
    } else {
      Amount x, y;
      ToAmount(*a, x);
      ToAmount(*b, y);
      const std::int16_t relation = AmountRelationOf(code);
      // A code without a relation falls back to "not equal", just as the default case of the text
      // branch does.
      result = host::HostAmountCompare(relation < 0 ? static_cast<std::int16_t>(host::kNotEqual) : relation, x, y);
    }
    PushLogical(result);
  }

  void DatePart(std::uint16_t fn) {
    StackValue* a = Pop();
    if (a == nullptr) return;
    std::int32_t dayNumber;
    // Arithmetic pushes its results as kDollar, so a computed date such as Due + 30 arrives as an
    // amount and must be converted back to a day number.
    if (a->type == values::kDollar) {
      Amount x;
      std::memcpy(&x, a->bytes, sizeof x);
      host::HostAmountToLong(x, dayNumber);
    } else {
      dayNumber = host::GetInt32(a->bytes);
    }
    host::DateRecord date{};
    host::Status s1 = 0, s2 = 0;
    // The mode 0 call has to succeed before the day number is filled in for the mode 1 call. If
    // either fails, the result is 0 and the run goes on without an error.
    date.mode = 0;
    host::HostDateParts(date, s1);
    date.mode = 1;
    date.dayNumber = dayNumber;
    if (s1 == 0) host::HostDateParts(date, s2);
    std::int16_t result = 0;
    if (s1 == 0 && s2 == 0) {
      if (fn == kFnMonth) result = date.month;
      else if (fn == kFnDay) result = date.day;
      else result = static_cast<std::int16_t>(date.year - 1900);
    }
    PushShort(result);
  }

  void Period(std::uint16_t fn) {
    StackValue* a = Pop();
    if (a == nullptr) return;
    std::int16_t n;
    if (IsAmountType(a->type)) {
      Amount x;
      std::memcpy(&x, a->bytes, sizeof x);
      host::HostAmountToShort(x, n);
    } else {
      n = static_cast<std::int16_t>(WholeValue(*a));
    }
    // -1 stands for the default posting period and is replaced before either the period number or
    // the fiscal year is derived.
    if (n == -1) n = ledger::DefaultPostingPeriod();
    PushShort(fn == kFnGLPeriod ? ledger::PeriodNumberInYear(n) : ledger::FiscalYearOfPeriod(n));
  }

  void Sqrt() {
    StackValue* a = Pop();
    if (a == nullptr) return;
    Amount x;
    ToAmount(*a, x);
    // Zero goes through the absolute-value operation instead of the root, so it does not depend on
    // how the host handles the root of 0.
    host::HostAmountUnary(x.value == 0 ? host::kAmountAbsolute : host::kAmountSquareRoot, x, x);
    if (host::HostOverflow()) return Overflow();  // the root of a negative amount has no value
    PushAmount(x);
  }

  void Function(std::uint16_t fn) {
    switch (fn) {
      case kFnExported:
        Top();  // its argument pushed the exported flag
        break;
      // Takes no operand, so the stack grows by one. The date is fetched again at each evaluation,
      // not fixed when the criterion is compiled.
      case kFnToday: {
        host::EnvironmentBlock environment;
        host::HostGetEnvironment(environment);
        if (StackValue* v = Push(values::kDate)) {
          host::PutInt32(v->bytes, environment.GetLong(host::env::kToday));
          v->size = 4;
        }
        break;
      }
      case kFnMonth: case kFnDay: case kFnYear: DatePart(fn); break;
      case kFnGLPeriod: case kFnFiscalYear: Period(fn); break;
      case kFnSqrt: Sqrt(); break;
      default: status = kErrMissingOperand; break;
    }
  }

  // One token; false at the end token.
  bool Step(const ExprToken& token) {
    switch (token.Kind) {
      case kFieldRef:
      case kConstant:
        PushOperand(token);
        return true;
      case kFunction:
        Function(token.Code);
        return true;
      case kOperator:
        switch (token.Code) {
          // The end token touches neither stack nor status; false is what tells EvaluateExpression
          // that the expression finished properly.
          case kOpEnd: return false;
          case kOpAdd: case kOpSubtract: case kOpMultiply: case kOpDivide: Arithmetic(token.Code); break;
          case kOpPower: Power(); break;
          case kOpEqual: case kOpLess: case kOpGreater: case kOpLessOrEqual: case kOpGreaterOrEqual:
          case kOpNotEqual:
            Compare(token.Code);
            break;
          case kOpPlusSign: case kOpMinusSign: Sign(token.Code); break;
          case kOpNot: case kOpOr: case kOpAnd: Logical(token.Code); break;
          case kOpJoin: Join(); break;
          default: status = kErrMissingOperand; break;
        }
        return true;
      default:
        status = kErrMissingOperand;
        return true;
    }
  }
};

// The size of a result of the type.
std::size_t ResultSize(std::uint8_t type, std::size_t room) {
  int fixed = FixedSize(type);
  // Types without a fixed size, such as texts, may use the caller's whole buffer; fixed ones are
  // cut to it when it is smaller.
  return std::min<std::size_t>(fixed != 0 ? fixed : room, room);
}

// The top value converted to the expected type.
void ConvertResult(StackValue& v, std::uint8_t expectedType, std::span<std::uint8_t> result) {
  std::size_t n = ResultSize(expectedType, result.size());
  if (IsLogicalType(expectedType) && IsLogicalType(v.type)) {
    // The criterion's case, once per record: no conversion at all.
    if (n > 0) result[0] = v.bytes[0] != 0 ? 1 : 0;
    return;
  }
  // Zero-filled, so the bytes after a short text reach the caller as zeros and not as leftovers.
  std::uint8_t out[kMaxValueSize] = {};
  if (IsLogicalType(expectedType)) {
    if (IsLogicalType(v.type)) {
      out[0] = v.bytes[0] != 0 ? 1 : 0;
    } else {
      Amount a;
      ToAmount(v, a);
      // The scale does not matter for truth: 0.01 is stored as value 1 with scale 2 and counts as
      // true.
      out[0] = a.value != 0 ? 1 : 0;
    }
  } else if (values::IsTextType(expectedType)) {
    ToText(v);
    std::memcpy(out, v.bytes, v.bytes[0] + 1u);
    // One byte of the room belongs to the length byte, so a 10-byte buffer gets at most 9
    // characters.
    if (n > 0 && out[0] > n - 1) out[0] = static_cast<std::uint8_t>(n - 1);
  } else if (expectedType == v.type) {
    std::memcpy(out, v.bytes, std::min<std::size_t>(n, kMaxValueSize));
  } else {
    Amount a;
    ToAmount(v, a);
    if (IsAmountType(expectedType)) {
      std::memcpy(out, &a, sizeof a);
    } else if (FixedSize(expectedType) == 2) {
      std::int16_t s;
      host::HostAmountToShort(a, s);
      host::PutInt16(out, s);
    } else if (FixedSize(expectedType) == 1) {
      std::int16_t s;
      host::HostAmountToShort(a, s);
      // Only the low byte is kept, so 300 becomes 44.
      out[0] = static_cast<std::uint8_t>(s);
    } else {
      std::int32_t l;
      host::HostAmountToLong(a, l);
      host::PutInt32(out, l);
    }
  }
  std::memcpy(result.data(), out, std::min<std::size_t>(n, kMaxValueSize));
}

}  // namespace

std::int16_t AmountRelationOf(std::uint16_t operatorCode) {
  switch (operatorCode) {
    case kOpEqual: return host::kEqual;
    case kOpLess: return host::kLess;
    case kOpGreater: return host::kGreater;
    case kOpLessOrEqual: return host::kLessOrEqual;
    case kOpGreaterOrEqual: return host::kGreaterOrEqual;
    case kOpNotEqual: return host::kNotEqual;
    default: return -1;
  }
}

// Steps through the tokens until the end token, an error or the end of the array, then converts
// the top value. Values below the top are not looked at. The run allocates nothing itself and
// leaves the tokens unchanged, so one compiled criterion serves for many records.
void EvaluateExpression(const CompiledExpression& compiled, std::uint8_t expectedType, std::int16_t decimals,
                        std::span<std::uint8_t> result, ExprToken& stopToken, host::Status& status) {
  // Divisions work with at least two extra places even when decimals is 0.
  Settings settings{expectedType, decimals, std::max<std::int16_t>(decimals, 2)};
  Machine machine(settings);
  gStack.top = -1;
  int i = 0;
  bool ended = false;
  for (; i <= compiled.lastIndex; ++i) {
    if (!machine.Step(compiled.tokens[i])) {
      ended = true;
      break;
    }
    if (machine.status != 0) break;
  }
  // Running off the array without meeting an end token is an error, even if a value is waiting on
  // the stack.
  if (machine.status == 0 && !ended) machine.status = kErrMissingOperand;
  if (machine.status == 0) {
    StackValue* top = machine.Pop();
    if (top != nullptr) ConvertResult(*top, expectedType, result);
  }
  // status may be reset to 0 below, while machine.status keeps the overflow so that stopToken is
  // still filled in for it.
  status = machine.status;
  if (status == kErrOverflow) {
    // Overflow: the overflow value of the type (false for a criterion), and no error.
    std::memset(result.data(), 0, ResultSize(expectedType, result.size()));
    status = 0;
  }
  if (status != 0 || machine.status == kErrOverflow) {
    // When the loop ran out, i is one past lastIndex and is pulled back to the last token; a
    // lastIndex of -1 yields an empty token.
    int at = std::min<int>(i, compiled.lastIndex);
    stopToken = at >= 0 ? compiled.tokens[at] : ExprToken{};
  }
  gStack.top = -1;  // every value still on the stack is given up
}

// ---- binding for the export run ----

void SetExportBinding(std::span<const std::uint8_t> recordBuffer, const std::uint8_t* exportedFlag) {
  // Both are kept as references to the caller's memory, which must outlive the compiled tokens.
  // FakeToken copies the resulting addresses into tokens, so a later call here does not redirect
  // those already bound.
  gRecord = recordBuffer;
  gExportedFlag = exportedFlag;
}

void FakeToken(const host::LString<80>& tokenText, ExprToken& token, host::Status& status) {
  // Read before ResolveName, which receives the token and may replace its kind. A token that
  // arrives marked as a function and resolves to a field is the argument of @Exported().
  bool argumentOfExported = token.Kind == kFunction;
  ResolveName(tokenText, token, status);
  if (status != 0) return;
  if (token.Kind == kFieldRef) {
    if (argumentOfExported) {
      token.Value = gExportedFlag != nullptr ? gExportedFlag : kZeroBytes;
      token.Width = 1;
      return;
    }
    const values::FieldDescriptor& field = ExpressionFields()[token.Code];
    int length = field.length;
    if ((field.type == values::kRaw19 || field.type == values::kRaw20) && field.decimals > 0) {
      // For these two raw types a positive decimals value takes the place of length as the size of
      // the field.
      length = field.decimals;
    }
    int size = values::FieldStorageSize(field.type, length);
    if (field.offset < 0 || static_cast<std::size_t>(field.offset) >= gRecord.size()) {
      // A field that starts outside the record still gets its normal width, so it reads as a zero
      // value of its type.
      token.Value = kZeroBytes;
      token.Width = static_cast<std::int16_t>(std::clamp(size, 0, kMaxValueSize));
      return;
    }
    token.Value = gRecord.data() + field.offset;
    // The width ends with the record: a 4-byte field at offset 98 of a 100-byte record gets width
    // 2, and PushOperand fills the other two bytes with zeros.
    token.Width = static_cast<std::int16_t>(
        std::clamp<int>(std::min<int>(size, static_cast<int>(gRecord.size()) - field.offset), 0, kMaxValueSize));
    return;
  }
  if (token.Kind != kConstant) return;

  std::uint8_t work[kConstantBlockSize] = {};
  std::string_view text = tokenText.view();
  switch (token.Type) {
    case values::kLong: {
      std::int32_t n = 0;
      host::HostTextToLong(text, n);
      host::PutInt32(work, n);
      break;
    }
    case values::kText: {
      // Drops the first and last character, the delimiters of the literal, so a 7-character token
      // leaves 5. A token shorter than two characters gives an empty text.
      std::string_view inner = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view{};
      // One byte of the block is the length byte, which leaves room for 81 characters.
      host::TextRef(work, kConstantBlockSize - 1).assign(inner);
      break;
    }
    case values::kDollar: {
      Amount a{};
      host::HostTextToAmount(text, a);
      std::memcpy(work, &a, sizeof a);
      break;
    }
    case values::kDate: {
      std::int32_t day = 0;
      // Skips the opening character and passes on the next eight. The token must hold at least one
      // character, or substr throws.
      host::HostTextToDate(text.substr(1, 8), day);
      host::PutInt32(work, day);
      break;
    }
    default:
      break;
  }
  void* block = interchange::Allocate(kConstantBlockSize, "FakeToken");
  if (block == nullptr) {
    status = kErrNoStackRoom;
    return;
  }
  std::memcpy(block, work, sizeof work);
  // Recorded so that ReleaseBoundConstants can free it, also when a later token makes the
  // compilation fail. Tokens bound to it must not be evaluated after that release.
  gConstantBlocks.push_back(block);
  token.Value = static_cast<const std::uint8_t*>(block);
  // The width covers the whole block, not the constant: PushOperand takes the real size from the
  // length byte or from the type's fixed size.
  token.Width = kConstantBlockSize;
}

void ReleaseBoundConstants() {
  for (void* block : gConstantBlocks) interchange::Release(block);
  // Emptying the list keeps a second call from releasing the same blocks again, and a call with
  // nothing held does nothing.
  gConstantBlocks.clear();
}

int BoundConstantCount() { return static_cast<int>(gConstantBlocks.size()); }

}  // namespace criteria
