// Counted-text services (interrupt 62h, codes 04h, 07h, 09h, 0Eh, 10h). Positions are
// 1-based; every result is cut at the capacity of the destination.
#pragma once

#include <string_view>

#include "host/types.h"

namespace host {

// 62h/04h: text := text + source.
void HostAppendText(TextRef text, std::string_view source);
// 62h/07h: removes count characters from position on (fewer at the end of the text).
void HostDeleteText(TextRef text, std::int16_t position, std::int16_t count);
// 62h/09h: inserts source before position (position length + 1 appends).
void HostInsertText(std::string_view source, TextRef text, std::int16_t position);
// 62h/0Eh: position of the first occurrence of pattern in text, 0 when none.
std::int16_t HostTextPosition(std::string_view text, std::string_view pattern);
// 62h/10h: position of the first byte c in text, 0 when none.
std::int16_t HostFindByte(std::string_view text, char c);

}  // namespace host
