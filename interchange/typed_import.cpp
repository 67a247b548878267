/*
 * Reads the first sheet of an XLSX workbook or a CSV text into rows of typed cells, and writes
 * such rows back as a workbook. The XLSX reader streams one zip part after another through the
 * same XML routine: the workbook and its relations find the sheet, then shared strings and styles
 * are loaded, because the cells refer to both by index. Both readers drop rows without a value and
 * count the rest against common caps. A failure returns false with a message for the user, and the
 * rows read up to then may still be in the output.
 */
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
#include "interchange/csv_writer.h"
#include "interchange/xlsx_writer.h"

namespace interchange::typed_import {
namespace {

// A part of the workbook larger than this is refused (a zip bomb would otherwise expand
// without end).
constexpr zip_uint64_t kMaxPartBytes = zip_uint64_t{2} << 30;
// A run of bytes without markup longer than this is refused: the XML parser would hold it
// whole (a cell's text is far shorter, even with every character escaped).
constexpr std::size_t kMaxMarkupGap = 4u << 20;
// Bounds the map of part names that ReadXlsxSheet builds to find duplicates.
constexpr zip_int64_t kMaxZipEntries = 100000;
constexpr std::size_t kMaxStyles = 100000;        // cell formats (spreadsheets allow 64,000)
constexpr std::size_t kMaxFormatCodes = 10000;
// A longer format code is cut to this length, not refused; IsDateFormat then judges only the part
// that was kept.
constexpr std::size_t kMaxFormatCodeBytes = 1024;
// The 1904 date system counts from 1 January 1904, day 1462 of the 1900 system.
constexpr std::int32_t k1904Offset = 1462;

// Drops a namespace prefix, so x:row and row are treated alike whatever prefix the writing program
// chose.
std::string_view LocalName(const char* name) {
  std::string_view n(name);
  std::size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Expat passes attributes as alternating names and values, ended by a null. Prefixes are ignored,
// so "id" finds r:id, but not sheetId. The first match wins, and null means the attribute is
// absent.
const char* Attribute(const char** attrs, std::string_view wanted) {
  for (int i = 0; attrs[i] != nullptr; i += 2)
    if (LocalName(attrs[i]) == wanted) return attrs[i + 1];
  return nullptr;
}

// Groups digits in threes for messages. A comma goes before a digit when the number of digits from
// there on is a multiple of three: 1048576 becomes 1,048,576.
std::string Count(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The events of one XML part; a handler that finds the part damaged calls Fail, which
// stops the parse.
struct XmlHandlers {
  // Any of the three may be left unset; ParsePart checks before it calls them. Element names
  // arrive without prefix, attribute names as written.
  std::function<void(std::string_view, const char**)> start;
  std::function<void(std::string_view)> end;
  std::function<void(std::string_view)> text;
  // Set only while ParsePart runs, so Fail may be called only from inside a handler.
  XML_Parser parser = nullptr;
  std::string failure;
  void Fail(std::string why) {
    // Expat may still deliver some events after it is stopped. Keeping the first reason means a
    // follow-up error cannot hide the real one.
    if (!failure.empty()) return;
    failure = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

// Streams the zip member `name` through expat. False when the member is missing (missing
// set), is not well-formed XML or a handler failed it.
bool ParsePart(zip_t* zip, const std::string& name, XmlHandlers& handlers, bool& missing, std::string& problem) {
  // The caller learns through this flag that the part does not exist, and problem is then left
  // untouched. Some parts are optional, so the caller decides whether that is an error and words
  // the message itself.
  missing = false;
  zip_stat_t stat;
  // The name is matched without regard to case, which is why ReadXlsxSheet also compares names
  // folded when it looks for duplicates.
  if (zip_stat(zip, name.c_str(), ZIP_FL_NOCASE, &stat) != 0) {
    missing = true;
    return false;
  }
  // This refuses a part early by its stated size. The size may be absent or wrong, so the loop
  // below also counts the bytes really read.
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxPartBytes) {
    problem = name + " is larger than 2 GiB";
    return false;
  }
  zip_file_t* file = zip_fopen(zip, name.c_str(), ZIP_FL_NOCASE);
  if (file == nullptr) {
    problem = name + " cannot be read";
    return false;
  }
  XML_Parser parser = XML_ParserCreate(nullptr);
  handlers.parser = parser;
  handlers.failure.clear();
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
  // Expat may split one text over several calls, so a text handler has to append and must not take
  // a call as the whole text.
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
    auto* h = static_cast<XmlHandlers*>(data);
    if (h->text) h->text(std::string_view(s, static_cast<std::size_t>(len)));
  });
  // A workbook part has no document type; one with entities could expand without end.
  XML_SetStartDoctypeDeclHandler(parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<XmlHandlers*>(data)->Fail("it declares a document type");
  });
  char buffer[1 << 16];
  bool ok = true;
  zip_uint64_t total = 0;
  std::size_t gap = 0;  // bytes since the last '<'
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
    for (zip_int64_t i = 0; i < n; ++i) {
      // The count carries over from one buffer to the next, so a long run is found even when it
      // spans many reads. Leaving the loop early keeps gap above the limit for the test that
      // follows.
      gap = buffer[i] == '<' ? 0 : gap + 1;
      if (gap > kMaxMarkupGap) break;
    }
    if (gap > kMaxMarkupGap) {
      problem = name + " holds more than 4 MiB without markup (past byte " + Count(total) + ")";
      ok = false;
      break;
    }
    // The read that returns 0 bytes is still passed on, as the final call. Only then does expat
    // report a document that stops in the middle, so the loop must not end before this.
    if (XML_Parse(parser, buffer, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      // After a handler has stopped the parse, expat's own error says only that parsing was
      // aborted; the handler's reason is the useful one.
      if (!handlers.failure.empty())
        problem = name + ": " + handlers.failure;
      else
        problem = name + ": " + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(parser));
      ok = false;
      break;
    }
    if (n == 0) break;
  }
  XML_ParserFree(parser);
  // The handlers object outlives the parser, so the pointer is cleared and does not dangle.
  handlers.parser = nullptr;
  zip_fclose(file);
  return ok;
}

// Whether a number format shows a date: a built-in date format, or a format whose codes
// (outside quoted and escaped text and [..] sections) hold a day or a year.
bool IsDateFormat(int id, const std::map<int, std::string>& custom) {
  // These ids are decided before the workbook's own formats are looked up, so a custom code stored
  // under one of them does not change the answer.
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
      // Each of these takes the next character as literal text, as a width or as fill, so that
      // character is skipped. In \d the d is not a day.
      ++i;
    } else if (c == '[') {
      // Sections hold colours, conditions and locales. Without the skip, the d of [Red]0.00 would
      // turn an amount into a date.
      std::size_t close = code.find(']', i);
      if (close == std::string::npos) return false;
      i = close;
    } else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y') {
      // A month letter alone is not enough, because m also means minutes: mm:ss is not a date
      // here, while mm/yy is, by its y.
      return true;
    }
  }
  return false;
}

