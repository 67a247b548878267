// hostctl ledger: sets up a general ledger from a text description and shows a ledger.
//
// The description, one item a line ('#' starts a comment, words separated by blanks):
//
//   company NAME...                       the company name (up to 40 characters)
//   account_parts L1 L2 L3                digits of the three account parts (0..6 each; default 4 2 3)
//   journal INDEX CODE                    an entry of the journal code table (index 0..21, code up to
//                                         3 characters); index 7 is the numbered journal, 8 takes the
//                                         earnings and contra postings; both are required
//   year INDEX NUMBER                     fiscal year 0 (previous), 1 (current) or 2 (next)
//   period INDEX NO START END STATUS      a period of a fiscal year: NO counts 1.. within the year,
//                                         START and END are YYYY-MM-DD, STATUS closed, open, locked or
//                                         future; periods follow each other without gaps
//   last_closed N                         the last closed period of the current year (0 = none)
//   first_period_id N                     the absolute number of the first period (default 1)
//   earnings ACCOUNT                      the account that receives income-statement postings
//   contra ACCOUNT                        the account that receives their negated amounts
//   next_entry N / next_transaction N     the counters (last numbers given out; default 0)
//   account ACCOUNT TYPE STATE NAME...    an account: number as its parts joined by '-', type 0..255,
//                                         state 0 (not posted), 1 (inactive) or 2 (posted)
#include "hostctl/ledger_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>
#include <vector>

#include "host/amounts.h"
#include "host/bounded_read.h"
#include "host/conversions.h"
#include "host/data_set_settings.h"
#include "host/host_state.h"
#include "host/keyed_files.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/record_files.h"
#include "host/settings.h"
#include "host/status_codes.h"
#include "hostctl/command_registry.h"
#include "hostctl/definitions.h"
#include "ledger/journal_records.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_layouts.h"
#include "ledger/ledger_setup.h"
#include "ledger/ledger_status.h"
#include "ledger/periods.h"

