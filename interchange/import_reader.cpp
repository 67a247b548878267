#include "interchange/import_reader.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "host/amounts.h"
#include "host/bounded_read.h"
#include "host/code_page.h"
#include "host/conversions.h"
#include "host/digest.h"
#include "host/environment.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/status_codes.h"
#include "host/store/store.h"
#include "host/windows.h"
#include "interchange/allocator.h"
#include "interchange/csv_writer.h"
#include "interchange/import_layout.h"
#include "interchange/text_files.h"
#include "interchange/typed_import.h"
#include "interchange/worksheet_cells.h"
#include "values/field_types.h"
#include "values/value_format.h"

namespace interchange {
namespace {

namespace st = host::status;

constexpr std::int16_t kNoFormat = -1;
constexpr std::int16_t kImportMessageSet = 8;
constexpr std::int16_t kMessageBadLayout = 67;
constexpr std::int16_t kMessageNotWorksheet = 69;
constexpr std::string_view kRoutine = "OpenImport";

struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// The reader's state: one import at a time, from OpenImport to CloseImport.
struct ReaderState {
  host::Handle input = host::kNoHandle;
  host::Handle exceptions = host::kNoHandle;
  std::string exceptionsName;
  std::int16_t format = kNoFormat;
  std::array<std::uint8_t, kImportRecordSize> record{};
  std::size_t recordLength = 0;
  std::size_t readPosition = 0;  // 0-based
  BlockArray layout;
  int fieldIndex = 0;
  std::string picture{kDefaultImportPicture};
  std::uint32_t recordStart = 0;
  std::int32_t recordsRead = 0;
  int accountLengths[3] = {4, 2, 3};
  // Worksheets
  WorksheetHeaderInfo sheet;
  std::int32_t nextRow = 0;
  bool cellsEnded = false;
  // DIF
  std::vector<std::string> difFields;
  std::uint32_t difDataStart = 0;
  bool difEnded = false;
  // XLSX and CSV: the rows (the header first), the row of the record being read, and the
  // rows rejected for the exceptions workbook
  std::vector<typed_import::Row> rows;
  std::size_t currentRow = 0;
  std::size_t nextTypedRow = 1;
  std::string csvBytes;
  std::vector<typed_import::Row> rejected;
  char csvSeparator = ',';
  bool layoutFromHeader = false;
  // The field last taken: its text as read, where it stands, and why it cannot be read (a
  // character the code page lacks, a control character, a cell that holds no value); the
  // getter that fails it adds its own reason when none is set.
  std::string fieldText;
  int fieldPlace = 0;  // the field's index in the layout
  std::string refusal;
  std::string fieldProblem;
  bool plainNumbers = false;  // the layout's "@plain-numbers", and always in XLSX and CSV
  // The identity of the record last read, and how often each record's bytes came so far.
  host::Digest digest{};
  std::int32_t occurrence = 0;
  std::unordered_map<std::string, std::int32_t> seen;
  // The records the exceptions file held before this run, by digest (read at the first save).
  bool exceptionsScanned = false;
  std::unordered_map<std::string, std::int32_t> saved;
  bool lastSaveSkipped = false;
};

ReaderState g_reader;

// What RemoveImportFile needs after CloseImport: which file was opened and whether it was read.
struct LastImport {
  std::string name;
  std::int16_t format = kNoFormat;
  FileIdentity identity;
  bool read = false;
} g_last;

LayoutEntry* Entries() { return static_cast<LayoutEntry*>(g_reader.layout.block); }
int EntryCount() { return g_reader.layout.last + 1; }
bool ImportOpen() { return g_reader.input != host::kNoHandle; }
bool IsTypedImport() { return g_reader.format == kImportXlsx || g_reader.format == kImportCsv; }
int AccountDigits() { return g_reader.accountLengths[0] + g_reader.accountLengths[1] + g_reader.accountLengths[2]; }

std::string_view ExtensionOf(std::int16_t format) {
  switch (format) {
    case kImportFixedField: return "SDF";
    case kImportDelimited: return "DEL";
    case kImportDif: return "DIF";
    case kImportXlsx: return "XLSX";
    case kImportCsv: return "CSV";
    default: return "QGD";
  }
}

FileIdentity IdentityOf(const std::string& path, bool followLinks) {
  FileIdentity id;
  struct stat s;
  int rc = followLinks ? ::stat(path.c_str(), &s) : ::lstat(path.c_str(), &s);
  if (rc == 0 && S_ISREG(s.st_mode)) {
    id.known = true;
    id.device = s.st_dev;
    id.inode = s.st_ino;
  }
  return id;
}

std::string SystemName(std::string_view name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string ExceptionsPath() {
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  host::LString<255> path{};
  std::string name = g_reader.exceptionsName + "." + std::string(ExtensionOf(g_reader.format));
  host::HostDataPath(name, env, path);
  return path.str();
}

// ---- The layout table ----

void ShowBadLayoutLine(std::string_view line) {
  host::HostOpenWindow(2, 6, 79, 12);
  host::HostWriteCentred(1, 2, "Bad field table description record");
  host::HostWriteCentred(1, 3, "\x19 \x19 \x19");
  host::HostWriteCentred(1, 5, line.empty() ? std::string_view("<Empty Input Record>") : line.substr(0, 60));
  host::HostNotice("Import request will be aborted");
  host::HostCloseWindow();
}

// Reads the next line of the layout; false at its end (status 101) or on an error.
bool ReadLayoutLine(host::Handle handle, std::array<std::uint8_t, kImportRecordSize>& buffer, std::string& line,
                    host::Status& status) {
  std::int32_t length = 0;
  TextReadRawLine(handle, buffer, length, status);
  if (status != st::kOk) return false;
  line.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
  return true;
}

host::Status ReadLayout(host::Handle handle) {
  host::Status status = st::kOk;
  std::array<std::uint8_t, kImportRecordSize> buffer{};
  std::string line;

  std::int32_t count = 0;
  while (ReadLayoutLine(handle, buffer, line, status)) {
    if (IsLayoutFieldLine(line)) ++count;
    if (IsPlainNumbersLine(line)) g_reader.plainNumbers = true;
  }
  if (status != st::kEndOfFile) return status;
  if (count == 0) return st::kEndOfFile;  // a layout without a field describes no record

  TextRewind(handle, status);
  if (status != st::kOk) return status;
  AllocateArray(g_reader.layout, "BuildFT", count, sizeof(LayoutEntry));
  if (g_reader.layout.block == nullptr) return 1;

  std::string picture;
  bool hasPicture = false;
  for (std::int32_t i = 0; i < count; ++i) {
    line.clear();
    bool more;
    while ((more = ReadLayoutLine(handle, buffer, line, status)) && !IsLayoutFieldLine(line)) {
    }
    if (!more) {
      if (status != st::kEndOfFile) return status;
      line.clear();  // the file grew shorter since it was counted
    }
    if (!more || !ParseLayoutLine(line, Entries()[i], picture, hasPicture)) {
      ShowBadLayoutLine(line);
      return st::kEndOfFile;
    }
  }
  g_reader.picture = hasPicture ? picture : std::string(kDefaultImportPicture);
  return st::kOk;
}

// ---- Worksheet rows ----

// What reading one cell record gave.
enum class CellRead { kCell, kEnd, kTooLarge, kError };

// Reads one cell record at the current position into cell; length receives its size.
// The cells end at a short read or a leading Ctrl-Z; a cell larger than the buffer is not
// read at all (its head, with its row, is in cell).
CellRead ReadCell(std::array<std::uint8_t, kWorksheetCellBuffer>& cell, int& length, host::Status& status) {
  cell.fill(0);
  std::int32_t count = kWorksheetCellHead;
  TextRead(g_reader.input, std::span(cell.data(), kWorksheetCellHead), count, status);
  if (status == st::kEndOfFile) return CellRead::kEnd;
  if (status != st::kOk) return CellRead::kError;
  if (count < kWorksheetCellHead || cell[0] == kEndOfText) return CellRead::kEnd;
  int units = cell[5];
  if (units > kWorksheetMaxUnits) return CellRead::kTooLarge;
  length = WorksheetCellLength(units);
  std::int32_t rest = length - kWorksheetCellHead;
  TextRead(g_reader.input, std::span(cell.data() + kWorksheetCellHead, static_cast<std::size_t>(rest)), count, status);
  if (status == st::kEndOfFile) return CellRead::kEnd;
  if (status != st::kOk) return CellRead::kError;
  return count < rest ? CellRead::kEnd : CellRead::kCell;
}

host::Status ReadWorksheetRow() {
  if (g_reader.cellsEnded || g_reader.sheet.rowCount <= g_reader.nextRow) return st::kEndOfFile;
  std::array<std::uint8_t, kWorksheetCellBuffer> cell;
  int length = 0;
  host::Status status = st::kOk;
  CellRead got = ReadCell(cell, length, status);
  if (got != CellRead::kCell) {
    g_reader.cellsEnded = true;
    return got == CellRead::kError ? status : st::kEndOfFile;
  }
  const int row = WorksheetCellRow(cell);
  std::string line, text;
  int previousColumn = -1;
  while (true) {
    int column = cell[0];
    // Cells beyond the layout, and cells that do not follow the row's order, carry no field.
    if (column < EntryCount() && column > previousColumn) {
      WorksheetCellText(std::span(cell.data(), static_cast<std::size_t>(length)), g_reader.picture, text);
      AppendWorksheetCell(line, previousColumn, column, text);
    }
    std::uint32_t cellStart = 0;
    TextGetPos(g_reader.input, cellStart, status);
    if (status != st::kOk) return status;
    got = ReadCell(cell, length, status);
    if (got == CellRead::kError) return status;
    if (got == CellRead::kEnd) {
      g_reader.cellsEnded = true;
      break;
    }
    if (got == CellRead::kTooLarge) {
      // The file cannot be followed past this cell; a row it belongs to is incomplete.
      g_reader.cellsEnded = true;
      if (WorksheetCellRow(cell) == row) return st::kEndOfFile;
      break;
    }
    if (WorksheetCellRow(cell) != row) {
      TextSetPos(g_reader.input, cellStart, status);
      if (status != st::kOk) return status;
      break;
    }
  }
  g_reader.nextRow = row + 1;
  g_reader.recordLength = std::min<std::size_t>(line.size(), kImportRecordSize);
  std::memcpy(g_reader.record.data(), line.data(), g_reader.recordLength);
  return st::kOk;
}

// ---- XLSX and CSV ----

std::string_view Trimmed(std::string_view s) { return values::TrimBlanks(s, values::kTrimBoth); }

host::Status LoadTypedRows(std::string_view importFileName, std::string& problem) {
  if (g_reader.format == kImportXlsx) {
    return typed_import::ReadXlsxSheet(SystemName(importFileName), g_reader.rows, problem) ? st::kOk : st::kEndOfFile;
  }
  host::Status status = st::kOk;
  std::uint8_t buffer[1 << 16];
  while (true) {
    std::int32_t got = 0;
    TextRead(g_reader.input, buffer, got, status);
    if (status == st::kEndOfFile || (status == st::kOk && got == 0)) break;
    if (status != st::kOk) return status;
    g_reader.csvBytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
    if (g_reader.csvBytes.size() > typed_import::kMaxCsvBytes) break;  // refused whole below
  }
  g_reader.csvSeparator = typed_import::CsvSeparator(g_reader.csvBytes);
  return typed_import::ReadCsvRows(g_reader.csvBytes, g_reader.csvSeparator, g_reader.rows, problem) ? st::kOk
                                                                                                      : st::kEndOfFile;
}

// The layout from the header row's names, when no layout file is given.
host::Status LayoutFromHeader() {
  if (g_reader.rows.empty()) return st::kEndOfFile;
  const auto& header = g_reader.rows.front().cells;
  std::int32_t count = static_cast<std::int32_t>(header.size());
  while (count > 0 && header[static_cast<std::size_t>(count) - 1].text.empty()) --count;
  if (count == 0) return st::kEndOfFile;
  AllocateArray(g_reader.layout, "BuildFT", count, sizeof(LayoutEntry));
  if (g_reader.layout.block == nullptr) return 1;
  for (std::int32_t i = 0; i < count; ++i) {
    std::string name(Trimmed(header[static_cast<std::size_t>(i)].text).substr(0, kImportNameSize));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Entries()[i].name.assign(name);
    Entries()[i].width = 0;
    Entries()[i].code = 0;
  }
  g_reader.picture = std::string(kDefaultImportPicture);
  g_reader.layoutFromHeader = true;
  return st::kOk;
}

// The cell of the field at the current index in the record's row (an empty one past its end).
const typed_import::Cell& CurrentCell() {
  static const typed_import::Cell kNone;
  if (g_reader.currentRow >= g_reader.rows.size()) return kNone;
  const auto& cells = g_reader.rows[g_reader.currentRow].cells;
  std::size_t i = static_cast<std::size_t>(g_reader.fieldIndex);
  return i < cells.size() ? cells[i] : kNone;
}

// ---- DIF ----

bool ReadDifLine(std::string& line, host::Status& status) {
  std::int32_t length = 0;
  TextReadRawLine(g_reader.input, g_reader.record, length, status);
  if (status != st::kOk) return false;
  line.assign(reinterpret_cast<const char*>(g_reader.record.data()), static_cast<std::size_t>(length));
  return true;
}

// The type of a DIF value line "type,number" and its number text.
int DifType(std::string_view line, std::string_view& number) {
  std::size_t comma = line.find(',');
  std::string_view type = Trimmed(line.substr(0, comma));
  number = comma == std::string_view::npos ? std::string_view{} : Trimmed(line.substr(comma + 1));
  if (type == "-1") return -1;
  if (type == "0") return 0;
  if (type == "1") return 1;
  return 2;  // a type this reader does not know: its value is empty
}

// A DIF string value: the whole line between its enclosing quotes, a quote written twice
// inside it read as one (a writer that does not double them still reads back right, as
// the closing quote is the last character of the line).
std::string DifString(std::string_view line) {
  line = Trimmed(line);
  if (line.empty() || line.front() != '"') return std::string(line);
  line.remove_prefix(1);
  if (!line.empty() && line.back() == '"') line.remove_suffix(1);
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    text.push_back(line[i]);
    if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') ++i;
  }
  return text;
}

// Skips the header items (topic, numbers, string) up to and including DATA.
host::Status SkipDifHeader() {
  host::Status status = st::kOk;
  std::string topic, numbers, text;
  while (ReadDifLine(topic, status)) {
    if (!ReadDifLine(numbers, status) || !ReadDifLine(text, status)) break;
    std::string name(Trimmed(topic));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "DATA") {
      TextGetPos(g_reader.input, g_reader.difDataStart, status);
      return status;
    }
  }
  return status == st::kOk || status == st::kEndOfFile ? st::kEndOfFile : status;
}

// One tuple: "-1,0" "BOT" and then the value pairs up to the next special item.
host::Status ReadDifTuple() {
  g_reader.difFields.clear();
  if (g_reader.difEnded) return st::kEndOfFile;
  host::Status status = st::kOk;
  std::string typeLine, valueLine;
  std::string_view number;
  bool started = false;
  while (true) {
    std::uint32_t itemStart = 0;
    TextGetPos(g_reader.input, itemStart, status);
    if (status != st::kOk) return status;
    if (!ReadDifLine(typeLine, status)) break;
    int type = DifType(typeLine, number);
    if (type == -1 && started) {
      TextSetPos(g_reader.input, itemStart, status);  // the next tuple begins here
      return status;
    }
    if (!ReadDifLine(valueLine, status)) break;
    if (type == -1) {
      std::string word(Trimmed(valueLine));
      for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (word == "EOD") {
        g_reader.difEnded = true;
        return st::kEndOfFile;
      }
      if (word == "BOT") started = true;
      continue;
    }
    started = true;
    std::string text;
    if (type == 1) {
      text = DifString(valueLine);
    } else if (type == 0) {
      std::string indicator(Trimmed(valueLine));
      for (char& c : indicator) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (indicator == "V") text = number;
      else if (indicator == "T" || indicator == "TRUE") text.assign(1, 'T');
      else if (indicator == "F" || indicator == "FALSE") text.assign(1, 'F');
    }
    if (text.size() > static_cast<std::size_t>(kImportFieldTextSize)) text.resize(kImportFieldTextSize);
    if (g_reader.difFields.size() < static_cast<std::size_t>(std::max(EntryCount(), 1)))
      g_reader.difFields.push_back(std::move(text));
  }
  if (status != st::kEndOfFile) return status;
  g_reader.difEnded = true;
  return started ? st::kOk : st::kEndOfFile;
}

// The import's raw lines from `from` up to `to`, each ended by CR LF, appended to bytes; the
// reading position is put back where it was. readStatus is the reading's, restoreStatus that
// of putting the position back.
void ReadRawLines(std::uint32_t from, std::uint32_t to, std::string& bytes, host::Status& readStatus,
                  host::Status& restoreStatus) {
  std::uint32_t current = 0;
  readStatus = st::kOk;
  TextGetPos(g_reader.input, current, readStatus);
  std::uint32_t at = from;
  if (readStatus == st::kOk) TextSetPos(g_reader.input, at, readStatus);
  std::array<std::uint8_t, kImportRecordSize> line{};
  while (readStatus == st::kOk && at < to) {
    std::int32_t length = 0;
    TextReadRawLine(g_reader.input, line, length, readStatus);
    if (readStatus != st::kOk) break;
    bytes.append(reinterpret_cast<const char*>(line.data()), static_cast<std::size_t>(length));
    bytes += "\r\n";
    TextGetPos(g_reader.input, at, readStatus);
  }
  restoreStatus = st::kOk;
  TextSetPos(g_reader.input, current, restoreStatus);
}

// The header lines of a DIF import, up to and including its DATA item, each ended by CR LF.
host::Status DifHeaderBytes(std::string& bytes) {
  host::Status status = st::kOk;
  host::Status restore = st::kOk;
  ReadRawLines(0, g_reader.difDataStart, bytes, status, restore);
  return status == st::kOk ? restore : status;
}

// A CSV row's bytes as they stand in the file, ended by a line break.
std::string CsvRowBytes(std::string_view file, const typed_import::Row& row) {
  std::string bytes(file.substr(row.rawStart, row.rawEnd - row.rawStart));
  if (bytes.empty() || bytes.back() != '\n') bytes += "\r\n";
  return bytes;
}

// Takes the records an earlier run left in the exceptions file into g_reader.saved: each
// line of a Fixed-Field or Delimited file, each tuple ("-1,0" "BOT" up to the next special
// item) of a DIF file, digested as CurrentRecordBytes gives them.
host::Status ScanExceptions() {
  g_reader.saved.clear();
  std::uint32_t end = 0;
  host::Status status = st::kOk;
  TextGetPos(g_reader.exceptions, end, status);
  if (status != st::kOk) return status;
  std::string content(end, '\0');
  if (end > 0 && ::pread(g_reader.exceptions, content.data(), end, 0) != static_cast<ssize_t>(end))
    return st::kAccessDenied;
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t stop = content.find_first_of("\r\n\x1a", pos);
    if (stop == std::string::npos) stop = content.size();
    std::string text = content.substr(pos, stop - pos);
    if (stop < content.size() && content[stop] == '\x1a') {
      if (!text.empty()) lines.push_back(text);
      pos = stop + 1;
      continue;
    }
    if (stop < content.size() && content[stop] == '\r' && stop + 1 < content.size() && content[stop + 1] == '\n') ++stop;
    // A last line without its end was never written whole: it is no record.
    if (stop < content.size()) lines.push_back(text);
    pos = stop + 1;
  }
  auto add = [](const std::string& bytes) {
    host::Digest d = host::DigestOf({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ++g_reader.saved[std::string(reinterpret_cast<const char*>(d.data()), d.size())];
  };
  if (g_reader.format == kImportCsv) {
    // CSV rows may span lines: the file's rows as the reader takes them (the header too,
    // which no record matches).
    std::vector<typed_import::Row> rows;
    std::string problem;
    typed_import::ReadCsvRows(content, g_reader.csvSeparator, rows, problem);
    for (const typed_import::Row& row : rows) add(CsvRowBytes(content, row));
  } else if (g_reader.format != kImportDif) {
    for (const std::string& l : lines) add(l + "\r\n");
  } else {
    auto isTupleStart = [&](std::size_t i) {
      std::string_view number;
      if (i + 1 >= lines.size() || DifType(lines[i], number) != -1) return false;
      std::string word(Trimmed(lines[i + 1]));
      for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return word == "BOT";
    };
    std::string tuple;
    bool inTuple = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string_view number;
      bool special = DifType(lines[i], number) == -1 && i + 1 < lines.size();
      if (special && inTuple) {
        add(tuple);
        tuple.clear();
        inTuple = false;
      }
      if (isTupleStart(i)) inTuple = true;
      if (inTuple) {
        tuple += lines[i] + "\r\n";
        if (i + 1 < lines.size()) tuple += lines[++i] + "\r\n";  // the pair's value line
      } else if (special) {
        ++i;  // a special item outside a tuple (header, EOD): its value line goes with it
      }
    }
    if (inTuple) add(tuple);
  }
  g_reader.exceptionsScanned = true;
  return st::kOk;
}

// ---- Fields ----

// The text of the field at the current index; the index moves on (wrapping).
std::string NextFieldText() {
  std::string text;
  g_reader.fieldText.clear();
  g_reader.refusal.clear();
  g_reader.fieldProblem.clear();
  if (!ImportOpen() || EntryCount() == 0) return text;
  g_reader.fieldPlace = g_reader.fieldIndex;  // named only when the field is refused
  const LayoutEntry& entry = Entries()[g_reader.fieldIndex];
  std::string_view record(reinterpret_cast<const char*>(g_reader.record.data()), g_reader.recordLength);
  switch (g_reader.format) {
    case kImportFixedField: {
      std::size_t pos = std::min(g_reader.readPosition, record.size());
      const int entryWidth = entry.width;  // a packed field: copied, never bound by reference
      std::size_t width = static_cast<std::size_t>(std::max(entryWidth, 0));
      text = record.substr(pos, width);
      g_reader.readPosition = pos + std::min(width, record.size() - pos);
      if (text.size() > static_cast<std::size_t>(kImportFieldTextSize)) text.resize(kImportFieldTextSize);
      text = Trimmed(text);
      break;
    }
    case kImportDelimited:
    case kImportQuillgrid4:
      TakeDelimitedField(record, g_reader.readPosition, text);
      break;
    case kImportXlsx:
    case kImportCsv: {
      const typed_import::Cell& cell = CurrentCell();
      g_reader.fieldText = cell.kind == typed_import::Cell::kDate ? std::to_string(cell.day) : cell.text;
      if (cell.kind == typed_import::Cell::kNotAValue) {
        g_reader.fieldText.clear();
        g_reader.refusal = "it holds " + cell.text;
        break;
      }
      std::string problem;
      if (!host::FromUtf8(cell.text, text, problem)) {
        g_reader.refusal = problem;
        text.clear();
        break;
      }
      if (text.size() > static_cast<std::size_t>(kImportFieldTextSize)) text.resize(kImportFieldTextSize);
      text = Trimmed(text);
      break;
    }
    case kImportDif:
      if (static_cast<std::size_t>(g_reader.fieldIndex) < g_reader.difFields.size())
        text = Trimmed(g_reader.difFields[static_cast<std::size_t>(g_reader.fieldIndex)]);
      break;
    default:
      break;
  }
  if (!IsTypedImport()) g_reader.fieldText = text;
  // A control character is no part of any text a ledger keeps (a NUL would end it early).
  if (g_reader.refusal.empty()) {
    for (unsigned char c : text) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", c);
        g_reader.refusal = std::string("it holds the control character ") + code;
        text.clear();
        break;
      }
    }
  }
  g_reader.fieldIndex = g_reader.fieldIndex >= g_reader.layout.last ? 0 : g_reader.fieldIndex + 1;
  return text;
}

