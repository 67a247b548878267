#include "host/store/key_encoding.h"

namespace host::store {

namespace {

int TypeSize(SegmentType type) {
  switch (type) {
    case SegmentType::kInt8: return 1;
    case SegmentType::kInt16: return 2;
    case SegmentType::kInt32: return 4;
    case SegmentType::kAccount: return 6;
    case SegmentType::kAmount: return 10;
    case SegmentType::kBytes:
    case SegmentType::kText: return 0;  // any length
  }
  return -1;
}

// Big-endian with the sign bit flipped: signed values then compare as unsigned bytes.
void PutSigned16(std::vector<std::uint8_t>& out, std::int16_t v) {
  auto u = static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) ^ 0x8000u);
  out.push_back(static_cast<std::uint8_t>(u >> 8));
  out.push_back(static_cast<std::uint8_t>(u));
}

void PutSigned32(std::vector<std::uint8_t>& out, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v) ^ 0x80000000u;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(u >> shift));
}

// An amount is value / 10^scale. It is brought to 18 decimals in 128 bits, which holds
// every 64-bit value at scales 0 to 18 exactly; finer scales are floored (order kept) and
// values too large for 128 bits (negative scales) are clamped.
void PutAmount(std::vector<std::uint8_t>& out, const std::uint8_t* p) {
  std::int16_t scale = GetInt16(p);
  std::int64_t value = 0;
  for (int i = 7; i >= 0; --i) value = static_cast<std::int64_t>((static_cast<std::uint64_t>(value) << 8) | p[2 + i]);

  using I128 = __int128;
  const I128 kMax = static_cast<I128>((~static_cast<unsigned __int128>(0)) >> 1);
  const I128 kMin = -kMax - 1;
  I128 n = value;
  int shift = 18 - scale;
  if (shift >= 0) {
    for (int i = 0; i < shift; ++i) {
      if (n > kMax / 10 || n < kMin / 10) {
        n = n < 0 ? kMin : kMax;
        break;
      }
      n *= 10;
    }
  } else if (-shift > 38) {
    n = value < 0 ? -1 : 0;
  } else {
    I128 d = 1;
    for (int i = 0; i < -shift; ++i) d *= 10;
    I128 q = n / d;
    if (n % d != 0 && n < 0) --q;  // floor
    n = q;
  }
  auto u = static_cast<unsigned __int128>(n) ^ (static_cast<unsigned __int128>(1) << 127);
  for (int b = 15; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
}

// Text: every character as itself, a zero byte as 00 01, and 00 00 at the end, so that a
// text sorts before every longer text it begins and the segments after it keep their order.
void PutText(std::vector<std::uint8_t>& out, const std::uint8_t* p, int size) {
  int n = std::min<int>(p[0], size - 1);
  for (int i = 0; i < n; ++i) {
    std::uint8_t c = p[1 + i];
    out.push_back(c);
    if (c == 0) out.push_back(1);
  }
  out.push_back(0);
  out.push_back(0);
}

}  // namespace

bool KeyFitsRecord(const KeyDefinition& key, int recordLength) {
  if (key.segmentCount > 8) return false;
  for (int i = 0; i < key.segmentCount; ++i) {
    const KeySegment& s = key.segments[i];
    int need = TypeSize(s.type);
    if (need < 0) return false;
    if (need > 0 && s.length != need) return false;
    if (s.length == 0) return false;
    if (static_cast<int>(s.offset) + s.length > recordLength) return false;
  }
  return true;
}

void EncodeKey(const KeyDefinition& key, std::span<const std::uint8_t> record, std::vector<std::uint8_t>& out) {
  out.clear();
  for (int i = 0; i < key.segmentCount; ++i) {
    const KeySegment& s = key.segments[i];
    const std::uint8_t* p = record.data() + s.offset;
    switch (s.type) {
      case SegmentType::kBytes:
      case SegmentType::kInt8:
        out.insert(out.end(), p, p + s.length);
        break;
      case SegmentType::kInt16:
        PutSigned16(out, GetInt16(p));
        break;
      case SegmentType::kInt32:
        PutSigned32(out, GetInt32(p));
        break;
      case SegmentType::kAccount:
        for (int part = 0; part < 3; ++part) PutSigned16(out, GetInt16(p + 2 * part));
        break;
      case SegmentType::kAmount:
        PutAmount(out, p);
        break;
      case SegmentType::kText:
        PutText(out, p, s.length);
        break;
    }
  }
}

}  // namespace host::store
