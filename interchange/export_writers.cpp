// The export writers. One export at a time: the state below lives from OpenExport to
// CloseExport. A record is assembled in the record buffer (a text line, or the cells of
// one worksheet row); ended records and the header go to the output buffer, which is
// written to the file in large pieces.
#include "interchange/export_writers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "host/amounts.h"
#include "host/bounded_read.h"
#include "host/code_page.h"
#include "host/conversions.h"
#include "host/decimal_digits.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/status_codes.h"
#include "interchange/csv_writer.h"
#include "interchange/text_files.h"
#include "interchange/xlsx_writer.h"
#include "interchange/worksheet_template.h"

namespace interchange {
namespace {

namespace st = host::status;

// Value kinds: the field type codes of the values handed over, and 22 for a date already
// written by its picture.
enum Kind : std::uint8_t {
  kKindLong = 0,
  kKindText = 1,
  kKindDollar = 2,
  kKindDate = 3,
  kKindNumber = 5,
  kKindLogical = 6,
  kKindAccount = 8,
  kKindShort = 11,
  kKindPictureDate = 22,
};

constexpr int kValueTextMax = 80;
constexpr std::size_t kOutputBufferSize = std::size_t{256} << 10;
constexpr std::int32_t kNoCellDay = 0x7FFFFFFD;  // this day number and later ones write no date cell
constexpr int kDifCountWidth = 5;
constexpr std::int32_t kDifCountMax = 99999;
constexpr int kQgFieldCountAt = 0x83;
constexpr int kQgRowCountAt = 0x84;
constexpr int kQgColumnTableAt = 0x223;
constexpr int kQgColumns = 255;
constexpr std::int16_t kMessageSet = 8;
constexpr std::int16_t kTemplateMissingMessage = 68;
constexpr std::int16_t kRowTooLongMessage = 71;

// A date picture taken apart once per export: its text, and for every letter the digit
// of the date it shows (letters take the digits of their part from the right, so "yy"
// shows the last two digits of the year and "yyyy" all four).
//
// The digits of a date are kept by part (month, day, year) in groups of four, the
// thousands first, and then one '0' that every higher power shows: a month or day has two
// digits and a year at most four.
constexpr int kDateGroupDigits = 4;
constexpr int kDateHighZero = 3 * kDateGroupDigits;

struct DatePlan {
  struct Slot {
    std::uint8_t position;
    std::uint8_t digit;  // in the digits of the date
  };
  bool ready = false;
  char text[kValueTextMax];  // the picture
  int length = 0;
  Slot slots[kValueTextMax];
  int slotCount = 0;
};

// The end of a record in the output buffer: where it ends, and the records ended up to it.
struct RecordEnd {
  std::uint32_t at;
  std::int32_t records;
};

struct WriterState {
  host::Handle handle = host::kNoHandle;
  std::uint8_t format = kFixedField;
  bool spoiled = false;          // the open or a write failed: only the close is left to do
  bool openFailed = false;       // the header could not be made: the close only closes
  host::Status failure = st::kOk;  // the write that spoiled the export
  // Where the last whole record on disk ends (the header's end before the first record;
  // -1 while not even the header is on disk), and the records before it.
  std::int64_t wholeEnd = -1;
  std::int32_t wholeRecords = 0;
  std::vector<RecordEnd> recordEnds;  // of the records in the output buffer, in order
  std::int16_t fieldCount = 0;
  std::int16_t fieldNumber = 0;  // of the field being put, 1-based; 0 before the first
  std::int32_t recordsWritten = 0;
  bool newTuple = true;
  bool separator = false;
  bool overflowReported = false;
  std::uint8_t record[kExportRecordSize];
  int recordUsed = 0;
  std::uint8_t columnTable[2 * kQgColumns];
  std::int64_t difCountLineAt = 0;  // file offset of the DIF tuple count line
  // Output buffer: bytes not yet written, and the file offset of its first byte.
  std::vector<std::uint8_t> out;
  std::size_t outUsed = 0;
  std::int64_t outFileStart = 0;
  // The picture of the dates and the last account rendered (accounts repeat often, and
  // their texts do not change during an export).
  DatePlan datePlan;
  bool haveCachedAccount = false;
  host::Account cachedAccount{};
  host::LString<40> cachedAccountText{};
};

WriterState g;

bool IsWorksheet() { return g.format == kQuillgrid4 || g.format == kWorksheet123; }
bool IsTextLineFormat() { return g.format == kFixedField || g.format == kDelimited; }

// ---- output buffer -------------------------------------------------------------------

// After a failed write: the file is cut back to the end of its last whole record (which
// needs no room on the disk) and the records after it no longer count as written.
void CutBack(host::Status failure) {
  g.spoiled = true;
  if (g.failure == st::kOk) g.failure = failure;
  g.outUsed = 0;
  g.recordUsed = 0;
  g.recordEnds.clear();
  g.recordsWritten = g.wholeRecords;
  host::Status ignored;
  TextTruncate(g.handle, static_cast<std::uint32_t>(std::max<std::int64_t>(g.wholeEnd, 0)), ignored);
}

void Flush(host::Status& status) {
  status = st::kOk;
  if (g.spoiled) {
    status = g.failure != st::kOk ? g.failure : st::kDiskFull;
    return;
  }
  if (g.outUsed == 0) return;
  TextWrite(g.handle, std::span(g.out.data(), g.outUsed), status);
  if (status == st::kOk) {
    if (!g.recordEnds.empty()) {
      g.wholeEnd = g.outFileStart + g.recordEnds.back().at;
      g.wholeRecords = g.recordEnds.back().records;
      g.recordEnds.clear();
    }
    g.outFileStart += static_cast<std::int64_t>(g.outUsed);
    if (IsTextLineFormat() && g.recordUsed > 0) {
      // The line being assembled behind the written bytes moves to the front.
      std::memmove(g.out.data(), g.out.data() + g.outUsed, static_cast<std::size_t>(g.recordUsed));
    }
    g.outUsed = 0;
    return;
  }
  // The records that reached the file whole before the write came up short stay.
  std::uint32_t reached = 0;
  host::Status where;
  TextGetPos(g.handle, reached, where);
  if (where == st::kOk) {
    std::int64_t written = static_cast<std::int64_t>(reached) - g.outFileStart;
    for (const RecordEnd& end : g.recordEnds) {
      if (static_cast<std::int64_t>(end.at) > written) break;
      g.wholeEnd = g.outFileStart + end.at;
      g.wholeRecords = end.records;
    }
  }
  CutBack(status);
}

// Room for n more bytes in the output buffer; a line is always emitted whole, so the
// buffer never holds part of a line.
std::uint8_t* Reserve(std::size_t n, host::Status& status) {
  status = st::kOk;
  if (g.outUsed + n > g.out.size()) {
    Flush(status);
    if (status != st::kOk) return nullptr;
    if (n > g.out.size()) g.out.resize(n);
  }
  std::uint8_t* p = g.out.data() + g.outUsed;
  g.outUsed += n;
  return p;
}

void Emit(const void* bytes, std::size_t n, host::Status& status) {
  std::uint8_t* p = Reserve(n, status);
  if (p != nullptr) std::memcpy(p, bytes, n);
}

void EmitLine(std::string_view line, host::Status& status) {
  std::uint8_t* p = Reserve(line.size() + 2, status);
  if (p == nullptr) return;
  std::memcpy(p, line.data(), line.size());
  p[line.size()] = '\r';
  p[line.size() + 1] = '\n';
}

// Writes bytes at a file offset, past the buffered output (which is flushed first).
void WriteAt(std::int64_t offset, const void* bytes, std::size_t n, host::Status& status) {
  Flush(status);
  if (status != st::kOk) return;
  std::uint32_t at = static_cast<std::uint32_t>(offset);
  TextSetPos(g.handle, at, status);
  if (status == st::kOk) TextWrite(g.handle, std::span(static_cast<const std::uint8_t*>(bytes), n), status);
  if (status != st::kOk) CutBack(status);
}

// The end of a record (or of the header) has been put into the output buffer.
void NoteRecordEnd(std::int32_t records) {
  g.recordEnds.push_back(RecordEnd{static_cast<std::uint32_t>(g.outUsed), records});
}

// ---- numbers as text -----------------------------------------------------------------

using host::DigitCount;
using host::kPowersOfTen;

int LongText(std::int64_t value, char* out) {
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  int sign = value < 0 ? 1 : 0;
  int length = sign + DigitCount(magnitude);
  if (sign) out[0] = '-';
  host::DigitsBackwards(magnitude, out + length);  // written in place, from the right
  return length;
}

// The host's amount text: '-' when negative, exactly `scale` decimals after a '.', no
// '.' at scale 0.
int AmountText(const host::Amount& amount, char* out) {
  host::Amount a;
  std::memcpy(&a, &amount, sizeof a);
  if (a.scale < 0 || a.scale > 18) {
    host::LString<40> text;
    host::HostAmountToText(a, text);
    std::memcpy(out, text.text, text.size());
    return static_cast<int>(text.size());
  }
  std::uint64_t magnitude = a.value < 0 ? 0 - static_cast<std::uint64_t>(a.value) : static_cast<std::uint64_t>(a.value);
  int sign = a.value < 0 ? 1 : 0;
  if (sign) out[0] = '-';
  if (a.scale == 0) {
    int length = sign + DigitCount(magnitude);
    host::DigitsBackwards(magnitude, out + length);
    return length;
  }
  // At least one digit before the point; the digits are written from the right with the
  // point put in after the scale's digits.
  int digits = std::max(DigitCount(magnitude), a.scale + 1);
  int length = sign + digits + 1;
  char* p = out + length;
  if (a.scale == 2) {  // the common case: two decimals at once
    unsigned cents = static_cast<unsigned>(magnitude % 100);
    magnitude /= 100;
    *--p = static_cast<char>('0' + cents % 10);
    *--p = static_cast<char>('0' + cents / 10);
  } else {
    for (int i = 0; i < a.scale; ++i) {
      *--p = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    }
  }
  *--p = '.';
  char* wholeStart = out + sign;
  char* first = host::DigitsBackwards(magnitude, p);
  while (first > wholeStart) *--first = '0';
  return length;
}

bool DecodeDecimal(std::string_view text, double& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::fixed);
  return ec == std::errc() && ptr == end && begin != end;
}

void PutDouble(std::uint8_t* p, double v) {
  static_assert(sizeof(double) == 8);
  std::memcpy(p, &v, 8);  // little-endian machine, as the files are
}

void PutWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// ---- the field writers ---------------------------------------------------------------

// One field as the put operations hand it to PutField.
struct FieldValue {
  Kind kind;
  std::string_view text;    // the value's text, before cutting
  int maxLength;            // of the kind (the field length outside Fixed-Field)
  std::int32_t dayNumber;   // kind 3
  std::int16_t shortValue;  // kind 11
};

bool IsLeftJustified(Kind k) {
  return k == kKindText || k == kKindDate || k == kKindLogical || k == kKindAccount || k == kKindPictureDate;
}
bool IsWorksheetLabel(Kind k) { return k == kKindText || k == kKindLogical || k == kKindAccount; }

// Room for a field of len bytes at the end of the line (after its comma in Delimited), or
// nullptr and 1040 when the line would pass the record buffer: the field is refused whole.
std::uint8_t* LineSpace(int len, host::Status& status) {
  int comma = (g.format == kDelimited && g.separator) ? 1 : 0;
  if (g.recordUsed + comma + len > kExportRecordSize) {
    status = kExportRecordTooLong;
    return nullptr;
  }
  // A text line is assembled in place at the end of the output buffer (BeginField made
  // room for a whole line); EndExportRecord only has to add its end.
  std::uint8_t* line = g.out.data() + g.outUsed;
  if (comma) line[g.recordUsed++] = ',';
  std::uint8_t* p = line + g.recordUsed;
  g.recordUsed += len;
  if (g.format == kDelimited) g.separator = true;
  return p;
}

void WriteFixedField(const FieldValue& v, std::int16_t width, host::Status& status) {
  int fieldLength = std::clamp<int>(width, 0, 255);
  std::uint8_t* p = LineSpace(fieldLength, status);
  if (p == nullptr) return;
  int len = std::min<int>(static_cast<int>(v.text.size()), fieldLength);
  int pad = fieldLength - len;
  if (IsLeftJustified(v.kind)) {
    std::memcpy(p, v.text.data(), static_cast<std::size_t>(len));
    std::memset(p + len, ' ', static_cast<std::size_t>(pad));
  } else {
    std::memset(p, ' ', static_cast<std::size_t>(pad));
    std::memcpy(p + pad, v.text.data(), static_cast<std::size_t>(len));
  }
}

void WriteDelimited(const FieldValue& v, host::Status& status) {
  std::string_view text = v.text.substr(0, static_cast<std::size_t>(std::max(v.maxLength, 0)));
  int len = static_cast<int>(text.size());
  if (v.kind != kKindText && v.kind != kKindAccount) {
    std::uint8_t* p = LineSpace(len, status);
    if (p != nullptr) std::memcpy(p, text.data(), text.size());
    return;
  }
  // Quoted, with a quote inside the text written twice.
  int quotes = 0;
  if (std::memchr(text.data(), '"', text.size()) != nullptr) {
    for (char c : text) quotes += c == '"';
  }
  std::uint8_t* p = LineSpace(len + quotes + 2, status);
  if (p == nullptr) return;
  *p++ = '"';
  if (quotes == 0) {
    std::memcpy(p, text.data(), text.size());
    p += len;
  } else {
    for (char c : text) {
      if (c == '"') *p++ = '"';
      *p++ = static_cast<std::uint8_t>(c);
    }
  }
  *p = '"';
}

void WriteDif(const FieldValue& v, host::Status& status) {
  std::string_view text = v.text.substr(0, static_cast<std::size_t>(std::max(v.maxLength, 0)));
  if (g.newTuple) {
    EmitLine("-1,0", status);
    if (status == st::kOk) EmitLine("BOT", status);
    if (status != st::kOk) return;
    g.newTuple = false;
  }
  char line[kValueTextMax + 8];
  switch (v.kind) {
    case kKindText: case kKindDate: case kKindAccount: case kKindPictureDate: {
      EmitLine("1,0", status);
      line[0] = '"';
      std::memcpy(line + 1, text.data(), text.size());
      line[text.size() + 1] = '"';
      if (status == st::kOk) EmitLine(std::string_view(line, text.size() + 2), status);
      return;
    }
    case kKindLogical: {
      bool isFalse = !text.empty() && text[0] == 'F';
      EmitLine(isFalse ? "0,0" : "0,1", status);
      if (status == st::kOk) EmitLine(isFalse ? "FALSE" : "TRUE", status);
      return;
    }
    default: {
      line[0] = '0';
      line[1] = ',';
      std::memcpy(line + 2, text.data(), text.size());
      EmitLine(std::string_view(line, text.size() + 2), status);
      if (status == st::kOk) EmitLine("V", status);
      return;
    }
  }
}

// Appends one cell to the worksheet row; a row that would pass the record buffer loses
// its remaining cells, with one message for the row.
void AppendCell(const std::uint8_t* cell, int length) {
  if (g.overflowReported) return;
  if (g.recordUsed + length > kExportRecordSize) {
    host::HostReportError(kRowTooLongMessage, kMessageSet, "", "PutField");
    g.overflowReported = true;
    return;
  }
  std::memcpy(g.record + g.recordUsed, cell, static_cast<std::size_t>(length));
  g.recordUsed += length;
}

// DATE(mm,dd,yy) with the year counted from 1900 (126 for 2026).
int QgDateFormula(std::int32_t dayNumber, char* out) {
  int year = 0, month = 0, day = 0;
  if (!host::DatePartsOf(dayNumber, year, month, day)) return 0;
  std::string formula = "DATE(";
  auto two = [&](int n) {
    if (n < 10) formula += '0';
    formula += std::to_string(n);
  };
  two(month);
  formula += ',';
  two(day);
  formula += ',';
  two(year - 1900);
  formula += ')';
  std::memcpy(out, formula.data(), formula.size());
  return static_cast<int>(formula.size());
}

void WriteQuillgrid(const FieldValue& v, std::int16_t width) {
  int column = g.fieldNumber - 1;
  if (g.recordsWritten == 0 && column < kQgColumns) {
    int w = IsWorksheetLabel(v.kind) ? width : width + 1;
    g.columnTable[2 * column] = static_cast<std::uint8_t>(std::clamp(w, 3, 255));
    g.columnTable[2 * column + 1] = v.kind == kKindDollar ? 1 : 0;
  }
  std::string_view text = v.text.substr(0, static_cast<std::size_t>(std::max(v.maxLength, 0)));
  if (text.empty()) return;
  if (v.kind == kKindDate && v.dayNumber >= kNoCellDay) return;
  std::uint8_t cell[16 + kValueTextMax + 16] = {};
  cell[0] = static_cast<std::uint8_t>(column);
  cell[1] = static_cast<std::uint8_t>(g.recordsWritten >> 8);
  cell[2] = static_cast<std::uint8_t>(g.recordsWritten);
  if (IsWorksheetLabel(v.kind)) {
    int length = static_cast<int>(text.size()) + 1;
    int units = (length + 4) / 8;
    cell[3] = 0x00;
    cell[5] = static_cast<std::uint8_t>(units);
    cell[6] = '"';
    std::memcpy(cell + 7, text.data(), text.size());
    AppendCell(cell, 8 * units + 11);
    return;
  }
  char formula[kValueTextMax + 16];
  int length;
  cell[3] = 0x40;
  if (v.kind == kKindDate) {
    length = QgDateFormula(v.dayNumber, formula);
    if (length == 0) return;  // not a day number the calendar knows
    cell[15] = 2;
    PutDouble(cell + 6, v.dayNumber > 59 ? static_cast<double>(v.dayNumber - 59) : 0.0);
  } else {
    length = static_cast<int>(text.size());
    std::memcpy(formula, text.data(), text.size());
    double value = 0;
    if (DecodeDecimal(v.text, value)) {
      PutDouble(cell + 6, value);
      cell[15] = 0;
    } else {
      static const std::uint8_t kError[10] = {0, 0, 'E', 'R', 'R', 'O', 'R', 0, 0, 8};
      std::memcpy(cell + 6, kError, sizeof kError);
    }
  }
  int units = (length + 14) / 8;
  cell[5] = static_cast<std::uint8_t>(units);
  std::memcpy(cell + 16, formula, static_cast<std::size_t>(length));
  AppendCell(cell, 8 * units + 11);
}

void Write123(const FieldValue& v, std::int16_t width, host::Status& status) {
  std::uint16_t column = static_cast<std::uint16_t>(g.fieldNumber - 1);
  std::uint16_t row = static_cast<std::uint16_t>(g.recordsWritten);
  if (g.recordsWritten == 0) {
    int w = v.kind == kKindShort ? width + 1 : v.kind == kKindDate ? 10 : width;
    std::uint8_t colw[7] = {0x08, 0x00, 0x03, 0x00, 0, 0, static_cast<std::uint8_t>(std::clamp(w, 0, 255))};
    PutWord(colw + 4, column);
    Emit(colw, sizeof colw, status);
    if (status != st::kOk) return;
  }
  std::string_view text = v.text.substr(0, static_cast<std::size_t>(std::max(v.maxLength, 0)));
  std::uint8_t cell[8 + 240 + 8] = {};
  auto head = [&](std::uint16_t opcode, std::uint16_t bodyLength, std::uint8_t format) {
    PutWord(cell, opcode);
    PutWord(cell + 2, bodyLength);
    cell[4] = format;
    PutWord(cell + 5, column);
    PutWord(cell + 7, row);
  };
  switch (v.kind) {
    case kKindShort:
      head(0x0D, 7, 0x00);
      PutWord(cell + 9, static_cast<std::uint16_t>(v.shortValue));
      AppendCell(cell, 4 + 7);
      return;
    case kKindDate:
      // No date (0) and the open-ended far future write no cell.
      if (v.dayNumber == 0 || v.dayNumber >= kNoCellDay) return;
      head(0x0E, 13, 0x72);
      PutDouble(cell + 9, static_cast<double>(v.dayNumber));
      AppendCell(cell, 4 + 13);
      return;
    case kKindLong: case kKindDollar: case kKindNumber: {
      double value = 0;
      if (!DecodeDecimal(v.text, value)) value = 0;
      head(0x0E, 13, v.kind == kKindDollar ? 0x22 : 0x7F);
      PutDouble(cell + 9, value);
      AppendCell(cell, 4 + 13);
      return;
    }
    default: {
      int length = std::min<int>(static_cast<int>(text.size()) + 1, 239);
      head(0x0F, static_cast<std::uint16_t>(length + 6), 0x75);
      cell[9] = '\'';
      std::memcpy(cell + 10, text.data(), static_cast<std::size_t>(length - 1));
      cell[9 + length] = 0;
      AppendCell(cell, 4 + length + 6);
      return;
    }
  }
}

// The checks every put makes before its field counts.
bool BeginField(host::Status& status) {
  status = st::kOk;
  if (g.handle == host::kNoHandle) {
    status = st::kInvalidHandle;
    return false;
  }
  if (g.spoiled) {
    status = g.failure != st::kOk ? g.failure : st::kDiskFull;
    return false;
  }
  if (g.fieldNumber >= g.fieldCount) {
    status = kTooManyExportFields;
    return false;
  }
  if (IsWorksheet() && g.fieldNumber == 0 && g.recordsWritten >= kWorksheetRowLimit) {
    status = kWorksheetFull;
    return false;
  }
  if (IsTextLineFormat() && g.recordUsed == 0 && g.out.size() - g.outUsed < kExportRecordSize + 2u) {
    Flush(status);
    if (status != st::kOk) return false;
  }
  return true;
}

void PutField(host::Status& status, FieldValue value, std::int16_t width) {
  if (value.text.data() == nullptr) value.text = std::string_view("", 0);  // an empty view may hold no pointer
  ++g.fieldNumber;
  switch (g.format) {
    case kFixedField: WriteFixedField(value, width, status); break;
    case kDelimited: WriteDelimited(value, status); break;
    case kDif: WriteDif(value, status); break;
    case kQuillgrid4: WriteQuillgrid(value, width); break;
    default: Write123(value, width, status); break;
  }
}

// The common case of the Delimited format, taken without the general field path: an open
// export without failures, a field still due in the record, and surely room for maxBytes
// more in the line. Returns where the field's bytes go (after its comma), or nullptr to
// send the field the general way, which handles and reports every other case.
[[gnu::always_inline]] inline std::uint8_t* DelimitedSlot(int maxBytes) {
  if (g.format != kDelimited || g.spoiled || g.handle == host::kNoHandle || g.fieldNumber >= g.fieldCount ||
      g.recordUsed + 1 + maxBytes > kExportRecordSize ||
      (g.recordUsed == 0 && g.out.size() - g.outUsed < kExportRecordSize + 2u)) {
    return nullptr;
  }
  ++g.fieldNumber;
  std::uint8_t* line = g.out.data() + g.outUsed;
  if (g.separator) line[g.recordUsed++] = ',';
  g.separator = true;
  return line + g.recordUsed;
}

// The same for the Fixed-Field format: where the field's fieldLength bytes go, or nullptr
// for the general path.
[[gnu::always_inline]] inline std::uint8_t* FixedSlot(std::int16_t width, int& fieldLength) {
  if (g.format != kFixedField || g.spoiled || g.handle == host::kNoHandle || g.fieldNumber >= g.fieldCount)
    return nullptr;
  int n = std::clamp<int>(width, 0, 255);
  if (g.recordUsed + n > kExportRecordSize || (g.recordUsed == 0 && g.out.size() - g.outUsed < kExportRecordSize + 2u))
    return nullptr;
  ++g.fieldNumber;
  std::uint8_t* p = g.out.data() + g.outUsed + g.recordUsed;
  g.recordUsed += n;
  fieldLength = n;
  return p;
}

// A Fixed-Field value in its slot, its leading characters kept when it is too long, as
// WriteFixedField puts it.
[[gnu::always_inline]] inline void FillFixed(std::uint8_t* p, int fieldLength, const char* text, int length, bool left) {
  int n = std::min(length, fieldLength);
  int pad = fieldLength - n;
  if (left) {
    std::memcpy(p, text, static_cast<std::size_t>(n));
    for (int i = n; i < fieldLength; ++i) p[i] = ' ';
  } else {
    for (int i = 0; i < pad; ++i) p[i] = ' ';
    std::memcpy(p + pad, text, static_cast<std::size_t>(n));
  }
}

// A text between quotes, a quote inside it written twice; returns the bytes written.
int QuotedText(std::string_view text, std::uint8_t* p) {
  std::uint8_t* start = p;
  *p++ = '"';
  if (text.empty() || std::memchr(text.data(), '"', text.size()) == nullptr) {
    // The common case, a text without quotes, goes over whole.
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p += text.size();
  } else {
    for (char c : text) {
      if (c == '"') *p++ = '"';
      *p++ = static_cast<std::uint8_t>(c);
    }
  }
  *p++ = '"';
  return static_cast<int>(p - start);
}

void PutTextKind(Kind kind, std::string_view text, int maxLength, std::int16_t width, host::Status& status) {
  if (!BeginField(status)) return;
  PutField(status, FieldValue{kind, text, maxLength, 0, 0}, width);
}

// The date written by its picture, as values::FormatDateByPicture writes it, with the
// picture taken apart only when it changes. Returns the length.
int FormatPlannedDate(std::int32_t dayNumber, std::string_view picture, char* out) {
  DatePlan& plan = g.datePlan;
  if (!plan.ready || picture.size() != static_cast<std::size_t>(plan.length) ||
      (!picture.empty() && std::memcmp(picture.data(), plan.text, picture.size()) != 0)) {
    plan.length = static_cast<int>(std::min<std::size_t>(picture.size(), kValueTextMax));
    if (plan.length > 0) std::memcpy(plan.text, picture.data(), static_cast<std::size_t>(plan.length));
    int powers[3] = {0, 0, 0};
    plan.slotCount = 0;
    for (int i = plan.length - 1; i >= 0; --i) {
      int part;
      switch (plan.text[i]) {
        case 'M': case 'm': part = 0; break;
        case 'D': case 'd': part = 1; break;
        case 'Y': case 'y': part = 2; break;
        default: continue;
      }
      int power = powers[part]++;
      int digit = power < kDateGroupDigits ? part * kDateGroupDigits + kDateGroupDigits - 1 - power : kDateHighZero;
      plan.slots[plan.slotCount++] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(digit)};
    }
    plan.ready = true;
  }
  if (plan.length > 0) std::memcpy(out, plan.text, static_cast<std::size_t>(plan.length));
  int year, month, day;
  if (!host::DatePartsOf(dayNumber, year, month, day)) {
    for (int i = 0; i < plan.slotCount; ++i) out[plan.slots[i].position] = ' ';
    return plan.length;
  }
  // A known date has a year of 1900 to 9999, so these are all the digits it has.
  char digits[kDateHighZero + 1];
  std::memcpy(digits, "00", 2);
  std::memcpy(digits + 2, host::kDigitPairs + 2 * month, 2);
  std::memcpy(digits + 4, "00", 2);
  std::memcpy(digits + 6, host::kDigitPairs + 2 * day, 2);
  std::memcpy(digits + 8, host::kDigitPairs + 2 * (year / 100), 2);
  std::memcpy(digits + 10, host::kDigitPairs + 2 * (year % 100), 2);
  digits[kDateHighZero] = '0';
  for (int i = 0; i < plan.slotCount; ++i) out[plan.slots[i].position] = digits[plan.slots[i].digit];
  return plan.length;
}

