/*
 * Converts single field values between their CSV text and their bytes in a record. TextToField and
 * FieldToText both look up the kind of the field's type code and switch on it, so a change to one
 * form has to be made on both sides or a dump will no longer load back. The parsing helpers return
 * false with a message in error. Account texts also depend on the part lengths held in the host
 * state, so the same text can be read differently under other settings.
 */
#include "hostctl/field_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/amounts.h"
#include "host/code_page.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/host_state.h"
#include "interchange/csv_writer.h"
#include "interchange/typed_import.h"
#include "values/field_types.h"

namespace hostctl {

namespace {

// Only text is folded, so capitals has to be given in upper case: "True" matches "TRUE", but
// nothing matches "True".
bool EqualsFolded(const std::string& text, std::string_view capitals) {
  if (text.size() != capitals.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != capitals[i]) return false;
  return true;
}

// Reads an optional sign and decimal digits, both limits included. Empty text counts as 0, so an
// empty CSV cell gives a zero number. When the result is false, value may be untouched or out of
// range and must not be used.
bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) {
    value = 0;
    return true;
  }
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  // A sign alone is no number.
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // Stopping above 2^40 keeps the next multiplication by 10 far from overflowing, yet leaves
    // room for the 32-bit limits the callers pass.
    if (v > 1LL << 40) return false;
  }
  value = negative ? -v : v;
  return value >= low && value <= high;
}

// Gives -1 for a character that is no hexadecimal digit; both letter cases are taken.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lengths are 16-bit words side by side, hence 2 * part, with part from 0 to 2.
int PartLength(int part) {
  return host::State().environment.GetWord(host::env::kAccountPartLengths + 2 * part);
}

// Cuts the text at its dashes, one piece for each part in use. With part lengths 4, 2 and 3,
// "1000-01-000" gives 1000, 1 and 0. Empty text gives the account of three zeros.
bool TextToAccount(const std::string& text, host::Account& account, std::string& error) {
  account = {{0, 0, 0}};
  if (text.empty()) return true;
  std::string rest = text;
  for (int part = 0; part < 3; ++part) {
    int len = PartLength(part);
    // A part of length 0 is not in use: it takes no piece of the text and stays 0. With lengths 4,
    // 0 and 3, "1000-123" gives 1000, 0 and 123.
    if (len == 0) continue;
    std::size_t dash = rest.find('-');
    std::string digits = rest.substr(0, dash);
    rest = dash == std::string::npos ? std::string() : rest.substr(dash + 1);
    long long v;
    // ParseInteger would take a sign, and would read an empty piece as 0, so both are refused
    // first. Fewer digits than the part's length are accepted. The upper limit is that of the
    // 16-bit part, so "40000" fails even where five digits are allowed.
    if (digits.empty() || static_cast<int>(digits.size()) > len || digits[0] == '-' || digits[0] == '+' ||
        !ParseInteger(digits, 0, 32767, v)) {
      error = "not an account of parts " + std::to_string(PartLength(0)) + "-" + std::to_string(PartLength(1)) + "-" +
              std::to_string(PartLength(2)) + " digits long: " + text;
      return false;
    }
    account.part[part] = static_cast<std::int16_t>(v);
    // The text is used up here, which is right only if no later part is in use.
    if (dash == std::string::npos) {
      for (int later = part + 1; later < 3; ++later)
        if (PartLength(later) != 0) {
          error = "an account needs all its parts: " + text;
          return false;
        }
      return true;
    }
  }
  // Reached when the last part in use was still followed by a dash, as in "1000-01-000-", or when
  // no part is in use at all.
  error = "too many parts in the account " + text;
  return false;
}

// Raw bytes as hexadecimal digits, two a byte (no digits: the bytes stay as they are).
bool HexToField(const FieldDefinition& field, const std::string& text, std::uint8_t* p, std::string& error) {
  // The exact length also guarantees an even number of digits, so text[i + 1] in the loop always
  // exists. For a field of 3 bytes, "00FF10" is stored as 00, FF, 10. Bytes before a bad digit are
  // already stored when false is returned.
  if (!text.empty() && static_cast<int>(text.size()) != 2 * field.size)
    return error = "not " + std::to_string(2 * field.size) + " hexadecimal digits: " + text, false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = Hex(text[i]), lo = Hex(text[i + 1]);
    if (hi < 0 || lo < 0) return error = "not hexadecimal digits: " + text, false;
    p[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

// Writes the high half of each byte first, the order HexToField reads.
std::string FieldAsHex(const FieldDefinition& field, const std::uint8_t* p) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < field.size; ++i) {
    text += kDigits[p[i] >> 4];
    text += kDigits[p[i] & 15];
  }
  return text;
}