// A plain unsigned decimal of at most `digits` digits, without sign, blank or exponent.
bool PlainNumber(std::string_view text, std::size_t digits, std::uint64_t& value) {
  // The digit limit also rules out overflow: callers pass 7 or 10, and 64 bits hold any number of
  // 19 digits.
  if (text.empty() || text.size() > digits) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// A cell reference such as "AB12": its 0-based column and its row; false when it is not
// one (letters in capitals, then a row number without leading zeros) or lies past XFD or
// row 1,048,576.
bool ParseReference(std::string_view ref, int& column, std::int32_t& row) {
  std::size_t i = 0;
  column = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 3) column = column * 26 + (ref[i++] - 'A' + 1);
  // Letters are counted with A as 1, so AB is 1 * 26 + 2 = 28, which becomes column 27 after the
  // subtraction below. At most three letters are taken; a fourth is left among the digits and
  // refused there.
  if (i == 0 || column > kMaxSheetColumns) return false;
  std::string_view digits = ref.substr(i);
  std::uint64_t r = 0;
  if (digits.empty() || digits[0] == '0' || !PlainNumber(digits, 7, r) || r > kMaxSheetRows) return false;
  column -= 1;
  row = static_cast<std::int32_t>(r);
  return true;
}

// Decides whether a row is kept. A cell that is not a value, such as an error or a formula without
// a result, counts here, so its row stays for the caller to see.
bool HasValue(const Row& row) {
  for (const Cell& c : row.cells)
    if (c.kind != Cell::kEmpty && !(c.kind == Cell::kText && c.text.empty())) return true;
  return false;
}

