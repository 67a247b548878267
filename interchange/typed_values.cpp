#include "interchange/typed_values.h"

#include <cstdio>

#include "host/conversions.h"

namespace interchange {

std::string DateNumberFormat(std::string_view picture) {
  if (picture.empty()) return "yyyy-mm-dd";
  std::string format;
  for (char c : picture) {
    switch (c) {
      case 'M': case 'm': format += 'm'; break;
      case 'D': case 'd': format += 'd'; break;
      case 'Y': case 'y': format += 'y'; break;
      case '/': case '-': case '.': case ' ': case ':': case ',': format += c; break;
      default:
        format += '\\';
        format += c;
        break;
    }
  }
  return format;
}

std::string DecimalsNumberFormat(int scale) {
  if (scale <= 0) return "0";
  return "0." + std::string(static_cast<std::size_t>(scale), '0');
}

std::string IsoDateText(std::int32_t dayNumber) {
  int year, month, day;
  if (dayNumber == 0 || !host::DatePartsOf(dayNumber, year, month, day)) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

}  // namespace interchange
