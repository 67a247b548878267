// The blank Quillgrid4 worksheet the project ships as "Blank.Qgd" (hostctl init writes it
// into the base directory): the 2560 header bytes every Quillgrid4 export starts with.
#pragma once

#include <cstdint>
#include <span>

namespace interchange {

inline constexpr int kWorksheetHeaderSize = 2560;

std::span<const std::uint8_t> WorksheetTemplateBytes();

}  // namespace interchange
