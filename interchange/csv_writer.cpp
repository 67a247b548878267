#include "interchange/csv_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/amounts.h"
#include "host/code_page.h"
#include "host/conversions.h"
#include "host/decimal_digits.h"
#include "host/status_codes.h"
#include "interchange/text_files.h"
#include "interchange/typed_values.h"
#include "values/field_types.h"
#include "values/value_format.h"

namespace interchange::csv {
namespace {

namespace st = host::status;

constexpr std::size_t kFlushAt = std::size_t{256} << 10;

struct CsvState {
  host::Handle handle = host::kNoHandle;
  bool spoiled = false;   // a write failed: only the close is left
  host::Status failure = 0;  // the write that spoiled it
  // Whole rows not yet written, then the row being built: out[0, used), grown when a row
  // needs more room.
  std::vector<char> out;
  std::size_t used = 0;
  std::size_t rowStart = 0;  // where the row being built begins in out
  std::uint64_t written = 0; // bytes on disk, all of them whole rows
  std::int32_t rowsPending = 0;  // records ended in out, not yet written
  std::int32_t rowsWritten = 0;  // records on disk (the header row not counted)
  bool firstField = true;
  std::string text;       // scratch for conversions
  host::Account account{};  // the account whose text is in accountText
  bool haveAccount = false;
  host::LString<40> accountText{};
};

CsvState g;

void Write(host::Status& status) {
  status = st::kOk;
  if (g.spoiled) {
    status = st::kDiskFull;
    return;
  }
  if (g.rowStart == 0) return;
  TextWrite(g.handle, std::span(reinterpret_cast<const std::uint8_t*>(g.out.data()), g.rowStart), status);
  if (status != st::kOk) {
    // A write cut short (a full disk) is cut back, so the file ends after its last whole row.
    g.spoiled = true;
    g.failure = status;
    host::Status ignored;
    TextTruncate(g.handle, static_cast<std::uint32_t>(g.written), ignored);
    return;
  }
  g.written += g.rowStart;
  std::memmove(g.out.data(), g.out.data() + g.rowStart, g.used - g.rowStart);
  g.used -= g.rowStart;
  g.rowStart = 0;
  g.rowsWritten += g.rowsPending;
  g.rowsPending = 0;
}

}  // namespace

bool StartsLikeAFormula(std::string_view text);

namespace {

// Room for n more bytes at the end of out.
[[gnu::always_inline]] inline char* Room(std::size_t n) {
  if (g.used + n > g.out.size()) g.out.resize(std::max(2 * g.out.size(), g.used + n));
  return g.out.data() + g.used;
}
void Put(const char* bytes, std::size_t n) {
  if (n) std::memcpy(Room(n), bytes, n);
  g.used += n;
}
void Put(std::string_view text) { Put(text.data(), text.size()); }

void Separate() {
  if (!g.firstField) {
    *Room(1) = ',';
    ++g.used;
  }
  g.firstField = false;
}

// Whether a text needs the formula guard, asked of the first character before the whole
// rule: most texts start with a letter or a digit.
[[gnu::always_inline]] inline bool NeedsGuard(std::string_view text) {
  switch (text[0]) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    case '\'': return StartsLikeAFormula(text);
    default: return false;
  }
}

// A quoted field at p (room for 2 * size + 3 bytes): the guard's apostrophe when it is
// due, the text with its quotes doubled; returns its end.
[[gnu::always_inline]] inline char* Quoted(char* p, std::string_view text, bool guard, bool hasQuote) {
  *p++ = '"';
  if (guard) *p++ = '\'';
  if (!hasQuote) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  } else {
    for (char c : text) {
      if (c == '"') *p++ = '"';
      *p++ = c;
    }
  }
  *p++ = '"';
  return p;
}

// AppendField into the row being built.
void PutField(std::string_view utf8, bool guard, bool alwaysQuote) {
  bool formula = guard && StartsLikeAFormula(utf8);
  bool hasQuote = !utf8.empty() && std::memchr(utf8.data(), '"', utf8.size()) != nullptr;
  bool quote = alwaysQuote || formula || hasQuote || utf8.find_first_of(",\r\n") != std::string_view::npos;
  if (!quote) return Put(utf8);
  char* start = Room(2 * utf8.size() + 3);
  g.used += static_cast<std::size_t>(Quoted(start, utf8, formula, hasQuote) - start);
}

