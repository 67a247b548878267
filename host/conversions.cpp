// Text, number, date and account conversions.
#include "host/conversions.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "host/decimal_digits.h"
#include "host/environment.h"
#include "host/host_state.h"

namespace host {
namespace {

// Days since 1 January 1970 of a date of the proleptic Gregorian calendar (era arithmetic).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The date of day z counted from 1 March of year 0, by the Euclidean affine form of the
// era arithmetic: centuries, then years, then months, with the year taken to begin in
// March so that a leap day is the last of its year. Every day number the calendar knows
// lies well after z = 0, so unsigned 32-bit arithmetic is exact.
void CivilFromDays(std::uint32_t z, int& year, int& month, int& day) {
  const std::uint32_t n1 = 4 * z + 3;
  const std::uint32_t century = n1 / 146097;
  const std::uint32_t dayOfCentury = n1 % 146097 / 4;
  const std::uint64_t p2 = std::uint64_t{2939745} * (4 * dayOfCentury + 3);
  const std::uint32_t yearOfCentury = static_cast<std::uint32_t>(p2 >> 32);
  const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p2) / 2939745 / 4;  // from 1 March
  const std::uint32_t n3 = 2141 * dayOfYear + 197913;
  const std::uint32_t marchMonth = n3 >> 16;  // 3 for March .. 14 for February
  const bool january = dayOfYear >= 306;      // January or February: of the next year
  year = static_cast<int>(100 * century + yearOfCentury + (january ? 1 : 0));
  month = static_cast<int>(january ? marchMonth - 12 : marchMonth);
  day = static_cast<int>((n3 & 0xFFFF) / 2141 + 1);
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[month - 1];
}

constexpr int kFirstYear = 1900;
constexpr int kLastYear = 9999;
// Compile-time constants, so that day numbers are right even during static initialisation.
// Serial numbers count from 31 December 1899 up to the fictitious 29 February 1900 (60),
// from 30 December 1899 from 1 March 1900 on.
constexpr std::int64_t kEpochBeforeMarch1900 = DaysFromCivil(1899, 12, 31);
constexpr std::int64_t kEpochFromMarch1900 = DaysFromCivil(1899, 12, 30);
constexpr std::int32_t kFictitiousLeapDay = 60;
constexpr std::int64_t kDaysFromYearZeroTo1970 = 719468;  // from 1 March of year 0
static_assert(kEpochBeforeMarch1900 + kDaysFromYearZeroTo1970 > 0);
static_assert(std::endian::native == std::endian::little, "account texts copy digits as little-endian words");
constexpr std::int32_t kLastDayNumber =
    static_cast<std::int32_t>(DaysFromCivil(kLastYear, 12, 31) - DaysFromCivil(1899, 12, 30));

// Whole number of a decimal text: leading and trailing blanks, one sign.
bool ParseWhole(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  value = 0;
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == n) return false;
  std::int64_t v = 0;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > high + 1) return false;  // stops long texts before they wrap
  }
  if (negative) v = -v;
  if (v < low || v > high) return false;
  value = v;
  return true;
}

std::string Digits(std::int64_t n, int minDigits) {
  bool negative = n < 0;
  std::string s = std::to_string(negative ? -n : n);
  if (static_cast<int>(s.size()) < minDigits) s.insert(0, static_cast<std::size_t>(minDigits) - s.size(), '0');
  if (negative) s.insert(s.begin(), '-');
  return s;
}

std::string TwoDigits(int n) { return Digits(n, 2); }

// n of 0..99 as two digits.
void PutTwoDigits(int n, char* out) {
  out[0] = static_cast<char>('0' + n / 10);
  out[1] = static_cast<char>('0' + n % 10);
}

// A run of 1..maxDigits digits; false otherwise.
bool ParseDigits(std::string_view s, std::size_t maxDigits, int& value) {
  if (s.empty() || s.size() > maxDigits) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

int FullYearOfTwoDigits(int twoDigitYear) {
  if (twoDigitYear >= 0 && twoDigitYear <= 68) return 2000 + twoDigitYear;
  if (twoDigitYear >= 69 && twoDigitYear <= 99) return 1900 + twoDigitYear;
  return twoDigitYear;
}

std::int32_t DayNumberOf(int year, int month, int day) {
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1) return 0;
  if (year == 1900 && month == 2 && day == 29) return kFictitiousLeapDay;
  if (day > DaysInMonth(year, month)) return 0;
  std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  bool beforeMarch1900 = year == 1900 && month <= 2;
  return static_cast<std::int32_t>(days - (beforeMarch1900 ? kEpochBeforeMarch1900 : kEpochFromMarch1900));
}

