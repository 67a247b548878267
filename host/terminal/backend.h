// The two backends of the terminal. Inner working of host/terminal.
#pragma once

#include <string>

#include "host/keys.h"
#include "host/terminal/terminal.h"

namespace host::terminal {

// Headless: keys from a script, the screen written to a file.
bool HeadlessOpen(const TerminalOptions& options, std::string& error);
void HeadlessClose();
// The next key of the script; Esc once it has run out.
KeyEvent HeadlessNextKey();
// Takes the next key when it is Interrupt.
bool HeadlessTakeInterrupt();
int HeadlessKeysLeft();
void HeadlessDumpScreen();

// ncursesw.
bool CursesOpen();
void CursesClose();
// What puts the terminal back from its program modes (leaving the alternate screen, the
// cursor shown, attributes and keypad reset), prepared when the terminal is opened so that
// a signal handler only writes it.
std::string CursesResetSequence();
// Gives standard error back from a signal handler (system calls only).
void CursesReleaseForSignal();
// Whether standard error is the terminal the screen is drawn on.
bool CursesStandardErrorIsTerminal();
// Draws the cells that changed since the last draw and places the cursor.
void CursesDraw(bool showCursor, int cursorColumn, int cursorRow);
// A key, waiting at most timeoutMs (negative: forever); Key::None when none came: with ch
// kResized after a change of the window's size, kInputLost when a wait for ever ended
// because the terminal can no longer be read (end of file, an error, a hang-up).
inline constexpr std::uint8_t kResized = 1;
inline constexpr std::uint8_t kInputLost = 2;
KeyEvent CursesReadKey(int timeoutMs);
void CursesBeep();

}  // namespace host::terminal
