// Key services (1801h, 1802h, 1806h, 1807h, 130Ah, 1B00h): the keys the host delivers, the
// function keys a program defines with their exit codes and labels (shown on the key line,
// the last screen row), the non-blocking keyboard poll of long loops, and the choice key
// read of lists.
//
// Exit codes every edit and key read shares: 0 Enter, 1 Up, 2 Down, 3 Esc. A function key
// F1 to F10 (scan codes 0x3B to 0x44) gives the exit code it was defined with.
//
// Definitions belong to the screen they were made on: opening a window keeps the current
// definitions and the key line, closing it puts them back, so keys defined inside a window
// never leak into the screen beneath.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace host {

// A key as the backends deliver it.
enum class Key : std::uint8_t {
  None,
  Char,  // a character key: KeyEvent::ch holds its CP437 code
  Enter, Esc, Tab, BackTab, Backspace, Insert, Delete,
  Up, Down, Left, Right, Home, End, PgUp, PgDn,
  CtrlHome, CtrlEnd,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  Interrupt,  // "Interrupt" in a key script: Esc pressed while the program is busy (HostKeyPressed)
};

struct KeyEvent {
  Key key = Key::None;
  std::uint8_t ch = 0;  // for Key::Char
};

// The BIOS scan code of F1..F10: 0x3B..0x44. 0 for any other key.
std::uint8_t ScanCodeOf(Key key);

// Exit codes the host itself gives.
namespace exitcode {
inline constexpr std::int16_t kEnter = 0;
inline constexpr std::int16_t kUp = 1;
inline constexpr std::int16_t kDown = 2;
inline constexpr std::int16_t kEsc = 3;
inline constexpr std::int16_t kStay = 8;        // "no action": a key defined with code 8 does nothing
inline constexpr std::int16_t kFirstField = 11; // PgUp in a form (jump to the first field); Home in a list
inline constexpr std::int16_t kLastField = 12;  // PgDn in a form (jump to the last field); End in a list
inline constexpr std::int16_t kPageDown = 13;   // lists and long text: PgDn
inline constexpr std::int16_t kPageUp = 14;     // lists and long text: PgUp
inline constexpr std::int16_t kLineUp = 15;     // lists and long text: Up
inline constexpr std::int16_t kLineDown = 16;   // lists and long text: Down
}  // namespace exitcode

// 1807h: defines a function key (scanCode 0x3B..0x44 for F1..F10; value is the key table,
// always 2 in these programs) with its key line label (empty: no label, the key still works)
// and the exit code it ends an edit or a choice key read with. Redefining replaces.
void HostDefineKey(std::uint8_t scanCode, std::int16_t value, std::string_view label, std::int16_t exitCode);
// One function key of a screen's key table: the key, the exit code it ends an edit or a
// choice key read with, its key line label, and the line of help F1 shows for it. A screen
// defines its keys from its table, so that what the keys do, the key line and the help
// are one list.
struct ScreenKey {
  std::uint8_t scanCode;  // 0x3B..0x44: F1..F10
  std::int16_t exitCode;
  std::string_view label;
  std::string_view help;
};
// Defines every key of the table (HostDefineKey) with its help.
void HostDefineKeys(std::span<const ScreenKey> keys);
// The host's own: the short help of the screen (and of its field being edited) that F1
// shows under the keys. It belongs to the screen as the definitions do.
void HostSetScreenHelp(std::string_view text);
// F1, unless the program defines it: a window with the keys of the screen (the defined
// keys with their help, then the other keys of the key line) and the screen's help; any key
// closes it and the dialogue goes on as before.

// 1806h: removes the definition of a function key (its label leaves the key line).
void HostRemoveKey(std::uint8_t scanCode);
// 130Ah: draws the key line on the last screen row: the labels of the defined keys in key
// order; mode 2 adds "Esc:Exit" at the right end, mode 0 shows the labels alone. Once drawn,
// the key line follows later definitions at the next key read.
void HostRedrawKeyLine(std::int16_t mode);
// The host's own: the keys of the screen that are not function keys (arrows, Space, Enter,
// Esc), shown on the key line after the labels of the function keys: items separated by two
// blanks ("\x18\x19:Move  Esc:Leave"), each drawn as a label while it fits. It belongs to the
// screen as the definitions do (a window keeps it, closing the window puts it back).
void HostSetKeyHint(std::string_view hint);
std::string_view HostKeyHint();

// For the time it lives, a dialogue's own key line: no function key of the screen beneath,
// the dialogue's hint, drawn at once; the screen's keys, hint and mode come back after.
class OwnKeyLine {
 public:
  explicit OwnKeyLine(std::string_view hint);
  ~OwnKeyLine();
  OwnKeyLine(const OwnKeyLine&) = delete;
  OwnKeyLine& operator=(const OwnKeyLine&) = delete;

 private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
};
// 1801h: the mode of the last HostRedrawKeyLine (0 before any), to put back after a change.
std::int16_t HostGetKeyLineMode();

// 1802h: never blocks. 0 when no key is waiting; 3 when Esc was pressed (the key is taken);
// 1 for any other key (taken and dropped). (Ctrl-C is not a key: it ends the program with
// the terminal restored.) Cheap enough to call once per
// record: the terminal is asked at most every 20 milliseconds (a coarse clock read decides),
// and pending screen changes are drawn then.
// Headless, the script is only peeked: the token "Interrupt" (or "Break") is taken and
// answered 3, every other key is left for the next dialogue (so a script's Esc meant for a
// form is never eaten by the export loop before it).
std::int16_t HostKeyPressed();

// A caller's key map for HostReadChoiceKey: which keys end the read with which code.
struct ChoiceKey {
  Key key;
  std::int16_t code;
  std::uint8_t ch = 0;  // for Key::Char: the character (compared without case)
};
using ChoiceKeyMap = std::span<const ChoiceKey>;

// The list keys that HostReadChoiceKey always knows (after the caller's map):
// Enter 0, Esc 3, Home 11, End 12, PgDn 13, PgUp 14, Up 15, Down 16.
inline constexpr ChoiceKey kListKeys[] = {
    {Key::Enter, 0}, {Key::Esc, 3}, {Key::Home, 11}, {Key::End, 12},
    {Key::PgDn, 13}, {Key::PgUp, 14}, {Key::Up, 15}, {Key::Down, 16},
};

// 1B00h: reads keys until one has a code and returns it. Looked up in this order: the
// caller's map, the defined function keys, kListKeys; other keys beep and are ignored.
// When width > 0, the width cells from (column, row) of the current window are shown in
// the window attribute (HostSetWindowAttribute) while the key is awaited, then put back:
// the highlighted line of a list.
std::int16_t HostReadChoiceKey(ChoiceKeyMap map, std::int16_t column = 0, std::int16_t row = 0,
                               std::int16_t width = 0);

}  // namespace host
