// Amount services (group 02h): exact decimal arithmetic on the host's 10-byte amounts.
// Results are computed through a 128-bit intermediate; a result that does not fit, and a
// division by zero, set the overflow flag that HostOverflow reads (it stays set until the
// next amount operation). Rescaling rounds half away from zero.
#pragma once

#include <string_view>

#include "host/types.h"

namespace host {

enum AmountOp : std::int16_t { kAmountAdd = 0, kAmountSubtract = 1, kAmountMultiply = 2, kAmountDivide = 3 };
enum AmountUnaryOp : std::int16_t { kAmountNegate = 0, kAmountAbsolute = 1, kAmountSquareRoot = 5 };
enum AmountRelation : std::int16_t {
  kGreater = 0, kLess = 1, kNotEqual = 2, kEqual = 3, kGreaterOrEqual = 4, kLessOrEqual = 5
};

// 0200h: dest := a op b. Add and subtract give the larger scale of a and b; multiply the
// sum of the scales (brought down to 18 places at most, rounded); divide the scale of a.
void HostAmountArith(std::int16_t op, const Amount& a, const Amount& b, Amount& dest);
// 0201h: negate, absolute value, square root (to the scale of the source; a negative
// source gives zero and sets the overflow flag).
void HostAmountUnary(std::int16_t op, const Amount& source, Amount& dest);
// 0202h: a relation b, comparing values whatever their scales.
bool HostAmountCompare(std::int16_t relation, const Amount& a, const Amount& b);
// 0203h: the amount of a decimal text ("-12.50", "3", "+.5"); the scale is the number of
// digits after the point. Text that is not a number gives zero and sets the overflow flag.
void HostTextToAmount(std::string_view text, Amount& dest);
// 0204h: plain decimal text, '-' when negative, exactly `scale` decimals, no grouping.
void HostAmountToText(const Amount& a, TextRef text);
// 0205h: the amount of a whole number, scale 0.
void HostLongToAmount(std::int32_t value, Amount& dest);
// 0206h, 0207h: the whole part, rounded half away from zero; out of range sets overflow
// and gives the nearest limit.
void HostAmountToShort(const Amount& a, std::int16_t& dest);
void HostAmountToLong(const Amount& a, std::int32_t& dest);
// 0208h: did the last amount operation overflow (or divide by zero)?
bool HostOverflow();
// 020Ah: brings the amount to `places` decimals in place (mode 1 rounds half away from zero).
void HostRescaleAmount(std::int16_t places, Amount& a, std::int16_t mode);

}  // namespace host
