// The virtual screen behind the window, text, key and form services: 80 x 25 cells of a CP437
// character and a DOS attribute, the window stack, the cursor with its line anchor, the text
// state, and the function key table with its key line. Inner working of the host; programs
// use host/windows.h, host/keys.h and the other service headers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys.h"

namespace host::terminal {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kKeyLineRow = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
};

// A rectangle of screen cells, 1-based and inclusive.
struct Rect {
  int left = 1, top = 1, right = kColumns, bottom = kRows;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

struct KeyDefinition {
  bool defined = false;
  std::int16_t exitCode = 0;
  std::string label;
  std::string help;  // what F1 says the key does
};
using KeyTable = std::array<KeyDefinition, 10>;  // F1..F10

// Where text goes and in which colours.
struct TextState {
  std::int16_t colourSet = 8;   // HostSetAttribute
  std::int16_t windowAttr = 0;  // HostSetWindowAttribute
};

// What a window keeps of the screen beneath it.
struct WindowSave {
  Rect window;        // the window that was current before
  bool framed = false;
  std::uint8_t background = 0;
  Rect area;          // the cells saved (the new window and its frame)
  std::vector<Cell> cells;
  std::array<Cell, kColumns> keyLine;
  int cursorColumn = 1, cursorRow = 1, anchorColumn = 1, anchorRow = 1;
  TextState text;
  KeyTable keys;
  std::string keyHint;
  std::string help;
  std::int16_t keyLineMode = 0;
  bool keyLineShown = false;
};

struct Screen {
  Cell cells[kRows][kColumns];
  Rect window;  // the current window
  bool framed = false;
  std::uint8_t background = 0;  // background colour (high nibble) of the current window
  int cursorColumn = 1, cursorRow = 1;  // relative to the window
  int anchorColumn = 1, anchorRow = 1;
  TextState text;
  std::vector<TextState> savedText;  // HostSaveScreen
  std::vector<WindowSave> windows;
  KeyTable keys;
  std::string keyHint;        // HostSetKeyHint: the other keys of the screen
  std::string help;           // HostSetScreenHelp: what F1 says of the screen and its field
  std::int16_t keyLineMode = 0;
  bool keyLineShown = false;  // drawn once: follows the definitions from then on
  bool keyLineStale = false;  // definitions changed since it was drawn
  bool dirty = false;         // cells changed since the backend last drew them
  bool showCursor = false;    // a field is being edited: the terminal shows its cursor
  bool live = false;          // a real terminal shows the screen (draws are due now and then)
};

Screen& TheScreen();
// Back to a blank screen without windows, keys or saved states.
void ResetScreen();

// Cell access in screen coordinates (1-based); out-of-screen positions are ignored.
inline void PutCell(int column, int row, std::uint8_t ch, std::uint8_t attr) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  Screen& s = TheScreen();
  Cell& c = s.cells[row - 1][column - 1];
  c.ch = ch;
  c.attr = attr;
  s.dirty = true;
}

// Attributes of the looks.
std::uint8_t StyleAttribute(std::int16_t style);  // text of a write style in the current window
std::uint8_t HighlightAttribute();                // highlighted line / field being edited
std::uint8_t WindowBackground(std::int16_t windowAttr);  // the background nibble of a new window

// Writes text at (column, row) of the current window with an attribute, cut at the window's
// right edge; does not move the cursor.
void WriteAt(int column, int row, std::string_view text, std::uint8_t attr);
// Fills count cells from (column, row) of the current window.
void FillAt(int column, int row, int count, std::uint8_t ch, std::uint8_t attr);
// Sets the attribute of count cells (their characters stay).
void PaintAt(int column, int row, int count, std::uint8_t attr);
void SaveCells(int column, int row, int count, std::vector<Cell>& out);
void RestoreCells(int column, int row, const std::vector<Cell>& cells);

// Opens a window on rect (clear: blank it; frame: draw a frame around it).
void OpenWindowAt(const Rect& rect, bool clear, bool frame, std::uint8_t background);
void CloseCurrentWindow();
// The frame of the current window: writes a title into its top edge, a note into its bottom.
void FrameTitle(std::string_view title, bool bottom);

// Draws the key line now from the definitions.
void DrawKeyLine();

// Keys: blocking read (draws pending changes, the key line if stale, and the headless screen
// dump first) and the non-blocking poll of HostKeyPressed.
KeyEvent ReadKey();
// Takes a waiting key without blocking (headless: only an Interrupt token).
bool PollKey(KeyEvent& key);
// Draws pending changes on the terminal now.
void FlushScreen();
// On a real terminal, draws pending changes when the last draw is older than a few
// hundredths of a second: a loop that shows counts but never reads the keyboard still shows
// them as they change. Cheap enough to call at every write (a coarse clock read).
void DrawIfDue();
// Waits up to milliseconds for a key on the terminal (the key is dropped); headless returns.
void Pause(int milliseconds);
// The exit code of a key that ends an edit, or -1 when the key does not end one (an
// undefined function key, a character...). Enter 0, Up/BackTab 1, Down/Tab 2, Esc and
// Interrupt 3, PgUp 11, PgDn 12, defined function keys their codes.
int EditExitCode(const KeyEvent& key);
// The exit code of a defined function key, -1 for any other key.
int DefinedKeyCode(const KeyEvent& key);
void Beep();

}  // namespace host::terminal
