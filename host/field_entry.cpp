// Field entry services: numbers, yes/no answers and long texts edited at the cursor.
#include "host/field_entry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/keys.h"
#include "host/terminal/screen.h"

namespace host {

using terminal::TheScreen;

namespace {

// Marks the cursor shown while an edit runs, and hidden again on every way out.
struct CursorShown {
  // The cursor is switched off at the end whatever its state was before, so an edit that starts
  // with a visible cursor still leaves it hidden.
  CursorShown() { TheScreen().showCursor = true; }
  ~CursorShown() { TheScreen().showCursor = false; }
};

// The exit codes of the long text editor, which keeps Up and Down for its own lines.
int LongTextExitCode(const KeyEvent& key) {
  switch (key.key) {
    case Key::Enter: return 0;
    case Key::BackTab: return 1;
    case Key::Tab: return 2;
    case Key::Esc:
    case Key::Interrupt: return 3;
    case Key::CtrlHome: return 11;
    case Key::CtrlEnd: return 12;
    case Key::PgDn: return 13;
    case Key::PgUp: return 14;
    case Key::Up: return 15;
    case Key::Down: return 16;
    // Left, Home, Insert and typed characters come here too. A result of 0 or more ends the edit
    // before HostEditLongText looks at the key itself; a negative one leaves the key to its
    // switch.
    default: return terminal::DefinedKeyCode(key);
  }
}

}  // namespace

// The number is edited as text and turned back into an integer when a key with an exit code
// arrives, so half-typed states such as a lone minus sign can exist while typing.
void HostEditNumber(std::int16_t& key, std::int16_t width, std::int16_t& value) {
  terminal::Screen& s = TheScreen();
  CursorShown cursor;
  int column = s.cursorColumn, row = s.cursorRow;
  width = std::max<std::int16_t>(width, 1);
  std::string digits = std::to_string(value);
  bool fresh = true;
  auto show = [&](std::uint8_t attr) {
    std::size_t w = static_cast<std::size_t>(width);
    // A text longer than the field shows its last characters: 12345 in three columns appears as
    // 345. A shorter one is padded on the left, which also wipes digits left from a longer number.
    std::string shown = digits.size() >= w ? digits.substr(digits.size() - w) : std::string(w - digits.size(), ' ');
    if (digits.size() < w) shown.append(digits);
    terminal::WriteAt(column, row, shown, attr);
  };
  for (;;) {
    show(terminal::HighlightAttribute());
    s.cursorColumn = column + width - 1;
    s.cursorRow = row;
    KeyEvent k = terminal::ReadKey();
    int code = terminal::EditExitCode(k);
    if (code >= 0) {
      // Code 3 skips the conversion, so value still holds the starting number when the text is
      // rebuilt from it below.
      if (code != 3) {
        // from_chars stores nothing when it finds no digits, so an emptied field or a lone minus
        // sign gives the 0 set here. The clamp keeps the narrowing cast in range: 99999 typed in
        // five columns is stored as 32767.
        int v = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), v);
        value = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
      }
      // The text is rebuilt from the stored number, so the screen agrees with value after the
      // edit: 007 is left as 7, and a clamped number shows its limit.
      digits = std::to_string(value);
      show(terminal::StyleAttribute(1));
      s.cursorColumn = column;
      key = static_cast<std::int16_t>(code);
      return;
    }
    if (k.key == Key::Char && (std::isdigit(k.ch) || (k.ch == '-'))) {
      // The old number goes before the room check; otherwise a number that fills the field, such
      // as 123 in three columns, would refuse the first digit. Clearing it also lets a minus sign
      // in, which needs an empty text.
      if (fresh) digits.clear();
      bool fits = digits.size() < static_cast<std::size_t>(width) && (k.ch != '-' || digits.empty());
      if (fits)
        digits += static_cast<char>(k.ch);
      else
        terminal::Beep();
      fresh = false;
    } else if (k.key == Key::Backspace) {
      if (!digits.empty()) digits.pop_back();
      // Backspace also ends the replacing state, so the next digit is appended: 25, Backspace, 7
      // gives 27. A key that just beeps leaves that state as it is.
      fresh = false;
    } else {
      terminal::Beep();
    }
  }
}

