// A posting run killed with SIGKILL at many points, each kill followed by another run of the
// same file: afterwards every entry of the file is posted exactly once, no entry is half
// posted, every transaction's details sum to zero, the summaries agree with the details,
// and the exceptions file holds each rejected record once.
//
// The kill points are writes to the store, spread over a whole run: the child kills itself
// with SIGKILL just before that write, inside a unit, between units or before a commit.
// SUITE_KILL_POINTS sets the number of kill points (24 by default; scripts/kill_points runs
// 1,000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/amounts.h"
#include "host/host_state.h"
#include "journal/journal_test_support.h"

namespace jrnlin::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 300;

struct ImportFile {
  std::string bytes;
  std::map<std::string, int> expectedRemarks;  // explanation line 2 of posted entries, times
  std::vector<std::string> rejected;           // the rejected records, in file order
};

// Entries of two or three lines, some reversed, some identical copies of the one before,
// some out of balance.
ImportFile MakeImport() {
  ImportFile f;
  std::string previous;
  for (int i = 0; i < kEntries; ++i) {
    std::string record;
    if (i % 40 == 3 && !previous.empty()) {
      record = previous;  // an identical copy: another entry
    } else if (i % 25 == 7) {
      record = "\"ADJ\",\"GJ\",F,\"bad " + std::to_string(i) + "\",7,1000-00-000,10.00,2000-00-000,-9.00,,\r\n";
      f.rejected.push_back(record);
      f.bytes += record;
      continue;
    } else {
      const bool reverse = i % 10 == 5;
      const std::string other = i % 3 == 0 ? "5000-00-000" : "2000-00-000";
      const std::string amount = std::to_string(100 + i) + "." + std::to_string(10 + i % 90);
      record = "\"ADJ\",\"GJ\"," + std::string(reverse ? "T" : "F") + ",\"e" + std::to_string(i) + "\",7,1000-00-000," +
               amount + "," + other + ",-" + amount + ",1100-00-000,0.00\r\n";
    }
    previous = record;
    f.bytes += record;
    const std::size_t start = record.find("\"e") + 1;
    const std::string remark = record.substr(start, record.find('"', start) - start);
    f.expectedRemarks[remark] += record.find(",T,") != std::string::npos ? 2 : 1;
  }
  return f;
}

class KillPoints : public JournalRun {
 protected:
  std::map<std::tuple<int, int, int, int>, std::int64_t> Summaries() {
    std::map<std::tuple<int, int, int, int>, std::int64_t> sums;
    host::Status s = 0;
    ledger::OpenLedgerFiles(1, s);
    EXPECT_EQ(s, 0);
    ledger::SummaryRecord r{};
    for (ledger::ReadSummary(r, 3, s); s == 0; ledger::ReadSummary(r, 1, s)) {
      host::Amount cents = r.Amount;
      host::HostRescaleAmount(2, cents, 1);
      sums[{r.Account.part[0], r.JournalIndex, r.Period, 0}] += cents.value;
    }
    ledger::CloseLedgerFiles(s);
    return sums;
  }

  // The ledger after the runs: every entry of import once, nothing half posted.
  void CheckLedger(const ImportFile& import) {
    // Every entry once: the remarks of the posted entries (a reversing entry repeats its own).
    std::map<std::string, int> remarks;
    for (const ledger::JournalText& t : Texts())
      if (t.LineNumber == 2) ++remarks[t.Text.str()];
    EXPECT_EQ(remarks, import.expectedRemarks);

    // No entry half posted: each header has its details and texts, each transaction balances.
    std::map<std::int32_t, std::int64_t> balance;
    std::map<std::int32_t, int> lines;
    std::map<std::tuple<int, int, int, int>, std::int64_t> fromDetails;
    for (const ledger::JournalDetail& d : Details()) {
      host::Amount cents = d.Amount;
      host::HostRescaleAmount(2, cents, 1);
      const std::int32_t t = d.TransactionNumber;  // packed records: copied, never referred to
      balance[t] += cents.value;
      ++lines[t];
      fromDetails[{d.Account.part[0], d.JournalIndex, 0, 0}] += cents.value;
    }
    const std::vector<ledger::JournalHeader> headers = Headers();
    for (const ledger::JournalHeader& h : headers) {
      const std::int32_t t = h.TransactionNumber;
      EXPECT_EQ(lines[t], 3) << t;
      EXPECT_EQ(balance[t], 0) << t;
    }
    EXPECT_EQ(lines.size(), headers.size()) << "no detail without its header";

    // The summaries agree with the details (over all periods), and the mirror postings cancel.
    std::map<std::tuple<int, int, int, int>, std::int64_t> fromSummaries;
    std::int64_t mirror = 0;
    for (const auto& [key, cents] : Summaries()) {
      if (std::get<1>(key) == 7) fromSummaries[{std::get<0>(key), 7, 0, 0}] += cents;
      else mirror += cents;
    }
    EXPECT_EQ(fromSummaries, fromDetails);
    EXPECT_EQ(mirror, 0);

    // The exceptions file: each rejected record once.
    std::string saved = ReadFile(DataFile("EXCEPT.DEL"));
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), '\x1a');
    saved.pop_back();
    std::string expected;
    for (const std::string& r : import.rejected) expected += r;
    EXPECT_EQ(saved, expected);
  }
};

TEST_F(KillPoints, EveryEntryPostedExactlyOnceWhereverTheRunIsKilled) {
  int points = 24;
  if (const char* n = std::getenv("SUITE_KILL_POINTS")) points = std::max(1, std::atoi(n));
  MakeLedger();
  const ImportFile import = MakeImport();
  Request(import.bytes);
  // The data set before any run, put back before each kill point.
  const std::string pristine = Root() + "/pristine";
  host::StopHost();
  fs::copy(ds_.data, pristine, fs::copy_options::recursive);
  auto restore = [&] {
    host::StopHost();
    fs::remove_all(ds_.data);
    fs::copy(pristine, ds_.data, fs::copy_options::recursive);
    WriteFile(ImportPath(), import.bytes);
    EXPECT_TRUE(host::StartHost("LEDGERTEST", ds_.base, ds_.data, host::DayNumberOf(2026, 12, 22)));
    Request(import.bytes);
  };

  // How many writes a whole run makes.
  restore();
  int whole = 0;
  EXPECT_EQ(RunKilledAt(0, &whole), 3);
  ASSERT_GT(whole, kEntries);

  int killed = 0;
  for (int k = 1; k <= points; ++k) {
    SCOPED_TRACE("kill point " + std::to_string(k) + " of " + std::to_string(points));
    restore();
    const int point = std::max(1, static_cast<int>(static_cast<long long>(whole) * k / (points + 1)));
    if (RunKilledAt(point) < 0) ++killed;
    if (!fs::exists(ImportPath())) WriteFile(ImportPath(), import.bytes);  // the same file again
    ASSERT_EQ(RunKilledAt(0), 3) << "the re-run completes, the rejected records saved";
    CheckLedger(import);
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
  EXPECT_EQ(killed, points) << "every run was killed at its point";
}

}  // namespace
}  // namespace jrnlin::testing