namespace hostctl {

namespace {

using ledger::BalanceRecord;
using ledger::FiscalCalendar;
using ledger::LedgerStatus;

// The result of ParseDescription and the input of InitLedger. ReadItem fills the status, the year
// numbers and the part lengths directly; the periods and accounts are added later from
// DescriptionItems. The initializers are the defaults for items left out, such as part lengths 4 2
// 3.
struct LedgerDescription {
  LedgerStatus status{};
  FiscalCalendar calendar{};
  std::vector<BalanceRecord> accounts;
  std::int16_t partLengths[3] = {4, 2, 3};
};

// Splits at any white space, which includes the '\r' that getline leaves on a line ending in CR
// LF. A blank line gives an empty vector, which ReadItems skips.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The text after the first n words of line, blanks around it removed.
std::string RestAfter(const std::string& line, std::size_t n) {
  // Each round skips blanks and then one word. For "account 1010-00-000 1 2 Cash in  bank" and n =
  // 4, pos ends behind the "2" and the result is "Cash in  bank", its inner blanks kept. A line
  // that ends within the first n words gives an empty text.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    pos = line.find_first_not_of(" \t", pos);
    pos = line.find_first_of(" \t", pos);
    if (pos == std::string::npos) return "";
  }
  std::size_t begin = line.find_first_not_of(" \t", pos);
  if (begin == std::string::npos) return "";
  std::size_t end = line.find_last_not_of(" \t\r");
  return line.substr(begin, end - begin + 1);
}

// Takes an optional '-' and digits, nothing else: no '+', no blanks, no lone '-'. Ten characters
// at most keep the number within a 64-bit long, so that std::stol does not throw. value may be
// changed even when the range test fails, so it counts only after a true result.
bool ParseInt(const std::string& text, long min, long max, long& value) {
  if (text.empty() || text.size() > 10) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (std::size_t k = i; k < text.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
  value = std::stol(text);
  return value >= min && value <= max;
}

// Takes exactly YYYY-MM-DD with its leading zeros. The calendar check is left to DayNumberOf,
// whose 0 is read here as "no such date". The year must be 1900 or later because BuildCalendar
// stores end years as an offset from 1900.
bool ParseDate(const std::string& text, int& year, int& month, int& day, std::int32_t& dayNumber) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  year = std::stoi(text.substr(0, 4));
  month = std::stoi(text.substr(5, 2));
  day = std::stoi(text.substr(8, 2));
  dayNumber = host::DayNumberOf(year, month, day);
  return year >= 1900 && dayNumber != 0;
}

// An account as its non-empty parts joined by '-', each part at most its length in digits.
bool ParseAccount(const std::string& text, const std::int16_t (&lengths)[3], host::Account& account,
                  std::string& why) {
  // Cuts at every '-', keeping empty pieces: "1010--000" gives "1010", "" and "000", and the empty
  // one is refused below.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t dash = text.find('-', start);
    pieces.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  // Parts of length 0 are not written in an account number. With lengths 4 0 3 two pieces are
  // expected, and "1010-100" fills part 0 and part 2 while part 1 stays 0.
  int used = 0;
  for (std::int16_t l : lengths) used += l > 0;
  if (static_cast<int>(pieces.size()) != used) {
    why = "account \"" + text + "\" must have " + std::to_string(used) + " parts joined by '-'";
    return false;
  }
  account = {};
  // next counts the pieces and p the parts; they drift apart as soon as a part of length 0 is
  // skipped.
  std::size_t next = 0;
  for (int p = 0; p < 3; ++p) {
    if (lengths[p] == 0) continue;
    const std::string& piece = pieces[next++];
    long value;
    // A piece may be shorter than its part, so "10" is fine for four digits. The limit 32767
    // matters for parts of five or six digits, since a part is stored in 16 signed bits: "40000"
    // has a permitted length but is refused.
    if (piece.empty() || static_cast<int>(piece.size()) > lengths[p] || !ParseInt(piece, 0, 32767, value) ||
        piece[0] == '-') {
      why = "account \"" + text + "\": part " + std::to_string(p + 1) + " must be 1 to " +
            std::to_string(lengths[p]) + " digits (at most 32767)";
      return false;
    }
    account.part[p] = static_cast<std::int16_t>(value);
  }
  // An account such as "0000-00-000" passes the digit checks, but the ledger library counts it as
  // blank, so it cannot name an account.
  if (ledger::BlankAccount(account)) {
    why = "account \"" + text + "\" is blank (all parts zero)";
    return false;
  }
  return true;
}

// An account as a key of the maps and sets here (by value: the packed parts give no alignment).
std::tuple<int, int, int> AccountKey(const host::Account& a) {
  return {int{a.part[0]}, int{a.part[1]}, int{a.part[2]}};
}

std::string AccountText(const host::Account& a) {
  host::LString<40> text{};
  host::HostAccountToText(a, text);
  return text.str();
}

// A period line after its own checks. The day numbers serve for comparing and finding gaps, the
// separate date parts for filling the calendar entry; lineNo lets BuildCalendar report a problem
// at the line that caused it.
struct PeriodLine {
  int lineNo;
  int yearIndex, number;
  int startYear, startMonth, startDay, endYear, endMonth, endDay;
  std::int32_t start, end;
  std::uint8_t status;
};

// The number stays text here; BuildAccounts turns it into an account once the part lengths are
// settled.
struct AccountLine {
  int lineNo;
  std::string number;
  long type, state;
  std::string name;
};

// What a line of the description got wrong.
struct Problem {
  int lineNo = 0;
  std::string what;
};

// Returns false so that a caller can record a problem and leave in one statement: return
// Fail(...).
bool Fail(Problem& problem, int lineNo, std::string what) {
  problem = {lineNo, std::move(what)};
  return false;
}

// The items of the description as read, before the calendar and the accounts are built.
struct DescriptionItems {
  std::map<std::string, int> seen;  // single items and the line that gave them
  std::vector<PeriodLine> periods;
  std::vector<AccountLine> accountLines;
  std::pair<int, std::string> earnings{0, ""}, contra{0, ""};
  std::set<std::string> journalCodes;
  // Given or not is kept apart from the values themselves, so that a second line for the same
  // index is refused and a missing one noticed.
  bool journalGiven[ledger::kJournalTableSize] = {};
  bool yearGiven[3] = {};
  // The initial values hold when the items are left out: no closed period, and 1 as the id of the
  // first period.
  long lastClosed = 0, firstId = 1;
  int lastClosedLine = 0;
  int lastLine = 0;
};

// "period YEAR NUMBER START END STATUS"
bool ParsePeriodLine(const std::vector<std::string>& w, int lineNo, PeriodLine& p, Problem& problem) {
  if (w.size() != 6) return Fail(problem, lineNo, "period takes a year index, a number, start and end dates and a status");
  p = PeriodLine{};
  p.lineNo = lineNo;
  long v, no;
  if (!ParseInt(w[1], 0, 2, v)) return Fail(problem, lineNo, "period year index must be 0 to 2");
  if (!ParseInt(w[2], 1, ledger::kMaxPeriodsPerYear, no)) return Fail(problem, lineNo, "period number must be 1 to 13");
  p.yearIndex = static_cast<int>(v);
  p.number = static_cast<int>(no);
  if (!ParseDate(w[3], p.startYear, p.startMonth, p.startDay, p.start))
    return Fail(problem, lineNo, "start date \"" + w[3] + "\" is not a date YYYY-MM-DD from 1900 on");
  if (!ParseDate(w[4], p.endYear, p.endMonth, p.endDay, p.end))
    return Fail(problem, lineNo, "end date \"" + w[4] + "\" is not a date YYYY-MM-DD from 1900 on");
  // Equal dates are allowed: a period may be a single day.
  if (p.end < p.start) return Fail(problem, lineNo, "the period ends before it starts");
  // The calendar keeps only the end year, so a period must end within a year of its start.
  bool wraps = p.endMonth < p.startMonth || (p.endMonth == p.startMonth && p.endDay < p.startDay);
  // From 2026-12-15 to 2027-01-14 the end falls earlier in the calendar than the start, so the
  // start year must be 2027 - 1. From 2025-06-01 to 2026-06-30 it does not, so the start year
  // would have to be 2026 and the line is refused.
  if (p.startYear != (wraps ? p.endYear - 1 : p.endYear))
    return Fail(problem, lineNo, "a period must be shorter than a year");
  std::string s = w[5];
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The codes are what the calendar stores, and PrintFiscalCalendar uses them as positions in its
  // statusNames; the two lists must keep the same order. The word was lowered above, so "Open" is
  // taken too.
  const std::map<std::string, std::uint8_t> statuses = {{"closed", 0}, {"open", 1}, {"locked", 2}, {"future", 3}};
  if (!statuses.count(s))
    return Fail(problem, lineNo, "period status \"" + w[5] + "\" must be closed, open, locked or future");
  p.status = statuses.at(s);
  return true;
}

// "account NUMBER TYPE STATE NAME..."
bool ParseAccountLine(const std::string& line, const std::vector<std::string>& w, int lineNo, AccountLine& a,
                      Problem& problem) {
  a = AccountLine{lineNo, "", 0, 0, ""};
  // Five words at least, so the name cannot be missing; the name itself may have several words.
  if (w.size() < 5) return Fail(problem, lineNo, "account takes a number, a type, a state and a name");
  a.number = w[1];
  if (!ParseInt(w[2], 0, 255, a.type)) return Fail(problem, lineNo, "account type \"" + w[2] + "\" must be 0 to 255");
  if (!ParseInt(w[3], 0, 2, a.state)) return Fail(problem, lineNo, "account state \"" + w[3] + "\" must be 0, 1 or 2");
  // Taken from the line rather than joined from w, so blanks inside the name stay as written.
  a.name = RestAfter(line, 4);
  if (a.name.size() > 40) return Fail(problem, lineNo, "account name is longer than 40 characters");
  return true;
}

// One line of the description, its words w (comments removed, not empty).
bool ReadItem(const std::string& line, const std::vector<std::string>& w, int lineNo, LedgerDescription& d,
              DescriptionItems& items, Problem& problem) {
  const std::string& item = w[0];
  // Items that may stand once. The others may repeat and have their own tests for duplicates:
  // journal and year by index here, periods by their order in BuildCalendar, accounts by number in
  // BuildAccounts.
  bool single = item == "company" || item == "account_parts" || item == "last_closed" || item == "earnings" ||
                item == "contra" || item == "next_entry" || item == "next_transaction" || item == "first_period_id";
  if (single) {
    if (items.seen.count(item))
      return Fail(problem, lineNo, item + " given twice (first on line " + std::to_string(items.seen[item]) + ")");
    // Noted before the item's values are checked. Apart from duplicates, the entry answers later
    // questions: whether there was a company line, and whether a special account came before
    // account_parts.
    items.seen[item] = lineNo;
  }
  long v;
  if (item == "company") {
    std::string name = RestAfter(line, 1);
    if (name.empty() || name.size() > 40) return Fail(problem, lineNo, "company name must be 1 to 40 characters");
    d.status.CompanyName.assign(name);
  } else if (item == "account_parts") {
    if (w.size() != 4) return Fail(problem, lineNo, "account_parts takes three lengths");
    int total = 0;
    for (int p = 0; p < 3; ++p) {
      if (!ParseInt(w[p + 1], 0, 6, v))
        return Fail(problem, lineNo, "account part length \"" + w[p + 1] + "\" must be 0 to 6");
      d.partLengths[p] = static_cast<std::int16_t>(v);
      total += static_cast<int>(v);
    }
    // With three lengths of 0 an account number would have no parts at all.
    if (total == 0) return Fail(problem, lineNo, "at least one account part must have digits");
    // BuildAccounts reads all account numbers with one set of lengths, so a change of lengths
    // after the first account or special account is refused.
    if (items.seen.count("earnings") || items.seen.count("contra") || !items.accountLines.empty())
      return Fail(problem, lineNo, "account_parts must come before the accounts");
  } else if (item == "journal") {
    if (w.size() != 3) return Fail(problem, lineNo, "journal takes an index and a code");
    if (!ParseInt(w[1], 0, ledger::kJournalTableSize - 1, v))
      return Fail(problem, lineNo, "journal index must be 0 to 21");
    std::string code = w[2];
    // Raised to capitals before the duplicate test, so "gj" and "GJ" are the same code. One code
    // may not stand at two indexes.
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (code.size() > 3) return Fail(problem, lineNo, "journal code \"" + w[2] + "\" is longer than 3 characters");
    if (items.journalGiven[v]) return Fail(problem, lineNo, "journal index " + w[1] + " given twice");
    if (!items.journalCodes.insert(code).second) return Fail(problem, lineNo, "journal code " + code + " given twice");
    items.journalGiven[v] = true;
    d.status.JournalTable[v].code.assign(code);
  } else if (item == "year") {
    long number;
    if (w.size() != 3 || !ParseInt(w[1], 0, 2, v) || !ParseInt(w[2], 1, 9999, number))
      return Fail(problem, lineNo, "year takes an index 0 to 2 and a year number 1 to 9999");
    if (items.yearGiven[v]) return Fail(problem, lineNo, "year " + w[1] + " given twice");
    items.yearGiven[v] = true;
    d.calendar.Year[v].YearNumber = static_cast<std::int16_t>(number);
  } else if (item == "period") {
    PeriodLine p;
    if (!ParsePeriodLine(w, lineNo, p, problem)) return false;
    items.periods.push_back(p);
  } else if (item == "last_closed") {
    // The limit here is that of the calendar table. Whether the current year has that many periods
    // is known only when all lines are read, and BuildCalendar checks it.
    if (w.size() != 2 || !ParseInt(w[1], 0, ledger::kMaxPeriodsPerYear, items.lastClosed))
      return Fail(problem, lineNo, "last_closed takes a period number 0 to 13");
    items.lastClosedLine = lineNo;
  } else if (item == "first_period_id") {
    // The ids are 16-bit and count up over all years. Three years of 13 periods are at most 39
    // ids, so a first id of 30000 ends at 30038, well below 32767.
    if (w.size() != 2 || !ParseInt(w[1], 1, 30000, items.firstId))
      return Fail(problem, lineNo, "first_period_id takes a number 1 to 30000");
  } else if (item == "earnings" || item == "contra") {
    // Kept as text with its line and looked up in BuildAccounts, so the item may come before the
    // account line it refers to.
    if (w.size() != 2) return Fail(problem, lineNo, item + " takes one account");
    (item == "earnings" ? items.earnings : items.contra) = {lineNo, w[1]};
  } else if (item == "next_entry" || item == "next_transaction") {
    // The limit is below 2147483647, the largest value of the 32-bit counters.
    if (w.size() != 2 || !ParseInt(w[1], 0, 2000000000, v))
      return Fail(problem, lineNo, item + " takes a number 0 to 2000000000");
    (item == "next_entry" ? d.status.NextEntryNumber : d.status.NextTransactionNumber) = static_cast<std::int32_t>(v);
  } else if (item == "account") {
    AccountLine a;
    if (!ParseAccountLine(line, w, lineNo, a, problem)) return false;
    items.accountLines.push_back(a);
  } else {
    return Fail(problem, lineNo, "unknown item \"" + item + "\"");
  }
  return true;
}

// Reads line by line and stops at the first problem. Blank lines and comment lines are counted
// too, so that the numbers in messages match those an editor shows.
bool ReadItems(std::string_view text, LedgerDescription& d, DescriptionItems& items, Problem& problem) {
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // A '#' cuts the line wherever it stands, even inside a name: "company Smith # Sons" gives the
    // name "Smith".
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (!ReadItem(line, w, lineNo, d, items, problem)) return false;
  }
  items.lastLine = lineNo;
  return true;
}

