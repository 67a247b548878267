// The key definitions of a file as its catalog entry stores them: one blob of, for each of
// the 8 keys, its segment count, unique flag and 8 segments of offset (int16), length (int16)
// and type (byte). Both backends keep it in the same form, so a copy carries it unchanged.
#pragma once

#include <cstdint>

#include "host/keyed_files.h"

namespace host::store {

inline constexpr int kKeyBytes = 2 + 8 * 5;
inline constexpr int kKeysBlobSize = 8 * kKeyBytes;

void PutKeys(const KeyDefinitions& keys, std::uint8_t* out);  // kKeysBlobSize bytes
// False when the blob is not of that form (or a key counts more than 8 segments).
bool GetKeys(const void* blob, int size, KeyDefinitions& keys);

}  // namespace host::store
