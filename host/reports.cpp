// Report services: lines built column by column and sent to the screen viewer, the printer
// (a print file or a print command) or a disk file.
#include "host/reports.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "host/output_file.h"
#include "host/keys.h"
#include "host/status_codes.h"
#include "host/terminal/screen.h"
#include "host/terminal/terminal.h"

namespace host {

namespace {

// Columns run from 1 to this width; Place cuts whatever lies outside.
constexpr int kLineWidth = 512;

// Print files and disk files are written as lines are sent. The other three collect the report in
// memory and deliver it when it is closed.
enum class Destination { Screen, PrintFile, PrintCommand, Disk, StandardOutput };

struct Report {
  bool open = false;
  Destination destination = Destination::Disk;
  int headingRows = 0;
  int pageLength = 0;
  int lineOnPage = 0;
  std::int16_t mode = 0;
  std::string title;
  std::string line;  // the line being built
  std::FILE* file = nullptr;         // writes to out.fd through a descriptor of its own
  OutputFile out;                    // a disk report written aside, or the print file appended to
  std::string command;
  // Also holds the text meant for standard output until the report is closed.
  std::string commandText;           // what the print command gets
  std::vector<std::string> screen;   // the viewer's lines
  Status failure = status::kOk;      // the first write that failed: the report is incomplete
};

std::int64_t g_writeBudget = -1;  // tests: bytes a report may still write (-1: no limit)

// One report for the whole process, made at first use, so every call here works on the same state.
Report& R() {
  static Report r;
  return r;
}

Status StatusOfErrno(int error) { return OutputStatusOfErrno(error); }

// The characters a report name may keep in a file name: nothing that could lead elsewhere.
std::string FileNamePart(std::string_view name) {
  std::string out;
  // Drops separators, dots and blanks and stops at 8 characters: "Trial Balance" becomes
  // "TrialBal" and "../x" becomes "x". A name with nothing left becomes "REPORT".
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '_' || c == '-' || c == '$') out += c;
    if (out.size() == 8) break;
  }
  return out.empty() ? "REPORT" : out;
}

// The sizes are compared first so that the walk cannot run past the end of b. The unsigned casts
// are needed because toupper is undefined for negative values.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

void Place(std::string_view text, int column) {
  Report& r = R();
  if (!r.open) return;
  // Text before column 1 or past the line's width is cut.
  if (column < 1) {
    // Column 1 is the first, so "ABCDE" at column -1 loses 2 characters and "CDE" lands at column
    // 1.
    std::size_t cut = static_cast<std::size_t>(1 - column);
    if (cut >= text.size()) return;
    text.remove_prefix(cut);
    column = 1;
  }
  if (column > kLineWidth) return;
  // At column 510 there is room for 512 - 510 + 1 = 3 characters.
  text = text.substr(0, static_cast<std::size_t>(kLineWidth - column + 1));
  std::size_t end = static_cast<std::size_t>(column - 1) + text.size();
  // The line only grows, with blanks filling any gap; text placed later overwrites what stands in
  // the same columns. Calls may therefore come in any column order.
  if (r.line.size() < end) r.line.resize(end, ' ');
  std::copy(text.begin(), text.end(), r.line.begin() + (column - 1));
}

void Emit(std::string_view bytes) {
  Report& r = R();
  switch (r.destination) {
    case Destination::PrintFile:
    case Destination::Disk:
      // After the first failure nothing more is written, so the file holds no text from beyond a
      // gap and failure keeps its first cause.
      if (r.file != nullptr && r.failure == status::kOk) {
        std::size_t allowed = bytes.size();
        if (g_writeBudget >= 0) allowed = std::min<std::size_t>(allowed, static_cast<std::size_t>(g_writeBudget));
        std::size_t written = std::fwrite(bytes.data(), 1, allowed, r.file);
        if (g_writeBudget >= 0) g_writeBudget -= static_cast<std::int64_t>(written);
        // A short write by the system takes its status from errno; one cut by the budget counts as
        // a full disk. With 10 bytes left and 16 to write, 10 go out and the status is kDiskFull.
        if (written < bytes.size()) r.failure = written < allowed ? StatusOfErrno(errno) : status::kDiskFull;
      }
      break;
    case Destination::PrintCommand:
    case Destination::StandardOutput: r.commandText.append(bytes); break;
    // Screen lines do not pass through here; SendLine and PageBreak put them into the screen list
    // themselves.
    case Destination::Screen: break;
  }
}