// What every description must hold; a problem is reported at its last line.
bool CheckRequiredItems(const DescriptionItems& items, const LedgerDescription& d, Problem& problem) {
  const int end = items.lastLine;
  if (!items.seen.count("company")) return Fail(problem, end, "no company line");
  if (!items.journalGiven[ledger::kNumberedJournalIndex])
    return Fail(problem, end, "no journal at index 7 (the numbered journal)");
  if (!items.journalGiven[ledger::kMirrorJournalIndex])
    return Fail(problem, end, "no journal at index 8 (earnings and contra postings)");
  for (int y = 0; y < 3; ++y)
    if (!items.yearGiven[y]) return Fail(problem, end, "no year line for year index " + std::to_string(y));
  // The numbers must grow but need not follow each other directly: 2025, 2026, 2028 is accepted.
  if (!(d.calendar.Year[0].YearNumber < d.calendar.Year[1].YearNumber &&
        d.calendar.Year[1].YearNumber < d.calendar.Year[2].YearNumber))
    return Fail(problem, end, "the year numbers of years 0, 1 and 2 must increase");
  if (items.earnings.first == 0) return Fail(problem, end, "no earnings account");
  if (items.contra.first == 0) return Fail(problem, end, "no contra account");
  return true;
}

// The calendar: periods in order, numbered 1.. within each year, without gaps.
bool BuildCalendar(const DescriptionItems& items, LedgerDescription& d, Problem& problem) {
  // The year index and period number the next line must have, or the first period of the next year
  // in its place.
  int expectedYear = 0, expectedNo = 1;
  std::int32_t previousEnd = 0;
  std::int16_t id = static_cast<std::int16_t>(items.firstId);
  for (const PeriodLine& p : items.periods) {
    // The step to the next year is taken only after the present one has a period. After period 12
    // of year 0, expectedNo is 13; a line for year 1 then sets the expectation to period 1 of year
    // 1. A line for year 2 at that point changes nothing and is refused below, so no year can be
    // skipped.
    if (p.yearIndex == expectedYear + 1 && expectedNo > 1) {
      expectedYear = p.yearIndex;
      expectedNo = 1;
    }
    if (p.yearIndex != expectedYear || p.number != expectedNo)
      return Fail(problem, p.lineNo,
                  "expected period " + std::to_string(expectedNo) + " of year " + std::to_string(expectedYear) +
                      " here (periods go in calendar order)");
    // 0 stands for "no period yet"; it cannot be a real end because ParseDate refuses day number
    // 0. The test also runs from the last period of one year to the first of the next: an end on
    // 2026-12-31 needs a start on 2027-01-01.
    if (previousEnd != 0 && p.start != previousEnd + 1)
      return Fail(problem, p.lineNo, "the period must start the day after the previous one ends");
    ledger::PeriodEntry& e = d.calendar.Year[p.yearIndex].Periods[p.number - 1];
    // The calendar counts months from 0 and years from 1900. A period ending on 2026-02-28 is
    // stored as EndMonth 1, EndDay 28, EndYear 126. The start year is not stored, which is why
    // ParsePeriodLine limits the length of a period.
    e.StartMonth = static_cast<std::uint8_t>(p.startMonth - 1);
    e.StartDay = static_cast<std::uint8_t>(p.startDay);
    e.EndMonth = static_cast<std::uint8_t>(p.endMonth - 1);
    e.EndDay = static_cast<std::uint8_t>(p.endDay);
    e.EndYear = static_cast<std::int16_t>(p.endYear - 1900);
    // The id runs on through the years while PeriodNo starts again at 1. With first id 1 and 12
    // periods a year, the current year has the ids 13 to 24.
    e.PeriodId = id++;
    e.PeriodNo = static_cast<std::int16_t>(p.number);
    e.PeriodStatus = p.status;
    // The numbers rise by one without gaps, so the latest number is also the count so far.
    d.calendar.Year[p.yearIndex].PeriodCount = static_cast<std::uint8_t>(p.number);
    previousEnd = p.end;
    ++expectedNo;
  }
  // The loop above notices a skipped year but not a list that stops early, such as one with
  // periods for years 0 and 1 alone.
  for (int y = 0; y < 3; ++y)
    if (d.calendar.Year[y].PeriodCount == 0)
      return Fail(problem, items.lastLine, "year " + std::to_string(y) + " has no periods");
  if (items.lastClosed > d.calendar.Year[1].PeriodCount)
    return Fail(problem, items.lastClosedLine, "last_closed is beyond the periods of the current year");
  d.calendar.LastClosedPeriod = static_cast<std::uint8_t>(items.lastClosed);
  return true;
}

