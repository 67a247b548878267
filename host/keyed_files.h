// Keyed files (0400h to 040Ah): a record file with up to 8 keys of up to 8 typed
// segments, defined when the file is created. A handle is opened on one key; reads find
// records in the order of that key, ties in record-number order.
#pragma once

#include <span>
#include <string_view>

#include "host/types.h"

namespace host {

enum class SegmentType : std::uint8_t {
  kBytes = 0,    // raw bytes compared as unsigned
  kInt8 = 1,     // unsigned byte
  kInt16 = 2,    // signed 16-bit
  kInt32 = 3,    // signed 32-bit
  kText = 4,     // LSTRING: length byte then characters, compared by characters
  kAccount = 5,  // three signed 16-bit parts, compared part by part
  kAmount = 6,   // 10-byte amount, compared by value
};

struct KeySegment {
  std::uint16_t offset;  // byte offset in the record
  std::uint16_t length;  // bytes in the record (for kText the LSTRING's full size)
  SegmentType type;
};

struct KeyDefinition {
  std::uint8_t segmentCount;  // 0: the key is not defined
  KeySegment segments[8];
  bool unique;  // duplicates refused with status kDuplicateKey (false: duplicates kept)
};

struct KeyDefinitions {
  KeyDefinition key[8];  // key[0] is key number 1
};

enum KeyedReadMode : std::int16_t { kReadExact = 0, kReadNext = 1, kReadAtOrAfter = 2, kReadFirst = 3 };

// Creates a keyed file of fixed record length (host-internal: files are created by
// hostctl and by the programs' libraries through it). Status 5 when it exists.
void CreateKeyedFile(std::string_view path, std::int16_t recordLength, const KeyDefinitions& keys, Status& status);

// 0400h: opens the file on key keyNumber (1..8); mode 1 is read and write.
void HostOpenKeyedFile(std::string_view path, std::int16_t keyNumber, std::int16_t mode, Handle& handle, Status& status);
// 0407h
void HostCloseKeyedFile(Handle handle, Status& status);
// 0403h: exact and at-or-after take the key from the record buffer's key fields; first
// and next walk the key order. The record read becomes the handle's current record.
void HostReadKeyed(Handle handle, std::span<std::uint8_t> record, std::int16_t mode, Status& status);
// An exact read by any of several keys, the first preferred: each record buffer holds one
// key in its key fields; the record found goes into the buffer of the key it was found by
// (which) and becomes the current record. Status 101 when no key has a record. A store on a
// server asks for them all in one exchange.
void HostReadKeyedFirstOf(Handle handle, std::span<const std::span<std::uint8_t>> records, int& which,
                          Status& status);
// 0401h: appends a record and indexes it under every key.
void HostAddKeyed(Handle handle, std::span<const std::uint8_t> record, Status& status);
// 0404h: replaces the handle's current record (the last one read).
void HostRewriteKeyed(Handle handle, std::span<const std::uint8_t> record, Status& status);
// The record number of the handle's current record (-1: none), for a later
// HostRewriteRecord of it through the same handle.
std::int32_t HostCurrentRecordNumber(Handle handle);
// 0405h: deletes the handle's current record.
void HostDeleteKeyed(Handle handle, Status& status);

#pragma pack(push, 1)
// 040Ah: the 262-byte key information of a file: byte 0..1 the set of defined keys (key k
// defined when bit 7 - (k mod 8) of byte k div 8 is set), bytes 2..5 the record length
// (int16) and key count (int16), then for key k and segment j at 6 + 32(k-1) + 4(j-1):
// offset (int16), length (byte, 0 = no segment), segment type (byte). An account field
// occupies four segments: the whole 6 bytes at its offset, then its three parts.
struct KeyInfo {
  std::uint8_t bytes[262];
};
static_assert(sizeof(KeyInfo) == 262);
#pragma pack(pop)
void HostGetKeyInfo(std::string_view path, KeyInfo& info, Status& status);

}  // namespace host
