// Plain value types shared by the host and both programs: status words, counted texts,
// amounts and account numbers, each with exactly the bytes the files store.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace host {

// A 16-bit status word: 0 success, 101 end of file / no such record, 104 disk full,
// DOS codes (2, 3, 4, 5, 6, 15, 18, 21 ...) and the host's own codes (status_codes.h).
using Status = std::int16_t;

// A handle of an open record file, keyed file or text file; -1 while not open.
using Handle = std::int16_t;
inline constexpr Handle kNoHandle = -1;

// LSTRING(N): a length byte followed by room for N characters, exactly N + 1 bytes, so
// that it can sit inside a packed file record.
template <std::size_t N>
struct LString {
  static_assert(N >= 1 && N <= 255, "a counted text holds at most 255 characters");
  std::uint8_t len;
  char text[N];

  static constexpr std::size_t kMax = N;

  std::string_view view() const { return {text, std::min<std::size_t>(len, N)}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return std::min<std::size_t>(len, N); }
  bool empty() const { return len == 0; }
  // Takes at most N characters of s; the rest of s is cut.
  void assign(std::string_view s) {
    len = static_cast<std::uint8_t>(std::min(s.size(), N));
    // string_view::copy copies nothing from an empty text, whose data() may be null.
    s.copy(text, len);
  }
  void clear() { len = 0; }
};
static_assert(sizeof(LString<8>) == 9);

// A reference to a counted text of some capacity, so that one service can fill an
// LString of any size: the text is cut at the capacity of the destination.
struct TextRef {
  std::uint8_t* bytes;  // the length byte, followed by max characters
  int max;

  TextRef(std::uint8_t* b, int capacity) : bytes(b), max(capacity) {}
  template <std::size_t N>
  TextRef(LString<N>& s) : bytes(reinterpret_cast<std::uint8_t*>(&s)), max(static_cast<int>(N)) {}

  int size() const { return std::min<int>(bytes[0], max); }
  char* chars() const { return reinterpret_cast<char*>(bytes + 1); }
  std::string_view view() const { return {chars(), static_cast<std::size_t>(size())}; }
  void assign(std::string_view s) const {
    std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(max));
    if (n != 0) std::memmove(bytes + 1, s.data(), n);  // s.data() may be null when s is empty
    bytes[0] = static_cast<std::uint8_t>(n);
  }
  void clear() const { bytes[0] = 0; }
};

#pragma pack(push, 1)
// The host's decimal number: value / 10^scale. Ten bytes, the zero amount is ten zero bytes.
struct Amount {
  std::int16_t scale;
  std::int64_t value;
};
static_assert(sizeof(Amount) == 10);

// A general ledger account number: three parts compared part by part; all zero is no account.
struct Account {
  std::int16_t part[3];
};
static_assert(sizeof(Account) == 6);
#pragma pack(pop)

inline bool operator==(const Account& a, const Account& b) {
  return a.part[0] == b.part[0] && a.part[1] == b.part[1] && a.part[2] == b.part[2];
}

// Little-endian access to numbers inside byte records (every file layout is little-endian).
inline std::int16_t GetInt16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}
inline std::int32_t GetInt32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}
inline void PutInt16(std::uint8_t* p, std::int16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
}
inline void PutInt32(std::uint8_t* p, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

}  // namespace host