bool DatePartsOf(std::int32_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber < 1 || dayNumber > kLastDayNumber) return false;
  if (dayNumber == kFictitiousLeapDay) {
    year = 1900, month = 2, day = 29;
    return true;
  }
  std::int64_t epoch = dayNumber < kFictitiousLeapDay ? kEpochBeforeMarch1900 : kEpochFromMarch1900;
  CivilFromDays(static_cast<std::uint32_t>(epoch + dayNumber + kDaysFromYearZeroTo1970), year, month, day);
  return true;
}

void HostDateParts(DateRecord& record, Status& status) {
  status = 0;
  switch (record.mode) {
    case 0:
      record.year = record.month = record.day = 0;
      return;
    case 1: {
      int y, m, d;
      if (!DatePartsOf(record.dayNumber, y, m, d)) {
        status = 101;
        return;
      }
      record.year = static_cast<std::int16_t>(y);
      record.month = static_cast<std::int16_t>(m);
      record.day = static_cast<std::int16_t>(d);
      return;
    }
    case 2: {
      int year = record.year < 100 ? FullYearOfTwoDigits(record.year) : record.year;
      std::int32_t n = DayNumberOf(year, record.month, record.day);
      record.dayNumber = n;
      if (n == 0) status = 101;
      return;
    }
    default:
      status = 101;
      return;
  }
}

bool HostTextToShort(std::string_view text, std::int16_t& value) {
  std::int64_t v;
  bool ok = ParseWhole(text, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max(), v);
  value = static_cast<std::int16_t>(v);
  return ok;
}

bool HostTextToLong(std::string_view text, std::int32_t& value) {
  std::int64_t v;
  bool ok = ParseWhole(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), v);
  value = static_cast<std::int32_t>(v);
  return ok;
}

bool HostTakeNumber(std::string_view digits, std::int16_t& value) {
  value = 0;
  std::int32_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<std::int16_t>::max()) return false;
  }
  value = static_cast<std::int16_t>(v);
  return true;
}

void HostDateToText(std::int32_t dayNumber, TextRef text) {
  int y, m, d;
  if (!DatePartsOf(dayNumber, y, m, d)) {
    text.assign("  /  /  ");
    return;
  }
  // Every part of a known date has two digits at most.
  char mmddyy[8];
  PutTwoDigits(m, mmddyy);
  mmddyy[2] = '/';
  PutTwoDigits(d, mmddyy + 3);
  mmddyy[5] = '/';
  PutTwoDigits(y % 100, mmddyy + 6);
  text.assign(std::string_view(mmddyy, sizeof mmddyy));
}

