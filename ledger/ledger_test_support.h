// Fixtures shared by the ledger's tests: calendars of 12 and 13 periods, accounts, and a
// fresh data set in a temporary directory with the host started on it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/status_codes.h"
#include "host/test_folder.h"
#include "ledger/journal_records.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_setup.h"
#include "ledger/ledger_status.h"

namespace ledger::testing {

inline constexpr std::int16_t kFirstPeriodId = 101;  // far from 1..13 so that ids and numbers never pass for each other

// Fiscal years firstYear, +1, +2 of calendar months (12 periods) or of 28-day periods with
// the 13th running to 31 December (13 periods). Period ids count from kFirstPeriodId.
// Periods up to the last closed one are Closed, the rest of the current year Open, the
// next year Future, the previous year Closed.
inline FiscalCalendar MakeCalendar(int firstYear, int periodsPerYear, int lastClosed) {
  using namespace std::chrono;
  FiscalCalendar c{};
  c.LastClosedPeriod = static_cast<std::uint8_t>(lastClosed);
  std::int16_t id = kFirstPeriodId;
  for (int y = 0; y < 3; ++y) {
    int year = firstYear + y;
    FiscalYearBlock& block = c.Year[y];
    block.PeriodCount = static_cast<std::uint8_t>(periodsPerYear);
    block.YearNumber = static_cast<std::int16_t>(year);
    sys_days start = sys_days{std::chrono::year{year} / January / 1};
    for (int p = 1; p <= periodsPerYear; ++p) {
      sys_days end;
      if (periodsPerYear == 12) {
        end = sys_days{std::chrono::year{year} / month{static_cast<unsigned>(p)} / last};
      } else {
        end = p == periodsPerYear ? sys_days{std::chrono::year{year} / December / 31} : start + days{27};
      }
      year_month_day s{start}, e{end};
      PeriodEntry& entry = block.Periods[p - 1];
      entry.StartMonth = static_cast<std::uint8_t>(static_cast<unsigned>(s.month()) - 1);
      entry.StartDay = static_cast<std::uint8_t>(static_cast<unsigned>(s.day()));
      entry.EndMonth = static_cast<std::uint8_t>(static_cast<unsigned>(e.month()) - 1);
      entry.EndDay = static_cast<std::uint8_t>(static_cast<unsigned>(e.day()));
      entry.EndYear = static_cast<std::int16_t>(static_cast<int>(e.year()) - 1900);
      entry.PeriodId = id++;
      entry.PeriodNo = static_cast<std::int16_t>(p);
      PeriodState state = y == 0 ? PeriodState::kClosed
                          : y == 2 ? PeriodState::kFuture
                          : p <= lastClosed ? PeriodState::kClosed : PeriodState::kOpen;
      entry.PeriodStatus = static_cast<std::uint8_t>(state);
      start = end + days{1};
    }
  }
  return c;
}

inline PeriodEntry& Slot(FiscalCalendar& c, int year, int period) { return c.Year[year].Periods[period - 1]; }
inline std::int16_t IdOf(const FiscalCalendar& c, int year, int period) { return c.Year[year].Periods[period - 1].PeriodId; }

inline host::Account Acct(int a, int b = 0, int c = 0) {
  return {{static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), static_cast<std::int16_t>(c)}};
}

inline BalanceRecord MakeAccount(host::Account number, std::string_view name, int type, int state = 0) {
  BalanceRecord r{};
  r.Account = number;
  r.AccountName.assign(name);
  r.AccountType = static_cast<std::uint8_t>(type);
  r.AccountState = static_cast<std::uint8_t>(state);
  return r;
}

inline host::Amount Money(std::int64_t cents) { return {2, cents}; }

// A temporary base and data directory in the test program's folder, named relative to it, with
// the host started on them; stopped and removed at the end of the test.
struct TempDataSet {
  std::filesystem::path root = host::test_folder::NewFolder("ledgertest.");
  std::string base, data;

  explicit TempDataSet(int year = 2026, int month = 12, int day = 22) {
    std::filesystem::create_directories(root / "base" / "filedefs");
    std::filesystem::create_directories(root / "data");
    base = (root / "base").string() + "/";
    data = (root / "data").string() + "/";
    ResetLedgerLibrary();
    ok = host::StartHost("LEDGERTEST", base, data, host::DayNumberOf(year, month, day));
  }
  ~TempDataSet() {
    host::Status s;
    CloseLedgerFiles(s);
    CloseJournal("GJ", s);
    CloseJournal("SE", s);
    ResetLedgerLibrary();
    host::StopHost();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  bool ok = false;
};

// A configured status record with earnings account 3900, contra account 3999 and the
// journal table GJ at 7, CL (the mirror journal) at 8, SE at 2.
inline LedgerStatus MakeStatus() {
  LedgerStatus s{};
  s.CompanyName.assign("Test Company");
  s.Configured = 1;
  s.EarningsAccount = Acct(3900);
  s.ContraAccount = Acct(3999);
  s.JournalTable[2].code.assign("SE");
  s.JournalTable[7].code.assign("GJ");
  s.JournalTable[8].code.assign("CL");
  // Bytes the programs do not use, so that tests can see them carried through rewrites.
  for (std::size_t i = 0; i < sizeof s.unused0; ++i) s.unused0[i] = static_cast<std::uint8_t>(0xA0 + i);
  s.unused292[3] = 0x5A;
  s.JournalTable[7].rest[10] = 0x77;
  return s;
}

}  // namespace ledger::testing
