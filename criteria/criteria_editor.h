// The sift criteria screen: three criteria of up to 240 characters, one of them active,
// each edited with the criterion line editor (a changed criterion is compiled, with the
// correction dialog, before it can be left), and ChooseField, the F6 list of functions and
// fields.
#pragma once

#include <cstdint>

#include "host/types.h"
#include "values/field_types.h"

namespace criteria {

inline constexpr int kSiftCount = 3;

// What the screen edits: the data file's fields, the active criterion (0 none, 1 to 3) and
// the three texts, all changed in place.
struct SiftChoices {
  const values::FieldDescriptor* fields;
  std::int16_t lastField;
  std::int16_t& activeSift;
  host::LString<240>* sifts;  // kSiftCount texts
};

// The whole screen; returns when the user leaves it (F10 keeps, Esc discards after
// confirmation). Leaving with F10 while the active criterion is empty turns the sift off.
void EditSiftCriteria(SiftChoices choices);

// The F6 list: functions first, then the field names in name order; name is the chosen
// entry's text unless cancelled. errorNumber: the error the correction dialog is open for
// (0 outside it); the list does not depend on it.
void ChooseField(host::LString<80>& name, std::int16_t errorNumber, bool& cancelled);

// The entries of the F6 list (the screen's field table), for ChooseField and its tests.
int ChoiceEntryCount();
void ChoiceEntryText(int entry, host::LString<80>& text);  // entry 1-based

}  // namespace criteria
