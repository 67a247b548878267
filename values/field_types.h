// Field type codes of the data files, their kinds and storage sizes, and the record layout rule.
// The file definitions store only types and lengths; every offset in a data record
// follows from them by NextFieldOffset, so this is the single source of record layouts
// (the data dictionary, hostctl and the tests all use it).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/keyed_files.h"
#include "host/types.h"

namespace values {

enum FieldType : std::uint8_t {
  kLong = 0,          // signed 32-bit
  kText = 1,          // LSTRING
  kDollar = 2,        // amount
  kDate = 3,          // day number, 32-bit
  kText4 = 4,         // LSTRING
  kNumericAmount = 5, // amount
  kLogical = 6,       // byte
  kTime = 7,          // 32-bit HHMMSS
  kGLAccount = 8,     // 3 x int16
  kByte = 9,          // unsigned byte
  kText10 = 10,       // LSTRING
  kShort = 11,        // signed 16-bit
  kLong12 = 12,       // signed 32-bit
  kShort13 = 13,      // signed 16-bit
  kText14 = 14,       // LSTRING
  kText15 = 15,       // LSTRING
  kShort16 = 16,      // signed 16-bit
  kLong17 = 17,       // signed 32-bit
  kLogical18 = 18,    // byte
  kRaw19 = 19,        // raw bytes, size = the definition's decimals word
  kRaw20 = 20,        // as 19
  kRaw21 = 21,        // raw bytes, size = length
  kRawText22 = 22,    // raw characters without a length byte, size = length
};

inline constexpr int kFieldTypeCount = 23;

// What a field's bytes hold. Type codes of one kind are stored, read and written alike, so
// code that handles values switches over the kind (and -Wswitch checks that it knows them all).
enum class ValueKind : std::uint8_t {
  kInt32,          // signed 32-bit
  kDayNumber,      // 32-bit day number, 0 for no date
  kTimeOfDay,      // 32-bit HHMMSS
  kInt16,          // signed 16-bit
  kByte,           // unsigned byte
  kLogical,        // a byte, true when not 0
  kDollar,         // amount, shown with its decimals
  kNumericAmount,  // amount, shown as a number
  kAccount,        // three 16-bit parts
  kText,           // LSTRING: a length byte, then the characters
  kRawSized,       // raw bytes, as many as the definition's decimals word
  kRaw,            // raw bytes, as many as the length
  kRawText,        // raw characters without a length byte, as many as the length
};

// How many bytes a field of a kind takes in the record.
enum class SizeRule : std::uint8_t {
  kFixed,          // the kind's fixed size
  kLengthPlusOne,  // the length and its length byte
  kDecimalsWord,   // the definition's decimals word
  kLength,         // the length
};

struct FieldKind {
  FieldType code;
  ValueKind value;
  SizeRule size;
  std::uint8_t fixedSize;  // bytes, for SizeRule::kFixed
  std::string_view name;   // the type as the field order editor shows it
};

// The kinds of the type codes, indexed by code.
inline constexpr FieldKind kFieldKinds[kFieldTypeCount] = {
    {kLong, ValueKind::kInt32, SizeRule::kFixed, 4, "Numeric"},
    {kText, ValueKind::kText, SizeRule::kLengthPlusOne, 0, "Text"},
    {kDollar, ValueKind::kDollar, SizeRule::kFixed, 10, "Dollar"},
    {kDate, ValueKind::kDayNumber, SizeRule::kFixed, 4, "Date"},
    {kText4, ValueKind::kText, SizeRule::kLengthPlusOne, 0, "Text"},
    {kNumericAmount, ValueKind::kNumericAmount, SizeRule::kFixed, 10, "Numeric"},
    {kLogical, ValueKind::kLogical, SizeRule::kFixed, 1, "TrueFalse"},
    {kTime, ValueKind::kTimeOfDay, SizeRule::kFixed, 4, "Numeric"},
    {kGLAccount, ValueKind::kAccount, SizeRule::kFixed, 6, "G/L Account"},
    {kByte, ValueKind::kByte, SizeRule::kFixed, 1, "Numeric"},
    {kText10, ValueKind::kText, SizeRule::kLengthPlusOne, 0, "Text"},
    {kShort, ValueKind::kInt16, SizeRule::kFixed, 2, "Numeric"},
    {kLong12, ValueKind::kInt32, SizeRule::kFixed, 4, "Numeric"},
    {kShort13, ValueKind::kInt16, SizeRule::kFixed, 2, "Numeric"},
    {kText14, ValueKind::kText, SizeRule::kLengthPlusOne, 0, "Text"},
    {kText15, ValueKind::kText, SizeRule::kLengthPlusOne, 0, "Text"},
    {kShort16, ValueKind::kInt16, SizeRule::kFixed, 2, "Numeric"},
    {kLong17, ValueKind::kInt32, SizeRule::kFixed, 4, "Numeric"},
    {kLogical18, ValueKind::kLogical, SizeRule::kFixed, 1, "TrueFalse"},
    {kRaw19, ValueKind::kRawSized, SizeRule::kDecimalsWord, 0, "Numeric"},
    {kRaw20, ValueKind::kRawSized, SizeRule::kDecimalsWord, 0, "Numeric"},
    {kRaw21, ValueKind::kRaw, SizeRule::kLength, 0, "Numeric"},
    {kRawText22, ValueKind::kRawText, SizeRule::kLength, 0, "Text"},
};

constexpr bool KindsStandAtTheirCodes() {
  for (int i = 0; i < kFieldTypeCount; ++i)
    if (kFieldKinds[i].code != i) return false;
  return true;
}
static_assert(KindsStandAtTheirCodes(), "kFieldKinds is indexed by type code");

// The kind of a type code; nullptr for a code no kind has (a damaged definition).
inline const FieldKind* KindOf(std::uint8_t type) {
  return type < kFieldTypeCount ? &kFieldKinds[type] : nullptr;
}

inline bool IsTextType(std::uint8_t type) {
  const FieldKind* kind = KindOf(type);
  return kind != nullptr && kind->value == ValueKind::kText;
}

// Bytes a field takes in the record; types 19 and 20 take their size from the
// definition's decimals word, which the caller passes as `length` for them. An unknown
// code takes `length` bytes.
inline int FieldStorageSize(std::uint8_t type, int length) {
  const FieldKind* kind = KindOf(type);
  if (kind == nullptr) return length;
  switch (kind->size) {
    case SizeRule::kFixed: return kind->fixedSize;
    case SizeRule::kLengthPlusOne: return length + 1;
    case SizeRule::kDecimalsWord:
    case SizeRule::kLength: return length;
  }
  return length;
}

// How a store key compares a field of the type.
inline host::SegmentType KeySegmentType(std::uint8_t type) {
  const FieldKind* kind = KindOf(type);
  if (kind == nullptr) return host::SegmentType::kBytes;
  switch (kind->value) {
    case ValueKind::kInt32:
    case ValueKind::kDayNumber:
    case ValueKind::kTimeOfDay: return host::SegmentType::kInt32;
    case ValueKind::kInt16: return host::SegmentType::kInt16;
    case ValueKind::kByte:
    case ValueKind::kLogical: return host::SegmentType::kInt8;
    case ValueKind::kDollar:
    case ValueKind::kNumericAmount: return host::SegmentType::kAmount;
    case ValueKind::kAccount: return host::SegmentType::kAccount;
    case ValueKind::kText: return host::SegmentType::kText;
    case ValueKind::kRawSized:
    case ValueKind::kRaw:
    case ValueKind::kRawText: return host::SegmentType::kBytes;
  }
  return host::SegmentType::kBytes;
}

// The layout rule: fields other than single bytes start on even offsets, and the running
// offset is rounded up to even after them. Takes the running offset R, returns the
// field's offset and advances R.
inline int NextFieldOffset(int& running, int size) {
  if ((running & 1) && size != 1) ++running;
  int offset = running;
  running += size;
  if ((running & 1) && size != 1) ++running;
  return offset;
}

// One field of a data file, as the data dictionary loads it.
struct FieldDescriptor {
  host::LString<40> name;
  std::uint8_t type;
  std::int16_t offset;
  std::int16_t length;
  std::int16_t decimals;          // types 2 and 5; 0 for all others
  std::uint8_t keyPositions[8];   // position (1..8) in sort key k+1, 0 when not part of it
};

}  // namespace values