// A date as YYYY-MM-DD (empty: no date) or as a bare day number.
bool TextToDate(const std::string& text, std::uint8_t* p, std::string& error) {
  long long v = 0;
  std::int32_t day = 0;
  int y, m, d;
  // Catches anything after the last number: sscanf returns 4 when a character follows, so a result
  // of 3 means the text ended there.
  char extra;
  if (text.empty()) {
    day = 0;
  } else if (text.size() == 10 && std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &extra) == 3 &&
             text[4] == '-' && text[7] == '-') {
    day = host::DayNumberOf(y, m, d);
    // Day number 0 stands for no date, so a written date that yields 0 is refused instead of being
    // stored as empty.
    if (day == 0) return error = "not a date: " + text, false;
  } else if (ParseInteger(text, INT32_MIN, INT32_MAX, v)) {
    day = static_cast<std::int32_t>(v);  // a day number that has no calendar date
  } else {
    return error = "not a date (YYYY-MM-DD): " + text, false;
  }
  host::PutInt32(p, day);
  return true;
}

// A time of day as HH:MM:SS (empty: 0) or as a bare number.
bool TextToTime(const std::string& text, std::uint8_t* p, std::string& error) {
  long long v = 0;
  int h, m, sec;
  char extra;
  std::int32_t value = 0;
  if (text.empty()) {
    value = 0;
  } else if (text.size() == 8 && std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &sec, &extra) == 3 &&
             text[2] == ':' && text[5] == ':' && h >= 0 && h < 24 && m >= 0 && m < 60 && sec >= 0 && sec < 60) {
    // The time is kept as the decimal digits HHMMSS: 23:59:59 becomes 230000 + 5900 + 59 = 235959.
    value = h * 10000 + m * 100 + sec;
  } else if (ParseInteger(text, INT32_MIN, INT32_MAX, v)) {
    value = static_cast<std::int32_t>(v);  // a value that is no time of day
  } else {
    return error = "not a time (HH:MM:SS): " + text, false;
  }
  host::PutInt32(p, value);
  return true;
}

// An amount as decimal text with at most the field's decimals, stored at the field's scale.
bool TextToAmount(const FieldDefinition& field, const std::string& text, std::uint8_t* p, std::string& error) {
  host::Amount a{0, 0};
  if (!text.empty()) {
    // Decimals are counted from the first point: "1.001" has 5 - 1 - 1 = 3 and is refused for a
    // field of 2, so no digits are rounded away unnoticed.
    std::size_t point = text.find('.');
    std::size_t places = point == std::string::npos ? 0 : text.size() - point - 1;
    // This checks only which characters occur, not their order; HostTextToAmount judges the rest,
    // and its failure shows in HostOverflow.
    bool digits = text.find_first_not_of("+-.0123456789") == std::string::npos;
    if (!digits || static_cast<int>(places) > field.decimals)
      return error = "not an amount with at most " + std::to_string(field.decimals) + " decimals: " + text, false;
    host::HostTextToAmount(text, a);
    if (host::HostOverflow()) return error = "not an amount: " + text, false;
    host::HostRescaleAmount(field.decimals, a, 1);
    if (host::HostOverflow()) return error = "an amount too large for the field: " + text, false;
  } else {
    // A zero from empty text carries the field's scale too, like the other amounts stored here.
    a.scale = field.decimals;
  }
  // Copied bytewise because a field can start at any offset, so p need not be aligned for an
  // Amount.
  std::memcpy(p, &a, sizeof a);
  return true;
}

}  // namespace

