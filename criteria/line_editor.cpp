// The criterion line editor and the correction dialog.
#include "criteria/line_editor.h"

#include <algorithm>
#include <string>

#include "host/conversions.h"
#include "host/counted_text.h"
#include "host/field_entry.h"
#include "host/keys.h"
#include "host/messages.h"
#include "host/windows.h"

namespace criteria {

namespace {

// Keeps the user on a criterion until it compiles or Esc gives it up. EditCriterionLine loops
// around EditLines and passes a changed text to CompileCriterion; on an error that calls
// CorrectCriterion, which runs its own loop around EditLines on the same text. Each of the two
// loops holds its own copy of the text for Esc, so Esc in the dialog undoes only the dialog's
// changes. Cursors are 1-based, and drawing starts from the host's line anchor, to which ShowField
// returns before editing goes on.
constexpr std::uint8_t kF6Scan = 0x40;
constexpr std::int16_t kNoAction = 8;

const std::string& Mask() {
  static const std::string mask(kMaxCriterionLength, '_');
  return mask;
}

void TrimTrailingBlanks(CriterionText& text) {
  while (text.len > 0 && text.text[text.len - 1] == ' ') --text.len;
}

// The text in capitals, for comparisons that ignore the letter case.
std::string Capitals(const CriterionText& text) {
  CriterionText copy = text;
  host::HostUpperCase(255, copy);
  return copy.str();
}

// The whole field again, from the line anchor: the unused part blank.
void ShowField(const CriterionText& text) {
  // Padding to the full 240 characters overwrites what a longer earlier text left on the screen.
  std::string shown(text.view());
  shown.resize(kMaxCriterionLength, ' ');
  host::HostLineStart();
  ShowLines(1, shown, kLineWidth);
  host::HostLineStart();
}

}  // namespace

void ShowLines(std::int16_t style, std::string_view text, std::int16_t width) {
  // A width of 0 would never shorten the text below and the loop would not end.
  if (width <= 0) return;
  std::size_t w = static_cast<std::size_t>(width);
  std::int16_t line = 0;
  // With width 60, a text of 130 characters gives two whole pieces and a rest of 10, written after
  // the loop.
  while (text.size() >= w) {
    host::HostWriteText(style, text.substr(0, w));
    text.remove_prefix(w);
    host::HostCursorToFieldLine(0, ++line);
  }
  if (!text.empty()) host::HostWriteText(style, text);
}

void EditLines(CriterionText& text, std::int16_t& cursor, std::uint8_t& key, bool& changed) {
  static const host::CharSet accepted = host::CharSet::Range(32, 126);
  changed = false;
  for (;;) {
    // The host counts positions from 0, the cursor here from 1; a cursor below 1 is taken as 1.
    std::int16_t position = static_cast<std::int16_t>(std::max<std::int16_t>(cursor, 1) - 1);
    std::int16_t code = 0;
    bool edited = false;
    host::HostEditLongText(position, Mask(), accepted, text, kLineWidth, code, edited);
    // Line up and line down enter the host editor again, so the edits of all passes are added up.
    changed = changed || edited;
    cursor = static_cast<std::int16_t>(position + 1);
    key = static_cast<std::uint8_t>(code);
    // From 75 the cursor goes to 15; from 15 there is no line above and the field is left with
    // kUp.
    if (key == linekey::kLineUp) {
      if (cursor > kLineWidth) {
        cursor = static_cast<std::int16_t>(cursor - kLineWidth);
        continue;
      }
      key = linekey::kUp;
    } else if (key == linekey::kLineDown) {
      // From 180 the cursor goes to 240, the last position; from 181 it would be 241, so the field
      // is left.
      if (cursor + kLineWidth <= kMaxCriterionLength) {
        cursor = static_cast<std::int16_t>(cursor + kLineWidth);
        continue;
      }
      key = linekey::kEnter;
    }
    break;
  }
  // Tested after the line keys, so that a line down turned into Enter counts here too.
  if (key == linekey::kEnter && text.empty()) key = linekey::kDown;
  if (key == linekey::kDelete) {
    text.clear();
    cursor = 1;
  }
  ShowField(text);
}

bool FieldCanFit(std::string_view name, std::int16_t cursor, std::int16_t textLength) {
  int length = static_cast<int>(name.size());
  // A name of 10 characters needs a text of at most 230 and a cursor of at most 229.
  if (textLength + length > kMaxCriterionLength || cursor + length + 1 > kMaxCriterionLength) {
    host::HostReportError(33, 8, name, "FieldCanFit");
    return false;
  }
  return true;
}

void InsertChosenName(CriterionText& text, std::int16_t& cursor, std::string_view name) {
  // The padding comes before the fit test, so that the test counts the added blanks. They stay in
  // the text when the name is refused.
  if (cursor < 1) cursor = 1;
  while (text.len < cursor && text.len < kMaxCriterionLength) text.text[text.len++] = ' ';
  if (!FieldCanFit(name, cursor, static_cast<std::int16_t>(text.len))) return;
  host::HostInsertText(name, text, cursor);
  cursor = static_cast<std::int16_t>(cursor + name.size());
  ShowField(text);
}

std::string CriterionMessageLine(std::int16_t errorNumber, std::string_view detail) {
  auto compose = [errorNumber](std::string_view d) {
    std::uint8_t room[256];
    host::TextRef message(room, 255);
    message.clear();
    host::HostMessageText(errorNumber, 8, d, "CrtMessage", message);
    return std::string(message.view());
  };
  std::string line = compose(detail);
  const std::size_t width = static_cast<std::size_t>(kLineWidth);
  // A line of 70 with a detail of 30 is 10 too long; with 3 for the dots, 13 characters go, and 17
  // plus "..." bring the line to 60. A detail no longer than the excess shrinks to the dots alone.
  if (line.size() > width && !detail.empty()) {
    // A long word of the criterion gives way, not the end of the sentence around it.
    std::size_t over = line.size() - width + 3;
    std::string shorter(detail.substr(0, detail.size() > over ? detail.size() - over : 0));
    line = compose(shorter + "...");
  }
  if (line.size() > width) line.resize(width);
  return line;
}

void CrtMessage(std::int16_t errorNumber, std::string_view detail) {
  host::HostWriteCentred(3, host::HostScreenRows(), CriterionMessageLine(errorNumber, detail));
  host::HostBeep(3);
}

void EditCriterionLine(CriterionText& text, std::uint8_t expectedType, bool allowFunctions, ChooseFieldFn chooseField,
                       BindTokenFn bindToken, std::uint8_t& key) {
  TrimTrailingBlanks(text);
  const CriterionText remembered = text;
  // Compared in capitals, so a change of letter case alone is not compiled.
  const std::string rememberedCapitals = Capitals(remembered);
  host::HostDefineKey(kF6Scan, 2, "F6:Choose", linekey::kChoose);
  std::int16_t cursor = 1;
  do {
    bool changed = false;
    EditLines(text, cursor, key, changed);
    // F6 does not end the edit: with or without a choice, editing resumes at the cursor.
    while (key == linekey::kChoose) {
      host::LString<80> name;
      name.clear();
      bool cancelled = true;
      if (chooseField) chooseField(name, 0, cancelled);
      if (!cancelled) InsertChosenName(text, cursor, name.view());
      EditLines(text, cursor, key, changed);
    }
    TrimTrailingBlanks(text);
    // The comparison is with the text at entry, not the last one compiled, so a text that failed
    // is compiled again on the next pass unless it was put back.
    if (key != linekey::kEsc && Capitals(text) != rememberedCapitals) {
      std::uint8_t dialogKey = key;
      if (!CompileCriterion(text, expectedType, allowFunctions, chooseField, bindToken, dialogKey)) {
        key = linekey::kEditAgain;
      } else {
        key = dialogKey;
      }
      TrimTrailingBlanks(text);
      ShowField(text);
    }
  } while (key == linekey::kEditAgain);
  TrimTrailingBlanks(text);
  if (key == linekey::kEsc) {
    text = remembered;
    ShowField(text);
  }
  // Read before HostAfterEdit, so that the key line is redrawn in the mode it had during the edit,
  // now without the F6 label.
  std::int16_t saved = host::HostGetKeyLineMode();
  host::HostAfterEdit();
  host::HostDefineKey(kF6Scan, 2, "", kNoAction);
  host::HostRedrawKeyLine(saved);
}

void CorrectCriterion(std::int16_t errorNumber, CriterionText& text, const ExprToken& errorToken, std::uint8_t& key,
                      ChooseFieldFn chooseField) {
  key = linekey::kEsc;
  const CriterionText remembered = text;
  // Positions outside the field are pulled in: 0 becomes 1, 241 becomes 240.
  std::int16_t cursor = std::clamp<std::int16_t>(errorToken.Position, 1, kMaxCriterionLength);
  const std::int16_t errorPosition = cursor;
  const host::LString<80> badToken = TokenText();
  CrtMessage(errorNumber, badToken.view());
  const std::string screenHint(host::HostKeyHint());
  host::HostSetKeyHint("Enter:Check again  Esc:Undo the change");
  // Repeats only while F6 ended the edit and the text is not empty; any other key closes the
  // dialog.
  do {
    bool changed = false;
    EditLines(text, cursor, key, changed);
    if (key == linekey::kChoose) {
      host::LString<80> name;
      name.clear();
      bool cancelled = true;
      if (chooseField) chooseField(name, errorNumber, cancelled);
      // changed covers just the latest EditLines call. Once a name is inserted the cursor has
      // moved past errorPosition, so a second F6 adds a name instead of replacing one.
      if (!cancelled) {
        // A fresh unknown name under the untouched cursor is replaced by the choice.
        if (!changed && cursor == errorPosition && errorNumber == kErrUnknownField)
          host::HostDeleteText(text, cursor, static_cast<std::int16_t>(badToken.size()));
        InsertChosenName(text, cursor, name.view());
      }
    }
  } while (key == linekey::kChoose && !text.empty());
  if (key == linekey::kEsc) {
    text = remembered;
    ShowField(text);
  }
  host::HostSetKeyHint(screenHint);
  host::HostWriteCentred(1, host::HostScreenRows(), "");
}

void InstallCorrectionDialog() { SetCorrectionDialog(CorrectCriterion); }

}  // namespace criteria
