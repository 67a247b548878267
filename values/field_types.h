// Field type codes of the data files, their storage sizes and the record layout rule.
// The file definitions store only types and lengths; every offset in a data record
// follows from them by NextFieldOffset, so this is the single source of record layouts
// (the data dictionary, hostctl and the tests all use it).
#pragma once

#include <cstdint>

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

inline bool IsTextType(std::uint8_t type) {
  return type == 1 || type == 4 || type == 10 || type == 14 || type == 15;
}

// Bytes a field takes in the record; types 19 and 20 take their size from the
// definition's decimals word, which the caller passes as `length` for them.
inline int FieldStorageSize(std::uint8_t type, int length) {
  switch (type) {
    case 0: case 3: case 7: case 12: case 17: return 4;
    case 2: case 5: return 10;
    case 6: case 9: case 18: return 1;
    case 8: return 6;
    case 11: case 13: case 16: return 2;
    case 1: case 4: case 10: case 14: case 15: return length + 1;
    default: return length;  // 19, 20 (given their size), 21, 22 and unknown codes
  }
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
