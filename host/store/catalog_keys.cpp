/*
 * Packs a file's key definitions into a fixed-size blob and unpacks them again; both functions
 * walk the same offsets, so a layout change in one must be made in the other.
 */
#include "host/store/catalog_keys.h"

#include <cstring>

#include "host/types.h"

namespace host::store {

void PutKeys(const KeyDefinitions& keys, std::uint8_t* out) {
  std::memset(out, 0, kKeysBlobSize);
  for (int k = 0; k < 8; ++k) {
    const KeyDefinition& key = keys.key[k];
    // Key 7 starts at byte 294 and its segment 7 at 37 within that, so the last type byte is 335
    // of 336.
    std::uint8_t* p = out + k * kKeyBytes;
    p[0] = key.segmentCount;
    p[1] = key.unique ? 1 : 0;
    for (int s = 0; s < 8; ++s) {
      std::uint8_t* q = p + 2 + 5 * s;
      PutInt16(q, static_cast<std::int16_t>(key.segments[s].offset));
      PutInt16(q + 2, static_cast<std::int16_t>(key.segments[s].length));
      q[4] = static_cast<std::uint8_t>(key.segments[s].type);
    }
  }
}

bool GetKeys(const void* blob, int size, KeyDefinitions& keys) {
  // A wrong size leaves keys empty, but a bad count in key 3 leaves keys 0 to 2 filled: use the
  // result only on true.
  keys = KeyDefinitions{};
  if (size != kKeysBlobSize || blob == nullptr) return false;
  const auto* in = static_cast<const std::uint8_t*>(blob);
  for (int k = 0; k < 8; ++k) {
    const std::uint8_t* p = in + k * kKeyBytes;
    KeyDefinition& key = keys.key[k];
    if (p[0] > 8) return false;  // a count no key has: the catalog was changed behind the store
    key.segmentCount = p[0];
    key.unique = p[1] != 0;
    for (int s = 0; s < 8; ++s) {
      const std::uint8_t* q = p + 2 + 5 * s;
      key.segments[s].offset = static_cast<std::uint16_t>(GetInt16(q));
      key.segments[s].length = static_cast<std::uint16_t>(GetInt16(q + 2));
      key.segments[s].type = static_cast<SegmentType>(q[4]);
    }
  }
  return true;
}

}  // namespace host::store
