// The terminal: the host's virtual screen drawn by a backend (ncursesw on a real terminal,
// headless with a key script and screen dumps for scripts and tests).
#pragma once

#include <string>
#include <string_view>

namespace host::terminal {

struct TerminalOptions {
  std::string keysScript;  // --keys: a file or "-"; non-empty selects the headless backend
  std::string screenFile;  // --screen: the headless screen dump
  bool headless = false;   // forced headless (no terminal on standard input/output)
};

// Opens the backend: the headless one when options ask for it or standard input or output
// is not a terminal, else ncursesw.
void OpenTerminal(const TerminalOptions& options);
// Restores the real terminal (also on every exit path: RunProgram calls it).
void CloseTerminal();
bool TerminalIsOpen();
// The message window of HostReportError and HostNotice: shows the text and the routine
// name and waits for a key. Does nothing when no terminal is open.
void ShowMessageWindow(std::string_view text, std::string_view routine);

}  // namespace host::terminal