// ---- headers -------------------------------------------------------------------------

void WriteDifHeader(std::string_view fileName, host::Status& status) {
  std::size_t cut = fileName.find_last_of("\\/:");
  std::string_view bareName = cut == std::string_view::npos ? fileName : fileName.substr(cut + 1);
  std::string quotedName;
  quotedName.reserve(bareName.size() + 2);
  quotedName.push_back('"');
  quotedName.append(bareName);
  quotedName.push_back('"');
  std::string vectors = "0," + std::to_string(g.fieldCount);
  const std::string_view lines[] = {"TABLE", "0,1", quotedName, "VECTORS", vectors, "\"\"", "TUPLES"};
  std::int64_t offset = 0;
  for (std::string_view line : lines) {
    EmitLine(line, status);
    if (status != st::kOk) return;
    offset += static_cast<std::int64_t>(line.size()) + 2;
  }
  g.difCountLineAt = offset;
  for (std::string_view line : {"0,99999", "\"\"", "DATA", "0,0", "\"\""}) {
    EmitLine(line, status);
    if (status != st::kOk) return;
  }
}

void WriteQuillgridHeader(host::Status& status) {
  host::LString<255> path;
  host::HostBasePath("Blank.Qgd", path);
  host::Handle templ = host::kNoHandle;
  // Opened without waiting (a FIFO is refused, never read as zeros) and within a cap.
  TextOpenBounded(path.view(), static_cast<std::int64_t>(host::kTemplateFileLimit), templ, status);
  if (status != st::kOk) {
    host::HostReportError(kTemplateMissingMessage, kMessageSet, path.view(), "OutputQG4Header");
    return;
  }
  std::uint8_t header[kWorksheetHeaderSize];
  std::int32_t have = 0;
  while (have < kWorksheetHeaderSize) {
    std::int32_t got = 0;
    TextRead(templ, std::span(header + have, static_cast<std::size_t>(kWorksheetHeaderSize - have)), got, status);
    if (status != st::kOk) break;
    have += got;
  }
  host::Status closeStatus;
  TextClose(templ, closeStatus);
  if (status == st::kEndOfFile || (status == st::kOk && have < kWorksheetHeaderSize)) {
    status = st::kEndOfFile;  // shorter than a worksheet header
    return;
  }
  if (status != st::kOk) {
    host::HostReportError(kTemplateMissingMessage, kMessageSet, path.view(), "OutputQG4Header");
    return;
  }
  header[kQgFieldCountAt] = static_cast<std::uint8_t>(g.fieldCount);
  Emit(header, sizeof header, status);
}

