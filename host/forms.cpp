// Form services: drawing a form descriptor and editing its fields (keys in forms.h).
#include "host/forms.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "host/keys.h"
#include "host/terminal/screen.h"

namespace host {

using terminal::TheScreen;

namespace {

// Numbers outside 0 to 31 count as not in the set, which also keeps the shift within the 32 bits.
bool InSet(std::uint32_t set, int n) { return n >= 0 && n < 32 && ((set >> n) & 1u) != 0; }

// A field whose flag is not zero stays in the form even when its bit is in setA.
bool FieldIsOut(const FormDescriptor& form, int i) { return form.fields[i].flag == 0 && InSet(form.setA, i); }

bool PromptIsOut(const FormDescriptor& form, int i) {
  return i < 16 && form.prompts[i].flag1 == 0 && InSet(form.setB, i);
}

// Without a capacity of its own a binding holds as much as the field is wide. The limit of 255
// comes from the count, which is stored in a single byte.
int TextCapacity(const FormDescriptor& form, int i) {
  int capacity = form.bindings[i].capacity;
  return capacity > 0 ? std::min(capacity, 255) : form.fields[i].width;
}

// The first byte holds the count and the characters follow it. The result points into the bound
// memory, so a caller that wants to keep the text across SetBoundText must copy it. A count above
// the capacity is cut when read.
std::string_view BoundText(const FormDescriptor& form, int i) {
  const std::uint8_t* v = form.bindings[i].value;
  if (v == nullptr) return {};
  return {reinterpret_cast<const char*>(v + 1), static_cast<std::size_t>(std::min<int>(v[0], TextCapacity(form, i)))};
}

// Text beyond the capacity is dropped without notice, and bytes after the new end keep their old
// contents. A field without a bound value ignores the call.
void SetBoundText(const FormDescriptor& form, int i, std::string_view text) {
  std::uint8_t* v = form.bindings[i].value;
  if (v == nullptr) return;
  std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(TextCapacity(form, i)));
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), reinterpret_cast<char*>(v + 1));
  v[0] = static_cast<std::uint8_t>(n);
}