// Notes why the field just taken cannot be read, quoting its text and naming its place.
void RefuseField(std::string_view reason) {
  const std::string quoted = typed_import::QuotedForMessage(g_reader.fieldText);
  std::string place;
  if (IsTypedImport()) {
    const std::int32_t row = g_reader.currentRow < g_reader.rows.size() ? g_reader.rows[g_reader.currentRow].number : 0;
    place = "cell " + typed_import::CellName(static_cast<std::size_t>(g_reader.fieldPlace), row);
  } else {
    place = "record " + std::to_string(g_reader.recordsRead) + ", field " + std::to_string(g_reader.fieldPlace + 1);
  }
  g_reader.fieldProblem = (g_reader.fieldText.empty() ? std::string("an empty text") : quoted) + " in " + place;
  std::string_view why = g_reader.refusal.empty() ? reason : std::string_view(g_reader.refusal);
  if (!why.empty()) g_reader.fieldProblem += ": " + std::string(why);
}

// Takes the next field for a typed getter: false (status set) when the value stays zero.
bool TakeCheckedText(std::uint8_t fieldType, std::string& text, host::Status& status) {
  status = ImportOpen() ? st::kOk : st::kNoImportOpen;
  text = NextFieldText();
  if (!g_reader.refusal.empty()) {
    status = st::kEndOfFile;
    RefuseField({});
  }
  if (status != st::kOk || text.empty()) return false;
  if (!ImportTextPasses(text, fieldType, g_reader.format == kImportDelimited, g_reader.picture, AccountDigits())) {
    status = st::kEndOfFile;
    switch (fieldType) {
      case values::kDate:
        RefuseField(IsTypedImport() ? "not a date as YYYY-MM-DD, YYYY/MM/DD or " + g_reader.picture
                                    : "not a date as " + g_reader.picture);
        break;
      case values::kLogical: RefuseField("not a logical (T, F, Y, N, 1 or 0)"); break;
      case values::kGLAccount:
        RefuseField("not an account of at most " + std::to_string(AccountDigits()) + " digits");
        break;
      default: RefuseField("not a number"); break;
    }
    return false;
  }
  return true;
}

