// Fuzzes the rules of import layout lines: every line of the input is classified and
// parsed, and what a line that parses gives must keep the table's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "interchange/import_layout.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string picture = "MM/DD/YY";
  bool hasPicture = false;
  while (!input.empty()) {
    std::size_t end = input.find_first_of("\r\n\x1A");
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (!interchange::IsLayoutFieldLine(line)) continue;
    interchange::LayoutEntry entry{};
    bool hadPicture = hasPicture;
    std::string before = picture;
    if (interchange::ParseLayoutLine(line, entry, picture, hasPicture)) {
      Require(entry.name.size() >= 1 && entry.name.size() <= 32);
      for (char c : entry.name.view()) Require(!(c >= 'a' && c <= 'z'));
      Require(entry.width >= 0 && entry.width <= interchange::kMaxLayoutWidth);
      Require(entry.code == 0);
      if (hasPicture) Require(interchange::IsImportDatePicture(picture) && picture.size() <= 20);
    } else {
      Require(entry.width == 0);
      Require(hasPicture == hadPicture && picture == before);
    }
  }
  return 0;
}