// Workbook texts write the characters XML cannot hold as _xHHHH_ (and _x005F_ before a
// text that only looks like one).
std::string DecodeEscapes(const std::string& text) {
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is seven characters long, so the closing underscore at i + 6 must still lie inside
    // the text.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      unsigned code = 0;
      auto [p, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16);
      // All four characters must be hexadecimal digits. Otherwise the text stays as written, so
      // _x4G00_ comes through unchanged.
      if (ec == std::errc() && p == text.data() + i + 6) {
        host::AppendUtf8(out, static_cast<char32_t>(code));
        // With the loop's own step this passes the whole escape, and the decoded character is not
        // looked at again. So _x005F_x0041_ gives _x0041_ and not A.
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Relation targets are relative to the folder of workbook.xml unless they begin with a slash. Both
// worksheets/sheet1.xml and /xl/worksheets/sheet1.xml give xl/worksheets/sheet1.xml, since zip
// names have no leading slash.
std::string Resolve(const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  return "xl/" + target;
}

std::string Folded(std::string_view name) {
  std::string out(name);
  // tolower is undefined for negative values, which a char above 0x7F can have, hence the cast to
  // unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The caps on what the rows hold, counted as they grow.
struct Held {
  std::size_t cells = 0, textBytes = 0;
  // Empty when the row fits; else what cap it passes.
  std::string Add(const Row& row) {
    // Empty cells in front of a value are counted too, because they take room in the row like any
    // other.
    cells += row.cells.size();
    for (const Cell& c : row.cells) textBytes += c.text.size();
    if (cells > kMaxCells) return "more than " + Count(kMaxCells) + " cells, the most this import holds";
    if (textBytes > kMaxTextBytes) return "more than 128 MiB of cell texts, the most this import holds";
    return {};
  }
};

// The shortest text of a cell's number as a spreadsheet shows it: 15 significant digits,
// so a double written with more digits than it has (45.2 as 45.2000000000000000007) or the
// rounding of a sum (0.30000000000000004) reads as the sheet shows it.
bool NumberText(const std::string& value, std::string& text) {
  double number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole text must be a number, so 12abc is refused. A number out of range fails in
  // from_chars, while inf and nan pass it and are caught by isfinite.
  if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) return false;
  char shown[40];
  std::snprintf(shown, sizeof shown, "%.15g", number);
  text = shown;
  return true;
}

}  // namespace

std::string ColumnName(std::size_t index) {
  std::string name;
  // Letters have no zero digit, so 1 is subtracted at every step. Index 27 gives n = 28: 27 % 26 =
  // 1 is B, then n = 1 is A, which makes AB.
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

std::string CellName(std::size_t column, std::int32_t row) { return ColumnName(column) + std::to_string(row); }

std::string QuotedForMessage(std::string_view text) {
  constexpr std::size_t kWidth = 24;
  // The text is cut at 24 bytes, and the cut then moves back past UTF-8 continuation bytes, so a
  // character is never split. A cut text ends in three dots.
  std::size_t cut = std::min(text.size(), kWidth);
  while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string quoted = "\"";
  for (unsigned char c : text.substr(0, cut)) {
    // Control bytes are shown by their code, a line feed as <0A>, so that the message stays on one
    // line.
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "<%02X>", c);
      quoted += code;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  if (cut < text.size()) quoted += "...";
  return quoted + "\"";
}

// The parts are read in a fixed order, and each step needs the one before: the relation id gives
// the sheet's part, and the cells need the shared strings and date styles already loaded.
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
    // Every return path closes the archive through this. Discarding is enough, since nothing in
    // the archive is changed.
    ~Closer() { zip_discard(z); }
  } closer{zip};
  bool missing = false;

  // A part written twice would be read from one copy while another reader takes the other.
  {
    zip_int64_t entries = zip_get_num_entries(zip, 0);
    if (entries > kMaxZipEntries) {
      problem = "the workbook has more than " + Count(kMaxZipEntries) + " parts";
      return false;
    }
    std::map<std::string, int> names;
    for (zip_int64_t i = 0; i < entries; ++i) {
      const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (name == nullptr) continue;
      if (++names[Folded(name)] == 2) {
        problem = "the workbook is damaged: its part " + std::string(name) + " is in the zip file twice";
        return false;
      }
    }
  }

  // The first sheet of the workbook, where its part is, and the date system.
  std::string firstId;
  std::int32_t dateOffset = 0;
  XmlHandlers workbook;
  workbook.start = [&](std::string_view el, const char** attrs) {
    // The first sheet element in the file is taken; later ones are passed over because firstId is
    // already set.
    if (el == "sheet" && firstId.empty()) {
      if (const char* id = Attribute(attrs, "id")) firstId = id;
    } else if (el == "workbookPr") {
      const char* d = Attribute(attrs, "date1904");
      if (d != nullptr && (std::string_view(d) == "1" || std::string_view(d) == "true")) dateOffset = k1904Offset;
    }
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
    // A message that ParsePart has set is kept, as it is more exact. The general one is used when
    // the relations part is missing or names no target for the sheet.
    if (missing || problem.empty()) problem = "not an XLSX workbook (its first sheet cannot be found)";
    return false;
  }

  // Shared strings (the texts of most cells), and the styles that show dates.
  const std::string sharedPart = "xl/sharedStrings.xml";
  // Cells refer to these by position, so every si element must take a place, even one without
  // text.
  std::vector<std::string> shared;
  {
    bool inText = false;
    int phonetic = 0;
    std::size_t bytes = 0;
    XmlHandlers h;
    h.start = [&](std::string_view el, const char**) {
      if (el == "si") {
        if (shared.size() >= kMaxSharedStrings)
          h.Fail("more than " + Count(kMaxSharedStrings) + " shared strings, the most this import holds");
        else
          shared.emplace_back();
      } else if (el == "rPh") {
        // Phonetic runs hold reading aids for the text, not the text itself, so their t elements
        // are left out.
        ++phonetic;
      } else if (el == "t" && phonetic == 0) {
        inText = true;
      }
    };
    h.end = [&](std::string_view el) {
      if (el == "t") inText = false;
      else if (el == "rPh") --phonetic;
    };
    h.text = [&](std::string_view s) {
      if (!inText || shared.empty()) return;
      bytes += s.size();
      if (bytes > kMaxSharedBytes) return h.Fail("more than 64 MiB of shared strings, the most this import holds");
      if (shared.back().size() + s.size() > kMaxCellBytes)
        return h.Fail("shared string " + std::to_string(shared.size() - 1) + " is longer than a cell holds");
      shared.back().append(s);
    };
    // A workbook may do without this part, for example when its texts stand in the cells. A cell
    // that still gives a shared index then fails the range check below.
    if (!ParsePart(zip, sharedPart, h, missing, problem) && !missing) return false;
  }
  // Entry i tells whether cell format i shows a date; a cell's s attribute is the index into it.
  std::vector<bool> dateStyle;
  {
    std::map<int, std::string> custom;
    std::vector<int> formats;
    // Other lists in the part, such as cellStyleXfs, hold xf elements too. Counting those would
    // shift the indexes that cells use.
    bool inCellXfs = false;
    XmlHandlers h;
    h.start = [&](std::string_view el, const char** attrs) {
      if (el == "numFmt") {
        const char* id = Attribute(attrs, "numFmtId");
        const char* code = Attribute(attrs, "formatCode");
        if (custom.size() >= kMaxFormatCodes) return h.Fail("more than " + Count(kMaxFormatCodes) + " number formats");
        if (id && code) custom[std::atoi(id)] = std::string(code).substr(0, kMaxFormatCodeBytes);
      } else if (el == "cellXfs") {
        inCellXfs = true;
      } else if (el == "xf" && inCellXfs) {
        if (formats.size() >= kMaxStyles) return h.Fail("more than " + Count(kMaxStyles) + " cell formats");
        const char* id = Attribute(attrs, "numFmtId");
        // A format without a number format id still gets an entry, because leaving it out would
        // move all later ones.
        formats.push_back(id ? std::atoi(id) : 0);
      }
    };
    h.end = [&](std::string_view el) {
      if (el == "cellXfs") inCellXfs = false;
    };
    if (!ParsePart(zip, "xl/styles.xml", h, missing, problem) && !missing) return false;
    // Done only after the whole part is read, when all the custom codes are known.
    for (int id : formats) dateStyle.push_back(IsDateFormat(id, custom));
  }

  // The cells, row by row.
  Row row;
  Held held;
  std::int32_t rowNumber = 0;  // of the row being read
  int column = -1;             // of the cell last read in it
  std::string type, value, formula, ref;
  int style = 0;
  bool inValue = false, inCell = false, inFormula = false, hasFormula = false;
  XmlHandlers sheet;
  auto cellName = [&] { return "cell " + CellName(static_cast<std::size_t>(column), rowNumber); };
  sheet.start = [&](std::string_view el, const char** attrs) {
    if (el == "row") {
      // A row without a number follows the one before it. A stated number must be higher than the
      // last, so rows cannot be repeated or go backwards.
      std::int32_t number = rowNumber + 1;
      if (const char* r = Attribute(attrs, "r")) {
        std::uint64_t n = 0;
        if (!PlainNumber(r, 7, n) || n == 0 || n > kMaxSheetRows)
          return sheet.Fail("the workbook is damaged: " + QuotedForMessage(r) + " is not a row number");
        if (static_cast<std::int32_t>(n) <= rowNumber)
          return sheet.Fail("the workbook is damaged: row " + std::to_string(n) + " comes after row " +
                            std::to_string(rowNumber));
        number = static_cast<std::int32_t>(n);
      }
      if (number > kMaxSheetRows) return sheet.Fail("the workbook is damaged: a row past row 1,048,576");
      rowNumber = number;
      row = Row{};
      row.number = number;
      // -1 stands for no cell yet, so that column A, which is 0, passes the order check and a
      // first cell without a reference lands in column 0.
      column = -1;
    } else if (el == "c") {
      inCell = true;
      hasFormula = false;
      if (const char* r = Attribute(attrs, "r")) {
        int at = 0;
        std::int32_t atRow = 0;
        ref = r;
        if (!ParseReference(r, at, atRow))
          return sheet.Fail("the workbook is damaged: " + QuotedForMessage(r) + " in row " + std::to_string(rowNumber) +
                            " is not a cell reference within XFD1048576");
        if (atRow != rowNumber)
          return sheet.Fail("the workbook is damaged: cell " + ref + " is inside row " + std::to_string(rowNumber));
        // Cells must come strictly from left to right. A5 after B5 is refused (0 <= 1), and so is
        // a second B5, which would otherwise replace the first.
        if (at <= column)
          return sheet.Fail("the workbook is damaged: cell " + ref + " comes after cell " +
                            CellName(static_cast<std::size_t>(column), rowNumber));
        column = at;
      } else {
        ++column;
        if (column >= kMaxSheetColumns)
          return sheet.Fail("the workbook is damaged: row " + std::to_string(rowNumber) + " goes past column XFD");
      }
      const char* t = Attribute(attrs, "t");
      type = t ? t : "n";
      const char* s = Attribute(attrs, "s");
      style = s ? std::atoi(s) : 0;
      // Both texts are gathered piece by piece across events, so what the previous cell left must
      // go before this one starts.
      value.clear();
      formula.clear();
    } else if ((el == "v" || el == "t") && inCell) {
      inValue = true;
    } else if (el == "f" && inCell) {
      inFormula = true;
      hasFormula = true;
    }
  };
  sheet.text = [&](std::string_view s) {
    std::string& into = inValue ? value : formula;
    // Text outside these elements, such as line breaks between tags, is ignored.
    if (!inValue && !inFormula) return;
    if (into.size() + s.size() > kMaxCellBytes) return sheet.Fail(cellName() + " holds more than a cell can");
    into.append(s);
  };
  sheet.end = [&](std::string_view el) {
    if (el == "v" || el == "t") {
      inValue = false;
    } else if (el == "f") {
      inFormula = false;
    } else if (el == "c") {
      inCell = false;
      Cell cell;
      // A formula that has its saved result is read like any other cell, by that result.
      if (hasFormula && value.empty()) {
        // A formula saved without its result (as some programs write them): no value the
        // sheet shows can be taken from it.
        cell.kind = Cell::kNotAValue;
        cell.text = "a formula without a saved value (=" + formula.substr(0, 40) + ")";
      } else if (type == "e") {
        cell.kind = Cell::kNotAValue;
        cell.text = "the error value " + value.substr(0, 40);
      } else if (type == "s") {
        std::uint64_t index = 0;
        if (!PlainNumber(value, 10, index))
          return sheet.Fail("the workbook is damaged: " + cellName() + " gives the shared string index " +
                            QuotedForMessage(value) + ", not a plain number");
        // An index equal to the count is already past the end. With 3 strings the last valid index
        // is 2.
        if (index >= shared.size())
          return sheet.Fail("the workbook is damaged: " + cellName() + " gives shared string " + std::to_string(index) +
                            ", past the " + Count(shared.size()) + " strings of " + sharedPart);
        cell.kind = Cell::kText;
        cell.text = DecodeEscapes(shared[index]);
      } else if (type == "inlineStr" || type == "str") {
        cell.kind = Cell::kText;
        cell.text = DecodeEscapes(value);
      } else if (type == "b") {
        if (value != "0" && value != "1" && value != "true" && value != "false" && !value.empty())
          return sheet.Fail("the workbook is damaged: " + cellName() + " holds " + QuotedForMessage(value) + ", not a logical");
        if (!value.empty()) {
          cell.kind = Cell::kBoolean;
          // Logicals are held as T or F whichever spelling the file uses; WriteXlsxRows tests for
          // T. An empty logical stays an empty cell.
          cell.text.assign(1, value == "1" || value == "true" ? 'T' : 'F');
        }
      } else if (type == "d") {
        int y = 0, m = 0, d = 0;
        cell.kind = Cell::kText;
        cell.text = value;
        // Only the leading year, month and day are read, so a time behind them is ignored. If they
        // do not form a date that the host accepts, the cell stays a text with what the file
        // holds.
        if (std::sscanf(value.c_str(), "%4d-%2d-%2d", &y, &m, &d) == 3 &&
            host::HostMakeDate(static_cast<std::int16_t>(m), static_cast<std::int16_t>(d), static_cast<std::int16_t>(y),
                               cell.day)) {
          cell.kind = Cell::kDate;
        }
      } else if (type == "n") {
        // A cell with a format but no value ends up here and stays empty.
        if (!value.empty()) {
          if (!NumberText(value, cell.text))
            return sheet.Fail("the workbook is damaged: " + cellName() + " holds " + QuotedForMessage(value) + ", not a number");
          cell.kind = Cell::kNumber;
          if (style >= 0 && static_cast<std::size_t>(style) < dateStyle.size() &&
              dateStyle[static_cast<std::size_t>(style)]) {
            double serial = 0;
            std::from_chars(value.data(), value.data() + value.size(), serial);
            serial += dateOffset;
            // Only serials in this range become dates; others stay numbers even under a date
            // format. In the 1900 system 45000.75 is day 45000 with its time dropped, while 0.5, a
            // bare time, stays a number.
            if (serial >= 1 && serial < 2958466) {
              cell.kind = Cell::kDate;
              cell.day = static_cast<std::int32_t>(std::floor(serial));
            }
          }
        }
      } else {
        return sheet.Fail("the workbook is damaged: " + cellName() + " is of the unknown type " + QuotedForMessage(type));
      }
      // This comes before the column check, so cells that are merely formatted may lie far to the
      // right without making the import fail. Nor do they lengthen the row.
      if (cell.kind == Cell::kEmpty || (cell.kind == Cell::kText && cell.text.empty())) return;  // nothing to hold
      if (static_cast<std::size_t>(column) >= kMaxColumns)
        return sheet.Fail(cellName() + " holds a value past column " + ColumnName(kMaxColumns - 1) + ", the last of the " +
                          Count(kMaxColumns) + " columns this import reads");
      // Columns skipped by the file are filled with empty cells, so a cell's index in the row is
      // always its sheet column.
      if (row.cells.size() <= static_cast<std::size_t>(column)) row.cells.resize(static_cast<std::size_t>(column) + 1);
      row.cells[static_cast<std::size_t>(column)] = std::move(cell);
    } else if (el == "row") {
      // A dropped row leaves no gap in the output, but the rows that follow keep their sheet
      // numbers in row.number for messages.
      if (!HasValue(row)) return;
      if (rows.size() >= kMaxRows) return sheet.Fail("more than " + Count(kMaxRows) + " rows, the most this import holds");
      std::string cap = held.Add(row);
      if (!cap.empty()) return sheet.Fail(cap);
      rows.push_back(std::move(row));
    }
  };
  if (!ParsePart(zip, sheetPart, sheet, missing, problem)) {
    if (missing) problem = "not an XLSX workbook (no " + sheetPart + ")";
    return false;
  }
  return true;
}