// The entries are views into list, which must outlive them. An empty entry between two commas is
// kept, so that later indexes stay right, but a comma at the very end adds none: A,,B gives three
// entries and A,B, gives two.
std::vector<std::string_view> Entries(std::string_view list) {
  std::vector<std::string_view> out;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    out.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal is given no end for b and would otherwise read
  // past it.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

int ChoiceIndexOf(std::string_view list, std::string_view text) {
  std::vector<std::string_view> entries = Entries(list);
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (EqualNoCase(entries[k], text)) return static_cast<int>(k);
  return -1;
}

// What field i shows now.
std::string FieldText(const FormDescriptor& form, int i) {
  const FormField& f = form.fields[i];
  const std::uint8_t* v = form.bindings[i].value;
  switch (f.kind) {
    case kFormYesNo:
    case kFormFinalYesNo:
      return v != nullptr && *v != 0 ? "Y" : "N";
    case kFormChoiceIndex: {
      std::vector<std::string_view> entries = Entries(f.choices);
      // A stored index beyond the list shows as a blank field and is not corrected here.
      if (v == nullptr || *v >= entries.size()) return {};
      return std::string(entries[*v]);
    }
    default:
      return std::string(BoundText(form, i));
  }
}

std::uint8_t AnswerAttribute(const FormField& f) {
  std::uint8_t background = TheScreen().background;
  // The darker colour marks fields the user cannot enter, by the same attribute test as in
  // HostFieldIsActive; the two must change together.
  return static_cast<std::uint8_t>(background | ((f.attribute & kFormDisplayOnly) && !(f.attribute & kFormAnswer) ? 0x07 : 0x0F));
}

void DrawFieldText(const FormField& f, std::string_view text, std::uint8_t attr) {
  std::string shown(text.substr(0, f.width));
  // Padding to the full width wipes what a longer earlier text left in the field.
  shown.resize(f.width, ' ');
  terminal::WriteAt(f.column, f.row, shown, attr);
}

void DrawField(const FormDescriptor& form, int i) {
  const FormField& f = form.fields[i];
  // A field that is out is blanked on the screen while its bound value stays, so it reappears
  // unchanged when it comes back in.
  if (FieldIsOut(form, i)) {
    terminal::FillAt(f.column, f.row, f.width, ' ', static_cast<std::uint8_t>(TheScreen().background | 0x07));
    return;
  }
  DrawFieldText(f, FieldText(form, i), AnswerAttribute(f));
}

void DrawPrompt(const FormDescriptor& form, int i) {
  const FormPrompt& p = form.prompts[i];
  std::uint8_t background = TheScreen().background;
  if (PromptIsOut(form, i)) {
    terminal::FillAt(p.column, p.row, p.length, ' ', static_cast<std::uint8_t>(background | 0x07));
    return;
  }
  std::uint8_t fg = static_cast<std::uint8_t>(p.attribute & 0x0F);
  // A text colour of 0 or one equal to the background is replaced, since the latter could not be
  // seen: on background 0x10 a prompt with colour 1 is drawn as 0x1B.
  if (fg == 0 || fg == (background >> 4)) fg = 0x0B;
  terminal::WriteAt(p.column, p.row, std::string_view(p.text == nullptr ? "" : p.text, p.text == nullptr ? 0 : p.length),
                    static_cast<std::uint8_t>(background | fg));
}

// Whether the text field being edited, or the last one, refused a character for want of room.
bool& TextCut() {
  // One flag serves all forms: HostEditField clears it, EditText sets it and HostFieldTextWasCut
  // reads it.
  static bool cut = false;
  return cut;
}

// Editing a text field: the first character typed replaces the text; after a cursor key,
// characters are inserted.
int EditText(const FormDescriptor& form, int i) {
  const FormField& f = form.fields[i];
  std::string original(BoundText(form, i));
  // Typing changes this copy alone; the bound value is written once, when a key with an exit code
  // arrives.
  std::string text = original;
  int capacity = TextCapacity(form, i);
  int width = std::max<int>(f.width, 1);
  std::size_t pos = 0;
  bool fresh = true;
  terminal::Screen& s = TheScreen();
  for (;;) {
    // Once the cursor passes the last column the text scrolls to keep it there. With width 5 and
    // position 7 the offset is 3, so the text is drawn from its fourth character and the cursor
    // stands in the fifth column.
    int offset = static_cast<int>(pos) >= width ? static_cast<int>(pos) - width + 1 : 0;
    DrawFieldText(f, std::string_view(text).substr(static_cast<std::size_t>(std::min<int>(offset, static_cast<int>(text.size())))),
                  terminal::HighlightAttribute());
    s.cursorColumn = f.column + static_cast<int>(pos) - offset;
    s.cursorRow = f.row;
    KeyEvent key = terminal::ReadKey();
    int code = terminal::EditExitCode(key);
    if (code >= 0) {
      SetBoundText(form, i, code == 3 ? original : text);
      return code;
    }
    switch (key.key) {
      case Key::Char:
        if (key.ch < 0x20) break;
        // The old text is cleared before the room check, so the first character typed into a full
        // field replaces the text and is not refused.
        if (fresh) {
          text.clear();
          pos = 0;
        }
        if (static_cast<int>(text.size()) >= capacity) {
          TextCut() = true;
          terminal::Beep();
        } else {
          text.insert(pos, 1, static_cast<char>(key.ch));
          ++pos;
        }
        break;
      case Key::Left:
        if (pos > 0) --pos;
        break;
      case Key::Right:
        if (pos < text.size()) ++pos;
        break;
      case Key::Home:
        pos = 0;
        break;
      case Key::End:
        pos = text.size();
        break;
      case Key::Backspace:
        // As the first key Backspace empties the whole field, whereas Delete removes just the
        // character under the cursor.
        if (fresh) {
          text.clear();
          pos = 0;
        } else if (pos > 0) {
          text.erase(--pos, 1);
        }
        break;
      case Key::Delete:
        if (pos < text.size()) text.erase(pos, 1);
        break;
      default:
        terminal::Beep();
        break;
    }
    // Any key that did not end the edit gets here, even one that beeped or a control character, so
    // replacing the text is possible with the very first key alone.
    fresh = false;
  }
}

int EditYesNo(const FormDescriptor& form, int i) {
  const FormField& f = form.fields[i];
  std::uint8_t* v = form.bindings[i].value;
  std::uint8_t original = v != nullptr ? *v : 0;
  std::uint8_t answer = original != 0 ? 1 : 0;
  terminal::Screen& s = TheScreen();
  for (;;) {
    DrawFieldText(f, answer ? "Y" : "N", terminal::HighlightAttribute());
    s.cursorColumn = f.column;
    s.cursorRow = f.row;
    KeyEvent key = terminal::ReadKey();
    int code = terminal::EditExitCode(key);
    if (code >= 0) {
      // Esc puts back the exact byte found, while other endings store 0 or 1: a stored 5 is shown
      // as Y and becomes 1 on Enter.
      if (v != nullptr) *v = code == 3 ? original : answer;
      return code;
    }
    int c = key.key == Key::Char ? std::toupper(key.ch) : 0;
    if (c == 'Y')
      answer = 1;
    else if (c == 'N')
      answer = 0;
    else if (c == ' ')
      answer = answer ? 0 : 1;
    else
      terminal::Beep();
  }
}

int EditChoice(const FormDescriptor& form, int i) {
  const FormField& f = form.fields[i];
  std::vector<std::string_view> entries = Entries(f.choices);
  std::uint8_t* v = form.bindings[i].value;
  bool byIndex = f.kind == kFormChoiceIndex;
  std::string originalText(byIndex ? std::string_view() : BoundText(form, i));
  std::uint8_t originalIndex = byIndex && v != nullptr ? *v : 0;
  // An index of -1 means that the present value is not among the entries.
  int index = byIndex ? (originalIndex < entries.size() ? originalIndex : -1) : ChoiceIndexOf(f.choices, originalText);
  int count = static_cast<int>(entries.size());
  terminal::Screen& s = TheScreen();
  for (;;) {
    // A text that matches no entry is still shown as it is, until a key picks an entry.
    std::string_view shown = index >= 0 ? entries[index] : std::string_view(originalText);
    DrawFieldText(f, shown, terminal::HighlightAttribute());
    s.cursorColumn = f.column;
    s.cursorRow = f.row;
    KeyEvent key = terminal::ReadKey();
    int code = terminal::EditExitCode(key);
    if (code >= 0) {
      if (code == 3) {
        if (byIndex && v != nullptr) *v = originalIndex;
        if (!byIndex) SetBoundText(form, i, originalText);
      } else if (index >= 0) {
        if (byIndex && v != nullptr) *v = static_cast<std::uint8_t>(index);
        if (!byIndex) SetBoundText(form, i, entries[index]);
      }
      return code;
    }
    // An empty list would make the remainders below divide by zero. The ending keys were handled
    // above, so the field can still be left.
    if (count == 0) {
      terminal::Beep();
      continue;
    }
    int c = key.key == Key::Char ? key.ch : 0;
    // Plus and minus are taken as steps before the search by first character, so an entry
    // beginning with one of them cannot be found by typing it.
    if (key.key == Key::Right || c == ' ' || c == '+') {
      // From -1 this gives 0, the first entry; stepping back from -1 or 0 gives the last.
      index = (index + 1) % count;
    } else if (key.key == Key::Left || c == '-') {
      index = index <= 0 ? count - 1 : index - 1;
    } else if (c > ' ') {
      int found = -1;
      // The search starts after the current entry and comes round to it last, so repeating a
      // letter walks through its matches: in Red,Rose,Blue with Red shown, r goes to Rose and the
      // next r back to Red.
      for (int step = 1; step <= count && found < 0; ++step) {
        int k = ((index < 0 ? -1 : index) + step + count) % count;
        if (!entries[k].empty() && std::toupper(static_cast<unsigned char>(entries[k][0])) == std::toupper(c)) found = k;
      }
      if (found >= 0)
        index = found;
      else
        terminal::Beep();
    } else {
      terminal::Beep();
    }
  }
}

// The keys a field of this kind takes besides the function keys: the answer keys, and the
// keys that move between the fields (Enter and Down on, Up back, PgUp and PgDn to the first
// and the last field).
std::string_view FieldKeyHint(std::uint8_t kind) {
  switch (kind) {
    case kFormYesNo:
    case kFormFinalYesNo: return "Y/N/Space:Answer  Enter/\x18\x19/PgUp/PgDn:Field";
    case kFormChoiceIndex:
    case kFormChoiceText: return "Space/\x1B\x1A:Choose  Enter/\x18\x19/PgUp/PgDn:Field";
    default: return "Enter/\x18\x19/PgUp/PgDn:Field";
  }
}

// Blanks the window (the key line stays when it is drawn on the window's last row).
void ClearWindow() {
  terminal::Screen& s = TheScreen();
  std::uint8_t blank = static_cast<std::uint8_t>(s.background | 0x07);
  int rows = s.window.Height();
  if (s.keyLineShown && s.window.bottom == terminal::kKeyLineRow) --rows;
  for (int r = 1; r <= rows; ++r) terminal::FillAt(1, r, s.window.Width(), ' ', blank);
}

}  // namespace

