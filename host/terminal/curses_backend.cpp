// The terminal backend on ncursesw: CP437 cells drawn as Unicode, DOS attributes as colour
// pairs, terminal keys turned into the host's keys.
#include <clocale>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "host/terminal/backend.h"
#include "host/terminal/cp437.h"
#include "host/terminal/escape_sequence.h"
#include "host/terminal/screen.h"

namespace host::terminal {
namespace {

struct Curses {
  bool open = false;
  SCREEN* term = nullptr;
  Cell shown[kRows][kColumns];
  bool shownValid = false;
  int colours = 0;  // 16, 8, or 0 (monochrome)
  // While the screen is drawn, what the program writes to standard error (when that is the
  // terminal too) is kept in a file and written out when the terminal is restored, so that
  // it neither breaks the screen nor gets lost.
  int savedStderr = -1;
  int heldStderr = -1;
  bool stderrIsTerminal = false;  // standard error goes to the terminal being drawn
};

Curses& C() {
  static Curses c;
  return c;
}

// DOS colour numbers (blue 1, green 2, cyan 3, red 4, ...) to the terminal's.
constexpr short kDosToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void InitColours() {
  Curses& c = C();
  c.colours = 0;
  if (!has_colors() || start_color() == ERR) return;
  use_default_colors();
  if (COLORS >= 16 && COLOR_PAIRS >= 129) {
    c.colours = 16;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(static_cast<short>(bg * 16 + fg + 1), static_cast<short>(kDosToCurses[fg & 7] + (fg & 8)),
                  kDosToCurses[bg]);
  } else if (COLOR_PAIRS >= 64) {
    // Pair bg * 8 + fg; black on black, which shows nothing anyway, is the default pair 0.
    c.colours = 8;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (bg * 8 + fg != 0) init_pair(static_cast<short>(bg * 8 + fg), kDosToCurses[fg], kDosToCurses[bg]);
  }
}

void AttributesOf(std::uint8_t dos, attr_t& attrs, short& pair) {
  int fg = dos & 0x0F, bg = (dos >> 4) & 0x07;
  attrs = A_NORMAL;
  pair = 0;
  switch (C().colours) {
    case 16:
      pair = static_cast<short>(bg * 16 + fg + 1);
      break;
    case 8:
      pair = static_cast<short>(bg * 8 + (fg & 7));
      if (fg & 8) attrs |= A_BOLD;
      break;
    default:
      if (bg != 0) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
  }
}

KeyEvent KeyOfCode(int code) {
  switch (code) {
    case KEY_UP: return {Key::Up};
    case KEY_DOWN: return {Key::Down};
    case KEY_LEFT: return {Key::Left};
    case KEY_RIGHT: return {Key::Right};
    case KEY_HOME: return {Key::Home};
    case KEY_END: return {Key::End};
    case KEY_PPAGE: return {Key::PgUp};
    case KEY_NPAGE: return {Key::PgDn};
    case KEY_BTAB: return {Key::BackTab};
    case KEY_ENTER: return {Key::Enter};
    case KEY_BACKSPACE: return {Key::Backspace};
    case KEY_DC: return {Key::Delete};
    case KEY_IC: return {Key::Insert};
    default: break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(10))
    return {static_cast<Key>(static_cast<int>(Key::F1) + code - KEY_F(1))};
  if (const char* name = keyname(code)) {
    if (std::strncmp(name, "kHOM", 4) == 0) return {Key::CtrlHome};
    if (std::strncmp(name, "kEND", 4) == 0) return {Key::CtrlEnd};
  }
  return {Key::None};
}

KeyEvent KeyOfChar(wint_t ch) {
  switch (ch) {
    case '\r':
    case '\n': return {Key::Enter};
    case 27: return {Key::Esc};
    case '\t': return {Key::Tab};
    case 8:
    case 127: return {Key::Backspace};
    default: break;
  }
  int code = UnicodeToScreenChar(static_cast<char32_t>(ch));
  if (code < 0x20) return {Key::None};
  return {Key::Char, static_cast<std::uint8_t>(code)};
}

// The characters of a sequence arrive together; a gap this long after Esc means the user
// pressed Esc alone.
constexpr int kSequenceGapMs = 40;

// After an Esc character: reads the rest of an escape sequence that ncurses did not know.
// False for a lone Esc; true with key set (Key::None when the sequence names no key of the
// host, so that it is dropped whole instead of ending a dialogue as an Esc).
bool ReadEscapeSequence(KeyEvent& key, int timeoutMs) {
  std::string rest;
  timeout(kSequenceGapMs);
  bool sequence = false;
  for (;;) {
    wint_t ch = 0;
    int r = get_wch(&ch);
    if (r == ERR) {
      sequence = !rest.empty();  // cut short: dropped
      if (sequence) key = {Key::None};
      break;
    }
    if (r == KEY_CODE_YES || (rest.empty() && ch == 27)) {
      // Another key right after: this Esc stands alone; the key is read next.
      if (r == KEY_CODE_YES) ungetch(static_cast<int>(ch));
      else unget_wch(ch);
      if (!rest.empty()) {
        sequence = true;
        key = {Key::None};
      }
      break;
    }
    rest += ch < 0x80 ? static_cast<char>(ch) : '?';
    if (SequenceAfterEsc(rest) == SequenceState::kComplete || rest.size() >= 16) {
      sequence = true;
      key = KeyOfSequence(rest);
      break;
    }
  }
  timeout(timeoutMs);
  return sequence;
}

// After a wait for ever that gave no key and no signal: whether the terminal answers at
// once with a hang-up, an error or an end of file (the wait would never block again).
bool InputIsGone() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && p.revents != 0;
}

// The rest of a mouse report whose start ncurses took as KEY_MOUSE (its "kmous"
// capability): an SGR report runs to 'M' or 'm', an X10 one has three bytes more.
void DropMouseReport() {
  const char* start = tigetstr("kmous");
  std::string rest;
  if (start != nullptr && start != reinterpret_cast<const char*>(-1) && start[0] == 27) rest = start + 1;
  else rest = "[M";
  timeout(kSequenceGapMs);
  while (SequenceAfterEsc(rest) != SequenceState::kComplete && rest.size() < 32) {
    wint_t ch = 0;
    if (get_wch(&ch) == ERR) break;
    rest += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
}

bool TooSmall() { return LINES < kRows || COLS < kColumns; }

// Below 80 x 25 the screen would be cut: a notice asks for a larger window instead, and the
// screen is drawn again whole once the window has grown.
void DrawSizeNotice() {
  Curses& c = C();
  c.shownValid = false;
  erase();
  const std::string lines[] = {
      "Please make this window larger:",
      "at least " + std::to_string(kColumns) + " x " + std::to_string(kRows) + ".",
      "(It is " + std::to_string(COLS) + " x " + std::to_string(LINES) + " now.)",
  };
  int top = std::max(0, (LINES - 3) / 2);
  for (int i = 0; i < 3 && top + i < LINES; ++i) {
    int width = static_cast<int>(lines[i].size());
    mvaddnstr(top + i, std::max(0, (COLS - width) / 2), lines[i].c_str(), std::min(width, COLS));
  }
  curs_set(0);
  refresh();
}

// A file of no folder that holds what standard error gets; -1 when none can be made.
int HeldFile() {
  int fd = memfd_create("host-stderr", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  std::error_code unusable;
  std::filesystem::path dir = std::filesystem::temp_directory_path(unusable);
  if (unusable) return -1;
  std::string name = (dir / "host-stderr-XXXXXX").string();
  fd = mkstemp(name.data());
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

void HoldStandardError() {
  Curses& c = C();
  c.stderrIsTerminal = isatty(STDERR_FILENO) != 0;
  if (!c.stderrIsTerminal) return;
  int fd = HeldFile();
  if (fd < 0) return;
  std::cerr.flush();
  std::fflush(stderr);
  c.savedStderr = dup(STDERR_FILENO);
  if (c.savedStderr < 0) {
    close(fd);
    return;
  }
  dup2(fd, STDERR_FILENO);
  c.heldStderr = fd;
}

// Only system calls, so that a signal handler may use it too.
void ReleaseStandardError() {
  Curses& c = C();
  if (c.savedStderr < 0) return;
  dup2(c.savedStderr, STDERR_FILENO);
  close(c.savedStderr);
  c.savedStderr = -1;
  char buffer[4096];
  lseek(c.heldStderr, 0, SEEK_SET);
  for (ssize_t n; (n = read(c.heldStderr, buffer, sizeof buffer)) > 0;)
    if (write(STDERR_FILENO, buffer, static_cast<std::size_t>(n)) < 0) break;
  close(c.heldStderr);
  c.heldStderr = -1;
}

}  // namespace

bool CursesOpen() {
  Curses& c = C();
  if (c.open) return true;
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  c.term = newterm(nullptr, stdout, stdin);
  if (c.term == nullptr) return false;
  set_term(c.term);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  InitColours();
  c.open = true;
  c.shownValid = false;
  clear();
  HoldStandardError();
  return true;
}

void CursesClose() {
  Curses& c = C();
  if (!c.open) return;
  c.open = false;
  curs_set(1);
  endwin();
  delscreen(c.term);
  c.term = nullptr;
  std::fflush(stdout);
  std::cerr.flush();
  std::fflush(stderr);
  ReleaseStandardError();
}

std::string CursesResetSequence() {
  std::string sequence;
  for (const char* capability : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* s = tigetstr(capability);
    if (s != nullptr && s != reinterpret_cast<const char*>(-1)) sequence += s;
  }
  return sequence;
}

void CursesReleaseForSignal() { ReleaseStandardError(); }

bool CursesStandardErrorIsTerminal() { return C().open && C().stderrIsTerminal; }

void CursesDraw(bool showCursor, int cursorColumn, int cursorRow) {
  Curses& c = C();
  if (!c.open) return;
  if (TooSmall()) {
    DrawSizeNotice();
    return;
  }
  Screen& s = TheScreen();
  int rows = std::min(LINES, kRows), columns = std::min(COLS, kColumns);
  for (int r = 0; r < rows; ++r) {
    for (int col = 0; col < columns; ++col) {
      const Cell& cell = s.cells[r][col];
      Cell& was = c.shown[r][col];
      if (c.shownValid && was.ch == cell.ch && was.attr == cell.attr) continue;
      was = cell;
      wchar_t wide[2] = {static_cast<wchar_t>(ScreenCharToUnicode(cell.ch)), 0};
      attr_t attrs;
      short pair;
      AttributesOf(cell.attr, attrs, pair);
      cchar_t cc;
      setcchar(&cc, wide, attrs, pair, nullptr);
      mvadd_wch(r, col, &cc);  // the last cell of the screen reports ERR but is drawn
    }
  }
  c.shownValid = true;
  if (showCursor && cursorColumn >= 1 && cursorColumn <= columns && cursorRow >= 1 && cursorRow <= rows) {
    curs_set(1);
    move(cursorRow - 1, cursorColumn - 1);
  } else {
    curs_set(0);
  }
  refresh();
}

KeyEvent CursesReadKey(int timeoutMs) {
  Curses& c = C();
  if (!c.open) return {Key::Esc};
  timeout(timeoutMs);
  for (;;) {
    wint_t ch = 0;
    errno = 0;
    int r = get_wch(&ch);
    if (r == ERR) return {Key::None, timeoutMs < 0 && errno != EINTR && InputIsGone() ? kInputLost : std::uint8_t{0}};
    if (r == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) {
        // Everything is drawn again at the new size.
        c.shownValid = false;
        clear();
        return {Key::None, kResized};
      }
      if (ch == KEY_MOUSE) {
        // A mouse report ncurses knew the start of: the rest of it is dropped with it.
        DropMouseReport();
        timeout(timeoutMs);
        if (timeoutMs >= 0) return {Key::None};
        continue;
      }
      // Keys typed at the notice of a too small window would act on a screen nobody sees.
      if (TooSmall()) {
        if (timeoutMs >= 0) return {Key::None};
        continue;
      }
      KeyEvent k = KeyOfCode(static_cast<int>(ch));
      if (k.key != Key::None || timeoutMs >= 0) return k;
      continue;
    }
    KeyEvent k = KeyOfChar(ch);
    if (TooSmall()) {
      if (timeoutMs >= 0) return {Key::None};
      continue;
    }
    if (k.key == Key::Esc && ReadEscapeSequence(k, timeoutMs) && k.key == Key::None && timeoutMs < 0) continue;
    if (k.key != Key::None || timeoutMs >= 0) return k;
  }
}

void CursesBeep() {
  if (C().open) beep();
}

}  // namespace host::terminal
