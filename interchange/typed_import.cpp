#include "interchange/typed_import.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "host/code_page.h"
#include "host/output_file.h"
#include "interchange/workbook_check.h"
#include "host/conversions.h"

namespace interchange::typed_import {
namespace {

// A part of the workbook larger than this is refused (a zip bomb would otherwise expand
// without end).
constexpr zip_uint64_t kMaxPartBytes = zip_uint64_t{2} << 30;

std::string_view LocalName(const char* name) {
  std::string_view n(name);
  std::size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

const char* Attribute(const char** attrs, std::string_view wanted) {
  for (int i = 0; attrs[i] != nullptr; i += 2)
    if (LocalName(attrs[i]) == wanted) return attrs[i + 1];
  return nullptr;
}

// The events of one XML part.
struct XmlHandlers {
  std::function<void(std::string_view, const char**)> start;
  std::function<void(std::string_view)> end;
  std::function<void(std::string_view)> text;
};

// Streams the zip member `name` through expat. False when the member is missing (missing
// set) or is not well-formed XML.
bool ParsePart(zip_t* zip, const std::string& name, XmlHandlers& handlers, bool& missing, std::string& problem) {
  missing = false;
  zip_stat_t stat;
  if (zip_stat(zip, name.c_str(), 0, &stat) != 0) {
    missing = true;
    return false;
  }
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxPartBytes) {
    problem = name + " is larger than 2 GiB";
    return false;
  }
  zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
  if (file == nullptr) {
    problem = name + " cannot be read";
    return false;
  }
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &handlers);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* el, const XML_Char** attrs) {
        auto* h = static_cast<XmlHandlers*>(data);
        if (h->start) h->start(LocalName(el), attrs);
      },
      [](void* data, const XML_Char* el) {
        auto* h = static_cast<XmlHandlers*>(data);
        if (h->end) h->end(LocalName(el));
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
    auto* h = static_cast<XmlHandlers*>(data);
    if (h->text) h->text(std::string_view(s, static_cast<std::size_t>(len)));
  });
  char buffer[1 << 16];
  bool ok = true;
  zip_uint64_t total = 0;
  while (true) {
    zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      problem = name + " cannot be read";
      ok = false;
      break;
    }
    total += static_cast<zip_uint64_t>(n);
    if (total > kMaxPartBytes) {
      problem = name + " is larger than 2 GiB";
      ok = false;
      break;
    }
    if (XML_Parse(parser, buffer, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      problem = name + ": " + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(parser));
      ok = false;
      break;
    }
    if (n == 0) break;
  }
  XML_ParserFree(parser);
  zip_fclose(file);
  return ok;
}

// Whether a number format shows a date: a built-in date format, or a format whose codes
// (outside quoted and escaped text and [..] sections) hold a day or a year.
bool IsDateFormat(int id, const std::map<int, std::string>& custom) {
  if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return true;
  auto it = custom.find(id);
  if (it == custom.end()) return false;
  const std::string& code = it->second;
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quoted) {
      quoted = c != '"';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      std::size_t close = code.find(']', i);
      if (close == std::string::npos) return false;
      i = close;
    } else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y') {
      return true;
    }
  }
  return false;
}

// The 0-based column of a cell reference such as "AB12"; -1 when it has no letters.
int ColumnOf(const char* ref) {
  int column = 0;
  bool any = false;
  for (const char* p = ref; *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + (c - 'A' + 1);
    any = true;
    if (column > 16384) return -1;
  }
  return any ? column - 1 : -1;
}

bool HasValue(const Row& row) {
  for (const Cell& c : row.cells)
    if (c.kind != Cell::kEmpty && !(c.kind == Cell::kText && c.text.empty())) return true;
  return false;
}

