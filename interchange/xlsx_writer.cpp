#include "interchange/xlsx_writer.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <vector>

#include "host/amounts.h"
#include "host/code_page.h"
#include "host/output_file.h"
#include "host/status_codes.h"
#include "interchange/export_writers.h"
#include "interchange/typed_values.h"
#include "interchange/workbook_check.h"

namespace interchange::xlsx {
namespace {

namespace st = host::status;

struct XlsxState {
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  std::string target;  // the file's path
  std::string folder;  // the private aside folder beside the target: the workbook and the library's temporaries
  std::string aside;   // the workbook's path in it until it is whole
  bool spoiled = false;
  host::Status failure = 0;  // what spoiled it
  std::int64_t rowsWithCells = 0;  // rows the sheet holds (a row without cells is not written)
  lxw_row_t row = 0;   // of the record being written (the header is row 0)
  lxw_col_t column = 0;
  lxw_format* header = nullptr;
  lxw_format* decimals[19] = {};
  std::map<std::string, lxw_format*, std::less<>> dates;
  // The cells of the row being put: written when the row is ended, so a record that is not
  // ended leaves nothing in the sheet.
  struct Pending {
    enum Kind : std::uint8_t { kText, kNumber, kBoolean } kind;
    lxw_col_t column;
    double number;
    std::string text;
    lxw_format* format;
  };
  std::vector<Pending> pending;
  std::size_t pendingUsed = 0;
};

XlsxState g;

host::Status StatusOf(lxw_error e) {
  switch (e) {
    case LXW_NO_ERROR: return st::kOk;
    case LXW_ERROR_CREATING_XLSX_FILE: return st::kAccessDenied;
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return 8;  // not enough memory
    default: return st::kDiskFull;                 // the temporary or the zip could not be written
  }
}

std::string SystemPath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Starts the cell of the current field; false, status set, when the sheet is full or the
// workbook failed.
bool Cell(host::Status& status) {
  status = g.workbook == nullptr ? st::kInvalidHandle : (g.spoiled ? st::kDiskFull : st::kOk);
  if (status != st::kOk) return false;
  if (g.row >= static_cast<lxw_row_t>(kSheetRows)) {
    status = kWorksheetFull;
    return false;
  }
  return true;
}

XlsxState::Pending& Add(XlsxState::Pending::Kind kind, lxw_format* format) {
  if (g.pendingUsed == g.pending.size()) g.pending.emplace_back();
  XlsxState::Pending& p = g.pending[g.pendingUsed++];
  p.kind = kind;
  p.column = g.column++;
  p.format = format;
  return p;
}

lxw_format* DecimalsFormat(int scale) {
  if (scale < 0 || scale > 18) return nullptr;
  if (g.decimals[scale] == nullptr) {
    g.decimals[scale] = workbook_add_format(g.workbook);
    format_set_num_format(g.decimals[scale], DecimalsNumberFormat(scale).c_str());
  }
  return g.decimals[scale];
}

lxw_format* DateFormat(std::string_view picture) {
  auto it = g.dates.find(picture);
  if (it != g.dates.end()) return it->second;
  lxw_format* f = workbook_add_format(g.workbook);
  format_set_num_format(f, DateNumberFormat(picture).c_str());
  g.dates.emplace(std::string(picture), f);
  return f;
}

// The library prints its own error lines on standard error; the run says what went wrong
// in its own message instead, so they are kept off it while the library works on files.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// Whether the aside folder's file system is (nearly) out of room: a write of the library's
// temporaries that it did not check has then most likely failed for that.
bool FolderIsFull() {
  struct statvfs fs;
  return !g.folder.empty() && ::statvfs(g.folder.c_str(), &fs) == 0 &&
         static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < (1ull << 20) / 16;
}

// The cause of a workbook that did not come out whole: the system's error when it names
// one, else a full disk when the folder had no room left, else an I/O error.
host::Status CauseOf(int err, bool wasFull) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG || err == EIO) return host::OutputStatusOfErrno(err);
  if (wasFull || FolderIsFull()) return st::kDiskFull;
  return st::kIoError;
}

void Discard() {
  if (g.workbook != nullptr) {
    // Closing is the only way to free a workbook; what it writes is in the aside folder,
    // removed below.
    QuietStandardError quiet;
    workbook_close(g.workbook);
    g.workbook = nullptr;
  }
  host::RemoveAsideFolder(g.folder);
  g.folder.clear();
  g.aside.clear();
}

}  // namespace