void Write123Header(host::Status& status) {
  static const std::uint8_t kHeader[] = {
      0x00, 0x00, 0x02, 0x00, 0x04, 0x04,  // BOF, file version 0x0404
      0x07, 0x00, 0x1F, 0x00,              // WINDOW1, 31 bytes
      0x00, 0x00, 0x00, 0x00,              // cursor column, row
      0x71, 0x00,                          // cell format, unused
      0x09, 0x00, 0x08, 0x00, 0x14, 0x00,  // column width 9, 8 columns, 20 rows on screen
      0x00, 0x00, 0x00, 0x00,              // left column, top row
      0x00, 0x00, 0x00, 0x00,              // title columns, title rows
      0x00, 0x00, 0x00, 0x00,              // left title column, top title row
      0x04, 0x00, 0x04, 0x00,              // top-left column and row
      0x48, 0x00, 0x00,                    // 72 columns in the window, unused
  };
  static_assert(sizeof kHeader == 41);
  Emit(kHeader, sizeof kHeader, status);
}

// ---- trailers ------------------------------------------------------------------------

void WriteTrailer(host::Status& status) {
  switch (g.format) {
    case kFixedField:
    case kDelimited: {
      const std::uint8_t eot = kEndOfText;
      Emit(&eot, 1, status);
      if (status == st::kOk) Flush(status);
      return;
    }
    case kDif: {
      EmitLine("-1,0", status);
      if (status == st::kOk) EmitLine("EOD", status);
      const std::uint8_t eot = kEndOfText;
      if (status == st::kOk) Emit(&eot, 1, status);
      if (status == st::kOk) Flush(status);
      if (status != st::kOk) return;
      // The tuple count, right-justified in the five characters of the placeholder; a
      // count that does not fit is written as the largest that does.
      char line[16] = "0,";
      std::int32_t count = std::min(g.recordsWritten, kDifCountMax);
      char digits[12];
      int n = LongText(count, digits);
      std::memset(line + 2, ' ', static_cast<std::size_t>(kDifCountWidth - n));
      std::memcpy(line + 2 + kDifCountWidth - n, digits, static_cast<std::size_t>(n));
      line[2 + kDifCountWidth] = '\r';
      line[3 + kDifCountWidth] = '\n';
      WriteAt(g.difCountLineAt, line, 4 + kDifCountWidth, status);
      return;
    }
    case kQuillgrid4: {
      Flush(status);
      if (status != st::kOk) return;
      std::int64_t p = g.outFileStart;
      if (p > 0) {
        std::size_t pad = static_cast<std::size_t>(128 - p % 128);
        std::uint8_t* bytes = Reserve(pad, status);
        if (bytes == nullptr) return;
        std::memset(bytes, kEndOfText, pad);
      }
      std::uint8_t rows[2];
      PutWord(rows, static_cast<std::uint16_t>(g.recordsWritten));
      WriteAt(kQgRowCountAt, rows, 2, status);
      if (status == st::kOk) WriteAt(kQgColumnTableAt, g.columnTable, sizeof g.columnTable, status);
      return;
    }
    default: {
      static const std::uint8_t kEof[4] = {0x01, 0x00, 0x00, 0x00};
      Emit(kEof, sizeof kEof, status);
      if (status == st::kOk) Flush(status);
      return;
    }
  }
}