void HostShowForm(FormDescriptor& form) {
  ClearWindow();
  // From here on HostSetFieldSets draws its changes at once.
  form.shown = true;
  HostRefreshForm(form, 0);
}

// Just the cells of the prompts and fields are blanked, not the whole window, and the bound values
// are untouched.
void HostEraseForm(FormDescriptor& form) {
  std::uint8_t blank = static_cast<std::uint8_t>(TheScreen().background | 0x07);
  for (int i = 0; i <= form.lastPrompt; ++i)
    terminal::FillAt(form.prompts[i].column, form.prompts[i].row, form.prompts[i].length, ' ', blank);
  for (int i = 0; i <= form.lastField; ++i)
    terminal::FillAt(form.fields[i].column, form.fields[i].row, form.fields[i].width, ' ', blank);
  form.shown = false;
}

void HostRefreshForm(FormDescriptor& form, std::int16_t what) {
  // Any value of what other than 0 leaves the prompts alone and redraws the fields.
  if (what == 0)
    for (int i = 0; i <= form.lastPrompt; ++i) DrawPrompt(form, i);
  for (int i = 0; i <= form.lastField; ++i) DrawField(form, i);
}

void HostShowPrompt(FormDescriptor& form, std::int16_t promptIndex) {
  if (promptIndex >= 0 && promptIndex <= form.lastPrompt) DrawPrompt(form, promptIndex);
}

