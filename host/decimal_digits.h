#pragma once
// Powers of ten, decimal digit counts and digits of unsigned 64-bit numbers, for the writers
// and totals that put numbers into text without going through a formatted string first.

#include <bit>
#include <cstddef>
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

// The two digits of 0 to 99, at twice the number.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of v written backwards from end, two at a time; returns the first.
inline char* DigitsBackwards(std::uint64_t v, char* end) {
  while (v >= 100) {
    const std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  }
  if (v >= 10) {
    const std::size_t pair = static_cast<std::size_t>(v) * 2;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

}  // namespace host