void ResetState() {
  g.handle = host::kNoHandle;
  g.spoiled = false;
  g.openFailed = false;
  g.failure = st::kOk;
  g.wholeEnd = -1;
  g.wholeRecords = 0;
  g.recordEnds.clear();
  g.fieldCount = 0;
  g.fieldNumber = 0;
  g.recordsWritten = 0;
  g.newTuple = true;
  g.separator = false;
  g.overflowReported = false;
  g.recordUsed = 0;
  std::memset(g.columnTable, 0, sizeof g.columnTable);
  g.difCountLineAt = 0;
  if (g.out.size() != kOutputBufferSize) g.out.assign(kOutputBufferSize, 0);
  g.outUsed = 0;
  g.outFileStart = 0;
  g.datePlan.ready = false;
  g.haveCachedAccount = false;
}

// ---- the typed formats (XLSX, CSV): every call goes to their writer --------------------

bool IsTyped() { return g.format == kXlsx || g.format == kCsv; }

// Counts the field of a typed record; false, with kTooManyExportFields, past the field count.
bool TypedField(host::Status& status, std::int16_t width) {
  if (g.fieldNumber >= g.fieldCount) {
    status = kTooManyExportFields;
    return false;
  }
  ++g.fieldNumber;
  if (g.format == kXlsx) xlsx::FieldWidth(width);
  return true;
}

