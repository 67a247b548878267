#include "host/terminal/terminal.h"

#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/terminal/backend.h"
#include "host/terminal/cp437.h"
#include "host/terminal/screen.h"

namespace host::terminal {
namespace {

enum class Backend { None, Headless, Curses };

// The two handler flags outlive CloseTerminal: handlers are installed once per process, however
// often the terminal is reopened.
struct Terminal {
  Backend backend = Backend::None;
  bool exitHandlerInstalled = false;
  bool signalHandlersInstalled = false;
};

Terminal& T() {
  static Terminal t;
  return t;
}

// Written by handlers as well as by normal code, hence volatile sig_atomic_t. gEndRequestedBy
// holds the signal number, 0 for none, and is not reset, so once it is set the curses key reads
// return Esc.
volatile std::sig_atomic_t gCursesActive = 0;
volatile std::sig_atomic_t gEndRequestedBy = 0;

// Prepared while the terminal opens, only read by the handlers: the terminal modes from
// before the program's, and what puts the screen back.
termios gSavedModes{};
bool gHaveSavedModes = false;
char gResetSequence[512];
std::size_t gResetLength = 0;

// Async-signal-safe: the saved modes back with tcsetattr, the prepared reset sequence with
// write(2), standard error released with dup2 and write.
void RestoreForSignal() {
  if (!gCursesActive) return;
  // Cleared first, so that another signal arriving during the restore does not start it again.
  gCursesActive = 0;
  if (gHaveSavedModes) tcsetattr(STDOUT_FILENO, TCSANOW, &gSavedModes);
  // write may take only part of the sequence, so the loop goes on from where it stopped; an error
  // ends it, as a handler must not spin.
  for (std::size_t done = 0; done < gResetLength;) {
    ssize_t n = write(STDOUT_FILENO, gResetSequence + done, gResetLength - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  CursesReleaseForSignal();
}

// A fatal signal must not leave the terminal in raw mode: restore it, then die of the
// signal as before (also when the signal was blocked or ignored by whoever started us).
[[noreturn]] void DieOfSignal(int sig) {
  RestoreForSignal();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// SIGINT, SIGTERM: the run is asked to end (the key loop reads Esc until the question is
// answered); a second one ends it at once. SIGHUP: the terminal is gone, nobody can answer.
void RequestEnd(int sig) {
  if (sig == SIGHUP || gEndRequestedBy) DieOfSignal(sig);
  gEndRequestedBy = sig;
}

// The end the user asked for with a signal: whether it waits for its answer or was
// confirmed, and whether key reads are the answer's (real keys, not the Esc of the request).
volatile std::sig_atomic_t gEndConfirmed = 0;
int gAnswering = 0;

void RestoreAtExit() { CloseTerminal(); }

// Copies the sequence into a fixed buffer, cut at its size, so that the handler needs neither a
// string nor an allocation.
void PrepareSignalRestore() {
  std::string reset = CursesResetSequence();
  gResetLength = std::min(reset.size(), sizeof gResetSequence);
  std::copy_n(reset.data(), gResetLength, gResetSequence);
}

// At exit the terminal is restored (and the last headless screen written) even when the
// program leaves through exit(). Signals are caught only while a real terminal is drawn:
// headless runs keep the default handlers (and a sanitizer's).
void InstallHandlers(bool signals) {
  Terminal& t = T();
  // Kept apart from the signal flag because a process may open headless first and a real terminal
  // later; the second call then adds only the signals.
  if (!t.exitHandlerInstalled) {
    t.exitHandlerInstalled = true;
    std::atexit(RestoreAtExit);
  }
  if (!signals || t.signalHandlersInstalled) return;
  t.signalHandlersInstalled = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = RequestEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait for a key is interrupted
    sigaction(sig, &action, nullptr);
  }
  for (int sig : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
    struct sigaction action {};
    action.sa_handler = DieOfSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

// Milliseconds of a coarse monotonic clock (a few nanoseconds to read).
long long CoarseMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether a key read gets the Esc of a requested end instead of a key: always once the end
// is confirmed, and while it waits for its answer except in the question that asks it.
bool EndAwaited() { return gEndRequestedBy != 0 && (gEndConfirmed || gAnswering == 0); }

constexpr long long kDrawInterval = 40;  // milliseconds between draws of a busy screen
long long gLastDraw = 0;

void DrawNow() {
  Screen& s = TheScreen();
  if (T().backend == Backend::Curses) {
    // The cursor is kept relative to the window, both 1-based: window left 10 and cursor column 3
    // give screen column 10 + 3 - 1 = 12.
    CursesDraw(s.showCursor, s.window.left + s.cursorColumn - 1, s.window.top + s.cursorRow - 1);
    gLastDraw = CoarseMilliseconds();
  }
  // Cleared without a draw on the headless backend too, whose dump is written by ReadKey.
  s.dirty = false;
}

}  // namespace

void OpenTerminal(const TerminalOptions& options) {
  // Closing must come before ResetScreen, or the last headless dump would show a blank screen.
  if (TerminalIsOpen()) CloseTerminal();
  ResetScreen();
  Terminal& t = T();
  bool headless = options.headless || !options.keysScript.empty() || !options.keysText.empty() ||
                  !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);
  if (!headless) {
    // The modes must be read before CursesOpen changes them; they are what a fatal signal puts
    // back.
    gHaveSavedModes = tcgetattr(STDOUT_FILENO, &gSavedModes) == 0;
    if (CursesOpen()) {
      t.backend = Backend::Curses;
      TheScreen().live = true;
      PrepareSignalRestore();
      // Set only after the reset sequence is ready, because on a reopen the handlers are already
      // installed and may run at once.
      gCursesActive = 1;
      InstallHandlers(true);
      DrawNow();
      return;
    }
  }
  std::string error;
  // A faulty script does not stop the opening: the backend becomes headless all the same. A failed
  // CursesOpen ends up here too.
  if (!HeadlessOpen(options, error)) std::cerr << error << "\n";
  t.backend = Backend::Headless;
  InstallHandlers(false);
}

void CloseTerminal() {
  Terminal& t = T();
  switch (t.backend) {
    case Backend::Curses:
      // Cleared before CursesClose, so that a signal during the close does not restore the
      // terminal a second time.
      gCursesActive = 0;
      TheScreen().live = false;
      CursesClose();
      break;
    case Backend::Headless:
      HeadlessClose();
      break;
    case Backend::None:
      break;
  }
  // Makes a second call do nothing, which the exit handler relies on after a normal close.
  t.backend = Backend::None;
}

bool TerminalIsOpen() { return T().backend != Backend::None; }

void EndOfRequestedSignal() {
  int sig = gEndRequestedBy;
  if (sig == 0) return;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  raise(sig);
}
bool EndRequested() { return gEndRequestedBy != 0 && !gEndConfirmed; }
bool EndConfirmed() { return gEndRequestedBy != 0 && gEndConfirmed; }

void AnswerEndRequest(bool end) {
  if (gEndRequestedBy == 0) return;
  if (end) gEndConfirmed = 1;
  else gEndRequestedBy = 0;  // the run goes on; a later signal asks again
}

AnswerKeys::AnswerKeys() { ++gAnswering; }
AnswerKeys::~AnswerKeys() { --gAnswering; }

void EndForLostTerminal() { DieOfSignal(SIGHUP); }

bool MessagesSeenOnScreen() { return T().backend == Backend::Curses && CursesStandardErrorIsTerminal(); }

bool TerminalIsHeadless() { return T().backend == Backend::Headless; }
int KeysLeft() { return T().backend == Backend::Headless ? HeadlessKeysLeft() : 0; }

namespace {

bool gInHelp = false;

// Lines of at most width characters, broken at blanks.
std::vector<std::string> Wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t take = std::min(text.size(), width);
    if (take < text.size()) {
      std::size_t blank = text.substr(0, take + 1).rfind(' ');
      if (blank != std::string_view::npos && blank > 0) take = blank;
    }
    lines.emplace_back(text.substr(0, take));
    text.remove_prefix(take);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return lines;
}

// The help of F1: the screen's keys from its key table and key line, then its help.
void ShowKeyHelp() {
  Screen& s = TheScreen();
  constexpr std::size_t kWidth = 74, kLabel = 18;
  std::vector<std::string> lines;
  auto add = [&](std::string_view label, std::string_view what) {
    std::string first(label);
    if (what.empty()) {
      lines.push_back(first.substr(0, kWidth));
      return;
    }
    first.resize(std::max(first.size() + 1, kLabel), ' ');
    std::vector<std::string> text = Wrapped(what, kWidth - first.size());
    for (std::size_t i = 0; i < text.size(); ++i)
      lines.push_back((i == 0 ? first : std::string(first.size(), ' ')) + text[i]);
  };
  for (const KeyDefinition& k : s.keys)
    if (k.defined && !k.label.empty()) add(k.label, k.help);
  std::string_view hint = s.keyHint;
  while (!hint.empty()) {
    std::size_t cut = hint.find("  ");
    std::string_view item = hint.substr(0, cut);
    hint = cut == std::string_view::npos ? std::string_view() : hint.substr(cut + 2);
    if (!item.empty()) add(item, {});
  }
  if (s.keyLineMode == 2) add("Esc:Exit", "leaves the screen");
  if (!s.help.empty()) {
    lines.emplace_back();
    for (std::string& l : Wrapped(s.help, kWidth)) lines.push_back(std::move(l));
  }
  if (lines.empty()) lines.emplace_back("No keys of their own here: Enter goes on, Esc goes back.");
  if (lines.size() > 20) lines.resize(20);
  int width = 0;
  for (const std::string& l : lines) width = std::max(width, static_cast<int>(l.size()) + 2);
  width = std::clamp(width, 30, 76);
  int height = static_cast<int>(lines.size()) + 2;
  int left = (kColumns - width) / 2 + 1, top = std::max(2, (kRows - height) / 2);
  bool cursor = s.showCursor;
  s.showCursor = false;
  gInHelp = true;
  OpenWindowAt({left, top, left + width - 1, top + height - 1}, true, true, 0x10);
  for (std::size_t i = 0; i < lines.size(); ++i) WriteAt(2, static_cast<int>(i) + 2, lines[i], 0x1F);
  FrameTitle("Help: the keys of this screen", false);
  FrameTitle("Press any key", true);
  ReadKey();
  CloseCurrentWindow();
  gInHelp = false;
  s.showCursor = cursor;
}

// F1 that the program leaves to the host.
bool IsHelpKey(const KeyEvent& k) { return k.key == Key::F1 && !TheScreen().keys[0].defined && !gInHelp; }

KeyEvent ReadOneKey();

}  // namespace

KeyEvent ReadKey() {
  for (;;) {
    KeyEvent k = ReadOneKey();
    if (!IsHelpKey(k)) return k;
    ShowKeyHelp();
  }
}

namespace {

KeyEvent ReadOneKey() {
  Screen& s = TheScreen();
  if (s.keyLineShown && s.keyLineStale) DrawKeyLine();
  switch (T().backend) {
    case Backend::Headless:
      HeadlessDumpScreen();
      s.dirty = false;
      return HeadlessNextKey();
    case Backend::Curses:
      for (;;) {
        CursesDraw(s.showCursor, s.window.left + s.cursorColumn - 1, s.window.top + s.cursorRow - 1);
        gLastDraw = CoarseMilliseconds();
        s.dirty = false;
        if (EndAwaited()) return {Key::Esc};
        KeyEvent k = CursesReadKey(-1);
        if (EndAwaited()) return {Key::Esc};
        if (k.key == Key::None && k.ch == kInputLost) EndForLostTerminal();
        if (k.key != Key::None) return k;
      }
    case Backend::None:
      break;
  }
  return {Key::Esc};
}

}  // namespace

bool PollKey(KeyEvent& key) {
  Screen& s = TheScreen();
  switch (T().backend) {
    case Backend::Headless:
      if (HeadlessTakeInterrupt()) {
        key = {Key::Interrupt};
        return true;
      }
      return false;
    case Backend::Curses:
      if (s.dirty) DrawNow();
      if (EndAwaited()) {
        key = {Key::Esc};
        return true;
      }
      for (;;) {
        key = CursesReadKey(0);
        if (key.key != Key::None) return true;
        if (key.ch != 1) return false;  // not a resize: nothing waiting
        DrawNow();
      }
    case Backend::None:
      break;
  }
  return false;
}

void DrawIfDue() {
  if (T().backend != Backend::Curses) return;
  // With the last draw at 1000 ms, a call at 1039 does nothing and one at 1040 draws. A skipped
  // draw is not queued: the changes wait for the next draw or key read.
  if (CoarseMilliseconds() - gLastDraw >= kDrawInterval) DrawNow();
}

void FlushScreen() {
  if (TheScreen().dirty) DrawNow();
}

void Pause(int milliseconds) {
  if (T().backend != Backend::Curses) return;
  FlushScreen();
  CursesReadKey(milliseconds);
}

void Beep() {
  if (T().backend == Backend::Curses) CursesBeep();
}

void ShowMessageWindow(std::string_view text, std::string_view routine) {
  if (!TerminalIsOpen()) return;
  // Lines of at most 60 characters, broken at blanks and at the text's own line ends; a
  // name longer than a line (a path) after a folder separator, so that it reads whole.
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty() && lines.size() < 16) {
    std::size_t take = std::min<std::size_t>({rest.size(), 60, rest.find('\n')});
    if (take < rest.size() && rest[take] != '\n') {
      std::size_t blank = rest.substr(0, take + 1).rfind(' ');
      std::size_t separator = rest.substr(0, take).find_last_of("/\\");
      if (blank != std::string_view::npos && blank > 0) take = blank;
      else if (separator != std::string_view::npos) take = separator + 1;
    }
    lines.emplace_back(rest.substr(0, take));
    rest.remove_prefix(take);
    if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
    else
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  if (lines.empty()) lines.emplace_back();
  int width = static_cast<int>(routine.size()) + 4;
  for (const std::string& l : lines) width = std::max(width, static_cast<int>(l.size()) + 2);
  width = std::min(width, 76);
  int height = static_cast<int>(lines.size()) + 2;
  int left = (kColumns - width) / 2 + 1, top = std::max(2, std::min(9, kRows - height));
  Screen& s = TheScreen();
  bool cursor = s.showCursor;
  s.showCursor = false;
  OpenWindowAt({left, top, left + width - 1, top + height - 1}, true, true, 0x40);
  for (std::size_t i = 0; i < lines.size(); ++i) WriteAt(2, static_cast<int>(i) + 2, lines[i], 0x4F);
  FrameTitle(routine, false);
  FrameTitle("Press any key", true);
  ReadKey();
  CloseCurrentWindow();
  s.showCursor = cursor;
}

std::string ScreenRow(int row) {
  std::string out;
  if (row < 1 || row > kRows) return out;
  for (const Cell& c : TheScreen().cells[row - 1]) out += static_cast<char>(c.ch);
  return out;
}

std::string ScreenText() {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    std::string line;
    // Only the character decides what is trimmed, so trailing blanks go even when they have a
    // background colour. A blank row becomes a bare line end, which keeps the count at 25.
    int last = kColumns;
    while (last > 0 && TheScreen().cells[r][last - 1].ch == ' ') --last;
    for (int c = 0; c < last; ++c) AppendUtf8(line, ScreenCharToUnicode(TheScreen().cells[r][c].ch));
    out += line;
    out += '\n';
  }
  return out;
}

// Outside the screen the result is 0, which differs from the 32 of a blank cell.
std::uint8_t CharAt(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return 0;
  return TheScreen().cells[row - 1][column - 1].ch;
}

std::uint8_t AttributeAt(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return 0;
  return TheScreen().cells[row - 1][column - 1].attr;
}

}  // namespace host::terminal
