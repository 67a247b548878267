// Counted-text services. Positions are 1-based; results are cut at the destination's
// capacity, and a position outside the text is brought to its nearest end.
#include "host/counted_text.h"

#include <string>

namespace host {

void HostAppendText(TextRef text, std::string_view source) {
  std::string s(text.view());
  s.append(source);
  text.assign(s);
}

void HostDeleteText(TextRef text, std::int16_t position, std::int16_t count) {
  int size = text.size();
  if (position < 1 || position > size || count <= 0) return;
  std::string s(text.view());
  s.erase(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count));
  text.assign(s);
}

void HostInsertText(std::string_view source, TextRef text, std::int16_t position) {
  std::string s(text.view());
  int at = std::clamp<int>(position, 1, static_cast<int>(s.size()) + 1);
  s.insert(static_cast<std::size_t>(at - 1), source);
  text.assign(s);
}

std::int16_t HostTextPosition(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return 0;
  std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<std::int16_t>(at + 1);
}

std::int16_t HostFindByte(std::string_view text, char c) {
  std::size_t at = text.find(c);
  return at == std::string_view::npos ? 0 : static_cast<std::int16_t>(at + 1);
}

}  // namespace host