void TypedText(std::string_view text, std::int16_t width, host::Status& status) {
  if (!TypedField(status, width)) return;
  if (g.format == kXlsx) xlsx::PutText(text, status);
  else csv::PutText(text, status);
}

void TypedWhole(std::int64_t value, std::int16_t width, host::Status& status) {
  if (!TypedField(status, width)) return;
  if (g.format == kXlsx) xlsx::PutWhole(value, status);
  else csv::PutWhole(value, status);
}

void TypedAmount(const host::Amount& value, std::int16_t width, host::Status& status) {
  host::Amount a;
  std::memcpy(&a, &value, sizeof a);
  if (!TypedField(status, width)) return;
  if (g.format == kXlsx) xlsx::PutAmount(a, status);
  else csv::PutAmount(a, status);
}

}  // namespace

void PutExportHeader(std::span<const std::string_view> names, host::Status& status) {
  status = st::kOk;
  if (!IsTyped()) return;
  std::vector<std::string> utf8;
  for (std::string_view name : names) utf8.push_back(host::ToUtf8(name));
  if (g.format == kXlsx) xlsx::HeaderRow(utf8, status);
  else csv::HeaderRow(utf8, status);
}

void OpenExport(std::string_view fileName, std::int16_t fieldCount, std::uint8_t format, host::Status& status) {
  status = st::kOk;
  if (g.handle != host::kNoHandle) {
    host::Status ignored;
    TextClose(g.handle, ignored);
  }
  ResetState();
  if (fieldCount < 0 || fieldCount > kMaxExportFields) {
    status = kTooManyExportFields;
    return;
  }
  if (format > kLastExportFormat) {
    status = 1;  // invalid function: no writer for this format
    return;
  }
  g.format = format;
  g.fieldCount = fieldCount;
  if (format == kXlsx) return xlsx::Open(fileName, fieldCount, status);
  if (format == kCsv) return csv::Open(fileName, fieldCount, status);
  TextOpen(fileName, kTextCreate, g.handle, status);
  if (status != st::kOk) return;
  switch (format) {
    case kDif: WriteDifHeader(fileName, status); break;
    case kQuillgrid4: WriteQuillgridHeader(status); break;
    case kWorksheet123: Write123Header(status); break;
    default: break;
  }
  if (status != st::kOk) {
    g.spoiled = true;
    g.openFailed = true;
    g.failure = status;
    return;
  }
  NoteRecordEnd(0);
}

