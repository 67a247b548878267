#include "interchange/xlsx_writer.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cctype>
#include <map>
#include <vector>

#include <zip.h>

#include "host/amounts.h"
#include "host/code_page.h"
#include "host/conversions.h"
#include "host/output_file.h"
#include "host/status_codes.h"
#include "interchange/export_writers.h"
#include "interchange/typed_values.h"
#include "interchange/workbook_check.h"
#include "values/value_format.h"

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
  lxw_format* time = nullptr;
  std::vector<std::size_t> widths;  // characters a column shows at most (its export length)
  bool carriageReturns = false;     // a text held a CR: the sheet gets it as &#13;
};

XlsxState g;

// Day 61, 1 March 1900: from here on every spreadsheet reads a serial as the same day.
constexpr std::int32_t kFirstSharedSerial = 61;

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

void Widen(lxw_col_t column, std::size_t characters) {
  if (g.widths.size() <= column) g.widths.resize(column + 1, 0);
  g.widths[column] = std::max(g.widths[column], characters);
}

// The workbook library writes a CR as the escape _x000D_, which some readers show as it
// stands; a character reference gives every reader the CR itself. The sheet part is
// rewritten in place of the library's (only when a text held a CR).
bool RealCarriageReturns(const std::string& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), 0, &error);
  if (zip == nullptr) return false;
  const char* part = "xl/worksheets/sheet1.xml";
  zip_stat_t stat;
  std::string xml;
  bool ok = zip_stat(zip, part, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE);
  if (ok) {
    zip_file_t* file = zip_fopen(zip, part, 0);
    xml.resize(static_cast<std::size_t>(stat.size));
    ok = file != nullptr && zip_fread(file, xml.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
    if (file != nullptr) zip_fclose(file);
  }
  std::string out;
  if (ok) {
    out.reserve(xml.size());
    for (std::size_t i = 0; i < xml.size();) {
      if (xml.compare(i, 7, "_x005F_") == 0) {  // an escaped underscore: what follows is text
        out.append(xml, i, 7);
        i += 7;
      } else if (xml.compare(i, 7, "_x000D_") == 0) {
        out += "&#13;";
        i += 7;
      } else {
        out += xml[i++];
      }
    }
    zip_source_t* source = zip_source_buffer(zip, out.data(), out.size(), 0);
    ok = source != nullptr && zip_file_add(zip, part, source, ZIP_FL_OVERWRITE) >= 0;
    if (!ok && source != nullptr) zip_source_free(source);
  }
  if (!ok) {
    zip_discard(zip);
    return false;
  }
  return zip_close(zip) == 0;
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

std::string WorkbookText(std::string text) {
  for (std::size_t at = text.find("_x"); at != std::string::npos; at = text.find("_x", at + 1)) {
    if (at + 6 < text.size() && text[at + 6] == '_' &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at + 2), text.begin() + static_cast<std::ptrdiff_t>(at + 6),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
      text.insert(at, "_x005F");
      at += 6;
    }
  }
  return text;
}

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
    Widen(g.column, name.size());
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
  std::string& text = Add(XlsxState::Pending::kText, nullptr).text;
  host::CodePageToUtf8(host::ActiveCodePage(), codePageText, text);
  if (text.find("_x") != std::string::npos) text = WorkbookText(std::move(text));
  if (text.find('\r') != std::string::npos) g.carriageReturns = true;
}

void FieldWidth(std::int16_t exportLength) {
  if (g.workbook != nullptr && exportLength > 0) Widen(g.column, static_cast<std::size_t>(exportLength));
}

void PutTime(std::int32_t hhmmss, host::Status& status) {
  if (!Cell(status)) return;
  const int h = hhmmss / 10000, m = hhmmss / 100 % 100, s = hhmmss % 100;
  if (hhmmss < 0 || h > 23 || m > 59 || s > 59) {  // no time of day: the number as it is
    Add(XlsxState::Pending::kNumber, nullptr).number = hhmmss;
    return;
  }
  if (g.time == nullptr) {
    g.time = workbook_add_format(g.workbook);
    format_set_num_format(g.time, "hh:mm:ss");
  }
  Widen(g.column, 8);
  Add(XlsxState::Pending::kNumber, g.time).number = (h * 3600 + m * 60 + s) / 86400.0;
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
  Widen(g.column, 5);  // FALSE
  Add(XlsxState::Pending::kBoolean, nullptr).number = value ? 1 : 0;
}

void PutDate(std::int32_t dayNumber, std::string_view picture, host::Status& status) {
  if (!Cell(status)) return;
  if (dayNumber <= 0) {  // no date, or none a spreadsheet can show: an empty cell
    ++g.column;
    return;
  }
  if (dayNumber < kFirstSharedSerial) {
    // Before 1 March 1900 spreadsheets disagree on which day a serial is (one counts the
    // 29 February 1900 that never was, another does not): the date goes as its text.
    host::LString<80> text;
    if (picture.empty()) {
      int year = 0, month = 0, day = 0;
      host::DatePartsOf(dayNumber, year, month, day);
      char iso[16];
      std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
      text.assign(iso);
    } else {
      values::FormatDateByPicture(dayNumber, picture, text);
    }
    Widen(g.column, text.view().size());
    Add(XlsxState::Pending::kText, nullptr).text = std::string(text.view());
    return;
  }
  // Day numbers count as the spreadsheets' serial dates do (60 is their 29 February 1900).
  Widen(g.column, std::max<std::size_t>(picture.size(), 10));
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
  for (std::size_t c = 0; c < g.widths.size(); ++c) {
    // A little more than the characters, as the spreadsheets' own widths allow for.
    double width = static_cast<double>(std::min<std::size_t>(g.widths[c], 100)) + 2;
    worksheet_set_column(g.sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
  }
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
  } else if (g.carriageReturns && !RealCarriageReturns(g.aside)) {
    status = CauseOf(errno, wasFull);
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