// On screen a blank line stands for the form feed. The line being built is not touched, so callers
// that want it on the old page must send it first.
void PageBreak() {
  Report& r = R();
  if (r.destination == Destination::Screen)
    r.screen.emplace_back();
  else
    Emit("\f");
  r.lineOnPage = 0;
}

void SendLine() {
  Report& r = R();
  std::string line = std::move(r.line);
  r.line.clear();
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (r.destination == Destination::Screen) {
    r.screen.push_back(std::move(line));
  } else {
    Emit(line);
    // Standard output is a text stream of this system: its lines end as every other output's.
    Emit(r.destination == Destination::StandardOutput ? "\n" : "\r\n");
  }
  ++r.lineOnPage;
  if (r.pageLength > 0 && r.lineOnPage >= r.pageLength) PageBreak();
}

// The viewer: the report's lines in the current window below the program's heading rows,
// scrolled with the cursor keys, left with Esc (or Enter).
void ShowViewer() {
  Report& r = R();
  terminal::Screen& s = terminal::TheScreen();
  // The viewer's own key line: none of the function keys of the screen beneath work here.
  OwnKeyLine keyLine("\x18\x19/PgUp/PgDn/Home/End:Scroll  Esc/Enter:Leave");
  // Three heading rows put the first report line on row 4. The minimum keeps it inside a window
  // that is shorter than the headings.
  int first = std::min(r.headingRows + 1, s.window.Height());
  int last = s.window.Height();
  // Leaves the bottom row to the key line when the window reaches it, but never gives up the last
  // row left for the report.
  if (s.keyLineShown && s.window.bottom == terminal::kKeyLineRow && last > first) --last;
  int rows = last - first + 1;
  int lines = static_cast<int>(r.screen.size());
  int top = 0;
  std::uint8_t attr = terminal::StyleAttribute(1);
  static constexpr ChoiceKey kViewerKeys[] = {{Key::Esc, 3}, {Key::Enter, 3}, {Key::Up, 15}, {Key::Down, 16},
                                              {Key::PgUp, 14}, {Key::PgDn, 13}, {Key::Home, 11}, {Key::End, 12}};
  for (;;) {
    for (int k = 0; k < rows; ++k) {
      // Each row is blanked first, or the end of a longer line would remain after scrolling; rows
      // past the end of the report stay blank.
      terminal::FillAt(1, first + k, s.window.Width(), ' ', attr);
      if (top + k < lines) terminal::WriteAt(1, first + k, r.screen[static_cast<std::size_t>(top + k)], attr);
    }
    // The furthest scroll still fills the window: 50 lines in 20 rows give 30. A report shorter
    // than the window gives 0 and cannot scroll.
    int highest = std::max(lines - rows, 0);
    switch (HostReadChoiceKey(kViewerKeys)) {
      case 3: return;
      case 15: top = std::max(top - 1, 0); break;
      case 16: top = std::min(top + 1, highest); break;
      case 14: top = std::max(top - rows, 0); break;
      case 13: top = std::min(top + rows, highest); break;
      case 11: top = 0; break;
      case 12: top = highest; break;
      default: break;
    }
  }
}

}  // namespace

std::string ReportFilePath(std::string_view name) { return State().dataDir + FileNamePart(name) + ".RPT"; }

