/*
 * Keeps one shared screen of character cells in memory and changes it on behalf of the services
 * above. Drawing functions turn window positions into screen cells, clip them to the current
 * window and set dirty, which tells the backend there is something to draw. Opening a window
 * pushes the covered cells and the surrounding state on a stack, and closing pops them, so windows
 * close in the reverse order of opening. Colours are single bytes with the background in the high
 * nibble and the text colour in the low one.
 */
#include "host/terminal/screen.h"

#include <algorithm>

namespace host::terminal {
namespace {

// Frame characters of code page 437.
constexpr std::uint8_t kTopLeft = 0xDA, kTopRight = 0xBF, kBottomLeft = 0xC0, kBottomRight = 0xD9,
                       kHorizontal = 0xC4, kVertical = 0xB3;

// Highlight colours by window attribute: black on grey, black on cyan, white on green,
// white on red, yellow on blue, white on magenta.
constexpr std::uint8_t kHighlights[] = {0x70, 0x30, 0x2F, 0x4F, 0x1E, 0x5F};
// Backgrounds of new windows by window attribute: blue, cyan, black, red, green, magenta.
constexpr std::uint8_t kBackgrounds[] = {0x10, 0x30, 0x00, 0x40, 0x20, 0x50};

}  // namespace

Screen& TheScreen() {
  static Screen s;
  return s;
}

// The fresh Screen has dirty unset, so it is set here to get the blank screen drawn. live falls
// back to false as well and has to be set again after a reset.
void ResetScreen() {
  Screen& s = TheScreen();
  s = Screen{};
  s.dirty = true;
}

std::uint8_t StyleAttribute(std::int16_t style) {
  Screen& s = TheScreen();
  std::uint8_t fg;
  switch (style) {
    case 0: fg = 0x0E; break;  // heading: yellow
    case 2: fg = 0x0B; break;  // title: light cyan
    case 3: fg = 0x0F; break;  // emphasis: bright white
    case 4: fg = 0x07; break;  // rule
    // Ordinary text is grey only for colour set 8 on a black background, and bright white
    // otherwise.
    default: fg = s.text.colourSet == 8 && s.background == 0 ? 0x07 : 0x0F; break;
  }
  // Yellow and cyan on a cyan background would vanish: white instead.
  if (s.background == 0x30 && (fg == 0x0B)) fg = 0x0F;
  // The background nibble and the text nibble combine: a title on blue is 0x10 | 0x0B = 0x1B, and
  // on cyan it ends as 0x3F.
  return static_cast<std::uint8_t>(s.background | fg);
}

// Gives a whole attribute that replaces the window's background too. The sign of the window
// attribute is dropped and the rest wraps round the table: -2 gives 0x2F, and 7 gives entry 1,
// 0x30.
std::uint8_t HighlightAttribute() {
  int n = TheScreen().text.windowAttr;
  if (n < 0) n = -n;
  return kHighlights[n % static_cast<int>(std::size(kHighlights))];
}

std::uint8_t WindowBackground(std::int16_t windowAttr) {
  // The negation is done in int, so even the lowest 16-bit value has a positive counterpart.
  int n = windowAttr < 0 ? -windowAttr : windowAttr;
  return kBackgrounds[n % static_cast<int>(std::size(kBackgrounds))];
}

// A row outside the window writes nothing.
void WriteAt(int column, int row, std::string_view text, std::uint8_t attr) {
  Screen& s = TheScreen();
  if (row < 1 || row > s.window.Height()) return;
  int y = s.window.top + row - 1;
  int width = s.window.Width();
  for (std::size_t i = 0; i < text.size(); ++i) {
    int c = column + static_cast<int>(i);
    if (c > width) break;
    // Characters left of the window are skipped but still counted, so the rest keeps its place:
    // "Hello" at column -1 shows "llo" from column 1.
    if (c < 1) continue;
    // Both positions are 1-based, which takes off 2: column 1 of a window whose left is 10 is
    // index 9. The index needs no check because OpenWindowAt keeps windows within the screen.
    Cell& cell = s.cells[y - 1][s.window.left + c - 2];
    cell.ch = static_cast<std::uint8_t>(text[i]);
    cell.attr = attr;
  }
  s.dirty = true;
  if (s.live) DrawIfDue();
}

void FillAt(int column, int row, int count, std::uint8_t ch, std::uint8_t attr) {
  Screen& s = TheScreen();
  if (row < 1 || row > s.window.Height()) return;
  int y = s.window.top + row - 1;
  // Clips both ends: column -1 with count 5 fills columns 1 to 3. A count of 0 puts last before
  // first, and nothing is filled.
  int first = std::max(column, 1), last = std::min(column + count - 1, s.window.Width());
  for (int c = first; c <= last; ++c) s.cells[y - 1][s.window.left + c - 2] = {ch, attr};
  s.dirty = true;
  if (s.live) DrawIfDue();
}

// Unlike WriteAt and FillAt it does not call DrawIfDue, so the new colours wait for a later draw.
void PaintAt(int column, int row, int count, std::uint8_t attr) {
  Screen& s = TheScreen();
  if (row < 1 || row > s.window.Height()) return;
  int y = s.window.top + row - 1;
  int first = std::max(column, 1), last = std::min(column + count - 1, s.window.Width());
  for (int c = first; c <= last; ++c) s.cells[y - 1][s.window.left + c - 2].attr = attr;
  s.dirty = true;
}

// For a row inside the window, out gets count entries even where columns fall outside, with
// default cells as padding. Entry i therefore belongs to column + i, which RestoreCells relies on.
// A row outside leaves out empty.
void SaveCells(int column, int row, int count, std::vector<Cell>& out) {
  Screen& s = TheScreen();
  out.clear();
  if (row < 1 || row > s.window.Height()) return;
  int y = s.window.top + row - 1;
  for (int c = column; c < column + count; ++c)
    out.push_back(c >= 1 && c <= s.window.Width() ? s.cells[y - 1][s.window.left + c - 2] : Cell{});
}

// Undoes a change when given the column and row passed to SaveCells, with the same window current.
void RestoreCells(int column, int row, const std::vector<Cell>& cells) {
  Screen& s = TheScreen();
  if (row < 1 || row > s.window.Height()) return;
  int y = s.window.top + row - 1;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    int c = column + static_cast<int>(i);
    if (c >= 1 && c <= s.window.Width()) s.cells[y - 1][s.window.left + c - 2] = cells[i];
  }
  s.dirty = true;
}