// Workbook texts write the characters XML cannot hold (and CR) as _xHHHH_.
std::string DecodeEscapes(const std::string& text) {
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      unsigned code = 0;
      auto [p, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16);
      if (ec == std::errc() && p == text.data() + i + 6) {
        host::AppendUtf8(out, static_cast<char32_t>(code));
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string Resolve(const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  return "xl/" + target;
}

}  // namespace

bool ReadXlsxSheet(const std::string& path, std::vector<Row>& rows, std::string& problem) {
  rows.clear();
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) {
    problem = "not an XLSX workbook (no zip file)";
    return false;
  }
  struct Closer {
    zip_t* z;
    ~Closer() { zip_discard(z); }
  } closer{zip};
  bool missing = false;

  // The first sheet of the workbook and where its part is.
  std::string firstId;
  XmlHandlers workbook;
  workbook.start = [&](std::string_view el, const char** attrs) {
    if (el == "sheet" && firstId.empty())
      if (const char* id = Attribute(attrs, "id")) firstId = id;
  };
  if (!ParsePart(zip, "xl/workbook.xml", workbook, missing, problem)) {
    if (missing) problem = "not an XLSX workbook (no xl/workbook.xml)";
    return false;
  }
  std::string sheetPart;
  XmlHandlers rels;
  rels.start = [&](std::string_view el, const char** attrs) {
    if (el != "Relationship") return;
    const char* id = Attribute(attrs, "Id");
    const char* target = Attribute(attrs, "Target");
    if (id && target && firstId == id) sheetPart = Resolve(target);
  };
  if (!ParsePart(zip, "xl/_rels/workbook.xml.rels", rels, missing, problem) || sheetPart.empty()) {
    if (missing || problem.empty()) problem = "not an XLSX workbook (its first sheet cannot be found)";
    return false;
  }

  // Shared strings (the texts of most cells), and the styles that show dates.
  std::vector<std::string> shared;
  {
    bool inText = false;
    int phonetic = 0;
    XmlHandlers h;
    h.start = [&](std::string_view el, const char**) {
      if (el == "si") shared.emplace_back();
      else if (el == "rPh") ++phonetic;
      else if (el == "t" && phonetic == 0) inText = true;
    };
    h.end = [&](std::string_view el) {
      if (el == "t") inText = false;
      else if (el == "rPh") --phonetic;
    };
    h.text = [&](std::string_view s) {
      if (inText && !shared.empty()) shared.back().append(s);
    };
    if (!ParsePart(zip, "xl/sharedStrings.xml", h, missing, problem) && !missing) return false;
  }
  std::vector<bool> dateStyle;
  {
    std::map<int, std::string> custom;
    std::vector<int> formats;
    bool inCellXfs = false;
    XmlHandlers h;
    h.start = [&](std::string_view el, const char** attrs) {
      if (el == "numFmt") {
        const char* id = Attribute(attrs, "numFmtId");
        const char* code = Attribute(attrs, "formatCode");
        if (id && code) custom[std::atoi(id)] = code;
      } else if (el == "cellXfs") {
        inCellXfs = true;
      } else if (el == "xf" && inCellXfs) {
        const char* id = Attribute(attrs, "numFmtId");
        formats.push_back(id ? std::atoi(id) : 0);
      }
    };
    h.end = [&](std::string_view el) {
      if (el == "cellXfs") inCellXfs = false;
    };
    if (!ParsePart(zip, "xl/styles.xml", h, missing, problem) && !missing) return false;
    for (int id : formats) dateStyle.push_back(IsDateFormat(id, custom));
  }

  // The cells, row by row.
  Row row;
  Cell cell;
  int column = -1;
  std::string type, value;
  int style = 0;
  bool inValue = false, inCell = false;
  XmlHandlers sheet;
  sheet.start = [&](std::string_view el, const char** attrs) {
    if (el == "row") {
      row = Row{};
      column = -1;
    } else if (el == "c") {
      inCell = true;
      const char* ref = Attribute(attrs, "r");
      int at = ref ? ColumnOf(ref) : -1;
      column = at >= 0 ? at : column + 1;
      const char* t = Attribute(attrs, "t");
      type = t ? t : "n";
      const char* s = Attribute(attrs, "s");
      style = s ? std::atoi(s) : 0;
      value.clear();
    } else if ((el == "v" || el == "t") && inCell) {
      inValue = true;
    }
  };
  sheet.text = [&](std::string_view s) {
    if (inValue) value.append(s);
  };
  sheet.end = [&](std::string_view el) {
    if (el == "v" || el == "t") {
      inValue = false;
    } else if (el == "c") {
      inCell = false;
      if (column < 0 || column >= 16384) return;
      cell = Cell{};
      if (type == "s") {
        std::size_t index = static_cast<std::size_t>(std::strtoul(value.c_str(), nullptr, 10));
        cell.kind = Cell::kText;
        if (!value.empty() && index < shared.size()) cell.text = DecodeEscapes(shared[index]);
      } else if (type == "inlineStr" || type == "str" || type == "e") {
        cell.kind = Cell::kText;
        cell.text = DecodeEscapes(value);
      } else if (type == "b") {
        cell.kind = Cell::kBoolean;
        cell.text.assign(1, value == "1" || value == "true" ? 'T' : 'F');
      } else if (type == "d") {
        int y = 0, m = 0, d = 0;
        cell.kind = Cell::kText;
        cell.text = value;
        if (std::sscanf(value.c_str(), "%4d-%2d-%2d", &y, &m, &d) == 3 &&
            host::HostMakeDate(static_cast<std::int16_t>(m), static_cast<std::int16_t>(d), static_cast<std::int16_t>(y),
                               cell.day)) {
          cell.kind = Cell::kDate;
        }
      } else if (!value.empty()) {
        cell.kind = Cell::kNumber;
        cell.text = value;
        // A cell holds a double, which some writers give with more digits than it has
        // (45.2 as 45.2000000000000000007): the shortest text of the same double is the
        // number as the sheet shows it.
        double number = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (ec == std::errc() && end == value.data() + value.size()) {
          char shortest[32];
          auto [stop, ec2] = std::to_chars(shortest, shortest + sizeof shortest, number);
          if (ec2 == std::errc()) cell.text.assign(shortest, stop);
        }
        if (style >= 0 && static_cast<std::size_t>(style) < dateStyle.size() &&
            dateStyle[static_cast<std::size_t>(style)]) {
          double serial = 0;
          auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), serial);
          if (ec == std::errc() && serial >= 1 && serial < 2958466) {
            cell.kind = Cell::kDate;
            cell.day = static_cast<std::int32_t>(std::floor(serial));
          }
        }
      }
      if (row.cells.size() <= static_cast<std::size_t>(column)) row.cells.resize(static_cast<std::size_t>(column) + 1);
      row.cells[static_cast<std::size_t>(column)] = std::move(cell);
    } else if (el == "row") {
      if (HasValue(row)) rows.push_back(std::move(row));
    }
  };
  if (!ParsePart(zip, sheetPart, sheet, missing, problem)) {
    if (missing) problem = "not an XLSX workbook (no " + sheetPart + ")";
    return false;
  }
  return true;
}