// The accounts and the two special ones, now that the part lengths are known.
bool BuildAccounts(const DescriptionItems& items, LedgerDescription& d, Problem& problem) {
  std::string why;
  // The parsed accounts, used twice: to refuse duplicates and to look up the special accounts.
  std::set<std::tuple<int, int, int>> numbers;
  for (const AccountLine& a : items.accountLines) {
    BalanceRecord r{};
    if (!ParseAccount(a.number, d.partLengths, r.Account, why)) return Fail(problem, a.lineNo, why);
    // Compared as numbers, not as text: with lengths 4 2 3, "10-0-0" and "0010-00-000" are the
    // same account.
    if (!numbers.insert(AccountKey(r.Account)).second)
      return Fail(problem, a.lineNo, "account " + a.number + " given twice");
    r.AccountName.assign(a.name);
    r.AccountType = static_cast<std::uint8_t>(a.type);
    r.AccountState = static_cast<std::uint8_t>(a.state);
    d.accounts.push_back(r);
  }
  // The pointer tells which of the two is in hand and so which status field receives it. Each must
  // also have an account line of its own.
  for (const auto* special : {&items.earnings, &items.contra}) {
    host::Account& target = special == &items.earnings ? d.status.EarningsAccount : d.status.ContraAccount;
    if (!ParseAccount(special->second, d.partLengths, target, why)) return Fail(problem, special->first, why);
    if (!numbers.count(AccountKey(target)))
      return Fail(problem, special->first, "account " + special->second + " is not among the accounts");
  }
  if (ledger::SameAccount(d.status.EarningsAccount, d.status.ContraAccount))
    return Fail(problem, items.contra.first, "the contra account must differ from the earnings account");
  return true;
}