// XLSX and CSV numbers as the sheet shows them: a comma only between groups of three
// digits (a thousands separator), except in a semicolon-separated file, where the one
// comma is the decimal mark (points before it then group thousands); no percentages.
// False with the reason for any other text.
bool TypedNumberText(std::string& text, std::string& reason) {
  if (text.find('%') != std::string::npos) {
    reason = "a percentage, not a number";
    return false;
  }
  std::size_t comma = text.find(',');
  if (comma == std::string::npos) return true;
  std::string grouped = text;
  if (g_reader.format == kImportCsv && g_reader.csvSeparator == ';') {
    if (text.find(',', comma + 1) != std::string::npos || text.find('.', comma) != std::string::npos) {
      reason = "not a number with a decimal comma";
      return false;
    }
    grouped = text.substr(0, comma);
    std::string fraction = text.substr(comma + 1);
    std::replace(grouped.begin(), grouped.end(), '.', ',');
    if (grouped.find(',') == std::string::npos) {
      text = grouped + "." + fraction;
      return true;
    }
    text = grouped + "." + fraction;
    grouped += ".";
  }
  // Every comma stands after a first group of 1 to 3 digits or a group of 3, before a
  // group of 3 and before any point.
  std::size_t point = grouped.find('.');
  std::string_view whole = std::string_view(grouped).substr(0, point);
  std::size_t digitsStart = whole.find_first_of("0123456789");
  bool ok = digitsStart != std::string_view::npos && whole.find(',') > digitsStart;
  if (ok) {
    std::string_view groups = whole.substr(digitsStart);
    std::size_t first = groups.find(',');
    ok = first <= 3 && groups.substr(0, first).find_first_not_of("0123456789") == std::string_view::npos;
    for (std::size_t at = first; ok && at < groups.size(); at += 4)
      ok = groups[at] == ',' && groups.size() - at >= 4 &&
           groups.substr(at + 1, 3).find_first_not_of("0123456789") == std::string_view::npos;
  }
  ok = ok && (point == std::string::npos || grouped.find(',', point) == std::string::npos);
  if (!ok) {
    reason = g_reader.format == kImportCsv && g_reader.csvSeparator == ';'
                 ? "not a number with a decimal comma"
                 : "a comma that is no thousands separator (a decimal comma only in files separated by semicolons)";
    return false;
  }
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  return true;
}