bool ReadCsvRows(std::string_view bytes, std::vector<Row>& rows, std::string& problem) {
  rows.clear();
  std::size_t pos = 0;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  const std::size_t n = bytes.size();
  while (pos < n) {
    Row row;
    row.rawStart = pos;
    bool endOfRow = false;
    while (!endOfRow) {
      Cell cell;
      cell.kind = Cell::kText;
      if (pos < n && bytes[pos] == '"') {
        std::size_t start = pos;
        ++pos;
        while (true) {
          if (pos >= n) {
            problem = "a quoted field that never ends (it begins at byte " + std::to_string(start + 1) + ")";
            return false;
          }
          char c = bytes[pos++];
          if (c == '"') {
            if (pos < n && bytes[pos] == '"') {
              cell.text += '"';
              ++pos;
              continue;
            }
            break;
          }
          cell.text += c;
        }
      }
      // The rest of the field up to its comma or the line's end (text after a closing quote
      // is kept, as spreadsheets do).
      while (pos < n && bytes[pos] != ',' && bytes[pos] != '\n' && bytes[pos] != '\r') cell.text += bytes[pos++];
      if (cell.text.size() >= 2 && cell.text[0] == '\'' && std::strchr("=+-@\t\r", cell.text[1]) != nullptr)
        cell.text.erase(0, 1);
      if (cell.text.empty()) cell.kind = Cell::kEmpty;
      row.cells.push_back(std::move(cell));
      if (pos >= n) {
        endOfRow = true;
      } else if (bytes[pos] == ',') {
        ++pos;
      } else {
        if (bytes[pos] == '\r') ++pos;
        if (pos < n && bytes[pos] == '\n') ++pos;
        endOfRow = true;
      }
    }
    row.rawEnd = pos;
    if (HasValue(row)) rows.push_back(std::move(row));
  }
  return true;
}

