// The terminal: the host's virtual screen drawn by a backend (ncursesw on a real terminal,
// headless with a key script and screen dumps for scripts and tests).
//
// Key scripts (--keys, a file or "-" for standard input): tokens separated by blanks, commas
// or line ends; "#" starts a comment to the end of the line. A token is a key name (any case):
// Enter, Esc, Tab, BackTab, Backspace, Ins, Del, Up, Down, Left, Right, Home, End, PgUp, PgDn,
// CtrlHome, CtrlEnd, F1..F10, Space, Interrupt (Esc pressed while the program is busy: the
// only key HostKeyPressed takes from a script; a key read that meets it takes it as Esc;
// "Break" is the same); a quoted text "..." typed as its characters
// (\" and \\ inside); or a single character typed as itself. Any token may end in *N to
// repeat it N times (Down*5). When the script runs out every key read gets Esc, so a run
// always ends. The screen (--screen) is written as 25 lines of text (UTF-8, trailing blanks
// dropped) before every key read and when the terminal closes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host::terminal {

struct TerminalOptions {
  std::string keysScript;  // --keys: a file or "-"; non-empty selects the headless backend
  std::string screenFile;  // --screen: the headless screen dump
  bool headless = false;   // forced headless (no terminal on standard input/output)
  std::string keysText;    // the script itself (tests); selects the headless backend too
};

// Opens the backend: the headless one when options ask for it or standard input or output
// is not a terminal, else ncursesw. The screen starts blank, with no windows and no keys.
// A key script that cannot be read or parsed is reported on standard error; the keys before
// the fault are used.
void OpenTerminal(const TerminalOptions& options);
// Restores the real terminal (also on every exit path: RunProgram calls it; an exit through
// exit() or a fatal signal restores it too). Writes the last headless screen dump.
void CloseTerminal();
bool TerminalIsOpen();
bool TerminalIsHeadless();
// Whether a message shown in a window is seen where standard error would show it too (the
// screen is drawn on a real terminal that is also standard error): a second copy of it on
// standard error would only come back as a replay when the terminal is restored.
bool MessagesSeenOnScreen();
// On a real terminal SIGINT and SIGTERM ask the run to end: key reads then get Esc (as at
// the end of a key script), so the screens close as the user would close them, until a
// question asks whether to end (AnswerKeys): that one reads real keys, without spinning.
// Answered yes, the end is confirmed and every key read is Esc again; answered no, the run
// goes on. A second signal before the answer ends the program at once. SIGHUP, and an end
// of file or an error reading the terminal, end it at once: the terminal is gone.
// Once the run has closed everything, EndOfRequestedSignal dies of the signal that asked (a
// shell sees the program was interrupted); it returns when none did.
void EndOfRequestedSignal();
bool EndRequested();  // asked for by a signal, not answered yet
bool EndConfirmed();  // asked for and confirmed
void AnswerEndRequest(bool end);
// For the time it lives, key reads take real keys although an end is asked for: the
// question about it.
class AnswerKeys {
 public:
  AnswerKeys();
  ~AnswerKeys();
  AnswerKeys(const AnswerKeys&) = delete;
  AnswerKeys& operator=(const AnswerKeys&) = delete;
};
// The terminal can no longer be read: the terminal is put back as far as it still can be,
// and the program dies of SIGHUP at once.
[[noreturn]] void EndForLostTerminal();
// The message window of HostReportError and HostNotice: shows the text and the routine
// name (when not empty) and waits for a key (headless: takes one key of the script).
// Does nothing when no terminal is open.
void ShowMessageWindow(std::string_view text, std::string_view routine);

// What the virtual screen holds (tests and the headless dump): row 1..25 as text (CP437
// bytes, trailing blanks kept), the whole screen as 25 UTF-8 lines, and one cell.
std::string ScreenRow(int row);
std::string ScreenText();
std::uint8_t CharAt(int column, int row);
std::uint8_t AttributeAt(int column, int row);
// Keys of the headless script not read yet.
int KeysLeft();

}  // namespace host::terminal
