// The texts of money, dates and times in JRNLIN's listings (run lists, skipped entries).
#pragma once

#include <cstdint>
#include <string>

#include "host/types.h"

namespace jrnlin {

// Money with its two decimals (a run record never finished holds a zero of no scale).
std::string MoneyText(host::Amount amount);

// A day number in the host's date picture; no date (0) is an empty text.
std::string DateText(std::int32_t day);

// A time kept as HHMMSS, as "HH:MM:SS".
std::string TimeText(std::int32_t hhmmss);

}  // namespace jrnlin