bool WriteXlsxRows(const std::string& path, const std::vector<Row>& rows, std::string& problem) {
  // Made in a private folder beside the file (with the library's temporaries), read back
  // whole, and only then put in its place; the old file stays until then.
  std::string folder;
  host::Status status = 0;
  host::MakeAsideFolder(path, folder, status);
  if (status != 0) {
    problem = path + ": the workbook cannot be made beside it (status " + std::to_string(status) + ")";
    return false;
  }
  const std::string aside = folder + "/book.xlsx";
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = folder.data();
  lxw_workbook* workbook = workbook_new_opt(aside.c_str(), &options);
  lxw_worksheet* sheet = workbook ? workbook_add_worksheet(workbook, nullptr) : nullptr;
  if (sheet == nullptr) {
    if (workbook) workbook_close(workbook);
    host::RemoveAsideFolder(folder);
    problem = path + ": the workbook cannot be made";
    return false;
  }
  lxw_format* date = workbook_add_format(workbook);
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_row_t r = 0;
  std::int64_t rowsWithCells = 0;
  for (const Row& row : rows) {
    lxw_col_t c = 0;
    bool any = false;
    for (const Cell& cell : row.cells) {
      switch (cell.kind) {
        case Cell::kText: worksheet_write_string(sheet, r, c, cell.text.c_str(), nullptr); break;
        case Cell::kBoolean: worksheet_write_boolean(sheet, r, c, cell.text == "T", nullptr); break;
        case Cell::kDate: worksheet_write_number(sheet, r, c, cell.day, date); break;
        case Cell::kNumber: {
          double v = 0;
          auto [p, ec] = std::from_chars(cell.text.data(), cell.text.data() + cell.text.size(), v);
          if (ec == std::errc()) worksheet_write_number(sheet, r, c, v, nullptr);
          else worksheet_write_string(sheet, r, c, cell.text.c_str(), nullptr);
          break;
        }
        default: break;
      }
      // The library writes no cell for an empty text.
      any = any || (cell.kind != Cell::kEmpty && !(cell.kind == Cell::kText && cell.text.empty()));
      ++c;
    }
    if (any) ++rowsWithCells;
    ++r;
  }
  lxw_error e = workbook_close(workbook);
  if (e != LXW_NO_ERROR) {
    host::RemoveAsideFolder(folder);
    problem = path + ": " + lxw_strerror(e);
    return false;
  }
  std::string why;
  if (!WorkbookReadsBackWhole(aside, rowsWithCells, why)) {
    host::RemoveAsideFolder(folder);
    problem = path + ": " + why;
    return false;
  }
  host::PutMadeFileInPlace(aside, path, status);
  host::RemoveAsideFolder(folder);
  if (status != 0) {
    problem = path + ": the workbook cannot be put in place (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace interchange::typed_import