void PutLongField(std::int32_t value, std::int16_t width, host::Status& status) {
  if (IsTyped()) return TypedWhole(value, width, status);
  if (std::uint8_t* p = DelimitedSlot(11)) {
    status = st::kOk;
    g.recordUsed += LongText(value, reinterpret_cast<char*>(p));
    return;
  }
  char text[24];
  int fieldLength;
  if (std::uint8_t* p = FixedSlot(width, fieldLength)) {
    status = st::kOk;
    FillFixed(p, fieldLength, text, LongText(value, text), false);
    return;
  }
  int n = LongText(value, text);
  PutTextKind(kKindLong, std::string_view(text, static_cast<std::size_t>(n)), 11, width, status);
}

void PutTimeField(std::int32_t value, std::int16_t width, host::Status& status) {
  if (!IsTyped()) return PutLongField(value, width, status);
  if (!TypedField(status, width)) return;
  if (g.format == kXlsx) xlsx::PutTime(value, status);
  else csv::PutTime(value, status);
}

void PutShortField(std::int16_t value, std::int16_t width, host::Status& status) {
  if (IsTyped()) return TypedWhole(value, width, status);
  if (std::uint8_t* p = DelimitedSlot(6)) {
    status = st::kOk;
    g.recordUsed += LongText(value, reinterpret_cast<char*>(p));
    return;
  }
  char text[8];
  int fieldLength;
  if (std::uint8_t* p = FixedSlot(width, fieldLength)) {
    status = st::kOk;
    FillFixed(p, fieldLength, text, LongText(value, text), false);
    return;
  }
  if (!BeginField(status)) return;
  int n = LongText(value, text);
  PutField(status, FieldValue{kKindShort, std::string_view(text, static_cast<std::size_t>(n)), 6, 0, value}, width);
}

