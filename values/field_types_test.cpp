#include "values/field_types.h"

#include <gtest/gtest.h>

namespace values {
namespace {

using K = ValueKind;
using S = host::SegmentType;

// Every type code with what the rest of the system relies on: its kind, the bytes it takes
// for a field of length 7 and decimals word 3, whether it is a counted text, the name the
// field order editor shows, and how a store key compares it.
TEST(FieldKinds, EveryTypeCode) {
  struct Case {
    std::uint8_t type;
    ValueKind kind;
    int size;
    bool text;
    std::string_view name;
    S segment;
  };
  const Case cases[] = {
      {kLong, K::kInt32, 4, false, "Numeric", S::kInt32},
      {kText, K::kText, 8, true, "Text", S::kText},
      {kDollar, K::kDollar, 10, false, "Dollar", S::kAmount},
      {kDate, K::kDayNumber, 4, false, "Date", S::kInt32},
      {kText4, K::kText, 8, true, "Text", S::kText},
      {kNumericAmount, K::kNumericAmount, 10, false, "Numeric", S::kAmount},
      {kLogical, K::kLogical, 1, false, "TrueFalse", S::kInt8},
      {kTime, K::kTimeOfDay, 4, false, "Numeric", S::kInt32},
      {kGLAccount, K::kAccount, 6, false, "G/L Account", S::kAccount},
      {kByte, K::kByte, 1, false, "Numeric", S::kInt8},
      {kText10, K::kText, 8, true, "Text", S::kText},
      {kShort, K::kInt16, 2, false, "Numeric", S::kInt16},
      {kLong12, K::kInt32, 4, false, "Numeric", S::kInt32},
      {kShort13, K::kInt16, 2, false, "Numeric", S::kInt16},
      {kText14, K::kText, 8, true, "Text", S::kText},
      {kText15, K::kText, 8, true, "Text", S::kText},
      {kShort16, K::kInt16, 2, false, "Numeric", S::kInt16},
      {kLong17, K::kInt32, 4, false, "Numeric", S::kInt32},
      {kLogical18, K::kLogical, 1, false, "TrueFalse", S::kInt8},
      {kRaw19, K::kRawSized, 3, false, "Numeric", S::kBytes},
      {kRaw20, K::kRawSized, 3, false, "Numeric", S::kBytes},
      {kRaw21, K::kRaw, 7, false, "Numeric", S::kBytes},
      {kRawText22, K::kRawText, 7, false, "Text", S::kBytes},
  };
  static_assert(std::size(cases) == kFieldTypeCount);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    const FieldKind* kind = KindOf(c.type);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->value, c.kind);
    // Types 19 and 20 are sized by the decimals word, which the caller passes as the length.
    EXPECT_EQ(FieldStorageSize(c.type, kind->size == SizeRule::kDecimalsWord ? 3 : 7), c.size);
    EXPECT_EQ(IsTextType(c.type), c.text);
    EXPECT_EQ(kind->name, c.name);
    EXPECT_EQ(KeySegmentType(c.type), c.segment);
  }
}

// A code no kind has (a damaged definition) is no text, takes its length and compares as bytes.
TEST(FieldKinds, UnknownCodes) {
  for (int type : {kFieldTypeCount, 99, 255}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(KindOf(static_cast<std::uint8_t>(type)), nullptr);
    EXPECT_FALSE(IsTextType(static_cast<std::uint8_t>(type)));
    EXPECT_EQ(FieldStorageSize(static_cast<std::uint8_t>(type), 7), 7);
    EXPECT_EQ(KeySegmentType(static_cast<std::uint8_t>(type)), S::kBytes);
  }
}

}  // namespace
}  // namespace values