bool IsFormulaGuarded(std::string_view text) {
  // The apostrophe alone is not enough: '=1+2 is guarded, 'abc is an ordinary text and keeps its
  // apostrophe.
  return text.size() >= 2 && text[0] == '\'' && csv::StartsLikeAFormula(text.substr(1));
}

// Judges by the first line only, counting separators outside quotes. Commas win a tie, so a,b;c is
// read with commas, while a;b;c,d has two semicolons to one comma and is read with semicolons.
char CsvSeparator(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : bytes) {
    // A doubled quote flips the state twice and so changes nothing. A line break inside quotes
    // does not end the first line.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

std::string_view SeparatorName(char separator) {
  return separator == ';' ? "semicolon" : separator == '\t' ? "tab" : "comma";
}

bool ReadCsvRows(std::string_view bytes, char separator, std::vector<Row>& rows, std::string& problem) {
  rows.clear();
  if (bytes.size() > kMaxCsvBytes) {
    problem = "the file is larger than 128 MiB, the most this import reads";
    return false;
  }
  std::size_t pos = 0;
  // The byte order mark is skipped, or it would become part of the first field and hide a quote
  // that opens it.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  const std::size_t n = bytes.size();
  Held held;
  std::int32_t number = 0;
  while (pos < n) {
    Row row;
    // rawStart and rawEnd mark the row's bytes in the input, with its line end, so the original
    // text can be found again.
    row.rawStart = pos;
    // Every record is counted, blank ones too, and one with line breaks inside quotes counts once.
    // The number can therefore differ from the line in a text editor.
    row.number = ++number;
    std::size_t emptyFields = 0;
    bool endOfRow = false;
    while (!endOfRow) {
      Cell cell;
      cell.kind = Cell::kText;
      // A quote opens a quoted field only as the field's first character; further on it is kept as
      // ordinary text.
      if (pos < n && bytes[pos] == '"') {
        std::size_t start = pos;
        ++pos;
        while (true) {
          if (pos >= n) {
            problem = "a quoted field that never ends (it begins at byte " + std::to_string(start + 1) + ", row " +
                      std::to_string(number) + ")";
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
      // The rest of the field up to its separator or the line's end (text after a closing
      // quote is kept, as spreadsheets do).
      while (pos < n && bytes[pos] != separator && bytes[pos] != '\n' && bytes[pos] != '\r') cell.text += bytes[pos++];
      // Takes off the apostrophe that the CSV export puts before a text that starts like a
      // formula, so '=1+2 comes back as =1+2.
      if (IsFormulaGuarded(cell.text)) cell.text.erase(0, 1);
      if (cell.text.empty()) cell.kind = Cell::kEmpty;
      // Empty fields are held only before a value: trailing ones take no room.
      if (cell.kind == Cell::kEmpty) {
        ++emptyFields;
      } else {
        // The sum is the 0-based column of this value. In a,,b the row holds one cell and one
        // empty field is pending, so b is column 2, and one empty cell goes in before it.
        if (row.cells.size() + emptyFields >= kMaxColumns) {
          problem = "row " + std::to_string(number) + " holds a value past column " + ColumnName(kMaxColumns - 1) +
                    ", the last of the " + Count(kMaxColumns) + " columns this import reads";
          return false;
        }
        row.cells.resize(row.cells.size() + emptyFields);
        emptyFields = 0;
        row.cells.push_back(std::move(cell));
      }
      if (pos >= n) {
        endOfRow = true;
      } else if (bytes[pos] == separator) {
        ++pos;
      } else {
        // CR LF, a bare CR and a bare LF each end one row; a CR LF pair must not count as two.
        if (bytes[pos] == '\r') ++pos;
        if (pos < n && bytes[pos] == '\n') ++pos;
        endOfRow = true;
      }
    }
    row.rawEnd = pos;
    if (!HasValue(row)) continue;
    if (rows.size() >= kMaxRows) {
      problem = "more than " + Count(kMaxRows) + " rows, the most this import holds";
      return false;
    }
    std::string cap = held.Add(row);
    if (!cap.empty()) {
      problem = cap;
      return false;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

// Rows go to the sheet one below the other from the top; row.number is not used, so gaps in the
// source close up.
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
  // In this mode the library keeps only the current row in memory, so rows must be written in
  // ascending order, as the loop does.
  options.constant_memory = LXW_TRUE;
  // The library is given a pointer into folder's buffer, so the string must not change or go away
  // before the workbook is closed.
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
        case Cell::kText: worksheet_write_string(sheet, r, c, xlsx::WorkbookText(cell.text).c_str(), nullptr); break;
        case Cell::kBoolean: worksheet_write_boolean(sheet, r, c, cell.text == "T", nullptr); break;
        // The day number is written as the serial itself. Days read from a 1904 workbook were
        // already shifted, so they fit the 1900 system of the new file.
        case Cell::kDate: worksheet_write_number(sheet, r, c, cell.day, date); break;
        case Cell::kNumber: {
          double v = 0;
          auto [p, ec] = std::from_chars(cell.text.data(), cell.text.data() + cell.text.size(), v);
          // A number text that cannot be parsed is kept as a text, so its content is not lost.
          if (ec == std::errc()) worksheet_write_number(sheet, r, c, v, nullptr);
          else worksheet_write_string(sheet, r, c, xlsx::WorkbookText(cell.text).c_str(), nullptr);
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
  // The file is completed only here, and the workbook is freed even when this fails, so neither
  // sheet nor date may be used afterwards.
  lxw_error e = workbook_close(workbook);
  if (e != LXW_NO_ERROR) {
    host::RemoveAsideFolder(folder);
    problem = path + ": " + lxw_strerror(e);
    return false;
  }
  std::string why;
  // The rows counted above are compared with what the finished file holds, before the old file is
  // touched.
  if (!WorkbookReadsBackWhole(aside, rowsWithCells, why)) {
    host::RemoveAsideFolder(folder);
    problem = path + ": " + why;
    return false;
  }
  host::PutMadeFileInPlace(aside, path, status);
  // The folder is removed before the status is looked at, so it goes away on success and on
  // failure alike.
  host::RemoveAsideFolder(folder);
  if (status != 0) {
    problem = path + ": the workbook cannot be put in place (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace interchange::typed_import
