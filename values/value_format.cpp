// Values as texts, dates by picture, blank trimming.
#include "values/value_format.h"

#include <algorithm>
#include <cstring>

#include "host/amounts.h"
#include "host/conversions.h"
#include "host/counted_text.h"
#include "values/field_types.h"

namespace values {
namespace {

// The field's bytes copied into a zero-filled buffer, so that a short span never reads
// past its end.
template <std::size_t N>
void CopyField(std::span<const std::uint8_t> value, std::uint8_t (&out)[N]) {
  std::memset(out, 0, N);
  // The empty check matters because an empty span may hold a null pointer, which memcpy must not
  // get even for zero bytes. A value longer than N is cut at N.
  if (!value.empty()) std::memcpy(out, value.data(), std::min(N, value.size()));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Both cases count here, while ExtractDate reads capital letters only.
bool IsPictureLetter(char c) {
  return c == 'M' || c == 'm' || c == 'D' || c == 'd' || c == 'Y' || c == 'y';
}

bool IsLeapYear(int year) {
  // 1900 counts as a leap year: the host's day numbers hold a 29 February 1900.
  return year == 1900 || (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
}

// Gives 0 for a month outside 1 to 12, which DateIsValid uses to turn the date down.
int DaysInMonth(int month, int year) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return IsLeapYear(year) ? 29 : 28;
    default: return 0;
  }
}

// Whole numbers take the same way to text as amounts, through the host's amount routine, so -5
// reads "-5".
void FormatIntegerAsAmount(std::int32_t n, host::TextRef text) {
  host::Amount a{};
  host::HostLongToAmount(n, a);
  host::HostAmountToText(a, text);
}

// The bytes as an LSTRING, never past the value's own bytes.
void FormatCountedText(std::span<const std::uint8_t> value, const std::uint8_t* bytes, host::TextRef text) {
  // Without the empty case, size() - 1 would wrap round to a huge count. For the bytes {9, 'a',
  // 'b'} two characters are available, so the length byte 9 is cut to 2 and the text is "ab".
  std::size_t available = value.empty() ? 0 : value.size() - 1;
  std::size_t n = std::min<std::size_t>(bytes[0], available);
  text.assign(std::string_view(reinterpret_cast<const char*>(bytes + 1), n));
}

}  // namespace

void FormatValue(std::span<const std::uint8_t> value, std::uint8_t type, host::TextRef text) {
  // Large enough for a length byte and the 255 characters it can count. The cases below read from
  // this copy, so missing bytes count as zero and an empty 32-bit value reads "0".
  std::uint8_t bytes[256];
  CopyField(value, bytes);
  const FieldKind* kind = KindOf(type);
  if (kind == nullptr) {
    FormatCountedText(value, bytes, text);
    return;
  }
  switch (kind->value) {
    case ValueKind::kInt32:
      FormatIntegerAsAmount(host::GetInt32(bytes), text);
      return;
    case ValueKind::kInt16:
      FormatIntegerAsAmount(host::GetInt16(bytes), text);
      return;
    case ValueKind::kByte:
      FormatIntegerAsAmount(bytes[0], text);
      return;
    case ValueKind::kDollar:
    case ValueKind::kNumericAmount: {
      host::Amount a;
      // Copied rather than cast, since the byte buffer need not be aligned for an Amount.
      std::memcpy(&a, bytes, sizeof a);
      host::HostAmountToText(a, text);
      return;
    }
    case ValueKind::kLogical:
      // Only bit 0 decides: 3 reads True and 2 reads False.
      text.assign((bytes[0] & 1) ? "True" : "False");
      return;
    case ValueKind::kDayNumber: {
      std::int32_t dayNumber = host::GetInt32(bytes);
      // Set before any conversion, so it stays as the result for day number 0 and when either host
      // call below returns a nonzero status.
      text.assign("MM/DD/YY");
      if (dayNumber == 0) return;
      host::DateRecord date{};
      host::Status status = 0;
      // The same record goes through the host twice, first with mode 0 and then with mode 1 and
      // the day number. The parts are used only when both calls leave status 0.
      date.mode = 0;
      host::HostDateParts(date, status);
      if (status != 0) return;
      date.mode = 1;
      date.dayNumber = dayNumber;
      host::HostDateParts(date, status);
      if (status != 0) return;
      host::LString<12> part;
      text.clear();
      host::HostNumberToDigits(date.month, 2, part);
      host::HostAppendText(text, part.view());
      host::HostAppendText(text, "/");
      host::HostNumberToDigits(date.day, 2, part);
      host::HostAppendText(text, part.view());
      host::HostAppendText(text, "/");
      // The year is counted from 1900 and not reduced to two digits, so 2026 appends "126".
      // FormatDateByPicture differs here: it shows the calendar year's own last digits.
      host::HostNumberToDigits(date.year - 1900, 2, part);
      host::HostAppendText(text, part.view());
      return;
    }
    case ValueKind::kTimeOfDay: {
      host::LString<16> digits;
      host::HostLongToText(host::GetInt32(bytes), digits);
      // Padded on the left to six digits, so that the colon positions below are fixed: 93005
      // becomes "093005".
      std::string hms(digits.view());
      while (hms.size() < 6) hms.insert(hms.begin(), '0');
      // The right colon goes in first, because inserting at 2 would shift position 4. "093005"
      // becomes "0930:05", then "09:30:05".
      hms.insert(4, 1, ':');
      hms.insert(2, 1, ':');
      text.assign(std::string_view(hms).substr(0, 8));
      return;
    }
    case ValueKind::kAccount: {
      host::Account account;
      std::memcpy(&account, bytes, sizeof account);
      host::HostAccountToText(account, text);
      return;
    }
    case ValueKind::kText:
    case ValueKind::kRawSized:
    case ValueKind::kRaw:
    case ValueKind::kRawText:
      // Every other kind reads as a counted text.
      FormatCountedText(value, bytes, text);
      return;
  }
}

// Text and picture are walked in step, and a digit belongs to the letter at the same index, so the
// parts may stand in any order. "311200" by "DDMMYY" gives day 31, month 12, year 2000. Nothing is
// checked here: a part without digits stays 0, apart from the year rule below, and characters past
// the shorter of the two are ignored.
void ExtractDate(std::string_view text, std::string_view picture, std::int16_t& month, std::int16_t& day,
                 std::int16_t& year) {
  int m = 0, d = 0, y = 0, yearDigits = 0;
  std::size_t n = std::min(text.size(), picture.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!IsDigit(text[i])) continue;
    int digit = text[i] - '0';
    switch (picture[i]) {
      // The cap keeps a long run of digits from overflowing the int and keeps the result within
      // the 16-bit outputs.
      case 'M': m = std::min(m * 10 + digit, 9999); break;
      case 'D': d = std::min(d * 10 + digit, 9999); break;
      case 'Y': y = std::min(y * 10 + digit, 9999); ++yearDigits; break;
      default: break;
    }
  }
  // The number of digits read decides, not the value: "87" becomes 1987, but "0087" stays 87. With
  // no year digits at all, 0 goes through the host's rule and gives 2000.
  if (yearDigits <= 2) y = host::FullYearOfTwoDigits(y);
  month = static_cast<std::int16_t>(m);
  day = static_cast<std::int16_t>(d);
  year = static_cast<std::int16_t>(y);
}