// Whether a cleaned text is a decimal number: a sign, digits, at most one point, and at
// least one digit.
bool IsDecimalNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  bool digit = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// The whole-number part of a cleaned number text (the fraction dropped): false when the
// text is no number; "" when no digit stands before the point.
bool WholePart(std::string text, std::string& whole) {
  if (!IsDecimalNumber(text)) return false;
  std::size_t point = text.find('.');
  if (point != std::string::npos) text.resize(point);
  if (text == "+" || text == "-") text.clear();
  whole = text;
  return true;
}

}  // namespace

// ---- Rules on texts ----

void TakeDelimitedField(std::string_view record, std::size_t& pos, std::string& text) {
  text.clear();
  const std::size_t n = record.size();
  auto keep = [&](char c) {
    if (text.size() < static_cast<std::size_t>(kImportFieldTextSize)) text.push_back(c);
  };
  if (pos < n && (record[pos] == '"' || record[pos] == '\'')) {
    const char quote = record[pos++];
    while (pos < n) {
      char c = record[pos++];
      if (c == quote) {
        if (quote == '"' && pos < n && record[pos] == '"') {
          keep('"');
          ++pos;
          continue;
        }
        break;
      }
      keep(c);
    }
  } else {
    while (pos < n && record[pos] != ',') keep(record[pos++]);
  }
  while (pos < n && record[pos] != ',') ++pos;  // the rest of a quoted or over-long field
  if (pos < n) ++pos;                          // the comma
  text = std::string(values::TrimBlanks(text, values::kTrimBoth));
}