void HostOpenReport(std::string_view name, std::int16_t, std::int16_t headingRows, std::int16_t, std::int16_t,
                    std::int16_t pageLength, std::string_view title, Status& status) {
  Report& r = R();
  if (r.open) {
    status = status::kAccessDenied;
    return;
  }
  Report fresh;
  fresh.headingRows = std::max<std::int16_t>(headingRows, 0);
  fresh.pageLength = std::max<std::int16_t>(pageLength, 0);
  fresh.title.assign(title);
  EnvironmentBlock& env = State().environment;
  std::int16_t where = env.GetWord(env::kReportDestination);
  std::string_view destinationName = env.TextView(env::kDestinationName, 6);
  std::string path;
  if (where == 3) {
    // Standard output; on a real terminal, which standard output would garble, the viewer.
    fresh.destination = terminal::TerminalIsOpen() && !terminal::TerminalIsHeadless() ? Destination::Screen
                                                                                       : Destination::StandardOutput;
  } else if (where == 0 && !EqualNoCase(destinationName, "Disk")) {
    fresh.destination = Destination::Screen;
  } else if (where == 1 && !EqualNoCase(destinationName, "Disk")) {
    std::string target(env.TextView(env::kPrinterTarget, 80));
    if (env.GetWord(env::kPrinterKind) == 1 && !target.empty()) {
      fresh.destination = Destination::PrintCommand;
      fresh.command = target;
    } else {
      fresh.destination = Destination::PrintFile;
      if (target.empty()) target = "PRINTER.PRN";
      path = target.front() == '/' ? target : State().dataDir + target;
    }
  } else {
    fresh.destination = Destination::Disk;
    if (State().dataDir.empty()) {
      status = status::kPathNotFound;
      return;
    }
    path = ReportFilePath(name);
  }
  if (!path.empty()) {
    // A print file collects every report printed to it; a disk report is made anew, aside of
    // its name, and replaces the old one only when whole. Neither is written through a link.
    bool printFile = fresh.destination == Destination::PrintFile;
    if (printFile) OpenOutputAppend(path, fresh.out, status);
    else OpenOutputAside(path, fresh.out, status);
    if (status != status::kOk) return;
    if (printFile) ::lseek(fresh.out.fd, 0, SEEK_END);
    int own = ::dup(fresh.out.fd);
    fresh.file = own >= 0 ? ::fdopen(own, printFile ? "ab" : "wb") : nullptr;
    if (fresh.file == nullptr) {
      status = StatusOfErrno(errno);
      if (own >= 0) ::close(own);
      Status ignored;
      CloseOutput(fresh.out, ignored);
      return;
    }
  }
  fresh.open = true;
  r = std::move(fresh);
  status = status::kOk;
}

void HostReportMode(std::int16_t mode) { R().mode = mode; }

void HostNewReportPage() {
  Report& r = R();
  if (!r.open) return;
  // A pending line still belongs to the old page. If sending it fills that page, SendLine has
  // already broken it and the count is 0, so the test below adds no empty page.
  if (!r.line.empty()) SendLine();
  if (r.lineOnPage > 0) PageBreak();
}

// With nothing placed since the last call this sends a blank line.
void HostEndReportLine() {
  if (R().open) SendLine();
}

void HostCloseReport() {
  Status ignored;
  HostCloseReport(ignored);
}

