// The demo data set's journal import: a sample import file of general journal entries
// (Delimited) and its import layout in the data directory, ready for
//
//   jrnlin --base DIR/base --data DIR/data --import DIR/data/JRNLDEMO.DEL
//          --layout DIR/data/JRNLDEMO.LAY --format delimited --exceptions JRNLEXC
//
// Four entries post on the demo ledger (one of journal GJ reversing itself in the next
// period, one of journal AP, one using line 48); two are rejected and land on the
// exception report JRNLEXC.RPT and in the exceptions file JRNLEXC.DEL.
#include <fstream>
#include <iostream>
#include <string>

#include "hostctl/command_registry.h"

namespace hostctl {

namespace {

constexpr const char* kDemoLayout =
    "; Import layout of JRNLDEMO.DEL: one line per field of a record (name, width[, date picture])\r\n"
    "GLPeriod,2\r\n"
    "Date,10,MM/DD/YYYY\r\n"
    "Source,8\r\n"
    "Folio,4\r\n"
    "SubLedgerAccount,8\r\n"
    "SubLedgerName,20\r\n"
    "AutoReverse,1\r\n"
    "Remark1,40\r\n"
    "Reference1,10\r\n"
    "GLAcct1,11\r\n"
    "Amt1,12\r\n"
    "Reference2,10\r\n"
    "GLAcct2,11\r\n"
    "Amt2,12\r\n"
    "Reference3,10\r\n"
    "GLAcct3,11\r\n"
    "Amt3,12\r\n"
    "Reference48,10\r\n"
    "GLAcct48,11\r\n"
    "Amt48,12\r\n";

constexpr const char* kDemoEntries =
    // November rent, reversed in December
    "11,\"11/30/2026\",\"ACCRUAL\",\"GJ\",,,\"T\",\"November rent accrued\",\"R-11\",6010-00-000,1800.00,\"R-11\","
    "2010-00-000,-1800.00,,,,,,\r\n"
    // a supplier invoice in journal AP, period and date from the defaults
    ",,\"PURCHASE\",\"AP\",\"V1001\",\"Northwind Supply\",,\"Stock received\",\"INV-4471\",1200-00-000,640.00,"
    "\"INV-4471\",2010-00-000,-640.00,,,,,,\r\n"
    // cash sales with sales tax, the tax on line 48
    "12,\"12/15/2026\",\"SALES\",\"GJ\",,,,\"Counter sales\",\"Z-1215\",1010-00-000,1070.00,\"Z-1215\",4010-01-000,"
    "-1000.00,,,,\"Z-1215\",2100-00-000,-70.00\r\n"
    // office supplies paid in cash
    "12,\"12/18/2026\",\"PETTY\",\"GJ\",,,,\"Office supplies\",\"PC-31\",6040-00-000,45.20,\"PC-31\",1020-00-000,"
    "-45.20,,,,,,\r\n"
    // rejected: does not balance
    "12,\"12/19/2026\",\"ADJ\",\"GJ\",,,,\"Depreciation (typing error)\",,6050-00-000,250.00,,1510-00-000,-205.00,"
    ",,,,,\r\n"
    // rejected: the date cannot be read
    "12,\"12/32/2026\",\"ADJ\",\"GJ\",,,,\"Freight\",,5100-00-000,80.00,,1010-00-000,-80.00,,,,,,\r\n"
    "\x1a";

bool WriteText(const std::string& path, const char* text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::cerr << "hostctl demo: cannot write " << path << "\n";
    return false;
  }
  return true;
}

bool AddDemoJournalImport(const std::string& /*baseDir*/, const std::string& dataDir) {
  std::string dir = dataDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (!WriteText(dir + "JRNLDEMO.LAY", kDemoLayout) || !WriteText(dir + "JRNLDEMO.DEL", kDemoEntries)) return false;
  std::cout << "journal import sample: " << dir << "JRNLDEMO.DEL with its layout " << dir << "JRNLDEMO.LAY\n";
  return true;
}

const DemoStepRegistrar kDemoJournalImport{60, "journal import sample", AddDemoJournalImport};

}  // namespace

}  // namespace hostctl