bool ImportTextPasses(std::string_view text, std::uint8_t fieldType, bool delimited, std::string_view picture,
                      int accountDigits) {
  text = values::TrimBlanks(text, values::kTrimBoth);
  if (text.empty()) return true;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  switch (fieldType) {
    case values::kLong:
    case values::kDollar:
    case values::kShort:
      for (char c : text)
        if (!isDigit(c) && std::string_view("$%+,-.Ee").find(c) == std::string_view::npos) return false;
      return true;
    case values::kDate:
      if (text.size() != picture.size()) return false;
      for (std::size_t i = 0; i < picture.size(); ++i) {
        char p = static_cast<char>(std::toupper(static_cast<unsigned char>(picture[i])));
        if ((p == 'M' || p == 'D' || p == 'Y') && !isDigit(text[i])) return false;
      }
      return values::DateIsValid(text, picture);
    case values::kLogical:
      return std::string_view(" 01FNTYfnty").find(text.front()) != std::string_view::npos ||
             (delimited && text.front() == '?');
    case values::kGLAccount: {
      int digits = 0;
      for (char c : text)
        if (isDigit(c)) ++digits;
      return digits <= accountDigits;
    }
    default:
      return true;
  }
}

std::string CleanImportNumber(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c == ' ' || c == '$' || c == '%' || c == ',') continue;
    s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  std::size_t e = s.rfind('E');
  if (e == std::string::npos) return s;

  // The exponent: an optional sign and digits; anything else leaves the text as it is
  // (it then fails to convert).
  std::string_view exponent = std::string_view(s).substr(e + 1);
  bool negative = false;
  if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
    negative = exponent.front() == '-';
    exponent.remove_prefix(1);
  }
  if (exponent.empty() || exponent.size() > 3) return s;
  int shift = 0;
  for (char c : exponent) {
    if (c < '0' || c > '9') return s;
    shift = shift * 10 + (c - '0');
  }

  std::string mantissa = s.substr(0, e);
  std::string sign;
  if (!mantissa.empty() && (mantissa.front() == '-' || mantissa.front() == '+')) {
    sign = mantissa.substr(0, 1);
    mantissa.erase(0, 1);
  }
  // A mantissa without a point is taken as a whole number: the point stands at its end.
  std::size_t point = mantissa.find('.');
  std::string whole = mantissa.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : mantissa.substr(point + 1);
  if (!negative) {
    while (shift-- > 0) {
      if (fraction.empty()) {
        whole.push_back('0');
      } else {
        whole.push_back(fraction.front());
        fraction.erase(0, 1);
      }
    }
  } else {
    while (shift-- > 0) {
      if (whole.empty()) {
        fraction.insert(0, 1, '0');
      } else {
        fraction.insert(0, 1, whole.back());
        whole.pop_back();
      }
    }
  }
  return fraction.empty() ? sign + whole : sign + whole + "." + fraction;
}

// ---- The reader ----

namespace {

// The format code and the exceptions name of the request; false (message shown, status
// set) when either cannot be used.
bool CheckImportRequest(std::int16_t format, std::string_view exceptionsName, host::Status& status) {
  host::LString<255> detail{};
  if (format < kImportFixedField || format > kImportCsv || format == 4) {
    host::HostStatusText(format, 1, detail);
    host::HostReportError(kMessageFormatRefused, kImportMessageSet, detail.view(), kRoutine);
    status = kImportFormatRefused;
    return false;
  }
  // The exceptions file is a file of the data directory: a plain name, no extension.
  if (exceptionsName.empty() || exceptionsName.size() > 8 || exceptionsName.find('.') != std::string_view::npos ||
      !host::IsPlainFileName(exceptionsName)) {
    host::HostAppendDetail(exceptionsName, 1, detail);
    host::HostReportError(kMessageBadExceptionsName, kImportMessageSet, detail.view(), kRoutine);
    status = st::kBadName;
    return false;
  }
  return true;
}

// The account part lengths of the host's settings, for the account texts of the import.
void TakeAccountPartLengths() {
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  for (int i = 0; i < 3; ++i) {
    int length = env.GetWord(host::env::kAccountPartLengths + 2 * static_cast<std::size_t>(i));
    g_reader.accountLengths[i] = std::clamp(length, 0, 9);
  }
}

// Notes the file opened (device and inode), whatever its name: only this one may be removed
// after the run. What the run could not remove afterwards (no regular file, a file of the
// store) is refused before anything is read (message shown).
void TakeOpenedIdentity(std::string_view importFileName, host::Status& status) {
  struct stat opened;
  if (::fstat(g_reader.input, &opened) == 0 && S_ISREG(opened.st_mode)) {
    g_last.identity.known = true;
    g_last.identity.device = opened.st_dev;
    g_last.identity.inode = opened.st_ino;
  }
  const std::string path = SystemName(importFileName);
  const std::size_t slash = path.rfind('/');
  const std::string_view leaf = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (g_last.identity.known && !host::store::IsStoreDiskFile(leaf)) return;
  host::LString<255> detail{};
  host::HostAppendDetail(importFileName, 1, detail);
  host::HostReportError(kMessageNotRemovable, kImportMessageSet, detail.view(), kRoutine);
  status = st::kAccessDenied;
}

// A worksheet's header leads to its first cell, a DIF file's header is passed over; a file
// without one is refused (message shown).
void SkipFormatHeader(std::string_view importFileName, std::int16_t format, host::Status& status) {
  host::LString<255> detail{};
  if (format == kImportQuillgrid4) {
    std::vector<std::uint8_t> header(kWorksheetHeaderNeeded);
    std::int32_t count = kWorksheetHeaderNeeded;
    host::Status readStatus = st::kOk;
    TextRead(g_reader.input, header, count, readStatus);
    header.resize(readStatus == st::kOk ? static_cast<std::size_t>(count) : 0);
    std::uint32_t first = 0;
    if (CheckWorksheetHeader(header, g_reader.sheet)) {
      first = g_reader.sheet.firstCell;
      TextSetPos(g_reader.input, first, status);
    } else {
      status = st::kNotAWorksheet;
    }
    if (status != st::kOk) {
      host::HostAppendDetail(importFileName, 1, detail);
      host::HostReportError(kMessageNotWorksheet, kImportMessageSet, detail.view(), kRoutine);
    }
  } else if (format == kImportXlsx || format == kImportCsv) {
    std::string problem;
    status = LoadTypedRows(importFileName, problem);
    if (status != st::kOk) {
      host::HostAppendDetail(importFileName, 1, detail);
      host::HostAppendDetail(problem, 2, detail);
      host::HostReportError(kMessageNotTyped, kImportMessageSet, detail.view(), kRoutine);
    }
    g_reader.plainNumbers = true;
  } else if (format == kImportDif) {
    status = SkipDifHeader();
    if (status != st::kOk) {
      host::HostAppendDetail(importFileName, 1, detail);
      host::HostReportError(kMessageNotDif, kImportMessageSet, detail.view(), kRoutine);
    }
  }
}

// An exceptions file that is the import file itself is refused (message shown).
void RefuseExceptionsIsImport(std::string_view importFileName, host::Status& status) {
  host::LString<255> detail{};
  std::error_code ec;
  std::string exceptionsPath = SystemName(ExceptionsPath());
  if (std::filesystem::equivalent(SystemName(importFileName), exceptionsPath, ec) && !ec) {
    host::HostAppendDetail(exceptionsPath, 1, detail);
    host::HostReportError(kMessageExceptionsIsImport, kImportMessageSet, detail.view(), kRoutine);
    status = kExceptionsIsImport;
  }
}

}  // namespace