bool DateIsValid(std::string_view text, std::string_view picture) {
  // Equal lengths must be settled first, since the loop indexes text by picture positions.
  if (text.size() != picture.size()) return false;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    // Separators are not compared, so "12-31-87" passes this loop for "MM/DD/YY".
    if (IsPictureLetter(picture[i]) && !IsDigit(text[i])) return false;
  }
  std::int16_t month, day, year;
  ExtractDate(text, picture, month, day, year);
  if (year < 1900) return false;
  int days = DaysInMonth(month, year);
  // "20260230" fails here: February 2026 has 28 days and the day is 30.
  return days != 0 && day >= 1 && day <= days;
}

void FormatDateByPicture(std::int32_t dayNumber, std::string_view picture, host::TextRef text) {
  // The picture is copied first, so its separators are already in place and only the letters are
  // overwritten.
  host::HostCopyText(picture, text);
  char* out = text.chars();
  // Only this many characters fitted. The loop still runs over the whole picture, because letters
  // that were cut off must use up their digits: "yyyymmdd" in a text of capacity 4 then gives
  // "2026".
  const int kept = text.size();
  int year = 0, month = 0, day = 0;
  bool isDate = dayNumber != 0 && host::DatePartsOf(dayNumber, year, month, day);
  // From the last letter to the first, each letter takes the next digit from the right.
  for (int i = static_cast<int>(picture.size()) - 1; i >= 0; --i) {
    int* source;
    switch (picture[static_cast<std::size_t>(i)]) {
      case 'M': case 'm': source = &month; break;
      case 'D': case 'd': source = &day; break;
      case 'Y': case 'y': source = &year; break;
      default: continue;
    }
    // Each part loses its last digit as a letter takes it, so letters of one part need not be
    // adjacent. For 2026, "yy" gives 26 and "yyy" gives 026; letters beyond the part's digits get
    // 0.
    char c = isDate ? static_cast<char>('0' + *source % 10) : ' ';
    *source /= 10;
    if (i < kept) out[i] = c;
  }
}

// The result is a view into the caller's characters and lives no longer than they do. A mode other
// than the three named ones returns the text unchanged.
std::string_view TrimBlanks(std::string_view text, std::int16_t mode) {
  if (mode == kTrimBoth || mode == kTrimLeading) {
    std::size_t first = text.find_first_not_of(' ');
    // A text of blanks alone has no first other character, so the whole of it is removed;
    // remove_prefix must not be given npos.
    text.remove_prefix(first == std::string_view::npos ? text.size() : first);
  }
  if (mode == kTrimBoth || mode == kTrimTrailing) {
    std::size_t last = text.find_last_not_of(' ');
    text = last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
  }
  return text;
}

void TrimBlanks(host::TextRef text, std::int16_t mode) {
  std::string_view kept = TrimBlanks(text.view(), mode);
  text.assign(kept);  // assign moves with memmove, so the overlap is safe
}

}  // namespace values