void OpenWindowAt(const Rect& wanted, bool clear, bool frame, std::uint8_t background) {
  Screen& s = TheScreen();
  Rect r = wanted;
  // Each far edge is clamped after its near edge and against it, so the window has at least one
  // cell: left 90 and right 95 both become 80.
  r.left = std::clamp(r.left, 1, kColumns);
  r.right = std::clamp(r.right, r.left, kColumns);
  r.top = std::clamp(r.top, 1, kRows);
  r.bottom = std::clamp(r.bottom, r.top, kRows);

  // All of this must be taken before the fields and cells below are changed, as it is what
  // CloseCurrentWindow puts back.
  WindowSave save;
  save.window = s.window;
  save.framed = s.framed;
  save.background = s.background;
  int ring = frame ? 1 : 0;  // a frame lies just outside the window
  // Columns 10 to 20 with a frame save 9 to 21. At the screen's edge the ring is cut off, just as
  // PutCell ignores frame cells out there.
  save.area = {std::max(r.left - ring, 1), std::max(r.top - ring, 1), std::min(r.right + ring, kColumns),
               std::min(r.bottom + ring, kRows)};
  for (int y = save.area.top; y <= save.area.bottom; ++y)
    for (int x = save.area.left; x <= save.area.right; ++x) save.cells.push_back(s.cells[y - 1][x - 1]);
  // The key line is kept apart from the area because it can be redrawn while the window is open,
  // even when the window does not cover it.
  for (int x = 1; x <= kColumns; ++x) save.keyLine[x - 1] = s.cells[kKeyLineRow - 1][x - 1];
  save.cursorColumn = s.cursorColumn;
  save.cursorRow = s.cursorRow;
  save.anchorColumn = s.anchorColumn;
  save.anchorRow = s.anchorRow;
  save.text = s.text;
  save.keys = s.keys;
  save.keyHint = s.keyHint;
  save.help = s.help;
  save.keyLineMode = s.keyLineMode;
  save.keyLineShown = s.keyLineShown;
  s.windows.push_back(std::move(save));

  // Text state, keys, hint and help are not reset, so the new window starts with those of the
  // window beneath.
  s.window = r;
  s.framed = frame;
  s.background = background;
  s.cursorColumn = s.cursorRow = s.anchorColumn = s.anchorRow = 1;
  std::uint8_t attr = static_cast<std::uint8_t>(background | 0x07);
  if (clear)
    for (int y = r.top; y <= r.bottom; ++y)
      for (int x = r.left; x <= r.right; ++x) s.cells[y - 1][x - 1] = {' ', attr};
  if (frame) {
    std::uint8_t fa = static_cast<std::uint8_t>(background | 0x0F);
    int top = r.top - 1, bottom = r.bottom + 1, left = r.left - 1, right = r.right + 1;
    for (int x = r.left; x <= r.right; ++x) {
      PutCell(x, top, kHorizontal, fa);
      PutCell(x, bottom, kHorizontal, fa);
    }
    for (int y = r.top; y <= r.bottom; ++y) {
      PutCell(left, y, kVertical, fa);
      PutCell(right, y, kVertical, fa);
    }
    PutCell(left, top, kTopLeft, fa);
    PutCell(right, top, kTopRight, fa);
    PutCell(left, bottom, kBottomLeft, fa);
    PutCell(right, bottom, kBottomRight, fa);
  }
  s.dirty = true;
}