void OpenImport(std::string_view importFileName, std::string_view layoutFileName, std::string_view exceptionsName,
                std::int16_t format, std::int16_t& fieldCount, host::Status& status) {
  fieldCount = 0;
  if (ImportOpen()) {
    host::Status ignored;
    CloseImport(ignored);
  }
  ReleaseArray(g_reader.layout);
  g_reader = ReaderState{};
  g_last = LastImport{};
  g_reader.exceptionsName.assign(exceptionsName.substr(0, 80));
  status = st::kOk;

  if (!CheckImportRequest(format, exceptionsName, status)) return;

  // Opened without waiting: a FIFO or a device is refused before anything is read.
  TextOpen(importFileName, kTextOpenRead, g_reader.input, status);
  if (status == st::kNotRegularFile) {
    host::LString<255> detail{};
    host::HostAppendDetail(importFileName, 1, detail);
    host::HostReportError(kMessageNotRemovable, kImportMessageSet, detail.view(), kRoutine);
    status = st::kAccessDenied;
  }
  if (status != st::kOk) {
    g_reader.input = host::kNoHandle;
    return;
  }
  g_reader.format = format;
  g_last.name.assign(importFileName);
  g_last.format = format;
  TakeOpenedIdentity(importFileName, status);

  TakeAccountPartLengths();

  if (status == st::kOk) SkipFormatHeader(importFileName, format, status);

  host::LString<255> detail{};
  if (status == st::kOk && layoutFileName.empty() && IsTypedImport()) {
    status = LayoutFromHeader();
    if (status != st::kOk) {
      host::HostAppendDetail(importFileName, 1, detail);
      host::HostAppendDetail("no header row of field names", 2, detail);
      host::HostReportError(kMessageNotTyped, kImportMessageSet, detail.view(), kRoutine);
    }
  } else if (status == st::kOk) {
    BuildFT(layoutFileName, status);
    if (status != st::kOk) {
      host::HostAppendDetail(layoutFileName, 1, detail);
      host::HostReportError(kMessageBadLayout, kImportMessageSet, detail.view(), kRoutine);
    }
  }

  // Rejected records must never be appended to the file being read.
  if (status == st::kOk && format != kImportQuillgrid4) RefuseExceptionsIsImport(importFileName, status);

  if (status != st::kOk) {
    host::Status ignored;
    CloseImport(ignored);
    g_last = LastImport{};
    return;
  }
  fieldCount = static_cast<std::int16_t>(EntryCount());
}

void BuildFT(std::string_view layoutFileName, host::Status& status) {
  ReleaseArray(g_reader.layout);
  host::Handle handle = host::kNoHandle;
  TextOpenBounded(layoutFileName, static_cast<std::int64_t>(host::kLayoutFileLimit), handle, status);
  if (status != st::kOk) return;
  status = ReadLayout(handle);
  host::Status closeStatus = st::kOk;
  TextClose(handle, closeStatus);
  if (status == st::kOk) status = closeStatus;
  if (status != st::kOk) ReleaseArray(g_reader.layout);
}

void MatchImportFields(std::string_view fieldList) {
  for (int i = 0; i < EntryCount(); ++i) Entries()[i].code = 0;
  std::int16_t k = 0;
  while (true) {
    ++k;
    std::size_t comma = fieldList.find(',');
    std::string name(values::TrimBlanks(fieldList.substr(0, comma), values::kTrimBoth).substr(0, 40));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < EntryCount(); ++i) {
      if (!name.empty() && Entries()[i].name.view() == name) {
        Entries()[i].code = k;
        break;
      }
    }
    if (comma == std::string_view::npos) break;
    fieldList.remove_prefix(comma + 1);
  }
}

