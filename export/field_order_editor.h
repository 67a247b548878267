// The field order editor: every field of the data file in one scrolling list, in which the
// user chooses the fields to export, their order and their output lengths (FieldOrder of the
// export request), and the field order listing ("Export Field Order", F7) to the screen or
// the printer.
#pragma once

#include <cstdint>
#include <string_view>

#include "export/export_request.h"
#include "values/field_types.h"

namespace recouter {

// The name shown for a field type code ("Dollar", "TrueFalse", "G/L Account", "Date",
// "Text", "Numeric").
std::string_view FieldTypeName(std::uint8_t type);

// The state of one run of the editor.
struct FieldOrderEditorState {
  FieldOrderEntry* order;  // kFieldOrderEntries entries, changed in place
  const values::FieldDescriptor* fields;
  std::int16_t lastField;
  std::string_view title;
  FieldOrderEntry backup[kFieldOrderEntries];
  std::int16_t n = 0;              // exported fields (the highest Order)
  std::int16_t netSelections = 0;  // fields added less fields removed
  bool modified = false;           // a position or a length was changed
  std::int16_t current = 0;        // descriptor index of the highlighted line
  std::int16_t top = 0;            // descriptor index on the first list line
  std::int16_t row = 0;            // page line (0..19) of the current field
  bool selectAll = true;           // F9 offers "Select All" (else "Delete All")
};

// The editor, working on fieldOrder in place. F10 keeps the changes; Esc asks before it
// discards them (whenever the order differs from what it was on entry).
void FieldOrderEditor(std::string_view title, FieldOrderEntry* fieldOrder, const values::FieldDescriptor* fieldTable,
                      std::int16_t lastField);

// The steps of the editor on its current field.
void AddField(FieldOrderEditorState& editor, std::int16_t index);
void RemoveField(FieldOrderEditorState& editor, std::int16_t index);
void ReOrder(FieldOrderEditorState& editor);
void SetLength(FieldOrderEditorState& editor);

// The listing of the fields in output order, to the report destination of the environment
// block (0 the screen viewer, otherwise the printer); n is the number of exported fields.
void PrintFieldOrder(std::string_view title, std::int16_t lastField, const values::FieldDescriptor* fieldTable,
                     const FieldOrderEntry* fieldOrder, std::int16_t n);

}  // namespace recouter
