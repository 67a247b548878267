/*
 * Runs the amount services on fixed cases and checks both the result and the overflow flag they
 * leave behind. An amount here is a whole number plus a count of decimals, so the cases sit around
 * the limits of 64 bits, the rounding of halves and operands of unequal scale. Every operation
 * replaces the flag, so a test reads it before the next operation runs. The larger tests loop over
 * tables and name the failing row through a trace, and results are compared either field by field
 * or as text.
 */
#include "host/amounts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace host {
namespace {

// The largest raw value, 9223372036854775807. The negative limit reaches one further, so kMin has
// no positive counterpart.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Takes the value first, while the braces of Amount take the scale first: A(1250, 2) is 12.50 and
// equals Amount{2, 1250}.
Amount A(std::int64_t value, std::int16_t scale) { return Amount{scale, value}; }

// Forty bytes leave room for a sign, a point and the 19 digits of a 64-bit value, so no text
// compared through this helper is cut.
std::string Text(const Amount& a) {
  LString<40> s{};
  HostAmountToText(a, s);
  return s.str();
}

struct ArithCase {
  const char* name;
  std::int16_t op;
  Amount a, b;
  bool overflow;
  Amount expected;  // checked only without overflow
};

TEST(AmountArith, Table) {
  // Some rows by their numbers: 12.50 + 3 turns 3 into 300 hundredths and gives 1550. Aligning
  // kMax / 10 to two places needs a factor of 100, which no longer fits. kMax / 2 + 1 doubled is
  // kMax + 1, the smallest product that overflows. 15 at scale 10 times 1 at scale 9 is 15 at
  // scale 19; at scale 18 that is 1.5, rounded to 2.
  const ArithCase cases[] = {
      {"add aligns scales", kAmountAdd, A(1250, 2), A(3, 0), false, A(1550, 2)},
      {"subtract to negative", kAmountSubtract, A(5, 1), A(125, 2), false, A(-75, 2)},
      {"add at the limit", kAmountAdd, A(kMax - 1, 0), A(1, 0), false, A(kMax, 0)},
      {"add overflows", kAmountAdd, A(kMax, 0), A(1, 0), true, {}},
      {"subtract overflows", kAmountSubtract, A(kMin, 0), A(1, 0), true, {}},
      {"aligning overflows", kAmountAdd, A(kMax / 10, 0), A(1, 2), true, {}},
      {"multiply adds scales", kAmountMultiply, A(150, 2), A(-3, 1), false, A(-450, 3)},
      {"multiply overflows", kAmountMultiply, A(kMax / 2 + 1, 0), A(2, 0), true, {}},
      {"multiply of two limits overflows", kAmountMultiply, A(kMax, 0), A(kMax, 0), true, {}},
      {"multiply caps the scale at 18, rounding", kAmountMultiply, A(15, 10), A(1, 9), false, A(2, 18)},
      {"divide keeps the scale of a", kAmountDivide, A(1000, 2), A(4, 0), false, A(250, 2)},
      {"divide by a decimal", kAmountDivide, A(100, 0), A(25, 1), false, A(40, 0)},
      {"divide rounds half away from zero", kAmountDivide, A(-5, 0), A(2, 0), false, A(-3, 0)},
      {"divide rounds below half down", kAmountDivide, A(10, 0), A(3, 0), false, A(3, 0)},
      {"divide by zero", kAmountDivide, A(1, 0), A(0, 2), true, {}},
      {"divide overflows", kAmountDivide, A(kMax, 0), A(1, 2), true, {}},
  };
  for (const ArithCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a scale and value that no row expects, so an operation that leaves the
    // destination untouched fails the row.
    Amount dest{7, 7};
    HostAmountArith(c.op, c.a, c.b, dest);
    EXPECT_EQ(HostOverflow(), c.overflow);
    if (!c.overflow) {
      // The unary plus hands over a copy. EXPECT_EQ binds references, and a 64-bit field inside a
      // 10-byte amount need not be aligned for one.
      EXPECT_EQ(+dest.scale, +c.expected.scale);
      EXPECT_EQ(+dest.value, +c.expected.value);
    } else {
      EXPECT_EQ(+dest.value, 0) << "an overflowed result never holds a wrapped value";
    }
  }
}

TEST(AmountArith, DestinationMayBeAnOperandAndOverflowClearsOnNextOperation) {
  Amount a = A(kMax, 0);
  // The destination is also the first operand, so the service has to finish reading its operands
  // before it writes.
  HostAmountArith(kAmountAdd, a, A(1, 0), a);
  EXPECT_TRUE(HostOverflow());
  a = A(10, 1);
  HostAmountArith(kAmountMultiply, a, a, a);
  EXPECT_FALSE(HostOverflow());
  // 1.0 times 1.0 with one object in all three places: 10 * 10 is 100, and the scales add up to 2.
  EXPECT_EQ(+a.value, 100);
  EXPECT_EQ(+a.scale, 2);
}

TEST(AmountUnary, NegateAbsoluteSquareRoot) {
  Amount d;
  HostAmountUnary(kAmountNegate, A(-125, 2), d);
  EXPECT_EQ(Text(d), "1.25");
  // Negating kMin would need 9223372036854775808, one more than kMax.
  HostAmountUnary(kAmountNegate, A(kMin, 0), d);
  EXPECT_TRUE(HostOverflow());
  HostAmountUnary(kAmountAbsolute, A(-3, 0), d);
  EXPECT_EQ(Text(d), "3");
  // With two decimals the root is 141 hundredths: 141 squared is 19881 and 142 squared is 20164,
  // on either side of 20000.
  HostAmountUnary(kAmountSquareRoot, A(200, 2), d);  // sqrt(2) = 1.414..
  EXPECT_FALSE(HostOverflow());
  EXPECT_EQ(Text(d), "1.41");
  HostAmountUnary(kAmountSquareRoot, A(16, 0), d);
  EXPECT_EQ(Text(d), "4");
  HostAmountUnary(kAmountSquareRoot, A(-4, 0), d);
  EXPECT_TRUE(HostOverflow());
  EXPECT_EQ(+d.value, 0);
}

TEST(AmountCompare, WhateverTheScales) {
  EXPECT_TRUE(HostAmountCompare(kEqual, A(150, 2), A(15, 1)));
  EXPECT_TRUE(HostAmountCompare(kGreater, A(151, 2), A(15, 1)));
  EXPECT_TRUE(HostAmountCompare(kLess, A(-1, 0), A(0, 5)));
  EXPECT_TRUE(HostAmountCompare(kNotEqual, A(1, 0), A(0, 0)));
  EXPECT_TRUE(HostAmountCompare(kGreaterOrEqual, A(0, 0), A(0, 3)));
  EXPECT_TRUE(HostAmountCompare(kLessOrEqual, A(-2, 0), A(-1, 0)));
  // A scale gap too wide for a common scale still compares rightly.
  EXPECT_TRUE(HostAmountCompare(kGreater, A(1, 0), A(kMax, 30)));
  // kMin with 30 decimals is only about -0.0000000000092, so -1 is the lesser although its raw
  // value is far nearer to zero.
  EXPECT_TRUE(HostAmountCompare(kLess, A(-1, 0), A(kMin, 30)));
  EXPECT_TRUE(HostAmountCompare(kLess, A(0, 0), A(1, 30)));
  EXPECT_TRUE(HostAmountCompare(kGreater, A(kMax, 30), A(0, 0)));
}

TEST(AmountRescale, RoundsHalfAwayFromZero) {
  struct Case {
    Amount a;
    std::int16_t places;
    std::int16_t mode;
    const char* text;
    bool overflow;
  };
  // Mode 0 cuts where mode 1 rounds: 1.29 to one place gives 1.2. In the last row kMax would have
  // to be multiplied by 10 to gain a decimal.
  const Case cases[] = {
      {A(125, 2), 1, 1, "1.3", false},   {A(-125, 2), 1, 1, "-1.3", false}, {A(124, 2), 1, 1, "1.2", false},
      {A(-5, 1), 0, 1, "-1", false},     {A(4, 1), 0, 1, "0", false},       {A(129, 2), 1, 0, "1.2", false},
      {A(5, 0), 3, 1, "5.000", false},   {A(kMax, 0), 1, 1, "", true},
  };
  for (const Case& c : cases) {
    Amount a = c.a;
    HostRescaleAmount(c.places, a, c.mode);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HostOverflow(), c.overflow);
    // Holds for the overflowing row as well: the amount takes the requested scale even when its
    // value does not fit.
    EXPECT_EQ(+a.scale, c.places);
    if (!c.overflow) {
      EXPECT_EQ(Text(a), c.text);
    }
  }
}