void ReadImportRecord(host::Status& status) {
  if (!ImportOpen()) {
    status = st::kNoImportOpen;
    return;
  }
  g_last.read = true;
  TextGetPos(g_reader.input, g_reader.recordStart, status);
  if (status != st::kOk) return;
  g_reader.recordLength = 0;
  switch (g_reader.format) {
    case kImportFixedField:
    case kImportDelimited: {
      std::int32_t length = 0;
      TextReadRawLine(g_reader.input, g_reader.record, length, status);
      g_reader.recordLength = status == st::kOk ? static_cast<std::size_t>(length) : 0;
      break;
    }
    case kImportDif:
      status = ReadDifTuple();
      break;
    case kImportQuillgrid4:
      status = ReadWorksheetRow();
      break;
    case kImportXlsx:
    case kImportCsv:
      status = g_reader.nextTypedRow < g_reader.rows.size() ? st::kOk : st::kEndOfFile;
      if (status == st::kOk) g_reader.currentRow = g_reader.nextTypedRow++;
      break;
    default:
      status = st::kEndOfFile;
      break;
  }
  if (status == st::kOk) {
    g_reader.readPosition = 0;
    g_reader.fieldIndex = 0;
    ++g_reader.recordsRead;
    std::string bytes;
    CurrentRecordBytes(bytes, status);
    if (status == st::kOk) {
      g_reader.digest = host::DigestOf({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
      std::string key(reinterpret_cast<const char*>(g_reader.digest.data()), g_reader.digest.size());
      g_reader.occurrence = ++g_reader.seen[key];
    }
  }
}

void CurrentRecordBytes(std::string& bytes, host::Status& status) {
  bytes.clear();
  status = ImportOpen() ? st::kOk : st::kNoImportOpen;
  if (status != st::kOk) return;
  switch (g_reader.format) {
    case kImportFixedField:
    case kImportDelimited:
      bytes.assign(reinterpret_cast<const char*>(g_reader.record.data()), g_reader.recordLength);
      bytes += "\r\n";
      return;
    case kImportQuillgrid4:
      bytes.assign(reinterpret_cast<const char*>(g_reader.record.data()), g_reader.recordLength);
      return;
    case kImportCsv:
      if (g_reader.currentRow < g_reader.rows.size()) bytes = CsvRowBytes(g_reader.csvBytes, g_reader.rows[g_reader.currentRow]);
      return;
    case kImportXlsx:
      // The row's cells as a CSV line: the same values give the same bytes.
      if (g_reader.currentRow < g_reader.rows.size()) {
        bool first = true;
        for (const typed_import::Cell& cell : g_reader.rows[g_reader.currentRow].cells) {
          if (!first) bytes += ',';
          first = false;
          csv::AppendField(bytes, cell.kind == typed_import::Cell::kDate ? std::to_string(cell.day) : cell.text, false,
                           false);
        }
        bytes += "\r\n";
      }
      return;
    default: break;
  }
  // A DIF tuple: its lines from the record's start up to where the reading stopped.
  std::uint32_t current = 0;
  TextGetPos(g_reader.input, current, status);
  if (status != st::kOk) return;
  host::Status restore = st::kOk;
  ReadRawLines(g_reader.recordStart, current, bytes, status, restore);
  if (status == st::kOk || status == st::kEndOfFile) status = restore;
}

void CurrentRecordIdentity(host::Digest& digest, std::int32_t& occurrence) {
  digest = g_reader.digest;
  occurrence = g_reader.occurrence;
}

bool LastSaveFoundRecordSaved() { return g_reader.lastSaveSkipped; }

std::int16_t CurrentFieldCode() {
  if (EntryCount() == 0) return 0;
  return Entries()[g_reader.fieldIndex].code;
}

void GetImportText(std::int16_t declaredSize, host::TextRef text, std::int16_t maxLength, host::Status& status) {
  status = ImportOpen() ? st::kOk : st::kNoImportOpen;
  std::string field = NextFieldText();
  if (!g_reader.refusal.empty()) {
    status = st::kEndOfFile;
    RefuseField({});
  }
  int limit = std::min<int>({declaredSize, maxLength, text.max});
  text.assign(std::string_view(field).substr(0, static_cast<std::size_t>(std::max(limit, 0))));
}

namespace {

// The whole number of a checked number text; false (status set, the field refused) when it
// is none. In XLSX and CSV a fraction is refused rather than dropped.
bool TakeWholeNumber(std::string text, std::string& whole, host::Status& status) {
  std::string reason;
  if (IsTypedImport() && !TypedNumberText(text, reason)) {
    status = st::kEndOfFile;
    RefuseField(reason);
    return false;
  }
  std::string cleaned = CleanImportNumber(text);
  if (!WholePart(cleaned, whole)) {
    status = st::kEndOfFile;
    RefuseField("not a number");
    return false;
  }
  std::size_t point = cleaned.find('.');
  if (IsTypedImport() && point != std::string::npos &&
      cleaned.find_first_not_of('0', point + 1) != std::string::npos) {
    status = st::kEndOfFile;
    whole.clear();
    RefuseField("not a whole number");
    return false;
  }
  return true;
}

}  // namespace

void GetImportShort(std::int16_t& value, host::Status& status) {
  value = 0;
  std::string text;
  if (!TakeCheckedText(values::kShort, text, status)) return;
  std::string whole;
  if (!TakeWholeNumber(text, whole, status)) return;
  if (whole.empty()) return;
  if (!host::HostTextToShort(whole, value)) {
    value = 0;
    status = st::kEndOfFile;
    RefuseField("out of the field's range");
  }
}

void GetImportLong(std::int32_t& value, host::Status& status) {
  value = 0;
  std::string text;
  if (!TakeCheckedText(values::kLong, text, status)) return;
  std::string whole;
  if (!TakeWholeNumber(text, whole, status)) return;
  if (whole.empty()) return;
  if (!host::HostTextToLong(whole, value)) {
    value = 0;
    status = st::kEndOfFile;
    RefuseField("out of the field's range");
  }
}

void GetImportLogical(bool& value, host::Status& status) {
  value = false;
  std::string text;
  if (!TakeCheckedText(values::kLogical, text, status)) return;
  value = std::string_view(" 0FNfn").find(text.front()) == std::string_view::npos;
}

void GetImportDate(std::int32_t& value, host::Status& status) {
  value = 0;
  if (ImportOpen() && IsTypedImport()) {
    // A date cell is its day number; a text in ISO form is read as such, any other by the picture.
    const typed_import::Cell& cell = CurrentCell();
    if (cell.kind == typed_import::Cell::kDate) {
      NextFieldText();
      value = cell.day;
      status = st::kOk;
      return;
    }
    int y = 0, m = 0, d = 0;
    char extra = 0;
    std::string_view t = Trimmed(cell.text);
    // Year first, as ISO writes it or with slashes (as some spreadsheets save dates in CSV):
    // a four-digit year first leaves no doubt which number is the day.
    const char mark = t.size() == 10 ? t[4] : 0;
    if ((mark == '-' || mark == '/') && t[7] == mark &&
        std::sscanf(std::string(t).c_str(), mark == '-' ? "%4d-%2d-%2d%c" : "%4d/%2d/%2d%c", &y, &m, &d, &extra) == 3) {
      NextFieldText();
      status = g_reader.refusal.empty() ? st::kOk : st::kEndOfFile;
      if (status != st::kOk) {
        RefuseField({});
      } else if (!host::HostMakeDate(static_cast<std::int16_t>(m), static_cast<std::int16_t>(d),
                                     static_cast<std::int16_t>(y), value)) {
        value = 0;
        status = st::kEndOfFile;
        RefuseField("not a day of the calendar");
      }
      return;
    }
  }
  std::string text;
  if (!TakeCheckedText(values::kDate, text, status)) return;
  std::int16_t month = 0, day = 0, year = 0;
  values::ExtractDate(text, g_reader.picture, month, day, year);
  if (!host::HostMakeDate(month, day, year, value)) {
    value = 0;
    status = st::kEndOfFile;
    RefuseField("not a day of the calendar");
  }
}

void GetImportAccount(host::Account& value, host::Status& status) {
  value = host::Account{};
  std::string text;
  if (!TakeCheckedText(values::kGLAccount, text, status)) return;
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  const std::size_t total = static_cast<std::size_t>(AccountDigits());
  if (digits.size() < total) digits.insert(0, total - digits.size(), '0');
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t length = static_cast<std::size_t>(g_reader.accountLengths[i]);
    if (length == 0) continue;
    std::int16_t part = 0;  // the account record is packed: its parts are not bound by reference
    if (!host::HostTakeNumber(std::string_view(digits).substr(at, length), part)) {
      value = host::Account{};
      status = st::kEndOfFile;
      RefuseField("not an account");
      return;
    }
    value.part[i] = part;
    at += length;
  }
}

void GetImportAmount(host::Amount& value, std::int16_t decimals, host::Status& status) {
  value = host::Amount{};
  std::string text;
  if (!TakeCheckedText(values::kDollar, text, status)) return;
  std::string reason;
  if (IsTypedImport() && !TypedNumberText(text, reason)) {
    status = st::kEndOfFile;
    RefuseField(reason);
    return;
  }
  // A number written with an exponent states its own magnitude: the implied decimals of
  // a text without a point are for texts written without one.
  const bool hadExponent = text.find_first_of("Ee") != std::string::npos;
  text = CleanImportNumber(text);
  const bool scientific = hadExponent && text.find('E') == std::string::npos;
  bool negative = false;
  if (std::size_t minus = text.find('-'); minus != std::string::npos) {
    negative = true;
    text.erase(minus, 1);
  }
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  const std::size_t places = static_cast<std::size_t>(std::max<std::int16_t>(decimals, 0));
  if (places > 0 && !scientific && !g_reader.plainNumbers && text.find('.') == std::string::npos) {
    if (text.size() < places) text.insert(0, places - text.size(), '0');
    text.insert(text.size() - places, 1, '.');
  }
  if (!text.empty() && text.front() == '.') text.insert(0, 1, '0');
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!IsDecimalNumber(text)) {
    status = st::kEndOfFile;
    RefuseField("not a number");
    return;
  }
  // A sheet's amount is posted as written: one with more decimals than the ledger keeps
  // (0.001, 1234.565) is refused, never rounded.
  if (std::size_t point = text.find('.');
      IsTypedImport() && point != std::string::npos && text.size() - point - 1 > places &&
      text.find_first_not_of('0', point + 1 + places) != std::string::npos) {
    status = st::kEndOfFile;
    RefuseField("more decimals than the ledger keeps (" + std::to_string(places) + ")");
    return;
  }
  if (negative) text.insert(0, 1, '-');
  host::HostTextToAmount(text, value);
  if (!host::HostOverflow() && value.scale != static_cast<std::int16_t>(places))
    host::HostRescaleAmount(static_cast<std::int16_t>(places), value, 1);
  if (host::HostOverflow()) {
    value = host::Amount{};
    status = st::kEndOfFile;
    RefuseField("too large an amount");
  }
}

void SkipImportField() { NextFieldText(); }

void LastFieldProblem(std::string& text) { text = g_reader.fieldProblem; }