void Open(std::string_view fileName, std::int16_t, host::Status& status) {
  Discard();
  g = XlsxState{};
  g.target = SystemPath(fileName);
  // The aside folder is made at once, so that a target that cannot be written (a link, a
  // special file, a folder without room or rights) is known before the data file is read;
  // the file at the target stays as it is until the workbook is whole.
  host::MakeAsideFolder(g.target, g.folder, status);
  if (status == st::kIsDirectory) status = st::kAccessDenied;
  if (status != st::kOk) return;
  g.aside = g.folder + "/book.xlsx";
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = g.folder.data();
  {
    QuietStandardError quiet;
    g.workbook = workbook_new_opt(g.aside.c_str(), &options);
    if (g.workbook != nullptr) g.sheet = workbook_add_worksheet(g.workbook, nullptr);
  }
  if (g.workbook == nullptr || g.sheet == nullptr) {
    status = 8;
    Discard();
    return;
  }
  g.header = workbook_add_format(g.workbook);
  format_set_bold(g.header);
  status = st::kOk;
}

void HeaderRow(std::span<const std::string> names, host::Status& status) {
  for (const std::string& name : names) {
    if (!Cell(status)) return;
    Add(XlsxState::Pending::kText, g.header).text = name;
  }
  worksheet_freeze_panes(g.sheet, 1, 0);
  EndRow(status);
}

void PutText(std::string_view codePageText, host::Status& status) {
  if (!Cell(status)) return;
  if (codePageText.empty()) {
    ++g.column;
    return;
  }
  host::CodePageToUtf8(host::ActiveCodePage(), codePageText, Add(XlsxState::Pending::kText, nullptr).text);
}

void PutWhole(std::int64_t value, host::Status& status) {
  if (!Cell(status)) return;
  Add(XlsxState::Pending::kNumber, nullptr).number = static_cast<double>(value);
}

void PutAmount(const host::Amount& value, host::Status& status) {
  if (!Cell(status)) return;
  // Through the decimal text, so the double is the one nearest the amount.
  host::LString<40> text;
  host::HostAmountToText(value, text);
  double number = 0;
  std::string_view t = text.view();
  std::from_chars(t.data(), t.data() + t.size(), number);
  Add(XlsxState::Pending::kNumber, DecimalsFormat(value.scale)).number = number;
}

void PutLogical(bool value, host::Status& status) {
  if (!Cell(status)) return;
  Add(XlsxState::Pending::kBoolean, nullptr).number = value ? 1 : 0;
}

void PutDate(std::int32_t dayNumber, std::string_view picture, host::Status& status) {
  if (!Cell(status)) return;
  if (dayNumber <= 0) {  // no date, or none a spreadsheet can show: an empty cell
    ++g.column;
    return;
  }
  // Day numbers count as the spreadsheets' serial dates do (60 is their 29 February 1900).
  Add(XlsxState::Pending::kNumber, DateFormat(picture)).number = dayNumber;
}

void PutEmpty(host::Status& status) {
  if (!Cell(status)) return;
  ++g.column;
}

void EndRow(host::Status& status) {
  status = g.workbook == nullptr ? st::kInvalidHandle : (g.spoiled ? st::kDiskFull : st::kOk);
  if (status != st::kOk) return;
  for (std::size_t i = 0; i < g.pendingUsed; ++i) {
    const XlsxState::Pending& p = g.pending[i];
    lxw_error e = LXW_NO_ERROR;
    switch (p.kind) {
      case XlsxState::Pending::kText: e = worksheet_write_string(g.sheet, g.row, p.column, p.text.c_str(), p.format); break;
      case XlsxState::Pending::kNumber: e = worksheet_write_number(g.sheet, g.row, p.column, p.number, p.format); break;
      case XlsxState::Pending::kBoolean: e = worksheet_write_boolean(g.sheet, g.row, p.column, p.number != 0, p.format); break;
    }
    if (e != LXW_NO_ERROR) {
      status = StatusOf(e);
      g.spoiled = true;
      g.failure = status;
      break;
    }
  }
  if (g.pendingUsed > 0) ++g.rowsWithCells;
  g.pendingUsed = 0;
  ++g.row;
  g.column = 0;
}

void Close(host::Status& status) {
  status = st::kOk;
  if (g.workbook == nullptr) return;
  g.pendingUsed = 0;  // a row that was not ended is left out
  lxw_error e;
  int err;
  // Looked at before the close, while the library's temporaries still take their room.
  bool wasFull = FolderIsFull();
  {
    QuietStandardError quiet;
    errno = 0;
    e = workbook_close(g.workbook);
    err = errno;
  }
  g.workbook = nullptr;
  std::string problem;
  if (g.spoiled) {
    status = g.failure != st::kOk ? g.failure : st::kDiskFull;
  } else if (e == LXW_ERROR_MEMORY_MALLOC_FAILED) {
    status = 8;
  } else if (e != LXW_NO_ERROR) {
    status = CauseOf(err, wasFull);
  } else if (!WorkbookReadsBackWhole(g.aside, g.rowsWithCells, problem)) {
    // The library reported success over a write of its own that failed.
    status = CauseOf(0, wasFull);
  } else {
    host::PutMadeFileInPlace(g.aside, g.target, status);
  }
  Discard();
}

void Abandon() { Discard(); }

}  // namespace interchange::xlsx
