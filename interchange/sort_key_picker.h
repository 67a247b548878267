// The sort key picker: a pop-up list of the sort keys defined for a data file (the key
// positions the key information loader put into the field descriptors), each shown as the
// names of its fields in key order.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"
#include "interchange/data_dictionary.h"

namespace interchange {

// Entry (k, p) (key k - 1, position p - 1) is the index of the field descriptor at position
// p of key k, or -1.
struct KeyMap {
  std::int16_t entry[8][8];
};

// Builds the map from the descriptors' key positions (a later descriptor overrides an
// earlier one at the same position).
void BuildKeyMap(const FieldTable& table, KeyMap& map);
// The number of defined keys: those with a field at position 1.
int DefinedKeyCount(const KeyMap& map);
// The key number of the n-th defined key (1-based, in key order); 0 when there is none.
std::int16_t NthDefinedKey(const KeyMap& map, int n);
// The first defined key of the table, 0 when it has none (physical order).
std::int16_t FirstDefinedKey(const FieldTable& table);

// The line shown for item itemNumber: the names of the key's fields joined by " - ", a
// line that would pass 76 characters ending in "..<more>".
void KeyItemText(const KeyMap& map, const FieldTable& table, int itemNumber, host::LString<80>& text);

// The picker's first line, which stands for the physical order (key 0).
inline constexpr std::string_view kPhysicalOrderLine = "Physical order (as the records are stored)";

// Shows the picker in a window from row topRow under "Sort Keys for " + title: the physical
// order, then the defined keys. A choice with any key but Esc sets key to the chosen key's
// number (0 for the physical order), Esc leaves it unchanged.
void ChooseSortKey(const FieldTable& table, std::int16_t topRow, std::string_view title, std::int16_t& key);

}  // namespace interchange
