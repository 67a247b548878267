// The sort-preserving encoding of keys: a key's segments, each encoded so that plain byte
// comparison (memcmp, then the shorter first) of two encoded keys orders them as the
// segments' values order: signed integers by value, texts by their characters, accounts
// part by part, amounts by value whatever their scales.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/keyed_files.h"
#include "host/types.h"

namespace host::store {

// Whether every segment of the key lies inside a record of recordLength bytes and has the
// size its type needs (kInt8 1, kInt16 2, kInt32 4, kAccount 6, kAmount 10, kText at least 1).
bool KeyFitsRecord(const KeyDefinition& key, int recordLength);

// Encodes the key of record into out (cleared first; its capacity is kept). The record must
// hold every segment (KeyFitsRecord).
void EncodeKey(const KeyDefinition& key, std::span<const std::uint8_t> record, std::vector<std::uint8_t>& out);

}  // namespace host::store