// Reads the description into d; false with error "SOURCE:LINE: problem".
bool ParseDescription(std::string_view text, std::string_view source, LedgerDescription& d, std::string& error) {
  DescriptionItems items;
  Problem problem;
  // The order matters: the calendar needs the year and period lines, the accounts need the final
  // part lengths, and || stops at the first step that fails. After a failure d may be partly
  // filled and must not be used.
  if (!ReadItems(text, d, items, problem) || !CheckRequiredItems(items, d, problem) ||
      !BuildCalendar(items, d, problem) || !BuildAccounts(items, d, problem)) {
    error = std::string(source) + ":" + std::to_string(problem.lineNo) + ": " + problem.what;
    return false;
  }
  // Set last, after all four steps have succeeded.
  d.status.Configured = 1;
  return true;
}

std::string StatusMessage(host::Status status) {
  return std::to_string(status) + " (" + host::StatusMeaning(status) + ")";
}


// Writes filedefs/NAME.FIL for a ledger file, fields and sort keys as the library lays
// the records out.
bool WriteLedgerDefinition(const ledger::FileLayout& layout, std::string& error) {
  FileDefinition def;
  def.description = layout.description;
  for (const ledger::FieldLayout& f : layout.fields) {
    FieldDefinition field;
    field.name = f.name;
    field.type = f.type;
    field.length = f.length;
    field.decimals = f.decimals;
    def.fields.push_back(field);
  }
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    KeyFields key;
    key.number = static_cast<int>(k + 1);
    key.unique = layout.keys[k].unique;
    for (const std::string& name : layout.keys[k].fields) {
      // Key fields are written as positions in the field list, not as names, so the name is
      // searched there; the first field is 0.
      std::size_t index = 0;
      while (index < layout.fields.size() && layout.fields[index].name != name) ++index;
      key.fields.push_back(static_cast<int>(index));
    }
    def.keys.push_back(key);
  }
  LayOutFields(def);
  // The record length worked out from the fields must equal the one the ledger library states. If
  // they differ, nothing is written for this file, since a definition with other offsets would
  // misread the records.
  if (def.recordLength != layout.recordLength) {
    error = "the definition of " + layout.name + " does not lay out to its record length";
    return false;
  }
  return WriteDefinition(layout.name, def, error);
}

}  // namespace

