// The records of a file definition ("filedefs/NAME.FIL", a variable-length record file of
// the base directory's store). Each record: byte 0 the number of bytes that follow, byte 1
// the record type, the payload from byte 2. hostctl writes them; the data dictionary and
// the key set-up read them.
#pragma once

#include <cstdint>

namespace interchange::fildef {

// Record types
inline constexpr std::uint8_t kHeaderRecord = 1;    // counted as a screen item, payload: the file's description LSTRING(40)
inline constexpr std::uint8_t kOldFieldRecord = 2;  // older field layout, converted on load
inline constexpr std::uint8_t kFieldRecord = 5;     // a field in the current layout
inline constexpr std::uint8_t kKeyRecord = 6;       // a sort key (ignored by the dictionary)
inline constexpr std::uint8_t kRepeatRecord = 7;    // a repeated field (type from an earlier field)

// Field record payload (148 bytes)
inline constexpr int kFieldPayloadSize = 148;
inline constexpr int kLength = 10;      // int16 field length
inline constexpr int kName = 12;        // LSTRING(40) + 1 spare byte
inline constexpr int kMarker = 54;      // byte, 1
inline constexpr int kKind = 55;        // byte, 5 (4 for converted old type-0 records)
inline constexpr int kTypeCode = 138;   // byte, field type code
inline constexpr int kDecimals = 140;   // int16: decimals (types 2, 5); storage size (19, 20)
inline constexpr int kType13Value = 142;
inline constexpr int kType12Value = 144;

// Key record payload: byte 0 key number (1..8), byte 1 unique (0 or 1), byte 2 the number
// of fields n (1..8), then n int16 indexes of the key's fields, counted 0.. over the
// definition's field records (types 2, 5 and 7) in record order.
inline constexpr int kKeyNumber = 0;
inline constexpr int kKeyUnique = 1;
inline constexpr int kKeyFieldCount = 2;
inline constexpr int kKeyFields = 3;

}  // namespace interchange::fildef