namespace {

// Edit distance of two names, capitals and small letters alike.
std::size_t NameDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      bool same = std::toupper(static_cast<unsigned char>(a[i - 1])) == std::toupper(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    names.emplace_back(Trimmed(list.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
}

std::string Capitals(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void CheckImportHeader(std::string_view fieldList, std::string_view requiredList, std::vector<std::string>& problems) {
  problems.clear();
  if (!ImportOpen() || !IsTypedImport() || !g_reader.layoutFromHeader || g_reader.rows.empty()) return;
  const std::vector<std::string> known = SplitNames(fieldList);
  const auto& header = g_reader.rows.front().cells;
  const std::string headerRow = std::to_string(g_reader.rows.front().number);
  std::map<std::string, std::vector<std::size_t>> columns;  // by name in capitals
  for (std::size_t i = 0; i < static_cast<std::size_t>(EntryCount()) && i < header.size(); ++i) {
    std::string_view name = Trimmed(header[i].text);
    const std::string cell = "cell " + typed_import::CellName(i, g_reader.rows.front().number);
    if (name.empty()) {
      problems.push_back(cell + " names no field");
      continue;
    }
    std::string capitals = Capitals(name);
    const std::string* nearest = nullptr;
    std::size_t best = SIZE_MAX;
    for (const std::string& k : known) {
      std::size_t d = NameDistance(capitals, k);
      if (d < best) {
        best = d;
        nearest = &k;
      }
    }
    if (best == 0) {
      columns[capitals].push_back(i);
    } else {
      std::string quoted(name.substr(0, 32));
      problems.push_back(cell + " holds \"" + quoted + "\", which names no field" +
                         (nearest != nullptr ? " (the nearest is " + *nearest + ")" : std::string()));
    }
  }
  for (const auto& [name, at] : columns) {
    if (at.size() < 2) continue;
    std::string where;
    for (std::size_t i : at) where += (where.empty() ? "" : ", ") + typed_import::ColumnName(i);
    std::string spelt = name;
    for (const std::string& k : known)
      if (Capitals(k) == name) spelt = k;
    problems.push_back("the header " + spelt + " stands in more than one column (" + where + ")");
  }
  for (const std::string& name : SplitNames(requiredList))
    if (columns.find(Capitals(name)) == columns.end()) problems.push_back("no column is headed " + name);
  // A value in a column whose header names no field would be left out without a word.
  const std::size_t named = static_cast<std::size_t>(EntryCount());
  for (std::size_t r = 1; r < g_reader.rows.size(); ++r) {
    const auto& cells = g_reader.rows[r].cells;
    std::size_t at = named;
    while (at < cells.size() && cells[at].kind == typed_import::Cell::kEmpty) ++at;
    if (at < cells.size()) {
      problems.push_back("cell " + typed_import::CellName(at, g_reader.rows[r].number) +
                         " holds a value in a column without a header");
      break;
    }
  }
  if (!problems.empty() && g_reader.format == kImportCsv)
    problems.push_back("row " + headerRow + " was read as separated by the " +
                       std::string(typed_import::SeparatorName(g_reader.csvSeparator)) +
                       ", the separator its line holds most (comma, semicolon or tab)");
}

void ImportFieldName(host::TextRef text, std::int16_t code) {
  for (int i = 0; i < EntryCount(); ++i) {
    if (Entries()[i].code == code) {
      text.assign(Entries()[i].name.view());
      return;
    }
  }
  host::HostLongToText(code, text);
}

void SaveRejectedRecord(host::Status& status) {
  g_reader.lastSaveSkipped = false;
  if (!ImportOpen()) {
    status = st::kNoImportOpen;
    return;
  }
  status = st::kOk;
  if (g_reader.format == kImportQuillgrid4) return;
  if (g_reader.format == kImportXlsx) {
    // Moved, not copied: the reader never comes back to a row, and a sheet of rejected rows
    // would otherwise be held twice.
    if (g_reader.currentRow < g_reader.rows.size())
      g_reader.rejected.push_back(std::move(g_reader.rows[g_reader.currentRow]));
    return;
  }

  if (g_reader.exceptions == host::kNoHandle) {
    TextOpenAppend(ExceptionsPath(), g_reader.exceptions, status);
    if (status != st::kOk) {
      g_reader.exceptions = host::kNoHandle;
      return;
    }
  }
  if (!g_reader.exceptionsScanned) {
    status = ScanExceptions();
    if (status != st::kOk) return;
  }
  std::string key(reinterpret_cast<const char*>(g_reader.digest.data()), g_reader.digest.size());
  auto held = g_reader.saved.find(key);
  if (held != g_reader.saved.end() && held->second >= g_reader.occurrence) {
    // An earlier run saved this record already (a re-run after a crash or a failure).
    g_reader.lastSaveSkipped = true;
    return;
  }

  std::string bytes;
  std::uint32_t end = 0;
  TextGetPos(g_reader.exceptions, end, status);
  if (status != st::kOk) return;
  // A new DIF exceptions file gets the import's header, so that it can be read again.
  if (end == 0 && g_reader.format == kImportDif) status = DifHeaderBytes(bytes);
  // A new CSV exceptions file starts with the import's header row.
  if (end == 0 && g_reader.format == kImportCsv && !g_reader.rows.empty())
    bytes = CsvRowBytes(g_reader.csvBytes, g_reader.rows.front());
  if (status != st::kOk) return;
  std::string record;
  CurrentRecordBytes(record, status);
  if (status != st::kOk) return;
  bytes += record;
  // Whole or not at all: a write that fails is cut back to the last whole record.
  TextWrite(g_reader.exceptions, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, status);
  if (status != st::kOk) {
    host::Status ignored;
    TextTruncate(g_reader.exceptions, end, ignored);
  }
}

void CloseImport(host::Status& status) {
  status = st::kOk;
  if (g_reader.input != host::kNoHandle) {
    TextClose(g_reader.input, status);
    g_reader.input = host::kNoHandle;
  }
  ReleaseArray(g_reader.layout);
  if (g_reader.format == kImportXlsx && !g_reader.rejected.empty() && !g_reader.rows.empty()) {
    std::vector<typed_import::Row> rows;
    rows.push_back(g_reader.rows.front());
    for (auto& r : g_reader.rejected) rows.push_back(std::move(r));
    std::string problem;
    if (!typed_import::WriteXlsxRows(SystemName(ExceptionsPath()), rows, problem) && status == st::kOk)
      status = st::kDiskFull;
  }
  g_reader.rejected.clear();
  g_reader.rows.clear();
  g_reader.csvBytes.clear();
  if (g_reader.exceptions != host::kNoHandle) {
    host::Status s = st::kOk;
    static constexpr std::uint8_t kEnd[] = {kEndOfText};
    std::uint32_t end = 0;
    TextGetPos(g_reader.exceptions, end, s);
    if (s == st::kOk && g_reader.format != kImportCsv) TextWrite(g_reader.exceptions, kEnd, s);
    if (s != st::kOk) {
      // Without room for the end mark the records stay whole and the file ends after them.
      host::Status ignored;
      TextTruncate(g_reader.exceptions, end, ignored);
    }
    if (status == st::kOk) status = s;
    TextSync(g_reader.exceptions, s);
    if (status == st::kOk) status = s;
    TextClose(g_reader.exceptions, s);
    if (status == st::kOk) status = s;
    g_reader.exceptions = host::kNoHandle;
  }
  g_reader.format = kNoFormat;
  g_reader.difFields.clear();
}

void RemoveImportFile(std::string_view importFileName, host::Status& status) {
  status = st::kOk;
  if (g_last.format == kImportQuillgrid4 || g_last.format == kImportXlsx) return;
  // Only the regular file that this import opened and read (the same device and inode),
  // whatever its name: never a file that took its place since.
  const std::string path = SystemName(importFileName);
  FileIdentity now = IdentityOf(path, false);
  if (!g_last.identity.known || !g_last.read || importFileName != g_last.name || !now.known ||
      now.device != g_last.identity.device || now.inode != g_last.identity.inode) {
    status = st::kAccessDenied;
    return;
  }
  if (::unlink(path.c_str()) != 0) {
    status = errno == ENOENT ? st::kFileNotFound : errno == ENOSPC ? st::kDiskFull : st::kAccessDenied;
    return;
  }
  // The removal itself made durable: the folder is synced.
  std::string dir = path.rfind('/') == std::string::npos ? std::string(".") : path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  g_last = LastImport{};
}

}  // namespace interchange