// Writes at field.offset, so the fields must be laid out first and record must reach to the end of
// this field. Short texts and empty hexadecimal values leave bytes as they were, so record should
// come in cleared.
bool TextToField(const FieldDefinition& field, const std::string& text, std::span<std::uint8_t> record,
                 std::string& error) {
  std::uint8_t* p = record.data() + field.offset;
  long long v = 0;
  const values::FieldKind* kind = values::KindOf(field.type);
  // A type code without a kind is still loadable, as plain hexadecimal bytes.
  if (kind == nullptr) return HexToField(field, text, p, error);
  using enum values::ValueKind;
  switch (kind->value) {
    case kInt32:
      if (!ParseInteger(text, INT32_MIN, INT32_MAX, v)) return error = "not a 32-bit whole number: " + text, false;
      host::PutInt32(p, static_cast<std::int32_t>(v));
      return true;
    case kInt16:
      if (!ParseInteger(text, INT16_MIN, INT16_MAX, v)) return error = "not a 16-bit whole number: " + text, false;
      host::PutInt16(p, static_cast<std::int16_t>(v));
      return true;
    case kByte:
      if (!ParseInteger(text, 0, 255, v)) return error = "not a whole number 0 to 255: " + text, false;
      p[0] = static_cast<std::uint8_t>(v);
      return true;
    case kLogical:
      // TRUE and FALSE as spreadsheets and the CSV export write them.
      if (text == "T" || text == "t" || EqualsFolded(text, "TRUE")) p[0] = 1;
      else if (text == "F" || text == "f" || EqualsFolded(text, "FALSE") || text.empty()) p[0] = 0;
      else return error = "not a logical (T, F, TRUE or FALSE): " + text, false;
      return true;
    case kDayNumber: return TextToDate(text, p, error);
    case kTimeOfDay: return TextToTime(text, p, error);
    case kDollar: case kNumericAmount: return TextToAmount(field, text, p, error);
    case kAccount: {
      host::Account account;
      if (!TextToAccount(text, account, error)) return false;
      std::memcpy(p, &account, sizeof account);
      return true;
    }
    case kText: {
      std::string bytes;
      // The formula guard of a CSV export (and of dump) is no part of the text.
      std::string_view unguarded = interchange::typed_import::IsFormulaGuarded(text)
                                       ? std::string_view(text).substr(1)
                                       : std::string_view(text);
      if (!host::FromUtf8(unguarded, bytes, error)) return false;
      // The length is checked after the conversion, so it counts bytes of the host's code page and
      // not of UTF-8.
      if (static_cast<int>(bytes.size()) > field.length)
        return error = "a text longer than " + std::to_string(field.length) + " characters", false;
      // The text is stored behind a length byte: "only" becomes 4 and then its four letters. What
      // follows them in the field is not touched.
      p[0] = static_cast<std::uint8_t>(bytes.size());
      std::memcpy(p + 1, bytes.data(), bytes.size());
      return true;
    }
    case kRawText: {
      std::string bytes;
      if (!host::FromUtf8(text, bytes, error)) return false;
      if (static_cast<int>(bytes.size()) > field.size)
        return error = "a text longer than " + std::to_string(field.size) + " characters", false;
      // No length is stored with this kind; FieldToText finds the end by dropping zero bytes at
      // the tail.
      std::memcpy(p, bytes.data(), bytes.size());
      return true;
    }
    case kRawSized: case kRaw: return HexToField(field, text, p, error);
  }
  return HexToField(field, text, p, error);
}

// Has no way to fail: a date or time value without a calendar or clock form is written as its bare
// number, which TextToField takes back.
std::string FieldToText(const FieldDefinition& field, std::span<const std::uint8_t> record) {
  const std::uint8_t* p = record.data() + field.offset;
  const values::FieldKind* kind = values::KindOf(field.type);
  if (kind == nullptr) return FieldAsHex(field, p);
  using enum values::ValueKind;
  switch (kind->value) {
    case kInt32: return std::to_string(host::GetInt32(p));
    case kInt16: return std::to_string(host::GetInt16(p));
    case kByte: return std::to_string(p[0]);
    case kLogical: return p[0] ? "T" : "F";
    case kDayNumber: {
      std::int32_t day = host::GetInt32(p);
      int y, m, d;
      if (day == 0) return "";
      if (!host::DatePartsOf(day, y, m, d)) return std::to_string(day);
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
      return text;
    }
    case kTimeOfDay: {
      std::int32_t t = host::GetInt32(p);
      // Undoes the packing of TextToTime: 235959 gives 23, then 2359 % 100 = 59, then 59.
      int h = t / 10000, m = t / 100 % 100, s = t % 100;
      // A value such as 246000 would be hour 24, so it is written as a number.
      if (t < 0 || h > 23 || m > 59 || s > 59) return std::to_string(t);
      char text[16];
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
      return text;
    }
    case kDollar: case kNumericAmount: {
      host::Amount a;
      std::memcpy(&a, p, sizeof a);
      host::LString<60> text{};
      host::HostAmountToText(a, text);
      return text.str();
    }
    case kAccount: {
      host::Account a;
      std::memcpy(&a, p, sizeof a);
      // An account of zeros is written as empty text, which loads as the same three zeros.
      if (a.part[0] == 0 && a.part[1] == 0 && a.part[2] == 0) return "";
      host::LString<40> text{};
      host::HostAccountToText(a, text);
      return text.str();
    }
    case kText: {
      // The smaller of the length byte and the field's length is used, so a stored count of 200 in
      // a field of length 12 reads 12 characters and does not run into the next field.
      std::string text = host::ToUtf8(std::string_view(reinterpret_cast<const char*>(p + 1),
                                                       static_cast<std::size_t>(std::min<int>(p[0], field.length))));
      // Guarded as the CSV export guards it, so that load takes the same text back.
      return interchange::csv::StartsLikeAFormula(text) ? "'" + text : text;
    }
    case kRawText: {
      // Only zero bytes at the end are dropped: "ab" in a field of 6 bytes comes out as "ab", and
      // a zero between characters is kept.
      int n = field.size;
      while (n > 0 && p[n - 1] == 0) --n;
      return host::ToUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)));
    }
    case kRawSized: case kRaw: return FieldAsHex(field, p);
  }
  return FieldAsHex(field, p);
}

}  // namespace hostctl
