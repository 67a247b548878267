// The sort key picker.
#include "interchange/sort_key_picker.h"

#include <string>

#include "host/windows.h"
#include "interchange/pickers.h"

namespace interchange {

// Slots start at -1 because 0 is a valid descriptor index. With keyPositions[2] = 1 in descriptor
// 2, entry[2][0] becomes 2: the first field of key 3.
void BuildKeyMap(const FieldTable& table, KeyMap& map) {
  for (auto& key : map.entry)
    for (auto& e : key) e = -1;
  for (int i = 0; i <= table.last; ++i)
    for (int k = 0; k < 8; ++k) {
      int p = table[i].keyPositions[k];
      // Anything outside 1 to 8, such as 0, gives the field no place in that key and would index
      // outside the row.
      if (p >= 1 && p <= 8) map.entry[k][p - 1] = static_cast<std::int16_t>(i);
    }
}

int DefinedKeyCount(const KeyMap& map) {
  int count = 0;
  for (const auto& key : map.entry)
    if (key[0] != -1) ++count;
  return count;
}

// n counts down at each defined key: with keys 1 and 3 defined, n = 2 gives 3 and n = 3 gives 0.
std::int16_t NthDefinedKey(const KeyMap& map, int n) {
  for (int k = 0; k < 8; ++k)
    if (map.entry[k][0] != -1 && --n == 0) return static_cast<std::int16_t>(k + 1);
  return 0;
}

std::int16_t FirstDefinedKey(const FieldTable& table) {
  if (!table.fields) return 0;
  KeyMap map;
  BuildKeyMap(table, map);
  return NthDefinedKey(map, 1);
}

void KeyItemText(const KeyMap& map, const FieldTable& table, int itemNumber, host::LString<80>& text) {
  text.clear();
  std::int16_t key = NthDefinedKey(map, itemNumber);
  if (key == 0) return;
  std::string line;
  for (int p = 0; p < 8; ++p) {
    std::int16_t field = map.entry[key - 1][p];
    if (field == -1) continue;
    if (p > 0) line += " - ";
    line += table[field].name.view();
    // Cut to 77, one over the limit, so the line stops growing but the test after the loop still
    // sees it as too long.
    if (line.size() > 76) line.resize(77);
  }
  if (line.size() > 76) {
    line.resize(68);
    line += "..<more>";
  }
  text.assign(line);
}

void ChooseSortKey(const FieldTable& table, std::int16_t topRow, std::string_view title, std::int16_t& key) {
  KeyMap map;
  BuildKeyMap(table, map);
  int count = DefinedKeyCount(map);
  if (count == 0) return;
  // The first line is the physical order, so that it can be chosen again after a key.
  const int lines = count + 1;

  // The title and the separator take two rows above the list: topRow 10 with two keys gives rows
  // 10 to 14 inside the frame.
  host::HostOpenWindow(2, topRow, 79, static_cast<std::int16_t>(topRow + lines + 1));
  host::HostWriteCentred(0, 1, "Sort Keys for " + std::string(title));
  host::HostWriteSeparator(0, 2);

  // The list opens on the line of the present key.
  std::int16_t current = 1;
  for (int n = 1; n <= count; ++n)
    if (NthDefinedKey(map, n) == key) current = static_cast<std::int16_t>(n + 1);
  std::uint8_t exitKey = listkey::kResume;
  PickFromList(
      exitKey, current,
      [&](std::int16_t item, host::LString<80>& text) {
        if (item == 1) text.assign(kPhysicalOrderLine);
        else KeyItemText(map, table, item - 1, text);
      },
      static_cast<std::int16_t>(lines), 77, static_cast<std::int16_t>(lines));
  // Told before the window closes, so that an observer still finds the list on the screen.
  NoteDialogueClosing("ChooseSortKey");
  host::HostCloseWindow();
  if (exitKey != listkey::kEsc) key = current <= 1 ? 0 : NthDefinedKey(map, current - 1);
}

}  // namespace interchange