// The whole description is checked before the data set is touched, so a mistake in it leaves an
// existing ledger as it was. After that come the definitions, the ledger files and the part
// lengths, and a failure stops the rest without undoing earlier steps. The host must be running,
// since the data directory is taken from its state.
bool InitLedger(std::string_view text, std::string_view source, bool replace, std::string& error) {
  LedgerDescription d;
  if (!ParseDescription(text, source, d, error)) return false;

  ledger::ResetLedgerLibrary();
  const std::string dataDir = host::State().dataDir;
  host::Status s = 0;
  // Tested before the first write, so a refused run changes nothing.
  if (ledger::LedgerExists() && !replace) {
    error = "the data set " + dataDir + " has a ledger already (use --replace to replace it)";
    return false;
  }
  // The definitions first: they are the same for every ledger, so writing them can never
  // spoil a ledger that is there, and a ledger never stands without them.
  for (const ledger::FileLayout& layout : ledger::LedgerFileLayouts())
    if (!WriteLedgerDefinition(layout, error)) return false;
  ledger::ReplaceLedgerFiles(d.status, d.calendar, d.accounts, s);
  if (s != 0) {
    error = "cannot create the ledger files: status " + StatusMessage(s);
    return false;
  }
  char lengths[32];
  std::snprintf(lengths, sizeof lengths, "%d %d %d", d.partLengths[0], d.partLengths[1], d.partLengths[2]);
  // Kept outside the ledger files, as text such as "4 2 3". The ledger already stands when this
  // fails, so the message says so instead of reporting that the setup failed.
  if (!host::WriteDataSetSetting(host::kAccountPartLengthsSetting, lengths, error)) {
    error = "the ledger is set up, but its account part lengths could not be kept with the data set: " + error;
    return false;
  }
  // The running host follows the new settings at once (ledger show in the same run).
  for (int p = 0; p < 3; ++p)
    host::State().environment.PutWord(host::env::kAccountPartLengths + 2 * p, d.partLengths[p]);
  return true;
}

