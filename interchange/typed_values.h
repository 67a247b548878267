// What the two typed interchange formats (XLSX workbooks and UTF-8 CSV) share: the value of
// one exported field as a type and its data, and the texts both render the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/types.h"

namespace interchange {

// A date picture of the export ("mm/dd/yy", "ddmmyyyy", ...) as a spreadsheet number
// format: its letters as the format's date codes, the separators a format shows as they
// stand (/ - . : , blank) kept, any other character escaped. An empty picture gives the ISO form yyyy-mm-dd.
std::string DateNumberFormat(std::string_view picture);

// The number format of an amount of `scale` decimals: "0", "0.00", ...
std::string DecimalsNumberFormat(int scale);

}  // namespace interchange
