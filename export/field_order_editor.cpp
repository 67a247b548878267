// The field order editor and the field order listing.
#include "export/field_order_editor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "export/definition_builder.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/field_entry.h"
#include "host/keys.h"
#include "host/messages.h"
#include "host/reports.h"
#include "host/windows.h"
#include "interchange/pickers.h"
#include "interchange/prompts.h"

namespace recouter {

namespace {

constexpr int kPageLines = 20;
constexpr std::int16_t kFirstListRow = 2;

namespace code {
// These codes share one switch with the host::exitcode values in FieldOrderEditor, so they must
// stay distinct from those: two equal case labels do not compile.
constexpr std::int16_t kSelect = 30;     // F8, Enter
constexpr std::int16_t kDelete = 20;     // F4
constexpr std::int16_t kOrder = 22;      // F5, Left
constexpr std::int16_t kLength = 32;     // F6, Right
constexpr std::int16_t kPrint = 9;       // F7
constexpr std::int16_t kAll = 31;        // F9
constexpr std::int16_t kSave = 29;       // F10
constexpr std::int16_t kLeft = 17;
constexpr std::int16_t kRight = 18;
}  // namespace code

constexpr host::ChoiceKey kEditorKeys[] = {
    {host::Key::Enter, code::kSelect}, {host::Key::Left, code::kLeft}, {host::Key::Right, code::kRight}};

constexpr std::string_view kListHeading = "Field Name                                Length   Field Type";

// With top 10, field 10 is on window row 2 and field 29 on row 21. The result is a list row only
// while OnPage holds for the index.
std::int16_t WindowRowOf(const FieldOrderEditorState& e, std::int16_t index) {
  return static_cast<std::int16_t>(kFirstListRow + index - e.top);
}

bool OnPage(const FieldOrderEditorState& e, std::int16_t index) {
  return index >= e.top && index < e.top + kPageLines && index <= e.lastField;
}

void WriteOrderCell(const FieldOrderEditorState& e, std::int16_t index) {
  host::HostGotoXY(2, WindowRowOf(e, index));
  if (e.order[index].Order == 0) host::HostWriteText(1, "   ");
  else host::HostWriteNumber(1, 3, e.order[index].Order);
}

// Order, not Length, decides whether the cell is blank, so the length shows only while the field
// is in the order.
void WriteLengthCell(const FieldOrderEditorState& e, std::int16_t index) {
  host::HostGotoXY(55, WindowRowOf(e, index));
  if (e.order[index].Order == 0) host::HostWriteText(1, "   ");
  else host::HostWriteNumber(1, 3, e.order[index].Length);
}

// Both the page test and the row come from e.top, so top must be up to date before the call; an
// index off the page draws nothing.
void DrawLine(const FieldOrderEditorState& e, std::int16_t index) {
  if (!OnPage(e, index)) return;
  std::int16_t row = WindowRowOf(e, index);
  host::HostGotoXY(1, row);
  host::HostClearToEndOfLine();
  WriteOrderCell(e, index);
  host::HostGotoXY(10, row);
  host::HostWriteText(1, e.fields[index].name.view());
  WriteLengthCell(e, index);
  host::HostGotoXY(64, row);
  host::HostWriteText(1, FieldTypeName(e.fields[index].type));
}

void DrawPage(const FieldOrderEditorState& e) {
  host::HostScrollRegion(kFirstListRow, kFirstListRow + kPageLines - 1, 0, 0);
  for (std::int16_t i = e.top; i < e.top + kPageLines && i <= e.lastField; ++i) DrawLine(e, i);
}

// The editor's keys: what each does, its key line label and its help are one table.
constexpr host::ScreenKey kFunctionKeys[] = {
    {0x3E, code::kDelete, "F4:Del", "takes the field under the cursor out of the order"},
    {0x3F, code::kOrder, "F5:Order", "gives the field under the cursor another place in the order (also Left)"},
    {0x40, code::kLength, "F6:Len", "sets how many characters the field takes in the file (also Right)"},
    {0x41, code::kPrint, "F7:Print", "prints the order where the report settings say (screen, printer or disk)"},
    {0x42, code::kSelect, "F8:Add", "adds the field under the cursor at the end of the order (also Enter)"},
    {0x44, code::kSave, "F10:Save", "keeps the order and goes back to the form"},
};
// Both forms of F9 return kAll, so the key loop cannot tell them apart; e.selectAll decides what
// the key does.
constexpr host::ScreenKey kSelectAllKey = {0x43, code::kAll, "F9:Select All", "puts every field in the order"};
constexpr host::ScreenKey kDeleteAllKey = {0x43, code::kAll, "F9:Delete All", "takes every field out of the order"};
constexpr std::string_view kEditorHint = "\x18\x19:Move  Esc:Back";
constexpr std::string_view kEditorHelp =
    "The field order: which fields are exported, in which order, and how long each is in the file. "
    "PgUp, PgDn, Home and End move by pages; Esc goes back to the form without the changes (after asking).";

void DefineF9(const FieldOrderEditorState& e) {
  host::HostDefineKeys(std::span(e.selectAll ? &kSelectAllKey : &kDeleteAllKey, 1));
}

// Redefines F9 only when the order becomes complete or stops being so. With lastField 3, n going
// from 3 to 4 gives Delete All, and going back to 3 gives Select All.
void UpdateF9Label(FieldOrderEditorState& e) {
  bool all = e.n == e.lastField + 1;
  if (all && e.selectAll) {
    e.selectAll = false;
    DefineF9(e);
  } else if (!all && !e.selectAll) {
    e.selectAll = true;
    DefineF9(e);
  }
}

// The host's text of a number as detail parameter 1.
void NumberDetail(std::int32_t value, host::LString<255>& detail) {
  detail.clear();
  host::HostStatusText(value, 1, detail);
}

// The list scrolls only from the last page line: from field 19 with top 0, top becomes 1 and field
// 20 is drawn on window row 21. Elsewhere only row changes. Either way current stays equal to top
// + row.
void MoveDown(FieldOrderEditorState& e) {
  if (e.current >= e.lastField) return;
  ++e.current;
  if (e.row == kPageLines - 1) {
    host::HostScrollRegion(kFirstListRow, kFirstListRow + kPageLines - 1, 1, 0);
    // top moves before DrawLine, which would otherwise find the new field off the page and draw
    // nothing.
    ++e.top;
    DrawLine(e, e.current);
  } else {
    ++e.row;
  }
}

void MoveUp(FieldOrderEditorState& e) {
  if (e.current <= 0) return;
  --e.current;
  if (e.row == 0) {
    host::HostScrollRegion(kFirstListRow, kFirstListRow + kPageLines - 1, 1, 1);
    --e.top;
    DrawLine(e, e.current);
  } else {
    --e.row;
  }
}

// Compares contents instead of counting changes, so adding one field and removing another is still
// seen as a change.
bool OrderChanged(const FieldOrderEditorState& e) {
  return std::memcmp(e.order, e.backup, sizeof e.backup) != 0;
}

}  // namespace

std::string_view FieldTypeName(std::uint8_t type) {
  const values::FieldKind* kind = values::KindOf(type);
  return kind != nullptr ? kind->name : "Numeric";
}

// Appends the field: with n at 2 it gets position 3 and its default length. A field already in the
// order keeps its position and length, which lets F9 call this for the whole table.
void AddField(FieldOrderEditorState& e, std::int16_t index) {
  if (e.order[index].Order != 0) return;
  ++e.n;
  ++e.netSelections;
  e.order[index].Order = static_cast<std::uint8_t>(e.n);
  e.order[index].Length = static_cast<std::uint8_t>(DefaultFieldLength(e.fields[index]));
}

// Closes the gap the field leaves: of positions 1, 2 and 3, removing 2 turns 3 into 2. The length
// is cleared too, so a field added again starts from its default length.
void RemoveField(FieldOrderEditorState& e, std::int16_t index) {
  std::uint8_t old = e.order[index].Order;
  if (old == 0) return;
  --e.netSelections;
  --e.n;
  e.order[index] = {0, 0};
  for (int i = 0; i < kFieldOrderEntries; ++i)
    if (e.order[i].Order > old) --e.order[i].Order;
}

// Asks for a position from 1 to n in the order cell itself, then shifts the fields between the old
// and the new place by one, so that the positions stay without gaps or repeats.
void ReOrder(FieldOrderEditorState& e) {
  FieldOrderEntry& entry = e.order[e.current];
  if (entry.Order == 0) {
    host::HostBeep(0);
    return;
  }
  const std::int16_t old = entry.Order;
  std::int16_t value = old, key = 0;
  host::HostSetWindowAttribute(11);
  host::HostGotoXY(2, WindowRowOf(e, e.current));
  host::HostEditNumber(key, 3, value);
  while (key != host::exitcode::kEsc && (value < 1 || value > e.n)) {
    host::LString<255> detail;
    NumberDetail(e.n, detail);
    host::HostReportError(34, 8, detail.view(), "ReOrder");
    host::HostGotoXY(2, WindowRowOf(e, e.current));
    host::HostEditNumber(key, 3, value);
  }
  // Any key but Enter ends the edit without a move, and the else branch writes the stored position
  // over what was typed.
  if (key == host::exitcode::kEnter && value != old) {
    const std::int16_t p = value;
    // Only one of the two loops has work. From 2 to 4, this one turns 3 and 4 into 2 and 3; from 4
    // to 2, the next one turns 2 and 3 into 3 and 4.
    for (int i = 0; i < kFieldOrderEntries; ++i)
      if (e.order[i].Order >= old && e.order[i].Order <= p) --e.order[i].Order;
    for (int i = 0; i < kFieldOrderEntries; ++i)
      if (e.order[i].Order >= p && e.order[i].Order <= old) ++e.order[i].Order;
    // Set last, since the loops have also shifted the moved field's own position.
    entry.Order = static_cast<std::uint8_t>(p);
    e.modified = true;
    DrawPage(e);
  } else {
    WriteOrderCell(e, e.current);
  }
}

// Takes a length from 1 to 255, the most the one-byte cast can hold without wrapping. Unlike
// ReOrder, it accepts the number on any key that ends the edit, Esc excepted.
void SetLength(FieldOrderEditorState& e) {
  FieldOrderEntry& entry = e.order[e.current];
  if (entry.Order == 0) {
    host::HostBeep(0);
    return;
  }
  const std::int16_t old = entry.Length;
  std::int16_t value = old, key = 0;
  host::HostSetWindowAttribute(12);
  host::HostGotoXY(55, WindowRowOf(e, e.current));
  host::HostEditNumber(key, 3, value);
  while (key != host::exitcode::kEsc && (value < 1 || value > 255)) {
    host::LString<255> detail;
    NumberDetail(255, detail);
    host::HostReportError(35, 8, detail.view(), "SetLength");
    host::HostGotoXY(55, WindowRowOf(e, e.current));
    host::HostEditNumber(key, 3, value);
  }
  if (key != host::exitcode::kEsc) {
    e.modified = e.modified || value != old;
    entry.Length = static_cast<std::uint8_t>(value);
  }
  // Also runs after Esc, to put the stored length back over a number that was typed and given up.
  WriteLengthCell(e, e.current);
}

namespace {

void DrawEditorWindow(FieldOrderEditorState& e) {
  host::HostOpenTextWindow(1, 4, 80, 25, 1, 0);
  host::HostGotoXY(1, 1);
  host::HostWriteText(0, "Order");
  host::HostGotoXY(10, 1);
  host::HostWriteText(0, "Field Name");
  host::HostGotoXY(55, 1);
  host::HostWriteText(0, "Length");
  host::HostGotoXY(64, 1);
  host::HostWriteText(0, "Field Type");
  DrawPage(e);
}

// Sets e.selectAll outright, where UpdateF9Label only reacts to a change: an order that is
// complete on entry must offer Delete All from the start.
void DefineEditorKeys(FieldOrderEditorState& e) {
  host::HostDefineKeys(kFunctionKeys);
  host::HostSetKeyHint(kEditorHint);
  host::HostSetScreenHelp(kEditorHelp);
  e.selectAll = e.n != e.lastField + 1;
  DefineF9(e);
  host::HostRedrawKeyLine(0);
}

// F8: the field under the cursor joins the order at its end (a beep when it is in it).
void SelectCurrent(FieldOrderEditorState& e) {
  if (e.order[e.current].Order != 0) {
    host::HostBeep(0);
    return;
  }
  AddField(e, e.current);
  // Adding at the end changes no other field's position, so two cells are enough; DeleteCurrent
  // has to draw the whole page.
  WriteOrderCell(e, e.current);
  WriteLengthCell(e, e.current);
  UpdateF9Label(e);
}

// F4: the field under the cursor leaves the order (a beep when it is not in it).
void DeleteCurrent(FieldOrderEditorState& e) {
  if (e.order[e.current].Order == 0) {
    host::HostBeep(0);
    return;
  }
  RemoveField(e, e.current);
  DrawPage(e);
  UpdateF9Label(e);
}

// F9: every field joins the order, or every field leaves it, as the key's label says.
void SelectOrDeleteAll(FieldOrderEditorState& e) {
  // Fields already in the order keep their places and the rest follow in table order: with only
  // field 2 of fields 0 to 3 chosen, fields 0, 1 and 3 get positions 2, 3 and 4. e.selectAll must
  // not change before the loop ends, or one press would add some fields and remove others.
  for (std::int16_t i = 0; i <= e.lastField; ++i) {
    if (e.selectAll) AddField(e, i);
    else RemoveField(e, i);
  }
  DrawPage(e);
  UpdateF9Label(e);
}

// Esc: true when the editor may close; a changed order is given back once the user agrees.
bool LeaveWithoutSaving(FieldOrderEditorState& e) {
  if (!OrderChanged(e)) return true;
  // The question is skipped when NoMoreKeys() is true, and the order is then put back as if the
  // user had agreed.
  if (!interchange::NoMoreKeys() && !interchange::AreYouSure()) return false;
  std::memcpy(e.order, e.backup, sizeof e.backup);
  return true;
}

// Keeps the last page full: with lastField 29 and top 0, top becomes min(20, 10) = 10, not 20. The
// cursor stays on its page line, so current becomes 10 + row. Nothing moves when the last field is
// already on the page.
void PageDown(FieldOrderEditorState& e) {
  if (e.top + kPageLines > e.lastField) return;
  e.top = static_cast<std::int16_t>(std::min(e.top + kPageLines, e.lastField - (kPageLines - 1)));
  e.current = static_cast<std::int16_t>(e.top + e.row);
  DrawPage(e);
}

void PageUp(FieldOrderEditorState& e) {
  if (e.top <= 0) return;
  e.top = static_cast<std::int16_t>(std::max(e.top - kPageLines, 0));
  e.current = static_cast<std::int16_t>(e.top + e.row);
  DrawPage(e);
}

void GoToFirstField(FieldOrderEditorState& e) {
  if (e.top != 0) {
    e.top = 0;
    DrawPage(e);
  }
  e.current = 0;
  e.row = 0;
}

void GoToLastField(FieldOrderEditorState& e) {
  e.current = e.lastField;
  if (OnPage(e, e.current)) {
    e.row = static_cast<std::int16_t>(e.current - e.top);
  } else {
    e.top = static_cast<std::int16_t>(e.lastField - (kPageLines - 1));
    e.row = kPageLines - 1;
    DrawPage(e);
  }
}

}  // namespace

// Runs the key loop directly on the caller's array. fieldOrder must hold kFieldOrderEntries
// entries whatever lastField is, since the backup and the renumbering cover them all. A null
// pointer or a negative lastField returns before a window is opened.
void FieldOrderEditor(std::string_view title, FieldOrderEntry* fieldOrder, const values::FieldDescriptor* fieldTable,
                      std::int16_t lastField) {
  if (fieldOrder == nullptr || fieldTable == nullptr || lastField < 0) return;
  FieldOrderEditorState e{};
  e.order = fieldOrder;
  e.fields = fieldTable;
  e.lastField = std::min<std::int16_t>(lastField, kFieldOrderEntries - 1);
  e.title = title;
  std::memcpy(e.backup, fieldOrder, sizeof e.backup);
  // The highest position serves as the count of chosen fields, which is right only while positions
  // run from 1 without gaps; AddField gives out n + 1 on that basis.
  for (int i = 0; i < kFieldOrderEntries; ++i) e.n = std::max<std::int16_t>(e.n, fieldOrder[i].Order);

  DrawEditorWindow(e);
  DefineEditorKeys(e);

  bool done = false;
  while (!done) {
    // Set on each pass because ReOrder and SetLength leave attributes 11 and 12 behind.
    host::HostSetWindowAttribute(10);
    std::int16_t key = host::HostReadChoiceKey(kEditorKeys, 10, WindowRowOf(e, e.current), 41);
    switch (key) {
      case code::kSelect: SelectCurrent(e); break;
      case code::kDelete: DeleteCurrent(e); break;
      case code::kOrder:
      case code::kLeft: ReOrder(e); break;
      case code::kLength:
      case code::kRight: SetLength(e); break;
      case code::kPrint: PrintFieldOrder(title, e.lastField, e.fields, e.order, e.n); break;
      case code::kAll: SelectOrDeleteAll(e); break;
      // Nothing has to be copied here: the steps have already written into fieldOrder.
      case code::kSave: done = true; break;
      case host::exitcode::kEsc: done = LeaveWithoutSaving(e); break;
      case host::exitcode::kLineUp: MoveUp(e); break;
      case host::exitcode::kLineDown: MoveDown(e); break;
      case host::exitcode::kPageDown: PageDown(e); break;
      case host::exitcode::kPageUp: PageUp(e); break;
      case host::exitcode::kFirstField: GoToFirstField(e); break;
      case host::exitcode::kLastField: GoToLastField(e); break;
      default:
        break;
    }
  }
  interchange::NoteDialogueClosing("FieldOrderEditor");
  host::HostReleaseKeys();
  host::HostCloseWindow();
}

namespace {

// page counts the headings printed so far, so the number shown is page + 1 and the caller must
// pass the same variable each time.
void PrintPageHeading(std::string_view date, std::string_view title, std::int16_t& page) {
  host::HostReportMode(2);
  host::HostPrintAt("Date", 1);
  host::HostPrintAt(date, 6);
  host::HostPrintCentred("Export Field Order", 37);
  host::HostPrintAt("Page", 68);
  host::LString<20> number;
  number.clear();
  host::HostLongToText(page + 1, number);
  host::HostPrintAt(number.view(), 73);
  host::HostEndReportLine();
  host::HostPrintCentred(title, 37);
  host::HostEndReportLine();
  host::HostEndReportLine();
  host::HostPrintAt(kListHeading, 1);
  host::HostEndReportLine();
  host::HostPrintAt(std::string(75, '-'), 1);
  host::HostEndReportLine();
  host::HostReportMode(0);
  ++page;
}

}  // namespace

// Walks the positions from 1 to n and looks up the field that holds each one, so lines come out in
// output order although the table is in field order. The screen is saved first and restored last,
// because the window covers what the editor is showing.
void PrintFieldOrder(std::string_view title, std::int16_t lastField, const values::FieldDescriptor* fieldTable,
                     const FieldOrderEntry* fieldOrder, std::int16_t n) {
  host::HostSaveScreen();
  host::HostOpenTextWindow(1, 1, 80, 25, 1, 0);
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  host::LString<20> date;
  date.clear();
  host::HostTodayText(date);
  std::int16_t page = 0;
  const bool toScreen = env.GetWord(host::env::kReportDestination) == 0;
  const std::int16_t pageLength = env.GetWord(host::env::kPageLength);

  if (toScreen) {
    host::HostGotoXY(1, 2);
    host::HostWriteText(0, "Date");
    host::HostGotoXY(6, 2);
    host::HostWriteText(1, date.view());
    host::HostGotoXY(31, 2);
    host::HostWriteText(0, "Export Field Order");
    host::HostWriteCentred(2, 3, title);
    host::HostGotoXY(1, 5);
    host::HostWriteText(0, kListHeading);
    host::HostGotoXY(1, 6);
    host::HostWriteText(4, std::string(80, '-'));
  } else {
    host::HostScreenContext(0, "Date", "");
  }

  host::Status status = -1;
  host::HostOpenReport("RECOUTER", 0, 6, 0, 0, pageLength, "", status);
  if (status == 0) {
    if (!toScreen) PrintPageHeading(date.view(), title, page);
    for (std::int16_t k = 1; k <= n; ++k) {
      // Looked at before each position's line, so the listing stops between lines and still goes
      // through the closing steps below.
      std::int16_t pressed = host::HostKeyPressed();
      if (pressed == 3 || pressed == 4) break;
      int index = -1;
      // The first field with the position is taken. With field 2 at position 1 and field 0 at
      // position 2, k = 1 finds 2 and k = 2 finds 0.
      for (int i = 0; i <= lastField && i < kFieldOrderEntries; ++i)
        if (fieldOrder[i].Order == k) {
          index = i;
          break;
        }
      if (index < 0) continue;
      host::HostPrintAt(fieldTable[index].name.view(), 1);
      host::HostPrintNumber(fieldOrder[index].Length, 43);
      host::HostPrintAt(FieldTypeName(fieldTable[index].type), 52);
      host::HostEndReportLine();
      // With 66 lines to a page, a new one starts once the line number passes 58. A page length of
      // 0 turns page breaks off.
      if (!toScreen && pageLength > 0 && host::HostReportLineNumber() > pageLength - 8) {
        host::HostNewReportPage();
        PrintPageHeading(date.view(), title, page);
      }
    }
  }
  // Kept apart from status so that the notice below can require both the opening and the closing
  // to give 0.
  host::Status closed = status;
  if (status != -1) host::HostCloseReport(closed);
  interchange::NoteDialogueClosing("PrintFieldOrder");
  host::HostCloseWindow();
  host::HostRestoreScreen();
  // Nothing on the screen shows a listing sent elsewhere: a notice says where it went.
  if (!toScreen && status == 0 && closed == 0) host::HostNotice("The field order was printed to " + host::HostLastReportPlace());
}

}  // namespace recouter