TEST(AmountText, RoundTripsAndRefusals) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: not a number (zero with overflow)
    std::int16_t scale;
  };
  // A sign may also trail the digits, blanks around the number are skipped, and an empty text
  // counts as zero without overflow. A lone sign or point, a second point or sign, and grouping
  // commas are refused.
  const Case cases[] = {
      {"-12.50", "-12.50", 2},  {"3", "3", 0},        {"+.5", "0.5", 1},
      {"0.05", "0.05", 2},      {"-0.05", "-0.05", 2}, {"  42  ", "42", 0},
      {"12.50-", "-12.50", 2},  {"7.", "7", 0},        {"", "0", 0},
      {"9223372036854775807", "9223372036854775807", 0},
      {"-9223372036854775807", "-9223372036854775807", 0},
      {"9223372036854775808", nullptr, 0},  {"1.2.3", nullptr, 0}, {"12a", nullptr, 0},
      {"-", nullptr, 0},   {".", nullptr, 0}, {"1,000", nullptr, 0}, {"--1", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Amount a{9, 9};
    HostTextToAmount(c.in, a);
    EXPECT_EQ(HostOverflow(), c.out == nullptr);
    if (c.out) {
      EXPECT_EQ(+a.scale, c.scale);
      EXPECT_EQ(Text(a), c.out);
    } else {
      EXPECT_EQ(+a.value, 0);
    }
  }
  // The digits of kMin cannot come from negating it in 64 bits, so this row guards the most
  // negative value.
  EXPECT_EQ(Text(A(kMin, 4)), "-922337203685477.5808");
}

