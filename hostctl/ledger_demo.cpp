// The demo data set's general ledger: a trading company whose fiscal years are the
// calendar years 2025, 2026 and 2027, twelve monthly periods each. January to May 2026 are
// closed, so the current period is June 2026 (period 6, absolute period 18); June to
// December 2026 are open, 2025 is closed and 2027 lies in the future. With the demo's
// today of 22 December 2026 the default posting period is December 2026.
//
// The description is written beside the demo's directories (DIR/demo_ledger.txt) so that
// it can be read, changed and set up again with "hostctl ledger init FILE --replace".
#include <fstream>
#include <iostream>
#include <string>

#include "hostctl/command_registry.h"
#include "hostctl/ledger_command.h"

namespace hostctl {

namespace {

std::string DemoLedgerDescription() {
  std::string text = R"(# The demo company's general ledger (hostctl ledger init FILE)
company Harbour Lane Trading Co.
account_parts 4 2 3

# Journal code table: 7 is the numbered general journal, 8 takes the earnings and
# contra postings of income-statement accounts.
journal 0 AP
journal 1 AR
journal 2 SE
journal 3 PR
journal 4 CR
journal 5 CD
journal 6 IN
journal 7 GJ
journal 8 CL

# Fiscal years: the calendar years, twelve monthly periods each.
year 0 2025
year 1 2026
year 2 2027
first_period_id 1
last_closed 5
)";
  const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int y = 0; y < 3; ++y) {
    int year = 2025 + y;
    for (int m = 1; m <= 12; ++m) {
      const char* status = y == 0 ? "closed" : y == 2 ? "future" : m <= 5 ? "closed" : "open";
      char line[80];
      std::snprintf(line, sizeof line, "period %d %2d %04d-%02d-01 %04d-%02d-%02d %s\n", y, m, year, m, year, m,
                    monthDays[m - 1], status);
      text += line;
    }
  }
  text += R"(
# Special accounts
earnings 3900-00-000
contra   3999-00-000
next_entry 1000
next_transaction 5000

# Accounts: number, type, state, name. Types: 1 asset, 2 liability, 3 equity,
# 6 revenue, 7 cost of sales, 8 expense, 9 other income and expense (6 to 9 are the
# income-statement types), 11 heading (not postable). State 1 is an inactive account.
account 1000-00-000 11 0 Assets
account 1010-00-000  1 0 Cash in bank
account 1020-00-000  1 0 Petty cash
account 1100-00-000  1 0 Accounts receivable
account 1200-00-000  1 0 Inventory
account 1300-00-000  1 0 Prepaid expenses
account 1500-00-000  1 0 Equipment
account 1510-00-000  1 0 Accumulated depreciation
account 1590-00-000  1 1 Delivery van (sold)
account 2000-00-000 11 0 Liabilities
account 2010-00-000  2 0 Accounts payable
account 2100-00-000  2 0 Sales tax payable
account 2200-00-000  2 0 Wages payable
account 2500-00-000  2 0 Bank loan
account 3000-00-000 11 0 Equity
account 3100-00-000  3 0 Owner's capital
account 3900-00-000  3 0 Retained earnings
account 3999-00-000  3 0 Current earnings contra
account 4000-00-000 11 0 Revenue
account 4010-01-000  6 0 Sales - retail
account 4010-02-000  6 0 Sales - wholesale
account 4100-00-000  6 0 Service revenue
account 4900-00-000  6 0 Sales discounts
account 5000-00-000  7 0 Cost of goods sold
account 5100-00-000  7 0 Freight in
account 6000-00-000 11 0 Operating expenses
account 6010-00-000  8 0 Rent
account 6020-00-000  8 0 Wages
account 6030-00-000  8 0 Utilities
account 6040-00-000  8 0 Office supplies
account 6050-00-000  8 0 Depreciation
account 6060-00-000  8 0 Advertising
account 6070-00-000  8 1 Telephone (old contract)
account 7000-00-000  9 0 Interest income
account 7100-00-000  9 0 Interest expense
account 7200-00-000  9 0 Gain or loss on sale of assets
)";
  return text;
}

bool AddDemoLedger(const std::string& baseDir, const std::string& dataDir) {
  (void)dataDir;
  // DIR/base and DIR/data: the description goes to DIR.
  std::string dir = baseDir;
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  std::size_t slash = dir.find_last_of("/\\");
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  std::string file = dir + "/demo_ledger.txt";
  std::string text = DemoLedgerDescription();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::cerr << "hostctl demo: cannot write " << file << "\n";
      return false;
    }
  }
  std::string error;
  if (!InitLedger(text, file, true, error)) {
    std::cerr << "hostctl demo: ledger: " << error << "\n";
    return false;
  }
  return true;
}

const DemoStepRegistrar kDemoLedger{20, "ledger", AddDemoLedger};

}  // namespace

}  // namespace hostctl
