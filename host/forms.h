// Form services (0600h to 0608h): a screen form drawn from a form descriptor and edited
// field by field, bound to the program's variables.
//
// A form has prompts (texts at fixed places) and fields (answers at fixed places, each bound
// to a variable), and two field sets that take parts of it out of the dialogue:
//  - set A (field numbers 0..31): a field in set A whose flag is 0 is out: not shown (its
//    place is blanked) and never edited; HostNextField skips it;
//  - set B (prompt numbers 0..15): a prompt in set B whose first flag is 0 is not shown.
// A field whose attribute is kFormDisplayOnly (0x40) is shown but never edited (skipped).
//
// Editing one field (HostEditField) ends with an exit code: 0 Enter, 1 Up (also Shift-Tab),
// 2 Down (also Tab), 3 Esc (the field's variable gets back the value it had when the edit
// began), 11 PgUp (jump to the first field), 12 PgDn (jump to the last field), or the exit
// code of a function key defined with HostDefineKey. Every other code leaves the variable as
// edited.
//
// Keys by kind:
//  - 1 text: the field shows the text (capacity: the binding's, else the width). The first
//    character typed replaces the whole text; after a cursor key, characters are inserted at
//    the cursor. Left, Right, Home, End, Backspace, Delete edit as usual.
//  - 6 yes/no, 18 final yes/no: Y or N (any case) sets the answer, Space toggles it; the
//    answer is kept by the exit key (Enter etc.). The variable is a byte: 1 yes, 0 no.
//  - 9 choice by index: the entry of the choice list at the byte's index (0-based) is shown;
//    Space, Right or + show the next entry, Left or - the previous (wrapping), a letter the
//    next entry that begins with it.
//  - 10 choice by text: the same, the variable being the entry's text (a text that is not in
//    the list is shown as it stands until another entry is chosen).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace host {

enum FormKind : std::uint8_t {
  kFormText = 1,
  kFormYesNo = 6,
  kFormChoiceIndex = 9,
  kFormChoiceText = 10,
  kFormFinalYesNo = 18,
};

inline constexpr std::uint8_t kFormAnswer = 0x80;       // field attribute: an answer
inline constexpr std::uint8_t kFormDisplayOnly = 0x40;  // field attribute: shown, never edited
inline constexpr std::uint8_t kFormPrompt = 0x4B;       // prompt attribute

struct FormPrompt {
  std::uint8_t column;
  std::uint8_t row;
  std::uint8_t flag1;  // 0: set B may take the prompt out
  std::uint8_t flag2;
  std::uint8_t length;  // characters of text
  std::uint8_t attribute;
  const char* text;
};

struct FormField {
  std::uint8_t column;
  std::uint8_t row;
  std::uint8_t flag;  // 0: set A may take the field out
  std::uint8_t width;
  std::uint8_t tag;   // the program's own number for the field
  std::uint8_t attribute;  // kFormAnswer or kFormDisplayOnly
  std::uint8_t kind;       // FormKind
  std::string_view choices;  // kinds 9 and 10: comma-separated entries
};

// What a field shows and edits. value points at: a counted text (length byte and
// `capacity` characters) for kinds 1 and 10; a byte for kinds 6, 9 and 18. second is the
// program's second reference; the host does not use it.
struct FormBinding {
  std::uint8_t* value;
  std::uint8_t* second;
  std::int16_t capacity;  // kinds 1 and 10: characters the text can hold (0: the field width)
};

struct FormDescriptor {
  std::uint8_t lastPrompt;  // highest prompt index
  const FormPrompt* prompts;
  std::uint8_t lastField;  // highest field index
  const FormField* fields;
  FormBinding* bindings;
  std::uint32_t setA = 0;  // the host's: HostSetFieldSets
  std::uint16_t setB = 0;
  bool shown = false;  // the host's: drawn by HostShowForm
};

// Binding helpers.
template <typename Text>
FormBinding BindText(Text& text) {
  return {reinterpret_cast<std::uint8_t*>(&text), reinterpret_cast<std::uint8_t*>(&text),
          static_cast<std::int16_t>(Text::kMax)};
}
inline FormBinding BindByte(std::uint8_t& b) { return {&b, &b, 0}; }

// A set of field numbers as a bit mask: FieldSet({5, 6}).
inline std::uint32_t FieldSet(std::initializer_list<int> numbers) {
  std::uint32_t set = 0;
  for (int n : numbers)
    if (n >= 0 && n < 32) set |= 1u << n;
  return set;
}

// A set of prompt numbers (0..15) for set B.
inline std::uint16_t PromptSet(std::initializer_list<int> numbers) {
  return static_cast<std::uint16_t>(FieldSet(numbers) & 0xFFFFu);
}

// 0600h: clears the current window and draws the prompts and fields (the fields and prompts
// taken out by the sets are left blank).
void HostShowForm(FormDescriptor& form);
// 0601h: blanks every prompt and field of the form.
void HostEraseForm(FormDescriptor& form);
// 0602h: draws the form again from the variables: what 0 draws prompts and fields, any other
// value the fields only.
void HostRefreshForm(FormDescriptor& form, std::int16_t what);
// 0603h: draws one prompt (or blanks it when the sets take it out).
void HostShowPrompt(FormDescriptor& form, std::int16_t promptIndex);
// 0604h: edits field fieldIndex (see the keys above); exitCode gets the ending code. A field
// that is out or display only is not edited and ends with 2 (Down).
void HostEditField(FormDescriptor& form, std::int16_t fieldIndex, std::int16_t& exitCode);
// The host's own: true when the last HostEditField of a text field left out characters typed
// past the field's room (a text pasted that was too long, each one refused with a beep), so
// that the program can say so where the user looks.
bool HostFieldTextWasCut();
// 0605h: draws one field from its variable (blank when the sets take it out).
void HostShowField(FormDescriptor& form, std::int16_t fieldIndex);
// 0606h: can the field be edited (not out, not display only)?
bool HostFieldIsActive(const FormDescriptor& form, std::int16_t fieldIndex);
// 0607h: moves fieldIndex by an exit code over the fields that can be edited: 0 and 2 to
// the next (after the last comes the first), 1 to the previous (before the first comes the
// last), 11 to the first, 12 to the last; any other code leaves it.
void HostNextField(const FormDescriptor& form, std::int16_t exitCode, std::int16_t& fieldIndex);
// 0608h: sets A (fields 0..31) and B (prompts 0..15) as bit masks; fields and prompts that
// change state are drawn again.
void HostSetFieldSets(FormDescriptor& form, std::uint32_t setA, std::uint16_t setB);

}  // namespace host
