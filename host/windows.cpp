// Window, cursor and text services on the virtual screen (host/terminal/screen.h).
#include "host/windows.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "host/terminal/screen.h"
#include "host/terminal/terminal.h"

namespace host {

using terminal::TheScreen;

namespace {

// Coordinates count from 1 within the current window. The anchor moves along with the cursor; it
// is the point that HostLineStart, HostNewLine and HostCursorToFieldLine go back to. Code that
// sets only the cursor fields leaves the anchor where it was.
void SetCursor(int column, int row) {
  terminal::Screen& s = TheScreen();
  s.cursorColumn = column;
  s.cursorRow = row;
  s.anchorColumn = column;
  s.anchorRow = row;
}

// Scrolls rows first..last of the current window up (direction 0) or down by lines.
void Scroll(int first, int last, int lines, int direction) {
  terminal::Screen& s = TheScreen();
  // Rows outside the window are cut off, and a range that is then empty does nothing.
  first = std::max(first, 1);
  last = std::min(last, s.window.Height());
  if (first > last) return;
  std::uint8_t blank = static_cast<std::uint8_t>(s.background | 0x07);
  int height = last - first + 1;
  // A count of zero or less, or one that covers the whole range, blanks it. This also keeps the
  // copy loops below within the range.
  if (lines <= 0 || lines >= height) {
    for (int r = first; r <= last; ++r) terminal::FillAt(1, r, s.window.Width(), ' ', blank);
    return;
  }
  int left = s.window.left - 1, width = s.window.Width();
  // Window rows and the window's top both count from 1 while the cells count from 0, hence the 2:
  // with top 5, row 1 is cells[4].
  auto row = [&](int r) { return &s.cells[s.window.top + r - 2][left]; };
  // The copy order keeps a row from being overwritten before it is read. For rows 1 to 5 by 2, up
  // fills row 1 from 3, 2 from 4 and 3 from 5, then blanks 4 and 5; down starts at the bottom, 5
  // from 3.
  if (direction == 0) {
    for (int r = first; r <= last - lines; ++r) std::copy(row(r + lines), row(r + lines) + width, row(r));
    for (int r = last - lines + 1; r <= last; ++r) terminal::FillAt(1, r, width, ' ', blank);
  } else {
    for (int r = last; r >= first + lines; --r) std::copy(row(r - lines), row(r - lines) + width, row(r));
    for (int r = first; r < first + lines; ++r) terminal::FillAt(1, r, width, ' ', blank);
  }
  // The rows were copied directly in the cell array, so the change has to be flagged here.
  s.dirty = true;
}

}  // namespace

void HostOpenWindow(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  terminal::OpenWindowAt({left, top, right, bottom}, true, true,
                         terminal::WindowBackground(TheScreen().text.windowAttr));
}

void HostOpenTextWindow(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                        std::int16_t clear, std::int16_t frame) {
  // A framed panel is a dialogue and takes the window colours; a bare panel keeps the screen's.
  std::uint8_t background = frame ? terminal::WindowBackground(TheScreen().text.windowAttr) : TheScreen().background;
  terminal::OpenWindowAt({left, top, right, bottom}, clear != 0, frame != 0, background);
}

void HostCloseWindow() { terminal::CloseCurrentWindow(); }

// Saves only the text settings, such as the colour set and window attribute, on a stack; cells,
// cursor and windows are not part of it.
void HostSaveScreen() { TheScreen().savedText.push_back(TheScreen().text); }

// Takes back the latest save, so nested pairs unwind in reverse order. A restore without a save
// changes nothing.
void HostRestoreScreen() {
  terminal::Screen& s = TheScreen();
  if (s.savedText.empty()) return;
  s.text = s.savedText.back();
  s.savedText.pop_back();
}

void HostSetAttribute(std::int16_t value) { TheScreen().text.colourSet = value; }
// Only stores the value; the functions that open windows read it, so it takes effect at the next
// framed window.
void HostSetWindowAttribute(std::int16_t value) { TheScreen().text.windowAttr = value; }

void HostGotoXY(std::int16_t column, std::int16_t row) { SetCursor(column, row); }

// Counts from the anchor and leaves it in place, so repeated calls do not add up: from anchor 10,5
// an offset of 3,2 gives 13,7 each time.
void HostCursorToFieldLine(std::int16_t column, std::int16_t lines) {
  terminal::Screen& s = TheScreen();
  s.cursorColumn = s.anchorColumn + column;
  s.cursorRow = s.anchorRow + lines;
}

// Turns screen coordinates into window ones: with the window's left at 11, screen column 15
// becomes column 5.
void HostGotoScreenXY(std::int16_t column, std::int16_t row) {
  terminal::Screen& s = TheScreen();
  SetCursor(column - s.window.left + 1, row - s.window.top + 1);
}

void HostSetColumn(std::int16_t column) { SetCursor(column, TheScreen().cursorRow); }
void HostGotoRow(std::int16_t row) { SetCursor(1, row); }

// Returns to the anchor's column, not to column 1, so indented text stays indented. On the last
// row the whole window scrolls up by one and the cursor stays on that row.
void HostNewLine() {
  terminal::Screen& s = TheScreen();
  int row = s.cursorRow + 1;
  if (row > s.window.Height()) {
    Scroll(1, s.window.Height(), 1, 0);
    row = s.window.Height();
  }
  SetCursor(s.anchorColumn, row);
}

// Restores the row as well as the column, so after HostCursorToFieldLine it leads back to the
// first line.
void HostLineStart() {
  terminal::Screen& s = TheScreen();
  s.cursorColumn = s.anchorColumn;
  s.cursorRow = s.anchorRow;
}

void HostClearToEndOfLine() {
  terminal::Screen& s = TheScreen();
  // The cell under the cursor is included: at column 38 of 40, three cells are cleared. The cursor
  // does not move.
  terminal::FillAt(s.cursorColumn, s.cursorRow, s.window.Width() - s.cursorColumn + 1, ' ',
                   terminal::StyleAttribute(1));
}

void HostScrollRegion(std::int16_t first, std::int16_t last, std::int16_t lines, std::int16_t direction) {
  Scroll(first, last, lines, direction);
}

void HostWriteText(std::int16_t style, std::string_view text) {
  terminal::Screen& s = TheScreen();
  terminal::WriteAt(s.cursorColumn, s.cursorRow, text, terminal::StyleAttribute(style));
  // Moves by the full length of the text, even beyond the window's edge, and leaves the anchor
  // alone.
  s.cursorColumn += static_cast<int>(text.size());
}

void HostWriteSeparator(std::int16_t style, std::int16_t row) {
  terminal::Screen& s = TheScreen();
  terminal::WriteAt(1, row, std::string(static_cast<std::size_t>(s.window.Width()), '\xC4'),
                    terminal::StyleAttribute(style));
  if (!s.framed) return;
  // The frame lies just outside the window, so the tees need screen coordinates: with top 5, row 3
  // is screen row 7.
  const int y = s.window.top + row - 1;
  const std::uint8_t frame = static_cast<std::uint8_t>(s.background | 0x0F);
  terminal::PutCell(s.window.left - 1, y, 0xC3, frame);   // left tee
  terminal::PutCell(s.window.right + 1, y, 0xB4, frame);  // right tee
}

void HostWriteNumber(std::int16_t style, std::int16_t width, std::int32_t value) {
  char digits[16];
  auto r = std::to_chars(digits, digits + sizeof digits, value);
  int n = static_cast<int>(r.ptr - digits);
  char out[64];
  // Pads on the left and never cuts digits: -42 in width 6 gets three blanks. A 32-bit value takes
  // at most 11 characters, so with 48 blanks it fits the 64 of out.
  int pad = std::clamp(width - n, 0, 48);
  std::fill(out, out + pad, ' ');
  std::copy(digits, r.ptr, out + pad);
  HostWriteText(style, std::string_view(out, static_cast<std::size_t>(pad + n)));
}

void HostWriteCentred(std::int16_t style, std::int16_t row, std::string_view text) {
  terminal::Screen& s = TheScreen();
  int width = s.window.Width();
  std::uint8_t attr = terminal::StyleAttribute(style);
  terminal::FillAt(1, row, width, ' ', attr);
  std::string_view shown = text.substr(0, static_cast<std::size_t>(width));
  // An odd blank goes to the right: five characters in a width of 40 start at column 18, and the
  // cursor ends at 23.
  int column = (width - static_cast<int>(shown.size())) / 2 + 1;
  terminal::WriteAt(column, row, shown, attr);
  s.cursorColumn = column + static_cast<int>(shown.size());
  s.cursorRow = row;
}

std::int16_t HostScreenRows() {
  terminal::Screen& s = TheScreen();
  int rows = s.window.Height();
  // The key line, once drawn, is the host's: a window that reaches it ends above it.
  if (s.keyLineShown && s.window.bottom == terminal::kKeyLineRow && rows > 1) --rows;
  return static_cast<std::int16_t>(rows);
}

void HostShowProgress(std::string_view text) {
  constexpr int kProgressRow = 24;
  // Row 24 is a screen row, whatever window is open. It is blanked first so that a shorter text
  // leaves no rest of a longer one.
  for (int x = 1; x <= terminal::kColumns; ++x) terminal::PutCell(x, kProgressRow, ' ', 0x07);
  for (std::size_t i = 0; i < text.size() && i < terminal::kColumns - 1; ++i)
    terminal::PutCell(static_cast<int>(i) + 2, kProgressRow, static_cast<std::uint8_t>(text[i]), 0x0E);
}

void HostBeep(std::int16_t) { terminal::Beep(); }

void HostTimedMessage(std::int16_t ticks) {
  // The ticks are capped at 1000 before the multiplication, so the argument never exceeds 10000;
  // zero or less does not pause.
  if (ticks > 0) terminal::Pause(std::min<int>(ticks, 1000) * 10);
}

void HostAwaitAcknowledge() {
  terminal::FrameTitle("Press any key", true);
  terminal::ReadKey();
}

void HostScreenContext(std::int16_t, std::string_view, std::string_view) {}
void HostScreenMode(std::int16_t) {}
void HostSilentStart() {}
void HostAfterEdit() { terminal::FlushScreen(); }

void HostReleaseKeys() {
  terminal::Screen& s = TheScreen();
  for (terminal::KeyDefinition& k : s.keys) k = {};
  // The key line needs redrawing only if it has been drawn; otherwise there is nothing stale on
  // the screen.
  if (s.keyLineShown) s.keyLineStale = true;
}

void HostKeyboardReset() {
  // Keys typed ahead on a terminal are dropped; a script keeps its keys for what follows.
  if (!terminal::TerminalIsHeadless()) {
    KeyEvent k;
    // The limit of 64 keys ends the loop even if keys keep arriving.
    for (int i = 0; i < 64 && terminal::PollKey(k); ++i) {
    }
  }
}

void HostRunEnds() { terminal::FlushScreen(); }
void HostRunBegins() {}

void HostIdle() { terminal::DrawIfDue(); }

}  // namespace host
