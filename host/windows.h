// Window, cursor and text services (groups 10h to 16h): the host's virtual 80 x 25 screen.
//
// Positions are 1-based columns and rows relative to the current window (the last one
// opened, or the whole screen). Windows stack: opening one keeps what lies under it (and the
// key line and the key definitions, see keys.h), closing it puts all of that back exactly.
// Text that runs past the right edge of the window is cut; HostNewLine below the last row
// scrolls the window.
//
// The cursor keeps a line anchor: the position set by the last HostGotoXY, HostGotoScreenXY,
// HostSetColumn, HostGotoRow or HostNewLine (and the start of a field edit). HostLineStart
// goes back to it, and HostCursorToFieldLine moves relative to it, so a caller can rewrite a
// count line, or the lines of a field several lines high, from where it began.
//
// Looks: HostSetAttribute chooses the colour set of text (its write styles: 0 heading,
// 1 normal, 2 title, 3 emphasis, 4 rule); HostSetWindowAttribute chooses the colours of the
// windows opened next, of highlighted list lines and of the field being edited.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// 1401h: a pop-up window on the screen rectangle (left, top)-(right, bottom), cleared, with
// a frame drawn just outside the rectangle where the screen has room. It becomes the current
// window; the cursor goes to its column 1, row 1.
void HostOpenWindow(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom);
// 1400h: a panel on the rectangle; clear 1 clears it (0 keeps what is there), frame 1 draws a
// frame outside it as HostOpenWindow does.
void HostOpenTextWindow(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                        std::int16_t clear, std::int16_t frame);
// 120Ah: closes the current window: the cells under it (frame and key line included), the
// cursor, the attributes and the key definitions are as they were before it was opened.
// Does nothing when no window is open.
void HostCloseWindow();
// 1104h, 1105h: keep and put back the text state (colour set, window attribute) around a
// dialogue; nested pairs stack. The cells are the windows' business.
void HostSaveScreen();
void HostRestoreScreen();

// 1102h: the colour set of text written from now on (8: the program's screen; 0: dialogues).
void HostSetAttribute(std::int16_t value);
// 1103h: the window attribute: colours of windows opened next, highlights and field edits.
void HostSetWindowAttribute(std::int16_t value);

// 1500h: cursor to (column, row) of the current window (also sets the line anchor).
void HostGotoXY(std::int16_t column, std::int16_t row);
// 1501h: cursor to the line anchor moved by `column` columns and `lines` rows: the start of
// line n of a field is HostCursorToFieldLine(0, n). The anchor stays.
void HostCursorToFieldLine(std::int16_t column, std::int16_t lines);
// 1502h: cursor to (column, row) of the whole screen, whatever window is open.
void HostGotoScreenXY(std::int16_t column, std::int16_t row);
// 1301h: cursor to column of the current row.
void HostSetColumn(std::int16_t column);
// 1302h: cursor to column 1 of row.
void HostGotoRow(std::int16_t row);
// 1200h: cursor to the anchor's column on the next row (scrolling the window up at its
// bottom).
void HostNewLine();
// 1201h: cursor back to the line anchor.
void HostLineStart();
// 1204h: blanks from the cursor to the right edge of the window; the cursor stays.
void HostClearToEndOfLine();
// 1402h: scrolls rows first..last of the current window (all columns) by `lines` rows:
// direction 0 moves the text up (a blank row appears at the bottom), 1 down. lines 0 clears
// the rows.
void HostScrollRegion(std::int16_t first, std::int16_t last, std::int16_t lines, std::int16_t direction);

// 1600h: text at the cursor in a write style (0 heading, 1 normal, 2 title, 3 emphasis,
// 4 rule); the cursor moves past it. Characters are CP437 bytes.
void HostWriteText(std::int16_t style, std::string_view text);
// The host's own: a line across the current window at row, in the style's attribute, joined
// to the window's frame (when it has one) with tees, as a list's heading rule.
void HostWriteSeparator(std::int16_t style, std::int16_t row);
// 1602h: value in decimal, right-aligned in width columns (wider when it needs more).
void HostWriteNumber(std::int16_t style, std::int16_t width, std::int32_t value);
// 1605h: blanks row of the current window and writes text centred on it.
void HostWriteCentred(std::int16_t style, std::int16_t row, std::string_view text);
// 1800h: the number of rows of the current window (25 for the whole screen), less the key
// line's row once the key line has been drawn and the window reaches it: the last row a
// program may use for its own lines and messages.
std::int16_t HostScreenRows();
// 1003h: a progress text on screen row 24 (empty text clears it); the cursor stays.
void HostShowProgress(std::string_view text);
// 1304h: sounds the bell (kind 0 a short beep, others an error beep; the same on terminals).
void HostBeep(std::int16_t kind);
// 1306h: gives the user a moment to read the final screen: pauses ticks hundredths of a
// second (a key press cuts it short; headless there is no pause, the screen file is written).
void HostTimedMessage(std::int16_t ticks);
// 1007h: waits for a key (any key); a framed window shows "Press any key" in its frame.
void HostAwaitAcknowledge();

// Services that frame a run. They keep bookkeeping only; nothing depends on a result.
void HostScreenContext(std::int16_t value, std::string_view path, std::string_view name);  // 1008h
void HostScreenMode(std::int16_t mode);  // 130Dh
void HostSilentStart();                  // 1202h: an unattended run begins
void HostAfterEdit();                    // 1207h: an edit is over (draws pending changes)
void HostReleaseKeys();                  // 1208h: removes every key definition of the screen
void HostKeyboardReset();                // 1209h: drops keys typed ahead (terminal only)
void HostRunEnds();                      // 120Eh
void HostRunBegins();                    // 120Fh
void HostIdle();                         // 0F01h: a long loop's breath: draws pending changes now and then

}  // namespace host
