#include "interchange/xlsx_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>

#include "host/amounts.h"
#include "host/code_page.h"
#include "host/status_codes.h"
#include "interchange/export_writers.h"
#include "interchange/typed_values.h"

namespace interchange::xlsx {
namespace {

namespace st = host::status;

struct XlsxState {
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  std::string target;  // the file's path
  std::string aside;   // the workbook's path until it is whole
  std::string tmpdir;
  bool spoiled = false;
  lxw_row_t row = 0;   // of the record being written (the header is row 0)
  lxw_col_t column = 0;
  lxw_format* header = nullptr;
  lxw_format* decimals[19] = {};
  std::map<std::string, lxw_format*, std::less<>> dates;
  std::string text;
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

void Done(lxw_error e, host::Status& status) {
  ++g.column;
  if (e == LXW_NO_ERROR) return;
  status = StatusOf(e);
  g.spoiled = true;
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

void Discard() {
  if (g.workbook != nullptr) {
    // Closing is the only way to free a workbook; what it writes is the aside, removed below.
    workbook_close(g.workbook);
    g.workbook = nullptr;
  }
  if (!g.aside.empty()) ::unlink(g.aside.c_str());
  g.aside.clear();
}

}  // namespace

void Open(std::string_view fileName, std::int16_t, host::Status& status) {
  Discard();
  g = XlsxState{};
  g.target = SystemPath(fileName);
  // The target is made at once, so that a name that cannot be written is known before the
  // data file is read; the workbook replaces it at the end.
  int fd = ::open(g.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    status = errno == EACCES || errno == EROFS || errno == EISDIR ? st::kAccessDenied
             : errno == ENOENT || errno == ENOTDIR                ? st::kPathNotFound
                                                                  : st::kDiskFull;
    return;
  }
  ::close(fd);
  std::size_t slash = g.target.rfind('/');
  g.tmpdir = slash == std::string::npos ? "." : (slash == 0 ? "/" : g.target.substr(0, slash));
  g.aside = g.target + ".part";
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = g.tmpdir.data();
  g.workbook = workbook_new_opt(g.aside.c_str(), &options);
  if (g.workbook != nullptr) g.sheet = workbook_add_worksheet(g.workbook, nullptr);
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
    Done(worksheet_write_string(g.sheet, 0, g.column, name.c_str(), g.header), status);
    if (status != st::kOk) return;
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
  host::CodePageToUtf8(host::ActiveCodePage(), codePageText, g.text);
  Done(worksheet_write_string(g.sheet, g.row, g.column, g.text.c_str(), nullptr), status);
}

void PutWhole(std::int64_t value, host::Status& status) {
  if (!Cell(status)) return;
  Done(worksheet_write_number(g.sheet, g.row, g.column, static_cast<double>(value), nullptr), status);
}

void PutAmount(const host::Amount& value, host::Status& status) {
  if (!Cell(status)) return;
  // Through the decimal text, so the double is the one nearest the amount.
  host::LString<40> text;
  host::HostAmountToText(value, text);
  double number = 0;
  std::string_view t = text.view();
  std::from_chars(t.data(), t.data() + t.size(), number);
  Done(worksheet_write_number(g.sheet, g.row, g.column, number, DecimalsFormat(value.scale)), status);
}

void PutLogical(bool value, host::Status& status) {
  if (!Cell(status)) return;
  Done(worksheet_write_boolean(g.sheet, g.row, g.column, value ? 1 : 0, nullptr), status);
}

void PutDate(std::int32_t dayNumber, std::string_view picture, host::Status& status) {
  if (!Cell(status)) return;
  if (dayNumber <= 0) {  // no date, or none a spreadsheet can show: an empty cell
    ++g.column;
    return;
  }
  // Day numbers count as the spreadsheets' serial dates do (60 is their 29 February 1900).
  Done(worksheet_write_number(g.sheet, g.row, g.column, dayNumber, DateFormat(picture)), status);
}

void PutEmpty(host::Status& status) {
  if (!Cell(status)) return;
  ++g.column;
}

void EndRow(host::Status& status) {
  status = g.workbook == nullptr ? st::kInvalidHandle : (g.spoiled ? st::kDiskFull : st::kOk);
  if (status != st::kOk) return;
  ++g.row;
  g.column = 0;
}

void Close(host::Status& status) {
  status = st::kOk;
  if (g.workbook == nullptr) return;
  bool spoiled = g.spoiled;
  lxw_error e = workbook_close(g.workbook);
  g.workbook = nullptr;
  if (spoiled) {
    status = st::kDiskFull;
  } else if (e != LXW_NO_ERROR) {
    status = StatusOf(e);
  } else {
    int fd = ::open(g.aside.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced || std::rename(g.aside.c_str(), g.target.c_str()) != 0) {
      status = st::kDiskFull;
    } else {
      g.aside.clear();
      int dir = ::open(g.tmpdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
  }
  Discard();
}

}  // namespace interchange::xlsx
