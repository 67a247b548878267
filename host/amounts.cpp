// Amount services: exact decimal arithmetic through a 128-bit intermediate.
//
// Every operation clears the overflow flag first and sets it when its result does not
// fit in 64 bits (or divides by zero). A result that overflowed is stored as zero at the
// result's scale, so no caller ever works on a wrapped value.
#include "host/amounts.h"
#include "host/decimal_digits.h"

#include <cstdint>
#include <limits>
#include <string>

namespace host {
namespace {

using Wide = __int128;

constexpr Wide kWideMax = static_cast<Wide>(~static_cast<unsigned __int128>(0) >> 1);

bool gOverflow = false;

constexpr int kMaxPow10 = 38;  // 10^38 is the largest power of ten a signed 128-bit integer holds
constexpr int kMaxScale = 18;  // multiply brings its result down to this many places at most

Wide Pow10(int n) {
  Wide p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}


Wide Abs(Wide v) { return v < 0 ? -v : v; }

bool FitsInt64(Wide v) {
  return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

// n / d rounded half away from zero (d != 0).
Wide DivideRounded(Wide n, Wide d) {
  Wide q = n / d;
  Wide r = n % d;
  if (Abs(r) >= Abs(d) - Abs(r)) q += ((n < 0) == (d < 0)) ? 1 : -1;
  return q;
}

// v * 10^n into out; false when it does not fit in 128 bits (checked against int64 later).
bool ScaleUp(Wide v, int n, Wide& out) {
  if (v == 0) {
    out = 0;
    return true;
  }
  if (n == 0) {
    out = v;
    return true;
  }
  // An int64 times at most 10^19 always fits (below 2^127): no limit to work out by a
  // 128-bit division, which the sift criteria and the totals would pay on every value.
  if (n > 0 && n <= 19 && FitsInt64(v)) {
    out = v * static_cast<Wide>(kPowersOfTen[n]);
    return true;
  }
  if (n > kMaxPow10) return false;
  Wide p = Pow10(n);
  Wide limit = kWideMax / p;
  if (Abs(v) > limit) return false;
  out = v * p;
  return true;
}

// v / 10^n, rounded half away from zero when round is true, else cut toward zero.
Wide ScaleDown(Wide v, int n, bool round) {
  if (n > kMaxPow10) return 0;  // every 64-bit value is below half of 10^39
  Wide p = Pow10(n);
  return round ? DivideRounded(v, p) : v / p;
}

// v brought from scale `from` to scale `to`; false on overflow.
bool Rescale(Wide v, int from, int to, bool round, Wide& out) {
  if (to >= from) return ScaleUp(v, to - from, out);
  out = ScaleDown(v, from - to, round);
  return true;
}

void Store(Wide v, int scale, Amount& dest) {
  dest.scale = static_cast<std::int16_t>(scale);
  if (!FitsInt64(v) || scale < std::numeric_limits<std::int16_t>::min() ||
      scale > std::numeric_limits<std::int16_t>::max()) {
    gOverflow = true;
    dest.value = 0;
    return;
  }
  dest.value = static_cast<std::int64_t>(v);
}

void Overflowed(int scale, Amount& dest) {
  gOverflow = true;
  dest.scale = static_cast<std::int16_t>(scale);
  dest.value = 0;
}

// Three-way comparison of a and b whatever their scales.
int Compare(const Amount& a, const Amount& b) {
  int common = std::max(+a.scale, +b.scale);
  Wide av, bv;
  bool aOk = ScaleUp(a.value, common - a.scale, av);
  bool bOk = ScaleUp(b.value, common - b.scale, bv);
  if (aOk && bOk) return av < bv ? -1 : (av > bv ? 1 : 0);
  // Only a scale gap beyond 38 places gets here: the amount of the smaller scale is a
  // whole number of its units or zero, the other is below one such unit in size.
  const Amount& small = aOk ? b : a;  // the one whose scale was raised and overflowed
  const Amount& large = aOk ? a : b;  // the one of the larger scale, below one unit of small
  int order;
  if (small.value != 0)
    order = small.value > 0 ? 1 : -1;
  else
    order = large.value > 0 ? -1 : (large.value < 0 ? 1 : 0);
  return aOk ? -order : order;
}

Wide SquareRootRounded(Wide n) {
  // Integer square root by Newton's method, then rounded to nearest.
  if (n <= 0) return 0;
  Wide x = n;
  Wide y = (x + 1) / 2;
  while (y < x) {
    x = y;
    y = (x + n / x) / 2;
  }
  // x = floor(sqrt(n)); round up when n lies past (x + 1/2)^2 = x^2 + x + 1/4.
  if (n - x * x > x) ++x;
  return x;
}

}  // namespace

void HostAmountArith(std::int16_t op, const Amount& a, const Amount& b, Amount& dest) {
  gOverflow = false;
  Amount x = a, y = b;  // dest may be a or b
  switch (op) {
    case kAmountAdd:
    case kAmountSubtract: {
      int scale = std::max(+x.scale, +y.scale);
      Wide xv, yv;
      if (!ScaleUp(x.value, scale - x.scale, xv) || !ScaleUp(y.value, scale - y.scale, yv)) {
        Overflowed(scale, dest);
        return;
      }
      Store(op == kAmountAdd ? xv + yv : xv - yv, scale, dest);
      return;
    }
    case kAmountMultiply: {
      int scale = x.scale + y.scale;
      Wide product = static_cast<Wide>(x.value) * y.value;  // always fits in 128 bits
      if (scale > kMaxScale) {
        product = ScaleDown(product, scale - kMaxScale, true);
        scale = kMaxScale;
      }
      Store(product, scale, dest);
      return;
    }
    case kAmountDivide: {
      // (xv / 10^xs) / (yv / 10^ys) at scale xs is xv * 10^ys / yv.
      int scale = x.scale;
      if (y.value == 0) {
        Overflowed(scale, dest);
        return;
      }
      Wide numerator = x.value, denominator = y.value;
      if (y.scale >= 0) {
        if (!ScaleUp(numerator, y.scale, numerator)) {
          Overflowed(scale, dest);
          return;
        }
      } else if (!ScaleUp(denominator, -y.scale, denominator)) {
        Store(0, scale, dest);  // dividing by a huge number: the quotient rounds to zero
        return;
      }
      Store(DivideRounded(numerator, denominator), scale, dest);
      return;
    }
    default:
      Overflowed(x.scale, dest);
      return;
  }
}

void HostAmountUnary(std::int16_t op, const Amount& source, Amount& dest) {
  gOverflow = false;
  Amount s = source;
  switch (op) {
    case kAmountNegate:
      Store(-static_cast<Wide>(s.value), s.scale, dest);
      return;
    case kAmountAbsolute:
      Store(Abs(static_cast<Wide>(s.value)), s.scale, dest);
      return;
    case kAmountSquareRoot: {
      if (s.value < 0) {
        Overflowed(s.scale, dest);
        return;
      }
      // sqrt(v / 10^s) at scale s is sqrt(v * 10^s).
      if (s.scale < 0) {
        // A negative scale: bring it to scale 0 first.
        Wide v;
        if (!ScaleUp(s.value, -s.scale, v)) {
          Overflowed(0, dest);
          return;
        }
        Store(SquareRootRounded(v), 0, dest);
        return;
      }
      Wide radicand;
      if (!ScaleUp(s.value, s.scale, radicand)) {
        Overflowed(s.scale, dest);
        return;
      }
      Store(SquareRootRounded(radicand), s.scale, dest);
      return;
    }
    default:
      Overflowed(s.scale, dest);
      return;
  }
}

bool HostAmountCompare(std::int16_t relation, const Amount& a, const Amount& b) {
  int c = Compare(a, b);
  switch (relation) {
    case kGreater: return c > 0;
    case kLess: return c < 0;
    case kNotEqual: return c != 0;
    case kEqual: return c == 0;
    case kGreaterOrEqual: return c >= 0;
    case kLessOrEqual: return c <= 0;
    default: return false;
  }
}

void HostTextToAmount(std::string_view text, Amount& dest) {
  gOverflow = false;
  dest.scale = 0;
  dest.value = 0;
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  if (i == n) return;  // an empty text is zero
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') {
    negative = text[i] == '-';
    ++i;
  } else if (text[n - 1] == '-') {
    // A trailing minus sign, as imported amounts carry it.
    negative = true;
    --n;
    while (n > i && text[n - 1] == ' ') --n;
  }
  Wide value = 0;
  int digits = 0, scale = 0;
  bool point = false;
  for (; i < n; ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (point) ++scale;
      value = value * 10 + (c - '0');
      if (value > std::numeric_limits<std::int64_t>::max()) {
        gOverflow = true;
        return;
      }
    } else {
      gOverflow = true;  // not a number
      return;
    }
  }
  if (digits == 0 || scale > std::numeric_limits<std::int16_t>::max()) {
    gOverflow = true;
    return;
  }
  dest.scale = static_cast<std::int16_t>(scale);
  dest.value = static_cast<std::int64_t>(negative ? -value : value);
}