namespace {

// The ledger status: company, counters, flags, special accounts and journals.
void PrintLedgerStatus(const LedgerStatus& st) {
  std::printf("Company: %s\n", st.CompanyName.str().c_str());
  std::printf("Configured: %s\n", st.Configured ? "yes" : "no");
  std::printf("Last entry number: %d   Last transaction number: %d   Third counter: %d\n", st.NextEntryNumber,
              st.NextTransactionNumber, st.ThirdCounter);
  std::printf("Highest posted period: %d   Earnings closed: %s   New summaries: %s\n", st.HighestPostedPeriod,
              st.EarningsClosedFlag ? "yes" : "no", st.NewSummaryFlag ? "yes" : "no");
  std::printf("Earnings account: %s   Contra account: %s\n", AccountText(st.EarningsAccount).c_str(),
              AccountText(st.ContraAccount).c_str());
  std::printf("Journals:");
  // Empty places are left out, but each code is shown with its index, the number that summaries
  // refer to.
  for (int i = 0; i < ledger::kJournalTableSize; ++i)
    if (!st.JournalTable[i].code.empty()) std::printf(" %d %s", i, st.JournalTable[i].code.str().c_str());
  std::printf("\n\n");
}

// The fiscal calendar: the current and postable periods, then every period of the three years.
void PrintFiscalCalendar(const FiscalCalendar& cal) {
  // The period functions take no calendar and answer from the ledger library's own state. cal must
  // therefore be the library's calendar, already read, as ShowLedger passes it; another one would
  // give a listing that mixes two calendars.
  std::int16_t current = ledger::CurrentPeriod();
  std::printf("Fiscal calendar: last closed period %d, current period %d (period %d of %d)\n", cal.LastClosedPeriod,
              current, ledger::PeriodNumberInYear(current), ledger::FiscalYearOfPeriod(current));
  std::int16_t postable = ledger::LastPostablePeriod(), fallback = ledger::DefaultPostingPeriod();
  std::printf("Last postable period: %d (period %d of %d); default posting period today: %d\n", postable,
              ledger::PeriodNumberInYear(postable), ledger::FiscalYearOfPeriod(postable), fallback);
  const char* yearNames[3] = {"previous", "current", "next"};
  // In the order of the status codes 0 to 3 that ParsePeriodLine assigns.
  const char* statusNames[4] = {"Closed", "Open", "Locked", "Future"};
  for (int y = 0; y < 3; ++y) {
    std::printf("Year %d (%s), %d periods\n", cal.Year[y].YearNumber, yearNames[y], cal.Year[y].PeriodCount);
    std::printf("     Id  No  Start       End         Status\n");
    // Periods count from 1. The second bound keeps the loop within the table if the stored count
    // is larger than a year can hold.
    for (int p = 1; p <= cal.Year[y].PeriodCount && p <= ledger::kMaxPeriodsPerYear; ++p) {
      ledger::PeriodRef ref = ledger::MakeRef(y, p);
      ledger::PeriodEntry e;
      ledger::GetPeriodEntry(ref, e);
      std::int32_t start, end;
      ledger::PeriodDates(ref, start, end);
      int sy, sm, sd, ey, em, ed;
      // A day number that is no date leaves "?" in its column; the rest of the line is still
      // printed.
      bool startOk = host::DatePartsOf(start, sy, sm, sd), endOk = host::DatePartsOf(end, ey, em, ed);
      char startText[16] = "?", endText[16] = "?";
      if (startOk) std::snprintf(startText, sizeof startText, "%04d-%02d-%02d", sy, sm, sd);
      if (endOk) std::snprintf(endText, sizeof endText, "%04d-%02d-%02d", ey, em, ed);
      // '*' marks the current period. The status is compared with 4 first because it is an index
      // into four names.
      std::printf("  %c %4d  %2d  %s  %s  %s\n", e.PeriodId == current ? '*' : ' ', e.PeriodId, e.PeriodNo, startText,
                  endText, e.PeriodStatus < 4 ? statusNames[e.PeriodStatus] : "?");
    }
  }
  std::printf("\n");
}

// Every account in key order with its summaries (the ledger files are open).
void PrintAccounts(const LedgerStatus& st) {
  host::Status s = 0;
  // Summaries by account, in key order.
  std::map<std::tuple<int, int, int>, std::vector<ledger::SummaryRecord>> summaries;
  ledger::SummaryRecord sum;
  ledger::ClearSummaryRecord(sum);
  // Reads from the first record until a status other than 0. All summaries are gathered by account
  // first, so that the pass over the balances below can print each account together with its own.
  ledger::ReadSummary(sum, host::kReadFirst, s);
  while (s == 0) {
    summaries[AccountKey(sum.Account)].push_back(sum);
    ledger::ReadSummary(sum, host::kReadNext, s);
  }
  std::printf("Accounts:\n  %-14s Type State  Name\n", "Account");
  BalanceRecord b{};
  int count = 0;
  ledger::ReadBalance(b, host::kReadFirst, s);
  while (s == 0) {
    ++count;
    std::string mark = ledger::SameAccount(b.Account, st.EarningsAccount) ? "  (earnings)"
                       : ledger::SameAccount(b.Account, st.ContraAccount) ? "  (contra)"
                                                                          : "";
    std::printf("  %-14s %4d %5d  %s%s\n", AccountText(b.Account).c_str(), b.AccountType, b.AccountState,
                b.AccountName.str().c_str(), mark.c_str());
    // An account without summaries gets an empty list from operator[], so the loop prints nothing
    // for it.
    for (const ledger::SummaryRecord& r : summaries[AccountKey(b.Account)]) {
      host::LString<40> amount{};
      host::HostAmountToText(r.Amount, amount);
      // The index comes from a file record, so it is checked before it is used; one outside the
      // table is printed with an empty code.
      std::string journal = r.JournalIndex < ledger::kJournalTableSize ? st.JournalTable[r.JournalIndex].code.str() : "";
      std::printf("      period %d (%d of %d)  journal %d %-3s  %s\n", r.Period, ledger::PeriodNumberInYear(r.Period),
                  ledger::FiscalYearOfPeriod(r.Period), r.JournalIndex, journal.c_str(), amount.str().c_str());
    }
    ledger::ReadBalance(b, host::kReadNext, s);
  }
  std::printf("%d accounts\n", count);
}

}  // namespace