bool Ready(host::Status& status) {
  status = g.handle == host::kNoHandle ? st::kInvalidHandle : (g.spoiled ? st::kDiskFull : st::kOk);
  return status == st::kOk;
}

// Writes the digits of v (at least minDigits, zeros in front, at most 40) backwards from
// end, with a '.' before the last `point` of them when point > 0; returns the first.
char* Digits(std::uint64_t v, int minDigits, int point, char* end) {
  char* p = end;
  int written = 0;
  while (v >= 100 && point - written != 1) {
    std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    *--p = host::kDigitPairs[pair + 1];
    *--p = host::kDigitPairs[pair];
    written += 2;
    if (written == point) *--p = '.';
  }
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
    if (++written == point) *--p = '.';
  } while (v != 0 || written < minDigits);
  return p;
}

// The field's comma unless it is the row's first; where the field's bytes go, with room
// for n of them.
[[gnu::always_inline]] inline char* FieldStart(std::size_t n) {
  char* p = Room(n + 1);
  if (!g.firstField) *p++ = ',';
  g.firstField = false;
  return p;
}
[[gnu::always_inline]] inline void FieldEnd(const char* end) { g.used = static_cast<std::size_t>(end - g.out.data()); }

// The fields' bytes, for a field call and a record alike (the caller has checked Ready).
[[gnu::always_inline]] inline void WholeValue(std::int64_t value) {
  char* p = FieldStart(24);
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (value < 0) *p++ = '-';
  char* end = p + host::DigitCount(magnitude);
  host::DigitsBackwards(magnitude, end);
  FieldEnd(end);
}

[[gnu::always_inline]] inline void AmountValue(const host::Amount& value) {
  host::Amount a;
  std::memcpy(&a, &value, sizeof a);
  if (a.scale < 0 || a.scale > 18) {
    Separate();
    host::LString<40> text;
    host::HostAmountToText(a, text);
    Put(text.view());
    return;
  }
  // The host's amount text: a '-' when negative, exactly `scale` decimals after a '.'.
  char* p = FieldStart(24);
  std::uint64_t magnitude = a.value < 0 ? 0 - static_cast<std::uint64_t>(a.value) : static_cast<std::uint64_t>(a.value);
  if (a.value < 0) *p++ = '-';
  char* end;
  if (a.scale == 2) {
    // The common case, cents: the whole digits, the point, the two decimals.
    std::uint64_t whole = magnitude / 100;
    std::size_t cents = static_cast<std::size_t>(magnitude % 100) * 2;
    end = p + host::DigitCount(whole);
    host::DigitsBackwards(whole, end);
    end[0] = '.';
    end[1] = host::kDigitPairs[cents];
    end[2] = host::kDigitPairs[cents + 1];
    end += 3;
  } else {
    int digits = std::max(host::DigitCount(magnitude), a.scale + 1);
    end = p + digits + (a.scale > 0 ? 1 : 0);
    Digits(magnitude, a.scale + 1, a.scale, end);
  }
  FieldEnd(end);
}

[[gnu::always_inline]] inline void LogicalValue(bool value) {
  char* p = FieldStart(5);
  if (value) {
    std::memcpy(p, "TRUE", 4);
    FieldEnd(p + 4);
  } else {
    std::memcpy(p, "FALSE", 5);
    FieldEnd(p + 5);
  }
}

[[gnu::always_inline]] inline void DateValue(std::int32_t dayNumber, std::string_view picture) {
  if (!picture.empty()) {
    Separate();
    if (dayNumber == 0) return;
    host::LString<80> text;
    values::FormatDateByPicture(dayNumber, picture, text);
    PutField(text.view(), true, false);
    return;
  }
  char* p = FieldStart(10);
  int year, month, day;
  // No date, or none the calendar knows, is an empty field; a known one has a year of 1900
  // to 9999.
  if (dayNumber == 0 || !host::DatePartsOf(dayNumber, year, month, day)) return FieldEnd(p);
  const char iso[10] = {host::kDigitPairs[2 * (year / 100)], host::kDigitPairs[2 * (year / 100) + 1], host::kDigitPairs[2 * (year % 100)],
                        host::kDigitPairs[2 * (year % 100) + 1], '-', host::kDigitPairs[2 * month], host::kDigitPairs[2 * month + 1], '-',
                        host::kDigitPairs[2 * day], host::kDigitPairs[2 * day + 1]};
  std::memcpy(p, iso, sizeof iso);
  FieldEnd(p + sizeof iso);
}

