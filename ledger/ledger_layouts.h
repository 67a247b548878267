// The field-by-field layouts of the ledger and journal files, as their file definitions
// describe them (field type codes and lengths; offsets follow by the layout rule of
// values/field_types.h), with their sort keys. The set-up writes the definitions and
// creates the keyed files from these, so the definitions, the keys and the packed records
// of the library always agree (a test checks every offset against the records).
//
// Bytes the programs do not use are described as raw filler fields whose names begin with
// XLPQ, so that the export program hides them while every later field keeps its offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/keyed_files.h"

namespace ledger {

struct FieldLayout {
  std::string name;
  std::uint8_t type;       // field type code
  std::int16_t length;     // characters of a text, bytes of a raw field
  std::int16_t decimals;   // amounts: decimals shown
};

struct KeyLayout {
  std::vector<std::string> fields;  // field names in key order
  bool unique;
};

struct FileLayout {
  std::string name;            // host file name, such as "GLBAL"
  std::string description;     // the definition's description
  std::int16_t recordLength;
  bool keyed;                  // false: a record file holding record 0
  std::vector<FieldLayout> fields;
  std::vector<KeyLayout> keys;  // keys[0] is key 1
};

// GLSTATUS, GLFINCAL, GLBAL, GLSUM and the header, detail and text files of GJ and SE.
const std::vector<FileLayout>& LedgerFileLayouts();
// The layout of one file by name (case-insensitive), or nullptr.
const FileLayout* LedgerFileLayout(std::string_view name);

// Byte offsets of every field of layout by the layout rule; the record length it implies
// (the running offset after the last field) goes to length.
std::vector<int> FieldOffsets(const FileLayout& layout, int& length);
// The host key definitions of the layout's sort keys. False when a key names an unknown field.
bool KeyDefinitionsOf(const FileLayout& layout, host::KeyDefinitions& keys);

}  // namespace ledger
