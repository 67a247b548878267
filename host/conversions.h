// Text, number, date and account conversions (group 1Ah and 0A00h).
//
// Day numbers are the spreadsheet serial date: 1 is 1 January 1900, 60 is the 29 February
// 1900 that spreadsheets count, 0 is no date. A year written with two digits means 2000 to
// 2068 for 00 to 68 and 1969 to 1999 for 69 to 99; a four-digit year is always itself.
#pragma once

#include <string_view>

#include "host/types.h"

namespace host {

#pragma pack(push, 1)
// The 20-byte date record of HostDateParts.
struct DateRecord {
  std::uint8_t mode;  // 0: reset; 1: day number -> parts; 2: parts -> day number
  std::uint8_t pad;
  std::int16_t year;   // full year, such as 1987
  std::int16_t month;  // 1..12
  std::int16_t day;    // 1..31
  std::uint8_t unused[8];
  std::int32_t dayNumber;
};
static_assert(sizeof(DateRecord) == 20);
#pragma pack(pop)

// 0A00h: mode 0 clears the parts; mode 1 fills year, month, day from dayNumber (status
// 101 for day number 0 or out of range); mode 2 fills dayNumber from the parts (status 101
// for an impossible date).
void HostDateParts(DateRecord& record, Status& status);

// 1A01h, 1A02h: a decimal text (leading blanks and one sign allowed) to a whole number;
// false, and 0, when the text is not a number or does not fit.
bool HostTextToShort(std::string_view text, std::int16_t& value);
bool HostTextToLong(std::string_view text, std::int32_t& value);
// 1A03h: a text of digits to a 16-bit account part (0 for an empty text).
bool HostTakeNumber(std::string_view digits, std::int16_t& value);
// 1A06h: "MM/DD/YY" of a day number (month 1-2, day 4-5, last two year digits 7-8);
// day number 0 gives "  /  /  ".
void HostDateToText(std::int32_t dayNumber, TextRef text);
// 1A07h: the day number of "MM/DD/YY" (two-digit year rule); 0 when it is no date.
bool HostTextToDate(std::string_view mmddyy, std::int32_t& dayNumber);
// 1A08h: the day number of month, day and full year; 0 (and false) for an impossible date.
// A year below 100 follows the two-digit year rule.
bool HostMakeDate(std::int16_t month, std::int16_t day, std::int16_t year, std::int32_t& dayNumber);
// 1A0Ah: the decimal digits of n, padded with zeros to at least minDigits.
void HostNumberToDigits(std::int32_t n, std::int16_t minDigits, TextRef text);
// 1A0Bh: plain decimal, '-' when negative, no blanks.
void HostLongToText(std::int32_t value, TextRef text);
// 1A0Ch: today's date (the environment block's) as "MM/DD/YY".
void HostTodayText(TextRef text);
// 1A0Dh: the host's stamp text for report headings: the time of day "HH:MM:SS" (the
// environment variable SUITE_TIME, when set, fixes it, so that scripted runs compare equal).
void HostStampText(TextRef text);
// 1A0Eh: the three parts by the ledger's part lengths (environment block), each zero-padded
// to its length, joined by '-', parts of length 0 left out.
void HostAccountToText(const Account& account, TextRef text);
// The width of an account's text (its part lengths plus the dashes between the parts
// shown): what an account field takes in a file definition and a fixed-width export.
// partLengths: the ledger's, or null for the environment block's.
int HostAccountTextWidth(const std::int16_t* partLengths = nullptr);
// 1A0Fh: folds the letters of the first maxLength characters to capitals, in place.
void HostUpperCase(std::int16_t maxLength, TextRef text);
// 1A10h: text := source, cut at the destination's capacity.
void HostCopyText(std::string_view source, TextRef text);

// Not services, but the rules the services above share (used by hostctl and tests).
std::int32_t DayNumberOf(int year, int month, int day);  // 0 for an impossible date
bool DatePartsOf(std::int32_t dayNumber, int& year, int& month, int& day);
int FullYearOfTwoDigits(int twoDigitYear);

}  // namespace host