// The status has to be read first: it supplies the special accounts and the journal codes that
// PrintAccounts uses. st refers to the library's own record, not a copy. The account files are
// opened only after the status and calendar are printed, so those two appear even when the account
// files cannot be opened.
bool ShowLedger(std::string& error) {
  ledger::ResetLedgerLibrary();
  host::Status s;
  LedgerStatus& st = ledger::GLStatus();
  ledger::ReadGLStatus(st, s);
  if (s != 0) {
    error = "cannot read the ledger status of " + host::State().dataDir + ": status " + StatusMessage(s) +
            " (set a ledger up with \"hostctl ledger init FILE\")";
    return false;
  }
  PrintLedgerStatus(st);
  PrintFiscalCalendar(ledger::GLCalendar());
  ledger::OpenLedgerFiles(0, s);
  if (s != 0) {
    error = "cannot open the account files: status " + StatusMessage(s);
    // The closing statuses are dropped because the message about the failed opening is what the
    // caller needs. Both closes run here as they do at the normal end.
    host::Status ignored;
    ledger::CloseLedgerFiles(ignored);
    ledger::CloseGLStatus(ignored);
    return false;
  }
  PrintAccounts(st);
  host::Status ignored;
  ledger::CloseLedgerFiles(ignored);
  ledger::CloseGLStatus(ignored);
  return true;
}

namespace {

// Goes to standard output when help is asked for and to standard error behind a message about
// wrong words. The limits are repeated here as plain text, so a change to those in ReadItem and
// its helpers must be made here as well.
const char* const kUsage =
    "usage: hostctl [--base DIR] [--data DIR] ledger init FILE [--replace]\n"
    "       hostctl [--base DIR] [--data DIR] ledger show\n"
    "  init  sets up the general ledger of the data set from the description FILE\n"
    "        (status, fiscal calendar, accounts, empty summaries and journals, file\n"
    "        definitions); --replace replaces a ledger the data set has\n"
    "  show  prints the ledger status, the fiscal calendar and the accounts with their\n"
    "        period summaries\n"
    "The description, one item a line ('#' starts a comment):\n"
    "  company NAME...                      up to 40 characters\n"
    "  account_parts L1 L2 L3               digits of the account parts, 0..6 (default 4 2 3)\n"
    "  journal INDEX CODE                   journal code table, index 0..21, code up to 3\n"
    "                                       characters; 7 (numbered) and 8 (mirror) required\n"
    "  year INDEX NUMBER                    fiscal years 0 previous, 1 current, 2 next\n"
    "  period INDEX NO START END STATUS     dates YYYY-MM-DD, periods in order without gaps,\n"
    "                                       STATUS closed, open, locked or future\n"
    "  last_closed N                        last closed period of the current year (0 none)\n"
    "  first_period_id N                    absolute number of the first period (default 1)\n"
    "  earnings ACCOUNT / contra ACCOUNT    the special accounts, parts joined by '-'\n"
    "  next_entry N / next_transaction N    the counters (default 0)\n"
    "  account ACCOUNT TYPE STATE NAME...   TYPE 0..255 (6..9 income statement, 11 not\n"
    "                                       postable), STATE 0, 1 (inactive) or 2\n"
    "\"hostctl demo DIR\" writes an example to DIR/demo_ledger.txt.\n";

// Exit status 0 is success, 1 a failure while doing the work, 2 wrong words on the command line.
int RunLedgerCommand(const CommandArgs& args) {
  const std::vector<std::string>& w = args.words;
  if (WantsHelp(w)) {
    std::cout << kUsage;
    return 0;
  }
  std::string error;
  // show takes no further words; "show x" falls through to the message at the end.
  if (!w.empty() && w[0] == "show" && w.size() == 1) {
    if (ShowLedger(error)) return 0;
    std::cerr << "hostctl ledger show: " << error << "\n";
    return 1;
  }
  if (!w.empty() && w[0] == "init") {
    std::string file;
    bool replace = false;
    // --replace may stand before or after the file name. The first word without a leading '-' is
    // the file; a second one, or an unknown option, ends the command before anything is read.
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (w[i] == "--replace") {
        replace = true;
      } else if (file.empty() && (w[i].empty() || w[i][0] != '-')) {
        file = w[i];
      } else {
        std::cerr << "hostctl ledger init: unexpected argument \"" << w[i] << "\"\n" << kUsage;
        return 2;
      }
    }
    if (file.empty()) {
      std::cerr << "hostctl ledger init: no description file given\n" << kUsage;
      return 2;
    }
    std::string text, problem;
    // Reads the file up to a size limit; a result other than kRead ends the command with the
    // reason in problem.
    if (host::ReadBoundedFile(file, host::kDescriptionFileLimit, text, problem) != host::BoundedRead::kRead) {
      std::cerr << "hostctl ledger init: cannot read " << file << ": " << problem << "\n";
      return 1;
    }
    // The file name is passed as the source, so a mistake in the description is reported as
    // "FILE:LINE: problem".
    if (!InitLedger(text, file, replace, error)) {
      std::cerr << "hostctl ledger init: " << error << "\n";
      return 1;
    }
    std::cout << "ledger set up in " << host::State().dataDir << " from " << file << "\n";
    return 0;
  }
  std::cerr << "hostctl ledger: expected \"init FILE\" or \"show\"\n" << kUsage;
  return 2;
}

const CommandRegistrar kLedgerCommand{"ledger", "set up (init FILE) or show the general ledger", RunLedgerCommand};

}  // namespace

}  // namespace hostctl
