/*
 * Builds spreadsheet number formats from a date picture or an amount's number of decimals.
 */
#include "interchange/typed_values.h"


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
        // Without the backslash a letter could act as a format code: "yyyyhdd" becomes yyyy\hdd,
        // which shows a plain h.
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

}  // namespace interchange