void PutLogicalField(std::int16_t value, std::int16_t width, host::Status& status) {
  if (IsTyped()) {
    if (!TypedField(status, width)) return;
    if (g.format == kXlsx) xlsx::PutLogical(value & 1, status);
    else csv::PutLogical(value & 1, status);
    return;
  }
  if (std::uint8_t* p = DelimitedSlot(1)) {
    status = st::kOk;
    *p = (value & 1) ? 'T' : 'F';
    g.recordUsed += 1;
    return;
  }
  int fieldLength;
  if (std::uint8_t* p = FixedSlot(width, fieldLength)) {
    status = st::kOk;
    if (value & 1) FillFixed(p, fieldLength, "True", 4, true);
    else FillFixed(p, fieldLength, "False", 5, true);
    return;
  }
  PutTextKind(kKindLogical, (value & 1) ? "True" : "False", 1, width, status);
}

void PutTextField(std::string_view value, std::int16_t width, host::Status& status) {
  if (IsTyped()) return TypedText(value, width, status);
  value = value.substr(0, kValueTextMax);
  if (std::uint8_t* p = DelimitedSlot(2 * static_cast<int>(value.size()) + 2)) {
    status = st::kOk;
    g.recordUsed += QuotedText(value, p);
    return;
  }
  int fieldLength;
  if (std::uint8_t* p = FixedSlot(width, fieldLength)) {
    status = st::kOk;
    FillFixed(p, fieldLength, value.data(), static_cast<int>(value.size()), true);
    return;
  }
  PutTextKind(kKindText, value, kValueTextMax, width, status);
}

namespace {

// An amount as its decimal text, of the writers' kind for dollars or numbers.
void PutAmountText(Kind kind, const host::Amount& value, std::int16_t width, host::Status& status) {
  if (value.scale >= 0 && value.scale <= 18) {  // texts of at most 21 characters
    if (std::uint8_t* p = DelimitedSlot(21)) {
      status = st::kOk;
      g.recordUsed += AmountText(value, reinterpret_cast<char*>(p));
      return;
    }
  }
  char text[48];
  int fieldLength;
  if (std::uint8_t* p = FixedSlot(width, fieldLength)) {
    status = st::kOk;
    FillFixed(p, fieldLength, text, AmountText(value, text), false);
    return;
  }
  int n = AmountText(value, text);
  PutTextKind(kind, std::string_view(text, static_cast<std::size_t>(n)), 21, width, status);
}

}  // namespace

void PutAmountField(const host::Amount& value, std::int16_t width, host::Status& status) {
  if (IsTyped()) return TypedAmount(value, width, status);
  PutAmountText(kKindDollar, value, width, status);
}

void PutNumberField(const host::Amount& value, std::int16_t width, host::Status& status) {
  if (IsTyped()) return TypedAmount(value, width, status);
  PutAmountText(kKindNumber, value, width, status);
}

void PutAccountField(const host::Account& value, std::int16_t width, host::Status& status) {
  host::Account account;
  std::memcpy(&account, &value, sizeof account);
  if (!g.haveCachedAccount || !(account == g.cachedAccount)) {
    host::HostAccountToText(account, g.cachedAccountText);
    g.cachedAccount = account;
    g.haveCachedAccount = true;
  }
  if (IsTyped()) {
    // A blank account (every part 0) is no account: an empty cell, as the sheet showed it.
    if (account.part[0] == 0 && account.part[1] == 0 && account.part[2] == 0) {
      if (!TypedField(status, width)) return;
      if (g.format == kXlsx) xlsx::PutEmpty(status);
      else csv::PutEmpty(status);
      return;
    }
    return TypedText(g.cachedAccountText.view(), width, status);
  }
  std::string_view text = g.cachedAccountText.view().substr(0, 15);
  if (std::uint8_t* p = DelimitedSlot(2 * static_cast<int>(text.size()) + 2)) {
    status = st::kOk;
    g.recordUsed += QuotedText(text, p);
    return;
  }
  PutTextKind(kKindAccount, g.cachedAccountText.view(), 15, width, status);
}

