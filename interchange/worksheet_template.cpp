// The blank Quillgrid4 worksheet. Its header is what the worksheet writer copies and what
// the worksheet reader checks:
//   0x000  16 bytes  the signature "Quillgrid ver.  "
//   0x010  16 bytes  the sheet's title ("Untitled"), blank-padded
//   0x083  1 byte    column count (set by the writer)
//   0x084  2 bytes   row count, little-endian (set by the writer at close)
//   0x221  1 byte    file version, 4
//   0x223  510 bytes column table: {width, flag} for columns 1..255 (set by the writer)
//   0x580  2 bytes   offset of the first cell from 0x580 (0x480: the cells begin at 2560)
// Every other byte is 0.
#include "interchange/worksheet_template.h"

#include <array>

namespace interchange {
namespace {

constexpr std::array<std::uint8_t, kWorksheetHeaderSize> MakeTemplate() {
  std::array<std::uint8_t, kWorksheetHeaderSize> t{};
  constexpr char kSignature[] = "Quillgrid ver.  ";
  for (int i = 0; i < 16; ++i) t[i] = static_cast<std::uint8_t>(kSignature[i]);
  constexpr char kTitle[] = "Untitled        ";
  for (int i = 0; i < 16; ++i) t[0x10 + i] = static_cast<std::uint8_t>(kTitle[i]);
  t[0x221] = 4;
  constexpr int kFirstCellDistance = kWorksheetHeaderSize - 0x580;
  t[0x580] = static_cast<std::uint8_t>(kFirstCellDistance & 0xFF);
  t[0x581] = static_cast<std::uint8_t>(kFirstCellDistance >> 8);
  return t;
}

constexpr auto kTemplate = MakeTemplate();
static_assert(kTemplate[0x580] == 0x80 && kTemplate[0x581] == 0x04, "the cells begin at 0x580 + 1152");

}  // namespace

std::span<const std::uint8_t> WorksheetTemplateBytes() { return kTemplate; }

}  // namespace interchange
