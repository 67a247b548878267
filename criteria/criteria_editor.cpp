// The sift criteria screen and the F6 list of functions and fields.
#include "criteria/criteria_editor.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "criteria/expression_parser.h"
#include "criteria/line_editor.h"
#include "host/conversions.h"
#include "host/counted_text.h"
#include "host/field_entry.h"
#include "host/keys.h"
#include "host/messages.h"
#include "host/windows.h"
#include "interchange/data_dictionary.h"
#include "interchange/pickers.h"
#include "interchange/prompts.h"

namespace criteria {

namespace {

constexpr std::uint8_t kF4Scan = 0x3E;
constexpr std::uint8_t kF6Scan = 0x40;
constexpr std::uint8_t kF10Scan = 0x44;
// The key loop in EditSiftCriteria has no case for 8, so a key giving this code leaves the user on
// the same item.
constexpr std::int16_t kNoAction = 8;

// The field names of the screen's file in name order (indexes of the descriptors).
struct NameIndex {
  std::int16_t entry[256];
  int count = 0;
};
// One index shared by the whole program: BuildNameIndex fills it when the screen opens, and the F6
// list reads it. Its entries are positions in the field table, so they hold only for the table
// they were built from.
NameIndex& Names() {
  static NameIndex index;
  return index;
}

void BuildNameIndex(const values::FieldDescriptor* fields, std::int16_t lastField) {
  NameIndex& index = Names();
  std::iota(std::begin(index.entry), std::end(index.entry), std::int16_t{0});
  // lastField is an index, not a count: 2 gives three entries. A null table or a negative
  // lastField gives none, which also keeps the loops over the names from touching a null table.
  index.count = fields ? std::clamp<int>(lastField + 1, 0, 256) : 0;
  // Character codes, a shorter text first when it begins the other.
  std::stable_sort(index.entry, index.entry + index.count, [fields](std::int16_t a, std::int16_t b) {
    return fields[a].name.view() < fields[b].name.view();
  });
}

// Without an export mark field the list is one function shorter; ChoiceEntryText then skips the
// first entry of the function table to match.
int FunctionEntryCount() { return interchange::HasExportMarkField() ? kFunctionCount : kFunctionCount - 1; }

std::string Capitals(const host::LString<240>& text) {
  host::LString<240> copy = text;
  host::HostUpperCase(240, copy);
  return copy.str();
}

// Rows 4, 10 and 16 of the window. The gap of six leaves room for the four lines of sixty that a
// full criterion of 240 characters takes.
std::int16_t CriterionRow(int k) { return static_cast<std::int16_t>(6 * k - 2); }

void ShowActiveNumber(std::int16_t active) {
  host::HostGotoXY(30, 2);
  host::HostWriteNumber(1, 1, active);
}

}  // namespace

int ChoiceEntryCount() { return FunctionEntryCount() + Names().count; }

// An entry outside the list leaves the text empty.
void ChoiceEntryText(int entry, host::LString<80>& text) {
  text.clear();
  int functions = FunctionEntryCount();
  if (entry >= 1 && entry <= functions) {
    // "@()" with the function's name inserted at position 2.
    int function = interchange::HasExportMarkField() ? entry : entry + 1;
    text.assign("@()");
    // "Today" becomes "@Today()".
    host::HostInsertText(kFunctionTable[function - 1].name.view(), text, 2);
    return;
  }
  // Zero-based position among the names: with 7 functions, entry 8 gives 0, the first name in
  // order.
  int i = entry - functions - 1;
  const values::FieldDescriptor* fields = ExpressionFields();
  if (fields && i >= 0 && i < Names().count) text.assign(fields[Names().entry[i]].name.view());
}

void ChooseField(host::LString<80>& name, std::int16_t /*errorNumber*/, bool& cancelled) {
  cancelled = true;
  const values::FieldDescriptor* fields = ExpressionFields();
  int longest = 0;
  for (int i = 0; i < Names().count; ++i)
    longest = std::max<int>(longest, static_cast<int>(fields[Names().entry[i]].name.size()));
  // At least 11 columns, so a file with short field names still gets a usable list.
  std::int16_t width = static_cast<std::int16_t>(std::max(longest, 10) + 1);
  int entries = ChoiceEntryCount();
  std::int16_t rows = static_cast<std::int16_t>(std::min(entries, 20));
  // Centres the list vertically: 10 entries fill rows 7 to 16, and 20 or more fill rows 2 to 21.
  std::int16_t top = static_cast<std::int16_t>((24 - rows) / 2);
  host::HostOpenWindow(static_cast<std::int16_t>(78 - width), top, 79, static_cast<std::int16_t>(top + rows - 1));
  std::uint8_t exitKey = interchange::listkey::kEnter;
  std::int16_t current = 1;
  interchange::PickFromList(
      exitKey, current, [](std::int16_t item, host::LString<80>& text) { ChoiceEntryText(item, text); },
      static_cast<std::int16_t>(entries), width, rows);
  // Must come before the window closes, while the list is still on the screen.
  interchange::NoteDialogueClosing("ChooseField");
  if (exitKey != interchange::listkey::kEsc) {
    ChoiceEntryText(current, name);
    cancelled = false;
  }
  host::HostCloseWindow();
}

namespace {

void DrawSiftWindow() {
  host::HostOpenTextWindow(1, 3, 80, 25, 1, 0);
  // Only this screen's keys work here: the request form's F9 stays with the form.
  for (std::uint8_t scan = 0x3B; scan <= 0x44; ++scan) host::HostRemoveKey(scan);
  host::HostSetKeyHint("Enter/\x18\x19:Move  Esc:Leave");
  host::HostDefineKey(kF4Scan, 2, "", kNoAction);
  host::HostDefineKey(kF6Scan, 2, "", kNoAction);
  host::HostDefineKey(kF10Scan, 2, "F10:Save", linekey::kSave);
  host::HostRedrawKeyLine(0);
  host::HostGotoXY(8, 2);
  host::HostWriteText(1, "Active Sift Criteria:");
  const char* labels[kSiftCount] = {"1:", "2:", "3:"};
  for (int k = 1; k <= kSiftCount; ++k) {
    host::HostGotoRow(CriterionRow(k));
    host::HostWriteText(1, labels[k - 1]);
  }
}

// The number of the active criterion, 1 to 3; Esc gives back the number the item had when
// it was entered. key: the key that left the item.
void GetActiveSift(std::int16_t& active, std::uint8_t& key) {
  const std::int16_t before = active;
  host::HostSetWindowAttribute(13);
  std::int16_t code = 0;
  host::HostGotoXY(30, 2);
  host::HostEditNumber(code, 1, active);
  // F10 and the movement keys can't carry a number outside 1 to 3 out of the item; only Esc gets
  // past, and the old number is then put back. EditSiftCriteria relies on this when it indexes the
  // texts with active - 1.
  while (code != linekey::kEsc && (active < 1 || active > kSiftCount)) {
    host::HostReportError(44, 8, "", "GetActiveSift");
    host::HostGotoXY(30, 2);
    host::HostEditNumber(code, 1, active);
  }
  if (code == linekey::kEsc) active = before;
  ShowActiveNumber(active);
  key = static_cast<std::uint8_t>(code);
}

// Criterion k on its line, with F4 to delete it. key: the key that left the line.
void EditCriterion(host::LString<240>& text, int k, std::uint8_t& key) {
  // F4 deletes only while a criterion is being edited; it is switched off again below, so it does
  // nothing on the active number.
  host::HostDefineKey(kF4Scan, 2, "F4:Del", linekey::kDelete);
  host::HostSetWindowAttribute(14);
  host::HostGotoXY(11, CriterionRow(k));
  EditCriterionLine(text, values::kLogical, true, ChooseField, ResolveName, key);
  if (key == linekey::kDelete) text.clear();
  host::HostAfterEdit();
  host::HostDefineKey(kF4Scan, 2, "", kNoAction);
  host::HostRedrawKeyLine(0);
}

// Esc: true when the screen may close; changed criteria are given back once the user agrees.
bool LeaveWithoutSaving(SiftChoices& choices, const host::LString<240>* backup, std::int16_t activeBackup) {
  bool changed = choices.activeSift != activeBackup;
  // Compared in capitals, so a change of letter case alone asks no question and the new spelling
  // stays.
  for (int k = 0; k < kSiftCount && !changed; ++k) changed = Capitals(choices.sifts[k]) != Capitals(backup[k]);
  if (!changed) return true;
  // The question is skipped when no more keys can come; the old texts are then restored without an
  // answer.
  if (!interchange::NoMoreKeys() && !interchange::AreYouSure()) return false;
  for (int k = 0; k < kSiftCount; ++k) choices.sifts[k] = backup[k];
  choices.activeSift = activeBackup;
  return true;
}

}  // namespace

// choices is a copy, but its reference and pointer lead to the caller's data, so every edit lands
// there at once. Hence the backup, which Esc needs to undo them.
void EditSiftCriteria(SiftChoices choices) {
  InstallCorrectionDialog();
  DrawSiftWindow();
  SetExpressionFieldTable(choices.fields, choices.lastField);

  std::int16_t& active = choices.activeSift;
  if (active < 0 || active > kSiftCount) active = 0;  // never anything but 0 to 3
  host::LString<240> backup[kSiftCount];
  for (int k = 1; k <= kSiftCount; ++k) {
    backup[k - 1] = choices.sifts[k - 1];
    host::HostGotoXY(11, CriterionRow(k));
    ShowLines(1, choices.sifts[k - 1].view(), kLineWidth);
    // The first criterion with text wins, since active is no longer 0 for the later ones.
    if (active == 0 && !choices.sifts[k - 1].empty()) active = static_cast<std::int16_t>(k);
  }
  if (active == 0) active = 1;
  // Taken after the default is chosen, so that choosing it doesn't count as a change by the user.
  const std::int16_t activeBackup = active;
  ShowActiveNumber(active);
  BuildNameIndex(choices.fields, choices.lastField);

  int item = 1;
  std::uint8_t key = 0;
  bool done = false;
  while (!done) {
    if (item == 1) GetActiveSift(active, key);
    else EditCriterion(choices.sifts[item - 2], item - 1, key);
    switch (key) {
      // Item 1 is the active number, items 2 to 4 are the criteria. Moving forward wraps from 4 to
      // 1.
      case 0: case 2: item = item % 4 + 1; break;
      // Backward, adding 2 before the remainder avoids a negative value: 1 goes to 4, and 3 goes
      // to 2.
      case 1: case 15: item = (item + 2) % 4 + 1; break;
      case 11: case 14: item = 1; break;
      case 12: case 13: item = 4; break;
      case linekey::kSave: done = true; break;
      // If the user declines to leave, item is unchanged and editing resumes where Esc was
      // pressed.
      case linekey::kEsc: done = LeaveWithoutSaving(choices, backup, activeBackup); break;
      default: break;
    }
  }
  // Only the active criterion counts: with 3 active and empty, the sift is turned off even if
  // criterion 2 has text.
  if (key == linekey::kSave && choices.sifts[active - 1].empty()) active = 0;
  interchange::NoteDialogueClosing("EditSiftCriteria");
  host::HostCloseWindow();
}

}  // namespace criteria