void HostCloseReport(Status& result) {
  Report& r = R();
  result = status::kOk;
  if (!r.open) return;
  if (!r.line.empty()) SendLine();
  switch (r.destination) {
    case Destination::StandardOutput:
      std::cout << r.commandText << std::flush;
      if (!std::cout) r.failure = status::kAccessDenied;
      break;
    case Destination::Screen:
      if (terminal::TerminalIsOpen()) ShowViewer();
      break;
    case Destination::PrintCommand: {
      // The command is the user's own printer setting; the report reaches it on its input.
      std::fflush(nullptr);
      if (std::FILE* pipe = popen(r.command.c_str(), "w")) {
        std::fwrite(r.commandText.data(), 1, r.commandText.size(), pipe);
        int result = pclose(pipe);
        if (result != 0) std::cerr << "print command failed: " << r.command << "\n";
      } else {
        std::cerr << "cannot run the print command: " << r.command << "\n";
      }
      break;
    }
    case Destination::PrintFile:
    case Destination::Disk:
      if (r.file != nullptr) {
        if (r.lineOnPage > 0 && r.destination == Destination::PrintFile) Emit("\f");
        // The report is on the disk only when every byte was written, flushed and synced.
        if (std::fflush(r.file) != 0 && r.failure == status::kOk) r.failure = StatusOfErrno(errno);
        if (std::fclose(r.file) != 0 && r.failure == status::kOk) r.failure = StatusOfErrno(errno);
        r.file = nullptr;
        Status closing = status::kOk;
        if (r.destination == Destination::Disk) {
          if (r.failure == status::kOk) PutOutputInPlace(r.out, closing);
          else CloseOutput(r.out, closing);  // the old report stays
        } else {
          // An incomplete report leaves nothing of itself in the print file.
          if (r.failure != status::kOk && ::ftruncate(r.out.fd, r.out.syncedSize) != 0) {
            // The sync below still keeps the file's lines whole up to the failure.
          }
          CloseOutput(r.out, closing);
        }
        if (r.failure == status::kOk) r.failure = closing;
      }
      break;
  }
  result = r.failure;
  r = Report{};
}

void HostEndReportLine(Status& result) {
  HostEndReportLine();
  // The failure stays until the report is closed, so this also tells of a write that failed on an
  // earlier line.
  result = R().failure;
}

void HostNewReportPage(Status& result) {
  HostNewReportPage();
  result = R().failure;
}

// The budget is used up across reports and holds until it is set again; a negative number lifts
// it.
void SetReportWriteBudgetForTesting(std::int64_t bytes) { g_writeBudget = bytes < 0 ? -1 : bytes; }

std::int16_t HostReportLineNumber() { return static_cast<std::int16_t>(R().lineOnPage); }

void HostPrintAt(std::string_view text, std::int16_t column) { Place(text, column); }

void HostPrintCentred(std::string_view text, std::int16_t column) {
  // The halving rounds down: "TOTAL" at column 40 fills 38 to 42, while a text of 4 characters
  // fills 38 to 41.
  Place(text, column - static_cast<int>(text.size()) / 2);
}

void HostPrintRight(std::string_view text, std::int16_t column) {
  // The column is that of the last character: "1234" at column 20 fills 17 to 20. A text too long
  // for its place loses characters on the left.
  Place(text, column - static_cast<int>(text.size()) + 1);
}

void HostPrintNumber(std::int32_t value, std::int16_t column) { Place(std::to_string(value), column); }

void HostPrintNumberRight(std::int32_t value, std::int16_t column) { HostPrintRight(std::to_string(value), column); }

void HostPrintAmount(const Amount& value, std::int16_t column, std::int16_t mode) {
  // Mode 1 leaves the column blank for a zero amount; in any other mode the zero is printed.
  if (mode == 1 && value.value == 0) return;
  LString<40> text{};
  HostAmountToText(value, text);
  HostPrintRight(text.view(), column);
}

// Passes mode 0, so a zero is printed and not left blank.
void HostPrintNumeric(const Amount& value, std::int16_t column) { HostPrintAmount(value, column, 0); }

void HostPrintLogical(std::uint8_t value, std::int16_t column) { Place(value != 0 ? "Y" : "N", column); }

void HostPrintAccount(const Account& value, std::int16_t column) {
  LString<40> text{};
  HostAccountToText(value, text);
  Place(text.view(), column);
}

void HostPrintDate(std::int32_t dayNumber, std::int16_t column) {
  LString<20> text{};
  HostDateToText(dayNumber, text);
  Place(text.view(), column);
}

}  // namespace host