TEST(AmountText, CutAtTheDestinationCapacity) {
  LString<4> s{};
  // The full text "-1234.56" has eight characters; the first four are kept and the flag plays no
  // part in the check.
  HostAmountToText(A(-123456, 2), s);
  EXPECT_EQ(s.str(), "-123");
}

TEST(AmountWhole, RoundsAndClampsWithOverflow) {
  std::int16_t s = 0;
  std::int32_t l = 0;
  // Half away from zero takes -25.5 to -26, not to -25.
  HostAmountToShort(A(-255, 1), s);  // -25.5
  EXPECT_EQ(s, -26);
  EXPECT_FALSE(HostOverflow());
  HostAmountToShort(A(40000, 0), s);
  EXPECT_TRUE(HostOverflow());
  EXPECT_EQ(s, 32767);
  HostAmountToLong(A(-5000000000, 0), l);
  EXPECT_TRUE(HostOverflow());
  EXPECT_EQ(l, std::numeric_limits<std::int32_t>::min());
  HostAmountToLong(A(12345, 2), l);
  EXPECT_EQ(l, 123);
  Amount a;
  HostLongToAmount(-7, a);
  EXPECT_EQ(+a.scale, 0);
  EXPECT_EQ(+a.value, -7);
}

}  // namespace
}  // namespace host