bool HostTextToDate(std::string_view mmddyy, std::int32_t& dayNumber) {
  dayNumber = 0;
  while (!mmddyy.empty() && mmddyy.front() == ' ') mmddyy.remove_prefix(1);
  while (!mmddyy.empty() && mmddyy.back() == ' ') mmddyy.remove_suffix(1);
  std::size_t first = mmddyy.find('/');
  if (first == std::string_view::npos) return false;
  std::size_t second = mmddyy.find('/', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view yearText = mmddyy.substr(second + 1);
  int month, day, year;
  if (!ParseDigits(mmddyy.substr(0, first), 2, month) ||
      !ParseDigits(mmddyy.substr(first + 1, second - first - 1), 2, day) ||
      !(yearText.size() == 2 || yearText.size() == 4) || !ParseDigits(yearText, 4, year))
    return false;
  if (yearText.size() == 2) year = FullYearOfTwoDigits(year);
  dayNumber = DayNumberOf(year, month, day);
  return dayNumber != 0;
}

bool HostMakeDate(std::int16_t month, std::int16_t day, std::int16_t year, std::int32_t& dayNumber) {
  int fullYear = (year >= 0 && year < 100) ? FullYearOfTwoDigits(year) : year;
  dayNumber = DayNumberOf(fullYear, month, day);
  return dayNumber != 0;
}

void HostNumberToDigits(std::int32_t n, std::int16_t minDigits, TextRef text) { text.assign(Digits(n, minDigits)); }

void HostLongToText(std::int32_t value, TextRef text) { text.assign(std::to_string(value)); }

void HostTodayText(TextRef text) { HostDateToText(State().environment.GetLong(env::kToday), text); }

void HostStampText(TextRef text) {
  // SUITE_TIME (HH:MM:SS) fixes the stamp, so that reports of scripted runs compare equal.
  if (const char* fixed = std::getenv("SUITE_TIME"); fixed != nullptr && *fixed != '\0') {
    text.assign(fixed);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  text.assign(TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + ":" + TwoDigits(local.tm_sec));
}

namespace {

// The account part lengths given, else the ledger's settings; with none of either, the
// suite's default account form.
void AccountPartLengths(const std::int16_t* given, int (&lengths)[3]) {
  const EnvironmentBlock& block = State().environment;
  for (int i = 0; i < 3; ++i)
    lengths[i] = given != nullptr ? given[i] : block.GetWord(env::kAccountPartLengths + 2 * static_cast<std::size_t>(i));
  if (lengths[0] <= 0 && lengths[1] <= 0 && lengths[2] <= 0) lengths[0] = 4, lengths[1] = 2, lengths[2] = 3;
}

}  // namespace

int HostAccountTextWidth(const std::int16_t* partLengths) {
  int lengths[3];
  AccountPartLengths(partLengths, lengths);
  int width = 0, shown = 0;
  for (int length : lengths)
    if (length > 0) {
      width += length;
      ++shown;
    }
  return width + (shown > 1 ? shown - 1 : 0);
}

void HostAccountToText(const Account& account, TextRef text) {
  int lengths[3];
  AccountPartLengths(nullptr, lengths);
  // Built in place: a part is its digits padded with zeros to the part's length, with a
  // '-' before the padding of a negative part and a '-' between the parts shown. The
  // text stops at the capacity of the destination; the buffer has room for a few bytes
  // past it, so a part's signs and digits need no check of their own.
  char out[256 + 16];
  const int room = std::clamp(text.max, 0, 256);
  int used = 0;
  bool first = true;
  for (int i = 0; i < 3 && used < room; ++i) {
    if (lengths[i] <= 0) continue;
    if (!first) out[used++] = '-';
    first = false;
    int part = account.part[i];
    unsigned magnitude = static_cast<unsigned>(part < 0 ? -part : part);  // at most 32768
    if (part < 0) out[used++] = '-';
    // The part's digits padded to eight with zeros (a part has five digits at most), of
    // which the last `width` are shown.
    char digits[8] = {'0', '0', '0', static_cast<char>('0' + magnitude / 10000)};
    unsigned low = magnitude % 10000;
    std::memcpy(digits + 4, kDigitPairs + 2 * (low / 100), 2);
    std::memcpy(digits + 6, kDigitPairs + 2 * (low % 100), 2);
    int count = 1 + (magnitude >= 10) + (magnitude >= 100) + (magnitude >= 1000) + (magnitude >= 10000);
    int width = std::max(lengths[i], count);
    if (width > 8) {
      int zeros = width - 8;
      int fill = std::min(zeros, room - used);
      if (fill > 0) {
        std::memset(out + used, '0', static_cast<std::size_t>(fill));
        used += fill;
      }
      if (fill < zeros) break;  // the padding alone reaches the capacity
      width = 8;
    }
    // The last `width` digits go over as one word (the machine is little-endian, so they
    // are its high bytes); what it writes past them lies in the spare room or is
    // overwritten by what follows.
    std::uint64_t word;
    std::memcpy(&word, digits, sizeof word);
    word >>= 8 * (8 - width);
    std::memcpy(out + used, &word, sizeof word);
    used += width;
  }
  text.assign(std::string_view(out, static_cast<std::size_t>(std::min(used, room))));
}

void HostUpperCase(std::int16_t maxLength, TextRef text) {
  int n = std::min<int>(maxLength, text.size());
  char* chars = text.chars();
  for (int i = 0; i < n; ++i)
    if (chars[i] >= 'a' && chars[i] <= 'z') chars[i] = static_cast<char>(chars[i] - 'a' + 'A');
}

void HostCopyText(std::string_view source, TextRef text) { text.assign(source); }

}  // namespace host
