// File definitions as hostctl reads and writes them: the text description of "hostctl
// define" (field and key lines) and the records of filedefs/NAME.FIL in the base
// directory's filedefs store (interchange/definition_records.h).
//
// Description lines ('#' starts a comment, words separated by blanks):
//   description TEXT...                  the file's description (default: its name)
//   field NAME TYPE LENGTH [DECIMALS]    a field, in record order; TYPE is the type code 0..22;
//                                        DECIMALS: decimal places for types 2 and 5, the
//                                        storage size for types 19 and 20
//   key N FIELD,FIELD... [unique]        sort key N (1..8) made of the fields named
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/keyed_files.h"

namespace hostctl {

struct FieldDefinition {
  std::string name;
  std::uint8_t type = 0;
  std::int16_t length = 0;
  std::int16_t decimals = 0;  // the definition's decimals word
  int offset = 0;             // by the layout rule
  int size = 0;               // bytes in the record
};

struct KeyFields {
  int number = 0;            // 1..8
  bool unique = false;
  std::vector<int> fields;   // indexes into FileDefinition::fields
};

struct FileDefinition {
  std::string description;
  std::vector<FieldDefinition> fields;
  std::vector<KeyFields> keys;
  int recordLength = 0;
};

// Parses a description (source names it in errors: "SOURCE, line N: problem") and lays
// the fields out. False with error at the first bad line.
bool ParseDefinitionText(std::string_view text, std::string_view source, FileDefinition& def, std::string& error);

// Offsets and record length by the layout rule.
void LayOutFields(FileDefinition& def);

// The store keys of a definition (text -> kText, 16-bit -> kInt16, 32-bit, date and time
// -> kInt32, account -> kAccount, amount -> kAmount, byte and logical -> kInt8, raw bytes
// -> kBytes).
host::KeyDefinitions StoreKeysOf(const FileDefinition& def);

// Writes filedefs/NAME.FIL in the host's base directory (replacing an existing one in one
// transaction of the filedefs store). False with error, nothing changed, on failure.
bool WriteDefinition(std::string_view name, const FileDefinition& def, std::string& error);

// Reads filedefs/NAME.FIL (field records of types 2, 5 and 7, key records of type 6).
bool ReadDefinition(std::string_view name, FileDefinition& def, std::string& error);

// The host path of the definition of NAME.
std::string DefinitionPath(std::string_view name);

// Whether name can name a data file: a plain host name of 1 to 8 characters without an
// extension.
bool IsDataFileName(std::string_view name);

}  // namespace hostctl
