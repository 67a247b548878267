// The list pickers and the dialogue helpers.
#include "interchange/pickers.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/bounded_read.h"
#include "host/keys.h"
#include "host/paths.h"
#include "host/terminal/terminal.h"
#include "host/windows.h"
#include "interchange/text_files.h"

namespace interchange {

namespace {

// A function-local static is built on first use, so setting an observer works whatever the order
// of static initialisation. It is empty until one is set.
DialogueObserver& Observer() {
  static DialogueObserver observer;
  return observer;
}

// The state of one PickFromList call.
struct ListState {
  const ItemTextFn& itemText;
  std::int16_t count;
  std::int16_t width;
  std::int16_t rows;       // visible rows
  std::int16_t firstRow;   // window rows of the list area
  std::int16_t lastRow;
  // Between keys, top stays within 1 and HighestTop, and selected within the rows shown, top to
  // top + rows - 1; RowOf gives a row inside the list area only under that rule.
  std::int16_t top = 1;    // item on the first row
  std::int16_t selected = 1;

  // With 20 items and 5 rows this is 16, the page that shows items 16 to 20. It is at least 1
  // because PickFromList limits rows to count.
  std::int16_t HighestTop() const { return static_cast<std::int16_t>(count - rows + 1); }
  std::int16_t RowOf(std::int16_t item) const { return static_cast<std::int16_t>(firstRow + item - top); }
};

// Cuts the item's text to the list width, a negative width counting as 0. Shorter text is not
// padded, so anything left on the row would stay visible beside it.
void DrawItemLine(const ListState& list, std::int16_t item) {
  if (item < 1 || item > list.count) return;
  host::LString<80> text;
  text.clear();
  list.itemText(item, text);
  std::string shown(text.view().substr(0, static_cast<std::size_t>(std::max<std::int16_t>(list.width, 0))));
  host::HostGotoXY(2, list.RowOf(item));
  host::HostWriteText(1, shown);
}

// Takes top as given, so callers pass a value already in range. It is stored before drawing
// because RowOf works out each item's row from it.
void DrawPage(ListState& list, std::int16_t top) {
  list.top = top;
  host::HostScrollRegion(list.firstRow, list.lastRow, 0, 0);
  for (std::int16_t i = 0; i < list.rows && list.top + i <= list.count; ++i)
    DrawItemLine(list, static_cast<std::int16_t>(list.top + i));
}

// Moves the page to newTop (clamped), scrolling line by line when that is shorter than a
// redraw, and drawing the lines that come into view.
void ScrollTo(ListState& list, std::int16_t newTop) {
  // The inner max keeps the upper bound from falling below 1; std::clamp is undefined when its
  // bounds are reversed.
  newTop = std::clamp<std::int16_t>(newTop, 1, std::max<std::int16_t>(list.HighestTop(), 1));
  int d = newTop - list.top;
  if (d == 0) return;
  int steps = std::abs(d);
  // After a move of a full page or more no line on screen would survive the scrolling, so
  // everything is drawn anew.
  if (steps >= list.rows) {
    DrawPage(list, newTop);
    return;
  }
  for (int i = 0; i < steps; ++i) {
    if (d > 0) {
      host::HostScrollRegion(list.firstRow, list.lastRow, 1, 0);
      // top changes before the draw so that the new item lands on the uncovered row: with 5 rows,
      // going from top 1 to 2 draws item 6 on the last row.
      ++list.top;
      DrawItemLine(list, static_cast<std::int16_t>(list.top + list.rows - 1));
    } else {
      host::HostScrollRegion(list.firstRow, list.lastRow, 1, 1);
      --list.top;
      DrawItemLine(list, list.top);
    }
  }
}

}  // namespace

bool NoMoreKeys() { return host::terminal::TerminalIsHeadless() && host::terminal::KeysLeft() == 0; }

void SetDialogueObserver(DialogueObserver observer) { Observer() = std::move(observer); }

void NoteDialogueClosing(std::string_view dialogue) {
  if (Observer()) Observer()(dialogue);
}

// Runs the key loop over one ListState until a key that does not move the selection ends it.
// exitKey is read once on entry to choose the starting item and written only on return; current is
// written only when the list ends with a key other than Esc.
void PickFromList(std::uint8_t& exitKey, std::int16_t& current, const ItemTextFn& itemText, std::int16_t itemCount,
                  std::int16_t width, std::int16_t visibleRows) {
  // Nothing could be selected, so the list counts as cancelled without reading a key or touching
  // current.
  if (itemCount < 1 || visibleRows < 1) {
    exitKey = listkey::kEsc;
    return;
  }
  host::OwnKeyLine keyLine("\x18\x19/PgUp/PgDn/Home/End:Move  Enter:Choose  Esc:Cancel");
  ListState list{itemText, itemCount, width, std::min(visibleRows, itemCount), 0, 0};
  // The list sits at the bottom of the window, which leaves the rows above it free for a title: 12
  // window rows and 10 list rows give rows 3 to 12.
  list.lastRow = host::HostScreenRows();
  list.firstRow = static_cast<std::int16_t>(list.lastRow - list.rows + 1);

  if (exitKey == listkey::kResume) {
    list.selected = (current >= 1 && current <= itemCount) ? current : 1;
    // The resumed item goes to the first row unless that would leave empty rows below: of 20 items
    // in 5 rows, item 7 gives top 7, but item 18 gives top 16.
    DrawPage(list, std::min(list.selected, list.HighestTop()));
  } else {
    list.selected = 1;
    DrawPage(list, 1);
  }

  for (;;) {
    std::int16_t key = host::HostReadChoiceKey({}, 2, list.RowOf(list.selected), list.width);
    switch (key) {
      // Swallowed, as the default case would otherwise end the list with it.
      case listkey::kResume: continue;
      case listkey::kHome:
        DrawPage(list, 1);
        list.selected = 1;
        continue;
      case listkey::kEnd:
        ScrollTo(list, list.HighestTop());
        list.selected = itemCount;
        continue;
      case listkey::kPageDown:
      case listkey::kPageUp: {
        std::int16_t before = list.top;
        ScrollTo(list, static_cast<std::int16_t>(key == listkey::kPageDown ? list.top + list.rows
                                                                          : list.top - list.rows));
        // The selection moves by as much as the page really moved and so keeps its row. If
        // clamping shortens the move from top 14 to 16, item 15 becomes 17; on the last page PgDn
        // changes nothing.
        list.selected = static_cast<std::int16_t>(list.selected + (list.top - before));
        continue;
      }
      case listkey::kUp:
        if (list.selected > 1) {
          // The page scrolls only when the selection is on the edge row; otherwise just the
          // selection moves.
          if (list.selected == list.top) ScrollTo(list, static_cast<std::int16_t>(list.top - 1));
          --list.selected;
        }
        continue;
      case listkey::kDown:
        if (list.selected < itemCount) {
          if (list.selected == list.top + list.rows - 1) ScrollTo(list, static_cast<std::int16_t>(list.top + 1));
          ++list.selected;
        }
        continue;
      default:
        // Not only Enter gets here: any key not handled above ends the list, and the caller tells
        // them apart by exitKey.
        exitKey = static_cast<std::uint8_t>(key);
        if (key != listkey::kEsc) current = list.selected;
        return;
    }
  }
}

bool ParseListEntry(std::string_view line, std::string& description, std::string& name) {
  description.clear();
  name.clear();
  if (line.empty() || line.front() == ';') return false;
  char separator = line.front();
  std::size_t end = line.find(separator, 1);
  if (end == std::string_view::npos) return true;
  // The second separator's index less one is the description's length: in "/A|B/SALES" it is at 4,
  // giving the three characters "A|B". The 80 is the capacity of the strings PickTextEntry
  // returns.
  description.assign(line.substr(1, std::min<std::size_t>(end - 1, 80)));
  std::string_view rest = line.substr(end + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  name.assign(rest.substr(0, 80));
  return true;
}

namespace {

// The work file of PickTextEntry: created exclusively, closed and removed on every path.
class WorkFile {
 public:
  // On a failure the object is still usable but ok() is false; without a name path_ stays empty
  // and there is nothing to remove.
  WorkFile() {
    host::LString<80> name;
    name.clear();
    host::Status status = 0;
    host::HostWorkFileName(name, status);
    if (status != 0) return;
    host::HostBasePath(name.view(), path_);
    interchange::TextOpen(path_.view(), kTextCreate, handle_, status);
    if (status != 0) {
      handle_ = host::kNoHandle;
      Remove();
    }
  }
  ~WorkFile() {
    // The file is closed before it is removed, as some systems refuse to delete an open file.
    host::Status status = 0;
    if (handle_ != host::kNoHandle) TextClose(handle_, status);
    Remove();
  }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  host::Handle handle() const { return handle_; }
  bool ok() const { return handle_ != host::kNoHandle; }

 private:
  void Remove() {
    if (path_.empty()) return;
    host::Status status = 0;
    host::HostRemoveFile(path_.view(), status);
    // An empty path marks the removal as done, so the destructor does not repeat it after a failed
    // open.
    path_.clear();
  }
  host::LString<80> path_{};
  host::Handle handle_ = host::kNoHandle;
};

// The list file, closed on every path.
class ListFile {
 public:
  explicit ListFile(std::string_view name) {
    TextOpenBounded(name, static_cast<std::int64_t>(host::kListFileLimit), handle_, status_);
  }
  ~ListFile() { Close(); }
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  // May be called more than once: PickTextEntry closes early and the destructor calls it again,
  // when the cleared handle makes it do nothing.
  void Close() {
    host::Status status = 0;
    if (handle_ != host::kNoHandle) TextClose(handle_, status);
    handle_ = host::kNoHandle;
  }
  host::Handle handle() const { return handle_; }
  host::Status status() const { return status_; }

 private:
  host::Handle handle_ = host::kNoHandle;
  host::Status status_ = 0;
};

// Reads the next line of a text file; false at its end or on a failure.
bool ReadLine(host::Handle handle, std::string& line) {
  std::uint8_t room[256];
  host::TextRef text(room, 255);
  text.clear();
  host::Status status = 0;
  TextReadLine(handle, 255, text, status);
  if (status != 0) return false;
  line.assign(text.view());
  return true;
}

// Reads the accepted entries back from the work file: item n is its n-th line. The file is
// read forward; the start of every line read is remembered, so going back is one seek.
class WorkFileReader {
 public:
  explicit WorkFileReader(host::Handle handle) : handle_(handle) {}
  // Lines are numbered from 1, and the file always stands at the start of line starts_.size() + 1
  // between successful calls. The handle must therefore be at the beginning of the file before the
  // first call. On a failure the two strings are left as they were.
  bool Entry(std::int16_t item, std::string& description, std::string& name) {
    host::Status status = 0;
    if (item < 1) return false;
    if (static_cast<std::size_t>(item) <= starts_.size()) {
      std::uint32_t position = starts_[static_cast<std::size_t>(item) - 1];
      TextSetPos(handle_, position, status);
      if (status != 0) return false;
      // Forgets the wanted line and those after it, since the loop reads it again and records its
      // start. Going from item 13 back to 5 seeks to starts_[4], keeps four starts and reads one
      // line.
      starts_.resize(static_cast<std::size_t>(item) - 1);
    }
    std::string line;
    while (starts_.size() < static_cast<std::size_t>(item)) {
      std::uint32_t position = 0;
      // The position is taken before the read, which moves past the line.
      TextGetPos(handle_, position, status);
      if (status != 0 || !ReadLine(handle_, line)) return false;
      starts_.push_back(position);
    }
    ParseListEntry(line, description, name);
    return true;
  }

 private:
  host::Handle handle_;
  std::vector<std::uint32_t> starts_;  // file position of the start of item k + 1
};

}  // namespace

// Copies the accepted lines to a work file, then lets PickFromList fetch them from there one at a
// time, so only line positions are held in memory. Both strings are cleared first and filled only
// after Enter.
void PickTextEntry(std::string_view listFile, std::string_view title, bool centred, host::LString<80>& name,
                   host::LString<80>& description, std::uint8_t& exitKey, const AcceptEntryFn& accept) {
  name.clear();
  description.clear();
  exitKey = listkey::kListUnreadable;
  ListFile list(listFile);
  if (list.status() != 0) return;

  WorkFile work;
  std::int16_t count = 0;
  int longest = 0;
  if (work.ok()) {
    std::string line, entryDescription, entryName;
    // Item numbers are 16-bit, so entries past 32767 are not taken. If no work file could be made,
    // count stays 0 and the call ends as kNoEntry.
    while (count < 32767 && ReadLine(list.handle(), line)) {
      if (!ParseListEntry(line, entryDescription, entryName)) continue;
      if (!accept(entryDescription, entryName)) continue;
      host::Status status = 0;
      // The whole line is kept, so WorkFileReader can split it again with ParseListEntry.
      TextWriteString(work.handle(), line, status);
      if (status != 0) {
        count = 0;  // an incomplete list is not offered
        break;
      }
      ++count;
      longest = std::max<int>(longest, static_cast<int>(entryDescription.size()));
    }
  }
  list.Close();
  if (count == 0) {
    exitKey = listkey::kNoEntry;
    return;
  }
  host::Status status = 0;
  TextRewind(work.handle(), status);

  std::int16_t rows = std::min<std::int16_t>(count, 10);
  // Room for the longest description and a blank on either side.
  std::int16_t width = static_cast<std::int16_t>(std::min(longest + 2, 76));
  std::int16_t left = static_cast<std::int16_t>(centred ? 39 - width / 2 : 78 - width);
  std::int16_t top = static_cast<std::int16_t>(12 - rows / 2);
  std::int16_t bottom = static_cast<std::int16_t>(top + rows - 1);
  if (!title.empty()) {
    width = std::max<std::int16_t>(width, static_cast<std::int16_t>(std::min<std::size_t>(title.size(), 78)));
    // The title and its rule need two more rows; one above and one below keeps the window centred
    // in height.
    --top;
    ++bottom;
  }
  host::HostOpenWindow(left, top, static_cast<std::int16_t>(left + width - 1), bottom);
  if (!title.empty()) {
    host::HostWriteCentred(2, 1, title);
    host::HostGotoXY(1, 2);
    host::HostWriteText(4, std::string(static_cast<std::size_t>(width), '\xC4'));
  }

  WorkFileReader reader(work.handle());
  ItemTextFn itemText = [&reader](std::int16_t item, host::LString<80>& text) {
    std::string d, n;
    if (reader.Entry(item, d, n)) text.assign(d);
  };
  std::int16_t selected = 1;
  exitKey = listkey::kEnter + 1;  // start on the first item
  // Items start at column 2, so one column of the window is not theirs.
  PickFromList(exitKey, selected, itemText, count, static_cast<std::int16_t>(width - 1), rows);
  // Must come before the window is closed, or the observer would no longer see the list.
  NoteDialogueClosing("PickTextEntry");
  host::HostCloseWindow();
  if (exitKey == listkey::kEnter) {
    std::string d, n;
    if (reader.Entry(selected, d, n)) {
      description.assign(d);
      name.assign(n);
    }
  }
}

}  // namespace interchange