void PutDateField(std::int32_t dayNumber, std::string_view picture, std::int16_t width, host::Status& status) {
  if (IsTyped()) {
    if (!TypedField(status, width)) return;
    if (g.format == kXlsx) xlsx::PutDate(dayNumber, picture, status);
    else csv::PutDate(dayNumber, picture, status);
    return;
  }
  if (dayNumber != 0) {
    picture = picture.substr(0, kValueTextMax);
    if (std::uint8_t* p = DelimitedSlot(static_cast<int>(picture.size()))) {
      status = st::kOk;
      g.recordUsed += FormatPlannedDate(dayNumber, picture, reinterpret_cast<char*>(p));
      return;
    }
  }
  int fieldLength;
  if (std::uint8_t* p = FixedSlot(width, fieldLength)) {
    // No date is blank, as its eight spaces padded to the width are.
    status = st::kOk;
    char text[kValueTextMax];
    int length = dayNumber == 0 ? 0 : FormatPlannedDate(dayNumber, picture.substr(0, kValueTextMax), text);
    FillFixed(p, fieldLength, text, length, true);
    return;
  }
  if (!BeginField(status)) return;
  if (dayNumber == 0 || IsWorksheet()) {
    host::LString<8> text;
    if (dayNumber == 0) {
      text.assign(g.format == kFixedField ? "        " : "");
    } else {
      host::HostDateToText(dayNumber, text);
    }
    PutField(status, FieldValue{kKindDate, text.view(), 8, dayNumber, 0}, width);
    return;
  }
  picture = picture.substr(0, kValueTextMax);
  char text[kValueTextMax];
  int length = FormatPlannedDate(dayNumber, picture, text);
  PutField(status, FieldValue{kKindPictureDate, std::string_view(text, static_cast<std::size_t>(length)),
                              static_cast<int>(picture.size()), dayNumber, 0},
           width);
}

void PutEmptyField(std::int16_t width, host::Status& status) {
  if (IsTyped()) {
    if (!TypedField(status, width)) return;
    if (g.format == kXlsx) xlsx::PutEmpty(status);
    else csv::PutEmpty(status);
    return;
  }
  PutTextKind(kKindText, "", kValueTextMax, width, status);
}

bool ExportTakesRecords() { return g.format == kCsv; }

void PutExportRecord(const std::uint8_t* record, std::span<const ExportColumn> columns, std::string_view datePicture,
                     host::Status& status) {
  if (g.format != kCsv) {
    status = 1;  // invalid function: this format takes its fields one at a time
    return;
  }
  if (columns.size() > static_cast<std::size_t>(std::max(g.fieldCount - g.fieldNumber, 0))) {
    status = kTooManyExportFields;
    return;
  }
  csv::PutRecord(record, columns, datePicture, status);
  if (status == st::kOk) g.fieldNumber += static_cast<std::int16_t>(columns.size());
}

void EndExportRecord(host::Status& status) {
  status = st::kOk;
  if (IsTyped()) {
    if (g.format == kXlsx) xlsx::EndRow(status);
    else csv::EndRow(status);
    if (status == st::kOk) ++g.recordsWritten;
    g.fieldNumber = 0;
    return;
  }
  if (g.handle == host::kNoHandle) {
    status = st::kInvalidHandle;
    return;
  }
  if (g.spoiled) {
    status = g.failure != st::kOk ? g.failure : st::kDiskFull;
    return;
  }
  g.separator = false;
  switch (g.format) {
    case kFixedField:
    case kDelimited:
      if (g.recordUsed > 0) {
        std::uint8_t* end = g.out.data() + g.outUsed + g.recordUsed;
        end[0] = '\r';
        end[1] = '\n';
        g.outUsed += static_cast<std::size_t>(g.recordUsed) + 2;
      }
      break;
    case kDif:
      g.newTuple = true;
      break;
    default:
      if (g.recordUsed > 0) Emit(g.record, static_cast<std::size_t>(g.recordUsed), status);
      break;
  }
  g.recordUsed = 0;
  g.overflowReported = false;
  if (status == st::kOk) {
    ++g.recordsWritten;
    g.fieldNumber = 0;
    NoteRecordEnd(g.recordsWritten);
  }
}

void FlushExport(host::Status& status) {
  status = st::kOk;
  if (g.format == kCsv) return csv::Flush(status);
  if (g.format == kXlsx) return;  // the workbook is whole only when it is closed
  if (g.handle == host::kNoHandle) {
    status = st::kInvalidHandle;
    return;
  }
  Flush(status);
}

void SyncExport(host::Status& status) {
  status = st::kOk;
  if (g.format == kCsv) return csv::Sync(status);
  if (g.format == kXlsx) {
    status = kExportNotWholeYet;  // the workbook is whole only when it is closed
    return;
  }
  if (g.handle == host::kNoHandle) {
    status = st::kInvalidHandle;
    return;
  }
  // After a failure the file has been cut back to its whole records: those are synced.
  if (!g.spoiled) Flush(status);
  if (status == st::kOk) TextSync(g.handle, status);
}

void CloseExport(host::Status& status) {
  status = st::kOk;
  if (g.format == kXlsx) return xlsx::Close(status);
  if (g.format == kCsv) return csv::Close(status);
  if (g.handle == host::kNoHandle) return;
  // The file is put in place only whole: after a failed open or write it goes, and the file
  // that was at its name stays as it was.
  if (g.openFailed || g.spoiled) {
    status = g.failure != st::kOk ? g.failure : st::kDiskFull;
  } else {
    WriteTrailer(status);
    if (status != st::kOk && g.failure == st::kOk) g.failure = status;
  }
  if (status == st::kOk) {
    TextPutInPlace(g.handle, status);
    if (status != st::kOk && g.failure == st::kOk) g.failure = status;
  } else {
    host::Status ignored;
    TextClose(g.handle, ignored);
  }
  if (status != st::kOk) g.recordsWritten = 0;
  g.handle = host::kNoHandle;
  g.outUsed = 0;
}

void AbandonExport() {
  if (g.format == kXlsx) return xlsx::Abandon();
  if (g.format == kCsv) return csv::Abandon();
  if (g.handle != host::kNoHandle) {
    host::Status ignored;
    TextClose(g.handle, ignored);
  }
  g.handle = host::kNoHandle;
  g.outUsed = 0;
  g.recordsWritten = 0;
}

std::int32_t ExportRecordsWritten() { return g.format == kCsv ? csv::RowsKept() : g.recordsWritten; }

host::Status ExportWriteFailure() { return g.failure; }

bool ExportIsWorkbook() { return g.format == kXlsx; }

}  // namespace interchange