void CloseCurrentWindow() {
  Screen& s = TheScreen();
  if (s.windows.empty()) return;
  // Moved out first, since pop_back destroys the entry.
  WindowSave save = std::move(s.windows.back());
  s.windows.pop_back();
  for (int x = 1; x <= kColumns; ++x) s.cells[kKeyLineRow - 1][x - 1] = save.keyLine[x - 1];
  std::size_t i = 0;
  // Walks rows and then columns exactly as OpenWindowAt did, which is what makes the running index
  // i match.
  for (int y = save.area.top; y <= save.area.bottom; ++y)
    for (int x = save.area.left; x <= save.area.right; ++x) s.cells[y - 1][x - 1] = save.cells[i++];
  s.window = save.window;
  s.framed = save.framed;
  s.background = save.background;
  s.cursorColumn = save.cursorColumn;
  s.cursorRow = save.cursorRow;
  s.anchorColumn = save.anchorColumn;
  s.anchorRow = save.anchorRow;
  s.text = save.text;
  s.keys = save.keys;
  s.keyHint = save.keyHint;
  s.help = save.help;
  s.keyLineMode = save.keyLineMode;
  s.keyLineShown = save.keyLineShown;
  // The restored row is taken to match the restored definitions, so no redraw is asked for.
  s.keyLineStale = false;
  s.dirty = true;
}