void HostAmountToText(const Amount& a, TextRef text) {
  Wide v = a.value;
  bool negative = v < 0;
  std::string digits;
  Wide m = Abs(v);
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  if (a.scale < 0 && a.value != 0) digits.append(static_cast<std::size_t>(-a.scale), '0');
  if (a.scale > 0) {
    auto places = static_cast<std::size_t>(a.scale);
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, 1, '.');
  }
  if (negative) digits.insert(digits.begin(), '-');
  text.assign(digits);
}

void HostLongToAmount(std::int32_t value, Amount& dest) {
  gOverflow = false;
  dest.scale = 0;
  dest.value = value;
}

namespace {
template <typename T>
void AmountToWhole(const Amount& a, T& dest) {
  gOverflow = false;
  Wide v;
  if (!Rescale(a.value, a.scale, 0, true, v)) {
    gOverflow = true;
    dest = a.value < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    return;
  }
  if (v < std::numeric_limits<T>::min()) {
    gOverflow = true;
    dest = std::numeric_limits<T>::min();
  } else if (v > std::numeric_limits<T>::max()) {
    gOverflow = true;
    dest = std::numeric_limits<T>::max();
  } else {
    dest = static_cast<T>(v);
  }
}
}  // namespace

void HostAmountToShort(const Amount& a, std::int16_t& dest) { AmountToWhole(a, dest); }
void HostAmountToLong(const Amount& a, std::int32_t& dest) { AmountToWhole(a, dest); }

bool HostOverflow() { return gOverflow; }

void HostRescaleAmount(std::int16_t places, Amount& a, std::int16_t mode) {
  gOverflow = false;
  Wide v;
  if (!Rescale(a.value, a.scale, places, mode == 1, v)) {
    Overflowed(places, a);
    return;
  }
  Store(v, places, a);
}

}  // namespace host