[[gnu::always_inline]] inline void TimeValue(std::int32_t hhmmss) {
  const int h = hhmmss / 10000, m = hhmmss / 100 % 100, s = hhmmss % 100;
  if (hhmmss < 0 || h > 23 || m > 59 || s > 59) return WholeValue(hhmmss);
  char* p = FieldStart(8);
  const char text[8] = {host::kDigitPairs[2 * h], host::kDigitPairs[2 * h + 1], ':', host::kDigitPairs[2 * m], host::kDigitPairs[2 * m + 1], ':', host::kDigitPairs[2 * s],
                        host::kDigitPairs[2 * s + 1]};
  std::memcpy(p, text, sizeof text);
  FieldEnd(p + sizeof text);
}

// A text in the host's code page: always quoted. One pass tells whether it is ASCII (its
// own UTF-8, copied as it stands, with no conversion) and whether it holds a quote.
[[gnu::always_inline]] inline void TextValue(std::string_view codePageText) {
  if (codePageText.empty()) return Separate();
  unsigned high = 0;
  bool hasQuote = false;
  for (char ch : codePageText) {
    const auto c = static_cast<unsigned char>(ch);
    high |= c;
    hasQuote |= c == '"';
  }
  if (high >= 0x80) {
    Separate();
    host::CodePageToUtf8(host::ActiveCodePage(), codePageText, g.text);
    PutField(g.text, true, true);
    return;
  }
  char* p = FieldStart(2 * codePageText.size() + 3);
  FieldEnd(Quoted(p, codePageText, NeedsGuard(codePageText), hasQuote));
}

// An account as its text; a blank account (every part 0) is no account, an empty field.
[[gnu::always_inline]] inline void AccountValue(const std::uint8_t* field) {
  host::Account account;
  std::memcpy(&account, field, sizeof account);
  if (account.part[0] == 0 && account.part[1] == 0 && account.part[2] == 0) return Separate();
  if (!g.haveAccount || !(account == g.account)) {
    host::HostAccountToText(account, g.accountText);
    g.account = account;
    g.haveAccount = true;
  }
  TextValue(g.accountText.view());
}

}  // namespace

bool StartsLikeAFormula(std::string_view text) {
  // A text that only looks guarded (an apostrophe before a formula-like rest) is guarded
  // too, so that a reader that takes one apostrophe off gets it back as it was.
  std::size_t apostrophes = 0;
  while (apostrophes < text.size() && text[apostrophes] == '\'') ++apostrophes;
  if (apostrophes == text.size()) return false;
  switch (text[apostrophes]) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    default: return false;
  }
}

void AppendField(std::string& row, std::string_view utf8, bool guard, bool alwaysQuote) {
  bool formula = guard && StartsLikeAFormula(utf8);
  bool quote = alwaysQuote || formula || utf8.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote) {
    row.append(utf8);
    return;
  }
  row += '"';
  if (formula) row += '\'';
  for (std::size_t quote; (quote = utf8.find('"')) != std::string_view::npos; utf8.remove_prefix(quote + 1)) {
    row.append(utf8.substr(0, quote + 1));
    row += '"';
  }
  row.append(utf8);
  row += '"';
}

void Open(std::string_view fileName, std::int16_t, host::Status& status) {
  if (g.handle != host::kNoHandle) {
    host::Status ignored;
    TextClose(g.handle, ignored);
  }
  g = CsvState{};
  g.out.resize(kFlushAt + 4096);
  TextOpen(fileName, kTextCreate, g.handle, status);
  if (status != st::kOk) g.handle = host::kNoHandle;
}

void HeaderRow(std::span<const std::string> names, host::Status& status) {
  if (!Ready(status)) return;
  for (const std::string& name : names) {
    Separate();
    PutField(name, true, false);
  }
  EndRow(status);
  --g.rowsPending;  // the header row is no record
}

