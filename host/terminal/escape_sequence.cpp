/*
 * Turns the characters that follow an Esc into a key in two steps. SequenceAfterEsc tells from the
 * text so far whether more characters are needed, and once it answers kComplete, KeyOfSequence
 * names the key of that text. Neither keeps anything between calls, so the caller holds the
 * characters and passes all of them each time.
 */
#include "host/terminal/escape_sequence.h"

#include <cstddef>

namespace host::terminal {

SequenceState SequenceAfterEsc(std::string_view rest) {
  if (rest.empty()) return SequenceState::kMore;
  char lead = rest[0];
  if (lead == 'O') return rest.size() >= 2 ? SequenceState::kComplete : SequenceState::kMore;
  if (lead != '[') return SequenceState::kComplete;
  // An X10 mouse report: "[M" and three bytes of button and place, whatever they are.
  if (rest.size() >= 2 && rest[1] == 'M') return rest.size() >= 5 ? SequenceState::kComplete : SequenceState::kMore;
  // CSI: parameter and intermediate characters (0x20 to 0x3F), then a final one (0x40 to 0x7E).
  for (std::size_t i = 1; i < rest.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (c >= 0x40 && c <= 0x7E) return SequenceState::kComplete;
    // The offending character counts as part of the sequence: "[4" and then 0x01 is complete at
    // three characters, so a reader does not go on waiting for a final one.
    if (c < 0x20 || c > 0x3F) return SequenceState::kComplete;  // broken: ends here
  }
  return SequenceState::kMore;
}

namespace {

// Shared by the SS3 and CSI forms. control changes only H and F; an arrow with Ctrl is the plain
// arrow.
KeyEvent KeyOfFinal(char final, bool control) {
  switch (final) {
    case 'A': return {Key::Up};
    case 'B': return {Key::Down};
    case 'C': return {Key::Right};
    case 'D': return {Key::Left};
    case 'H': return {control ? Key::CtrlHome : Key::Home};
    case 'F': return {control ? Key::CtrlEnd : Key::End};
    case 'Z': return {Key::BackTab};
    default: return {Key::None};
  }
}

// Relies on F1 to F10 being consecutive in Key; the callers keep n within 1 to 10.
KeyEvent FunctionKey(int n) { return {static_cast<Key>(static_cast<int>(Key::F1) + n - 1)}; }

}  // namespace

KeyEvent KeyOfSequence(std::string_view rest) {
  if (rest.size() == 2 && rest[0] == 'O') {
    if (rest[1] >= 'P' && rest[1] <= 'S') return FunctionKey(rest[1] - 'P' + 1);
    return KeyOfFinal(rest[1], false);
  }
  if (rest.size() < 2 || rest[0] != '[') return {Key::None};
  if (rest[1] == 'M' || rest[1] == '<') return {Key::None};  // mouse reports (X10, SGR)
  char final = rest.back();
  // The parameters: a number, then optionally ";" and a modifier (5: Ctrl).
  std::string_view params = rest.substr(1, rest.size() - 2);
  // field tells which number the digits go to. In "[1;5H" number becomes 1 and modifier 5, so the
  // final H gives CtrlHome; "[A" leaves all three at 0.
  int number = 0, modifier = 0, field = 0;
  for (char c : params) {
    if (c == ';') {
      if (++field > 1) return {Key::None};
    } else if (c >= '0' && c <= '9') {
      int& target = field == 0 ? number : modifier;
      target = target * 10 + (c - '0');
      // Tested after each digit, so a long run of digits cannot overflow the int.
      if (target > 99) return {Key::None};
    } else {
      return {Key::None};
    }
  }
  bool control = modifier == 5;
  if (final != '~') return KeyOfFinal(final, control);
  switch (number) {
    case 1: case 7: return {control ? Key::CtrlHome : Key::Home};
    case 4: case 8: return {control ? Key::CtrlEnd : Key::End};
    case 2: return {Key::Insert};
    case 3: return {Key::Delete};
    case 5: return {Key::PgUp};
    case 6: return {Key::PgDn};
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(number - 10);
    // The numbers skip 16, hence the other offset: 15 - 10 gives F5 and 17 - 11 gives F6.
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(number - 11);
    default: return {Key::None};
  }
}

}  // namespace host::terminal