void HostAskYesNo(std::int16_t& key, char& answer) {
  terminal::Screen& s = TheScreen();
  CursorShown cursor;
  // Lower case is raised before shownDefault is worked out, so a starting y counts as an answer
  // that Enter may keep.
  if (answer == 'y' || answer == 'n') answer = static_cast<char>(std::toupper(answer));
  const bool shownDefault = answer == 'Y' || answer == 'N';
  // The question's keys, not those of the screen it stands on.
  OwnKeyLine keyLine(shownDefault ? (answer == 'Y' ? "Y:Yes  N/Esc:No  Enter:Yes" : "Y:Yes  N/Esc:No  Enter:No")
                                  : "Y:Yes  N/Esc:No");
  int column = s.cursorColumn, row = s.cursorRow;
  auto show = [&](std::uint8_t attribute) {
    char shown = answer == 'Y' || answer == 'N' ? answer : ' ';
    terminal::WriteAt(column, row, std::string_view(&shown, 1), attribute);
  };
  for (;;) {
    show(terminal::HighlightAttribute());
    s.cursorColumn = column;
    s.cursorRow = row;
    KeyEvent k = terminal::ReadKey();
    int c = k.key == Key::Char ? std::toupper(static_cast<unsigned char>(k.ch)) : 0;
    int code = terminal::EditExitCode(k);
    // This chain decides which keys may end the question. Y and N take the Enter code whatever
    // EditExitCode said, and Up, Down and defined function keys are turned back to -1, which leads
    // to the beep.
    if (c == 'Y' || c == 'N') {
      answer = static_cast<char>(c);
      code = exitcode::kEnter;
    } else if (code == exitcode::kEnter && !shownDefault) {
      code = -1;  // nothing shown to keep
    } else if (code != exitcode::kEnter && code != exitcode::kEsc) {
      code = -1;
    }
    if (code >= 0) {
      show(terminal::StyleAttribute(1));
      // Since answer changes in the loop just when Y or N also ends it, Esc has nothing to
      // restore: a question begun with Y returns code 3 and still holds Y.
      key = static_cast<std::int16_t>(code);
      return;
    }
    terminal::Beep();
  }
}