void HostEditField(FormDescriptor& form, std::int16_t fieldIndex, std::int16_t& exitCode) {
  if (!HostFieldIsActive(form, fieldIndex)) {
    // Code 2 means forward to HostNextField, so a caller that passes exit codes on to it moves
    // past a field that cannot be edited.
    exitCode = 2;
    return;
  }
  terminal::Screen& s = TheScreen();
  const FormField& f = form.fields[fieldIndex];
  s.anchorColumn = f.column;
  s.anchorRow = f.row;
  s.showCursor = true;
  TextCut() = false;
  // The key line names the keys of the field being edited.
  const std::string screenHint(HostKeyHint());
  // The screen's own hint was put in a string beforehand, so it can be restored after the edit
  // once this call has replaced it.
  HostSetKeyHint(FieldKeyHint(f.kind));
  int code;
  switch (f.kind) {
    case kFormYesNo:
    case kFormFinalYesNo: code = EditYesNo(form, fieldIndex); break;
    case kFormChoiceIndex:
    case kFormChoiceText: code = EditChoice(form, fieldIndex); break;
    default: code = EditText(form, fieldIndex); break;
  }
  s.showCursor = false;
  HostSetKeyHint(screenHint);
  // The field is drawn again from its bound value, which removes the highlight and shows a
  // scrolled text from its beginning.
  DrawField(form, fieldIndex);
  exitCode = static_cast<std::int16_t>(code);
}

// The answer holds until HostEditField next edits an active field; a call for an inactive one
// returns before the flag is cleared.
bool HostFieldTextWasCut() { return TextCut(); }

void HostShowField(FormDescriptor& form, std::int16_t fieldIndex) {
  if (fieldIndex >= 0 && fieldIndex <= form.lastField) DrawField(form, fieldIndex);
}

bool HostFieldIsActive(const FormDescriptor& form, std::int16_t fieldIndex) {
  // The range is checked first because the lines below index the field array.
  if (fieldIndex < 0 || fieldIndex > form.lastField) return false;
  const FormField& f = form.fields[fieldIndex];
  if ((f.attribute & kFormDisplayOnly) && !(f.attribute & kFormAnswer)) return false;
  return !FieldIsOut(form, fieldIndex);
}

void HostNextField(const FormDescriptor& form, std::int16_t exitCode, std::int16_t& fieldIndex) {
  int count = form.lastField + 1;
  auto step = [&](int from, int direction) {
    // With count steps the search comes back to its start, so a single active field follows
    // itself. If no field is active the starting number is returned.
    for (int k = 1; k <= count; ++k) {
      // The remainder is taken twice because it can be negative in C++: from field 0 of 4, one
      // step back gives -1, then 3.
      int i = ((from + direction * k) % count + count) % count;
      if (HostFieldIsActive(form, static_cast<std::int16_t>(i))) return i;
    }
    return from;
  };
  switch (exitCode) {
    case 0:
    case 2: fieldIndex = static_cast<std::int16_t>(step(fieldIndex, 1)); break;
    case 1: fieldIndex = static_cast<std::int16_t>(step(fieldIndex, -1)); break;
    // Starting at the last field and going forward makes field 0 the first one tried; code 12
    // mirrors this to find the last active field.
    case 11: fieldIndex = static_cast<std::int16_t>(step(count - 1, 1)); break;
    case 12: fieldIndex = static_cast<std::int16_t>(step(0, -1)); break;
    default: break;
  }
}

void HostSetFieldSets(FormDescriptor& form, std::uint32_t setA, std::uint16_t setB) {
  std::uint32_t oldA = form.setA;
  std::uint16_t oldB = form.setB;
  form.setA = setA;
  form.setB = setB;
  // A form that is not on the screen just records the new sets; the next HostShowForm draws by
  // them.
  if (!form.shown) return;
  // Just the fields whose bit changed are drawn, which leaves the rest of the screen alone. Fields
  // from 32 on have no bit and cannot change here.
  for (int i = 0; i <= form.lastField && i < 32; ++i)
    if (InSet(oldA, i) != InSet(setA, i)) DrawField(form, i);
  for (int i = 0; i <= form.lastPrompt && i < 16; ++i)
    if (InSet(oldB, i) != InSet(setB, i)) DrawPrompt(form, i);
}

}  // namespace host
