/*
 * Turns amounts, day numbers and HHMMSS times into listing text through fixed-size buffers:
 * amounts are first rescaled to two decimals, day 0 gives an empty string, and 90507 becomes
 * "09:05:07".
 */
#include "journal/listing_texts.h"

#include <cstdio>

#include "host/amounts.h"
#include "host/conversions.h"

namespace jrnlin {

std::string MoneyText(host::Amount amount) {
  host::HostRescaleAmount(2, amount, 1);
  host::LString<48> text{};
  host::HostAmountToText(amount, text);
  return text.str();
}

std::string DateText(std::int32_t day) {
  if (day == 0) return "";
  host::LString<8> text{};
  host::HostDateToText(day, text);
  return text.str();
}

std::string TimeText(std::int32_t hhmmss) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hhmmss / 10000 % 100, hhmmss / 100 % 100, hhmmss % 100);
  return text;
}

}  // namespace jrnlin