void PutText(std::string_view codePageText, host::Status& status) {
  if (Ready(status)) TextValue(codePageText);
}

void PutWhole(std::int64_t value, host::Status& status) {
  if (Ready(status)) WholeValue(value);
}

void PutAmount(const host::Amount& value, host::Status& status) {
  if (Ready(status)) AmountValue(value);
}

void PutLogical(bool value, host::Status& status) {
  if (Ready(status)) LogicalValue(value);
}

void PutDate(std::int32_t dayNumber, std::string_view picture, host::Status& status) {
  if (Ready(status)) DateValue(dayNumber, picture);
}

void PutTime(std::int32_t hhmmss, host::Status& status) {
  if (Ready(status)) TimeValue(hhmmss);
}

void PutEmpty(host::Status& status) {
  if (Ready(status)) Separate();
}

void PutRecord(const std::uint8_t* record, std::span<const ExportColumn> columns, std::string_view datePicture,
               host::Status& status) {
  if (!Ready(status)) return;
  for (const ExportColumn& c : columns) {
    const std::uint8_t* field = record + c.offset;
    const values::FieldKind* kind = values::KindOf(c.type);
    if (kind == nullptr) {
      Separate();
      continue;
    }
    using enum values::ValueKind;
    switch (kind->value) {
      case kInt32: WholeValue(host::GetInt32(field)); break;
      case kTimeOfDay: TimeValue(host::GetInt32(field)); break;
      case kByte: case kRawSized: WholeValue(field[0]); break;
      case kInt16: WholeValue(host::GetInt16(field)); break;
      case kText: {
        // A length byte beyond the field's capacity: only what the field holds.
        std::size_t n = field[0];
        if (n > static_cast<std::size_t>(std::max<int>(c.fieldLength, 0)))
          n = static_cast<std::size_t>(std::clamp<int>(c.fieldLength, 0, 255));
        TextValue(std::string_view(reinterpret_cast<const char*>(field + 1), n));
        break;
      }
      case kDollar: case kNumericAmount: {
        host::Amount amount;
        std::memcpy(&amount, field, sizeof amount);
        AmountValue(amount);
        break;
      }
      case kLogical: LogicalValue(field[0] != 0); break;
      case kAccount: AccountValue(field); break;
      case kDayNumber: DateValue(host::GetInt32(field), datePicture); break;
      case kRaw: case kRawText: Separate(); break;  // no text form: an empty field keeps the columns
    }
  }
}

void EndRow(host::Status& status) {
  if (!Ready(status)) return;
  Put("\r\n", 2);
  g.rowStart = g.used;
  g.firstField = true;
  ++g.rowsPending;
  if (g.rowStart >= kFlushAt) Write(status);
}

void Flush(host::Status& status) {
  if (!Ready(status)) return;
  Write(status);
}

void Sync(host::Status& status) {
  status = g.handle == host::kNoHandle ? st::kInvalidHandle : st::kOk;
  if (status != st::kOk) return;
  if (!g.spoiled) Write(status);  // after a failure the file holds its whole rows: those are synced
  if (status == st::kOk) TextSync(g.handle, status);
}

std::int32_t RowsKept() { return g.rowsWritten; }

void Close(host::Status& status) {
  status = st::kOk;
  if (g.handle == host::kNoHandle) return;
  g.used = g.rowStart;  // a row that was not ended is left out
  // The file is put in place only whole; after a failure the file at its name stays.
  if (g.spoiled) status = g.failure != st::kOk ? g.failure : st::kDiskFull;
  else Write(status);
  if (status == st::kOk) {
    TextPutInPlace(g.handle, status);
  } else {
    host::Status ignored;
    TextClose(g.handle, ignored);
  }
  if (status != st::kOk) g.rowsWritten = 0;
  g.handle = host::kNoHandle;
}

void Abandon() {
  if (g.handle != host::kNoHandle) {
    host::Status ignored;
    TextClose(g.handle, ignored);
  }
  g.handle = host::kNoHandle;
  g.rowsWritten = 0;
}

}  // namespace interchange::csv