void HostEditLongText(std::int16_t& cursor, std::string_view mask, const CharSet& accepted, TextRef text,
                      std::int16_t width, std::int16_t& key, bool& changed) {
  terminal::Screen& s = TheScreen();
  CursorShown shown;
  changed = false;
  width = std::max<std::int16_t>(width, 1);
  int originColumn = s.anchorColumn, originRow = s.anchorRow;
  // The longest text is bounded by both the mask and the room in text; with an empty mask the room
  // alone decides, and unused cells are drawn as blanks.
  int maxLength = static_cast<int>(std::min<std::size_t>(mask.size(), static_cast<std::size_t>(text.max)));
  if (maxLength == 0) maxLength = text.max;
  std::string value(text.view());
  // The cursor stays on a cell of the field, at most maxLength - 1. The inner max keeps the upper
  // bound from falling below the lower one, which clamp does not allow.
  int pos = std::clamp<int>(cursor, 0, std::max(maxLength - 1, 0));
  bool overwrite = false;
  auto draw = [&](std::uint8_t attr) {
    // All cells are drawn on each pass, so mask characters reappear where text was deleted. With a
    // width of 10, position 12 falls in the third column of the second line.
    for (int i = 0; i < maxLength; ++i) {
      char c = i < static_cast<int>(value.size()) ? value[static_cast<std::size_t>(i)]
                                                  : (i < static_cast<int>(mask.size()) ? mask[static_cast<std::size_t>(i)] : ' ');
      terminal::WriteAt(originColumn + i % width, originRow + i / width, std::string_view(&c, 1), attr);
    }
  };
  for (;;) {
    draw(terminal::HighlightAttribute());
    s.cursorColumn = originColumn + pos % width;
    s.cursorRow = originRow + pos / width;
    KeyEvent k = terminal::ReadKey();
    int code = LongTextExitCode(k);
    if (code >= 0) {
      text.assign(value);
      draw(terminal::StyleAttribute(1));
      cursor = static_cast<std::int16_t>(pos);
      key = static_cast<std::int16_t>(code);
      return;
    }
    int length = static_cast<int>(value.size());
    switch (k.key) {
      case Key::Char:
        if (!accepted.Has(k.ch)) {
          terminal::Beep();
          break;
        }
        // Typing beyond the end first fills the gap: with ab and the cursor at 5, three blanks are
        // added and the character lands at position 5. As pos is below maxLength, the padding
        // leaves room for it. From here length is out of date, hence the fresh value.size() calls.
        if (pos > length) value.append(static_cast<std::size_t>(pos - length), ' ');
        // Overwriting needs a character under the cursor; at the end of the text it falls through
        // to insertion, so the text can still grow.
        if (overwrite && pos < static_cast<int>(value.size())) {
          value[static_cast<std::size_t>(pos)] = static_cast<char>(k.ch);
        } else if (static_cast<int>(value.size()) < maxLength) {
          value.insert(static_cast<std::size_t>(pos), 1, static_cast<char>(k.ch));
        } else {
          terminal::Beep();
          break;
        }
        changed = true;
        if (pos < maxLength - 1) ++pos;
        break;
      case Key::Insert: overwrite = !overwrite; break;
      case Key::Left:
        if (pos > 0) --pos;
        break;
      case Key::Right:
        if (pos < maxLength - 1) ++pos;
        break;
      case Key::Home: pos = 0; break;
      case Key::End: pos = std::min(length, maxLength - 1); break;
      case Key::Backspace:
        if (pos > 0) {
          --pos;
          // In the blank part beyond the text Backspace just moves the cursor, and changed keeps
          // its value.
          if (pos < length) {
            value.erase(static_cast<std::size_t>(pos), 1);
            changed = true;
          }
        }
        break;
      case Key::Delete:
        if (pos < length) {
          value.erase(static_cast<std::size_t>(pos), 1);
          changed = true;
        }
        break;
      default: terminal::Beep(); break;
    }
  }
}

void HostFormatPicture(std::int16_t typeCode, const std::uint8_t* value, std::int16_t width, TextRef text) {
  std::string out;
  char buffer[300];
  LString<255> scratch{};
  switch (typeCode) {
    case 9: out = std::to_string(value[0]); break;
    case 11:
    case 13:
    case 16: out = std::to_string(GetInt16(value)); break;
    case 0:
    case 7:
    case 12:
    case 17: out = std::to_string(GetInt32(value)); break;
    case 1:
    case 4:
    case 10:
    case 14:
    case 15: out.assign(reinterpret_cast<const char*>(value + 1), value[0]); break;
    case 6:
    case 18: out.assign(1, value[0] != 0 ? 'Y' : 'N'); break;
    case 2:
    case 5: {
      Amount a;
      // The bytes are copied into a real object because value is a plain byte pointer with no
      // promise of alignment.
      std::memcpy(&a, value, sizeof a);
      HostAmountToText(a, scratch);
      out = scratch.str();
      break;
    }
    case 3:
      HostDateToText(GetInt32(value), scratch);
      out = scratch.str();
      break;
    case 8: {
      Account account;
      std::memcpy(&account, value, sizeof account);
      HostAccountToText(account, scratch);
      out = scratch.str();
      break;
    }
    case 22: out.assign(reinterpret_cast<const char*>(value), static_cast<std::size_t>(std::max<std::int16_t>(width, 0))); break;
    default:
      // Two digits stand for one byte, so a width of 5 shows two bytes and a width of 0 or 1 shows
      // none. The second limit stops at 127 bytes, or 254 digits.
      for (int i = 0; i < std::max<int>(width, 1) / 2 && i < 127; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02X", value[i]);
        out += buffer;
      }
      break;
  }
  // The cut drops characters from the right for numbers too: 12345 in width 3 gives 123, unlike
  // HostEditNumber, which shows the last digits.
  if (width > 0 && out.size() > static_cast<std::size_t>(width)) out.resize(static_cast<std::size_t>(width));
  text.assign(out);
}

}  // namespace host