void FrameTitle(std::string_view title, bool bottom) {
  Screen& s = TheScreen();
  if (!s.framed || title.empty()) return;
  int y = bottom ? s.window.bottom + 1 : s.window.top - 1;
  if (y < 1 || y > kRows) return;
  std::string text(1, ' ');
  // Width less 4, plus the two blanks, leaves a piece of frame line on each side: in a width of 20
  // a long title is cut to 16 and starts one cell in. max keeps a narrow window from turning a
  // negative length into a huge one.
  text.append(title.substr(0, static_cast<std::size_t>(std::max(0, s.window.Width() - 4))));
  text.push_back(' ');
  int x = s.window.left + (s.window.Width() - static_cast<int>(text.size())) / 2;
  for (std::size_t i = 0; i < text.size(); ++i)
    PutCell(x + static_cast<int>(i), y, static_cast<std::uint8_t>(text[i]), static_cast<std::uint8_t>(s.background | 0x0F));
}

// Rebuilds the whole row from the left: function key labels, then hint items, then the Esc label
// at the right edge in mode 2. x is the next free column, one blank past the last label.
void DrawKeyLine() {
  Screen& s = TheScreen();
  std::uint8_t labelAttr = 0x30, gapAttr = 0x07;
  for (int x = 1; x <= kColumns; ++x) s.cells[kKeyLineRow - 1][x - 1] = {' ', gapAttr};
  int x = 1;
  for (const KeyDefinition& k : s.keys) {
    if (!k.defined || k.label.empty()) continue;
    // The first label that does not fit ends the loop; later, shorter ones are not tried.
    if (x + static_cast<int>(k.label.size()) - 1 > kColumns) break;
    for (char c : k.label) PutCell(x++, kKeyLineRow, static_cast<std::uint8_t>(c), labelAttr);
    x += 1;
  }
  std::string_view esc = s.keyLineMode == 2 ? std::string_view("Esc:Exit") : std::string_view();
  // With "Esc:Exit" the hint may reach column 71, so 72 stays blank before the label at 73.
  int end = esc.empty() ? kColumns : kColumns - static_cast<int>(esc.size()) - 1;  // the hint's last column
  // The hint's items (separated by two blanks), drawn as labels as long as they fit.
  std::string_view hint = s.keyHint;
  while (!hint.empty()) {
    std::size_t cut = hint.find("  ");
    std::string_view item = hint.substr(0, cut);
    hint = cut == std::string_view::npos ? std::string_view() : hint.substr(cut + 2);
    // Four blanks in a row give an empty item, which takes no room.
    if (item.empty()) continue;
    if (x + static_cast<int>(item.size()) - 1 > end) break;
    for (char c : item) PutCell(x++, kKeyLineRow, static_cast<std::uint8_t>(c), labelAttr);
    x += 1;
  }
  if (!esc.empty()) {
    int start = kColumns - static_cast<int>(esc.size()) + 1;
    // Function key labels may run past the hint's limit, so Esc is drawn only if its place is
    // still free: a label ending at 71 leaves x at 73 and it fits, one ending at 72 drops it.
    if (start > x - 1)
      for (char c : esc) PutCell(start++, kKeyLineRow, static_cast<std::uint8_t>(c), labelAttr);
  }
  s.keyLineShown = true;
  s.keyLineStale = false;
  s.dirty = true;
}

int DefinedKeyCode(const KeyEvent& key) {
  // F1 to F10 map to table entries 0 to 9; keys before or after them fall outside that range.
  int f = static_cast<int>(key.key) - static_cast<int>(Key::F1);
  if (f < 0 || f > 9) return -1;
  const KeyDefinition& d = TheScreen().keys[f];
  return d.defined ? d.exitCode : -1;
}

int EditExitCode(const KeyEvent& key) {
  switch (key.key) {
    case Key::Enter: return 0;
    case Key::Up:
    case Key::BackTab: return 1;
    case Key::Down:
    case Key::Tab: return 2;
    case Key::Esc:
    case Key::Interrupt: return 3;
    case Key::PgUp: return 11;
    case Key::PgDn: return 12;
    // The remaining keys depend on the current key table, so the answer can change when a window
    // opens or closes.
    default: return DefinedKeyCode(key);
  }
}

}  // namespace host::terminal
