#pragma once
// Powers of ten and decimal digit counts of unsigned 64-bit numbers, for the writers and
// totals that put numbers into text without going through a formatted string first.

#include <bit>
#include <cstdint>

namespace host {

inline constexpr std::uint64_t kPowersOfTen[20] = {1ull,
                                                   10ull,
                                                   100ull,
                                                   1000ull,
                                                   10000ull,
                                                   100000ull,
                                                   1000000ull,
                                                   10000000ull,
                                                   100000000ull,
                                                   1000000000ull,
                                                   10000000000ull,
                                                   100000000000ull,
                                                   1000000000000ull,
                                                   10000000000000ull,
                                                   100000000000000ull,
                                                   1000000000000000ull,
                                                   10000000000000000ull,
                                                   100000000000000000ull,
                                                   1000000000000000000ull,
                                                   10000000000000000000ull};

// The number of decimal digits of v (1 for 0): the bit width gives the count or one more.
inline int DigitCount(std::uint64_t v) {
  v |= 1;
  int estimate = ((64 - std::countl_zero(v)) * 1233) >> 12;  // 1233 / 4096 is just under log10(2)
  return estimate + 1 - (v < kPowersOfTen[estimate] ? 1 : 0);
}

}  // namespace host
