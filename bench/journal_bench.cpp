// Importing journal entries: JRNLIN's posting run over 20,000 four-line entries (each with
// its import identity, committed in groups), beside a bare loop that does the same SQLite
// work without the host, the ledger library or the reader (the same reads and writes, WAL
// with synchronous FULL), once with one transaction per entry and once with one
// transaction for all. All run in one process on the same disk.
//
//   journal_bench [ENTRIES] [DIRECTORY] [jrnlin|bare|single]
//     (defaults: 20000 entries, the system's temporary folder, all loops; naming one loop
//     runs only that one, for profiling)
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/environment.h"
#include "host/host_state.h"
#include "host/terminal/terminal.h"
#include "journal/journal_entry.h"
#include "ledger/journal_records.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_setup.h"
#include "ledger/ledger_status.h"
#include "ledger/ledger_test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The four accounts of every entry (balance-sheet accounts: no mirror postings).
constexpr int kAccounts[4] = {1000, 1100, 2000, 2100};

// Processor time (user and system) of the process so far.
double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // The microsecond parts of user and system time are added before the division, so 700000 and
  // 600000 give 1.3 s, although neither alone is a whole second.
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The steady clock is not moved when the system time is set, so a difference between two readings
// cannot be negative.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// ---- JRNLIN ----

double ImportWithJrnlin(const fs::path& dir, int entries) {
  using namespace ledger::testing;
  // Creating base and data also creates dir itself, which the import and layout files below are
  // written into.
  fs::create_directories(dir / "base");
  fs::create_directories(dir / "data");
  ledger::ResetLedgerLibrary();
  // The host gets a fixed day, 22 December 2026, so a run does not depend on the day it is made.
  if (!host::StartHost("JRNLIN", (dir / "base").string(), (dir / "data").string(), host::DayNumberOf(2026, 12, 22))) {
    std::fprintf(stderr, "cannot start the host in %s\n", dir.c_str());
    std::exit(1);
  }
  std::vector<ledger::BalanceRecord> chart;
  // The last argument is 1 for accounts 1000 and 1100 and 2 for accounts 2000 and 2100.
  for (int a : kAccounts) chart.push_back(MakeAccount(Acct(a), "Account " + std::to_string(a), a < 2000 ? 1 : 2));
  chart.push_back(MakeAccount(Acct(3900), "Earnings", 3));
  chart.push_back(MakeAccount(Acct(3999), "Contra", 3));
  host::Status s = 0;
  ledger::CreateLedgerFiles(MakeStatus(), MakeCalendar(2025, 12, 5), chart, s);
  if (s != 0) {
    std::fprintf(stderr, "cannot set up the ledger: status %d\n", s);
    std::exit(1);
  }

  const std::string import = (dir / "IMPORT.DEL").string(), layout = (dir / "IMPORT.LAY").string();
  {
    // The layout names the fields in the order in which the import lines give them, so the two
    // must change together. The block around the stream closes it, which writes out its buffer
    // before JRNLIN runs.
    std::ofstream out(layout, std::ios::binary);
    out << "GLPeriod,2\r\nSource,8\r\nReference1,10\r\n";
    // Four pairs of account and amount follow the three leading fields, which makes the eleven
    // fields of an import line.
    for (int n = 1; n <= 4; ++n) out << "GLAcct" << n << ",11\r\nAmt" << n << ",12\r\n";
  }
  {
    std::ofstream out(import, std::ios::binary);
    for (int i = 0; i < entries; ++i) {
      // Amounts run from 1.00 to 90.99 and then repeat: entry 0 has 100 cents, entry 8999 has
      // 9099, and entry 9000 has 100 again.
      int cents = 100 + i % 9000;
      // The four amounts of an entry add up to zero. Entry 234 has 334 cents and so posts 3.34 and
      // 1.00 against -3.34 and -1.00. The cents are written digit by digit to keep a leading zero:
      // 105 becomes 1.05, not 1.5.
      out << "7,\"BENCH\",\"E" << i << "\",1000-00-000," << cents / 100 << "." << cents % 100 / 10 << cents % 10
          << ",1100-00-000,1.00,2000-00-000,-" << cents / 100 << "." << cents % 100 / 10 << cents % 10
          << ",2100-00-000,-1.00\r\n";
    }
    // The byte 0x1A, the end-of-file mark of DOS text files, follows the last line.
    out << '\x1a';
  }
  std::uint8_t* r = host::State().importRequest;
  // JrnlInMain takes no arguments; its request lies in the host's state. Zeroing it first leaves
  // every field not set below at zero.
  std::memset(r, 0, host::kImportRequestSize);
  host::TextRef(r + host::importreq::kImportFileName, 80).assign(import);
  host::PutInt16(r + host::importreq::kFormat, 1);
  host::TextRef(r + host::importreq::kExceptionsName, 9).assign("EXCEPT");
  host::TextRef(r + host::importreq::kLayoutName, 41).assign(layout);
  // The request field holds 41 characters, and the folders and name added to DIRECTORY take 22 of
  // them (/jbXXXXXX, /j and /IMPORT.LAY). So DIRECTORY may have at most 19 characters; with /tmp
  // the path has 26.
  if (layout.size() > 41) {
    std::fprintf(stderr, "the layout path %s is too long for the request: choose a shorter DIRECTORY\n", layout.c_str());
    std::exit(1);
  }

  host::terminal::TerminalOptions options;
  // The terminal opens headless with a single space as its key text, so the run needs nobody at a
  // keyboard.
  options.headless = true;
  options.keysText = " ";
  host::terminal::OpenTerminal(options);
  // The clock starts only now, so making the ledger and the import file does not count in the time
  // returned.
  Clock::time_point start = Clock::now();
  jrnlin::JrnlInMain();
  double seconds = Seconds(start);
  host::terminal::CloseTerminal();
  // A run that left entries out would look faster than it is, so any other count than the one
  // asked for ends the benchmark.
  if (jrnlin::Program().EntriesPosted != entries) {
    std::fprintf(stderr, "JRNLIN posted %d of %d entries\n", jrnlin::Program().EntriesPosted, entries);
    std::exit(1);
  }
  ledger::ResetLedgerLibrary();
  host::StopHost();
  return seconds;
}

// ---- the bare loop ----

struct Bare {
  // The connection and its statements last for one call of BareLoop. The statements have to be
  // finalized before the connection is closed, because sqlite3_close refuses a connection that
  // still has some.
  sqlite3* db = nullptr;
  sqlite3_stmt* readBalance = nullptr;
  sqlite3_stmt* readStatus = nullptr;
  sqlite3_stmt* writeStatus = nullptr;
  sqlite3_stmt* addHeader = nullptr;
  sqlite3_stmt* addDetail = nullptr;
  sqlite3_stmt* readSummary = nullptr;
  sqlite3_stmt* addSummary = nullptr;
  sqlite3_stmt* updateSummary = nullptr;
  sqlite3_stmt* addText = nullptr;
};

// Three result codes pass because this serves both the calls that answer SQLITE_OK and
// sqlite3_step, which answers SQLITE_ROW or SQLITE_DONE. Anything else ends the process.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "bare loop: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The statement belongs to the caller, who must finalize it. The SQL text itself serves as the
// label if preparing fails.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, sql);
  return s;
}

// One step runs a write to its end, but fetches only the first row of a SELECT. The reset is
// needed before the next bind, since SQLite refuses to bind to a statement that is still running.
void Step(sqlite3_stmt* s, sqlite3* db, const char* what) {
  Check(sqlite3_step(s), db, what);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
}

// Each part becomes four bytes, highest first, with the sign bit flipped, so that comparing bytes
// gives the order of signed numbers: -1 is 7F FF FF FF, 0 is 80 00 00 00 and 1000 is 80 00 03 E8.
// A part must fit in 32 bits; higher bits are dropped.
std::vector<std::uint8_t> Key(std::initializer_list<std::int64_t> parts) {
  std::vector<std::uint8_t> key;
  for (std::int64_t p : parts)
    for (int b = 3; b >= 0; --b) key.push_back(static_cast<std::uint8_t>(((p ^ 0x80000000LL) >> (8 * b)) & 0xFF));
  return key;
}

// Opens (and the first time creates) the bare loop's database and runs entries entries,
// numbering them from first: one transaction per entry, or with single one for all.
double BareLoop(const fs::path& dir, int first, int entries, bool single = false) {
  fs::create_directories(dir);
  // This has to be asked before the database is opened and created. A second call in the same
  // folder finds the file and adds to its tables.
  const bool fresh = !fs::exists(dir / "BARE.DB");
  Bare b;
  Check(sqlite3_open((dir / "BARE.DB").c_str(), &b.db), b.db, "open");
  // With these settings SQLite syncs the log at every commit, which is the cost that separates one
  // transaction per entry from one for all.
  Check(sqlite3_exec(b.db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr),
        b.db, "pragmas");
  // The records are all zeros; the loop uses them only for their sizes.
  std::vector<std::uint8_t> status(1358, 0), balance(92, 0), summary(22, 0), header(34, 0), detail(68, 0), text(48, 0);
  if (fresh) {
    // The unique keys of header, detail and text contain the entry number, so two calls on one
    // database must not use the same numbers.
    Check(sqlite3_exec(b.db,
                       "CREATE TABLE status (recno INTEGER PRIMARY KEY, data BLOB);"
                       "CREATE TABLE balance (recno INTEGER PRIMARY KEY, data BLOB, k1 BLOB, k2 BLOB);"
                       "CREATE UNIQUE INDEX balance_k1 ON balance (k1); CREATE UNIQUE INDEX balance_k2 ON balance (k2);"
                       "CREATE TABLE summary (recno INTEGER PRIMARY KEY, data BLOB, k1 BLOB);"
                       "CREATE UNIQUE INDEX summary_k1 ON summary (k1);"
                       "CREATE TABLE header (recno INTEGER PRIMARY KEY, data BLOB, k1 BLOB, k2 BLOB);"
                       "CREATE UNIQUE INDEX header_k1 ON header (k1); CREATE UNIQUE INDEX header_k2 ON header (k2);"
                       "CREATE TABLE detail (recno INTEGER PRIMARY KEY, data BLOB, k1 BLOB, k2 BLOB);"
                       "CREATE UNIQUE INDEX detail_k1 ON detail (k1); CREATE INDEX detail_k2 ON detail (k2, recno);"
                       "CREATE TABLE text (recno INTEGER PRIMARY KEY, data BLOB, k1 BLOB);"
                       "CREATE UNIQUE INDEX text_k1 ON text (k1);",
                       nullptr, nullptr, nullptr),
          b.db, "schema");
    sqlite3_stmt* s = Prepare(b.db, "INSERT INTO status (recno, data) VALUES (0, ?1)");
    sqlite3_bind_blob(s, 1, status.data(), static_cast<int>(status.size()), SQLITE_STATIC);
    Step(s, b.db, "status");
    sqlite3_finalize(s);
    s = Prepare(b.db, "INSERT INTO balance (recno, data, k1, k2) VALUES (?1, ?2, ?3, ?4)");
    int n = 0;
    for (int a : kAccounts) {
      std::vector<std::uint8_t> k1 = Key({a, 0, 0}), k2 = Key({a, 1, 0});
      sqlite3_bind_int(s, 1, n++);
      sqlite3_bind_blob(s, 2, balance.data(), static_cast<int>(balance.size()), SQLITE_STATIC);
      sqlite3_bind_blob(s, 3, k1.data(), static_cast<int>(k1.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(s, 4, k2.data(), static_cast<int>(k2.size()), SQLITE_TRANSIENT);
      Step(s, b.db, "balance");
    }
    sqlite3_finalize(s);
  }
  b.readBalance = Prepare(b.db, "SELECT recno, k1, data FROM balance WHERE k1 >= ?1 ORDER BY k1, recno");
  b.readStatus = Prepare(b.db, "SELECT recno, data FROM status WHERE recno >= ?1 ORDER BY recno");
  b.writeStatus = Prepare(b.db, "UPDATE status SET data = ?1 WHERE recno = ?2");
  // The four gaps take the table, its extra key column, the table again and the extra parameter.
  // The highest record number plus one is the new one; in an empty table max is NULL and ifnull
  // makes it 0.
  const char* add = "INSERT INTO %s (recno, data, k1%s) VALUES ((SELECT ifnull(max(recno) + 1, 0) FROM %s), ?1, ?2%s)";
  char sql[256];
  std::snprintf(sql, sizeof sql, add, "header", ", k2", "header", ", ?3");
  b.addHeader = Prepare(b.db, sql);
  std::snprintf(sql, sizeof sql, add, "detail", ", k2", "detail", ", ?3");
  b.addDetail = Prepare(b.db, sql);
  std::snprintf(sql, sizeof sql, add, "text", "", "text", "");
  b.addText = Prepare(b.db, sql);
  std::snprintf(sql, sizeof sql, add, "summary", "", "summary", "");
  b.addSummary = Prepare(b.db, sql);
  b.readSummary = Prepare(b.db, "SELECT recno, k1, data FROM summary WHERE k1 >= ?1 ORDER BY k1, recno");
  b.updateSummary = Prepare(b.db, "UPDATE summary SET data = ?1, k1 = ?2 WHERE recno = ?3");

  auto bindBlob = [](sqlite3_stmt* s, int i, const std::vector<std::uint8_t>& v) {
    // SQLite must copy the bytes here: callers pass temporary keys that are gone before the
    // statement is stepped.
    sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  };
  Clock::time_point start = Clock::now();
  if (single) Check(sqlite3_exec(b.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), b.db, "begin");
  for (int i = first; i < first + entries; ++i) {
    // IMMEDIATE takes the write lock at the start, instead of at the first write after the reads.
    if (!single) Check(sqlite3_exec(b.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), b.db, "begin");
    // Validation: the four accounts.
    for (int a : kAccounts) {
      bindBlob(b.readBalance, 1, Key({a, 0, 0}));
      Step(b.readBalance, b.db, "read balance");
    }
    // The header with the next transaction number, and the status rewritten.
    sqlite3_bind_int(b.readStatus, 1, 0);
    Step(b.readStatus, b.db, "read status");
    bindBlob(b.addHeader, 1, header);
    bindBlob(b.addHeader, 2, Key({i}));
    bindBlob(b.addHeader, 3, Key({107, i}));
    Step(b.addHeader, b.db, "add header");
    bindBlob(b.writeStatus, 1, status);
    sqlite3_bind_int(b.writeStatus, 2, 0);
    Step(b.writeStatus, b.db, "write status");
    // Each line: its detail, and its summary read and rewritten (created the first time).
    for (int n = 0; n < 4; ++n) {
      bindBlob(b.addDetail, 1, detail);
      // The first key is the entry and its line from 1, the second the account and the entry. The
      // third line of entry 5 gets (5, 3) and (2000, 5).
      bindBlob(b.addDetail, 2, Key({i, n + 1}));
      bindBlob(b.addDetail, 3, Key({kAccounts[n], i}));
      Step(b.addDetail, b.db, "add detail");
      std::vector<std::uint8_t> key = Key({kAccounts[n], 7, 107});
      bindBlob(b.readSummary, 1, key);
      int rc = sqlite3_step(b.readSummary);
      // The query returns the first key at or after the one asked for, so a row alone does not
      // prove a match. Lengths are compared first, so that memcmp stays within the column.
      bool found = rc == SQLITE_ROW && sqlite3_column_bytes(b.readSummary, 1) == static_cast<int>(key.size()) &&
                   std::memcmp(sqlite3_column_blob(b.readSummary, 1), key.data(), key.size()) == 0;
      // Column values are valid only until the reset, so the record number is taken out before it.
      int recno = found ? sqlite3_column_int(b.readSummary, 0) : -1;
      sqlite3_reset(b.readSummary);
      if (found) {
        bindBlob(b.updateSummary, 1, summary);
        bindBlob(b.updateSummary, 2, key);
        sqlite3_bind_int(b.updateSummary, 3, recno);
        Step(b.updateSummary, b.db, "update summary");
      } else {
        bindBlob(b.addSummary, 1, summary);
        bindBlob(b.addSummary, 2, key);
        Step(b.addSummary, b.db, "add summary");
      }
    }
    // The explanation line "*** Imported ***".
    bindBlob(b.addText, 1, text);
    bindBlob(b.addText, 2, Key({i, 1}));
    Step(b.addText, b.db, "add text");
    if (!single) Check(sqlite3_exec(b.db, "COMMIT", nullptr, nullptr, nullptr), b.db, "commit");
  }
  if (single) Check(sqlite3_exec(b.db, "COMMIT", nullptr, nullptr, nullptr), b.db, "commit");
  // The time is taken before the connection closes, so the checkpoint SQLite makes on closing the
  // last WAL connection is left out.
  double seconds = Seconds(start);
  for (sqlite3_stmt* s : {b.readBalance, b.readStatus, b.writeStatus, b.addHeader, b.addDetail, b.readSummary,
                          b.addSummary, b.updateSummary, b.addText})
    sqlite3_finalize(s);
  sqlite3_close(b.db);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
  // atoi gives 0 for text that is not a number, so this also catches a wrong first argument.
  if (entries <= 0) {
    std::fprintf(stderr, "usage: journal_bench [ENTRIES] [DIRECTORY]\n");
    return 2;
  }
  fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string pattern = (parent / "jbXXXXXX").string();
  // mkdtemp writes the real name over the six X characters in pattern, which is why it needs a
  // writable string. The folder is new in each run, so the databases start empty.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    return 1;
  }
  fs::path dir = pattern;
  const std::string only = argc > 3 ? argv[3] : "";
  // The bare loop runs half before and half after the import, so that a disk that gets
  // faster or slower during the run weighs on both alike.
  const int firstHalf = entries / 2;
  double bare = 0, jrnlin = 0, single = 0;
  double bareCpu = 0, jrnlinCpu = 0;
  if (only.empty() || only == "bare") {
    double cpu = CpuSeconds();
    bare += BareLoop(dir / "b", 0, firstHalf);
    bareCpu += CpuSeconds() - cpu;
  }
  if (only.empty() || only == "jrnlin") {
    // This processor time covers the whole call, with the making of the ledger and import file,
    // while the seconds returned cover only the posting run.
    double cpu = CpuSeconds();
    jrnlin = ImportWithJrnlin(dir / "j", entries);
    jrnlinCpu = CpuSeconds() - cpu;
  }
  if (only.empty() || only == "bare") {
    double cpu = CpuSeconds();
    bare += BareLoop(dir / "b", firstHalf, entries - firstHalf);
    bareCpu += CpuSeconds() - cpu;
  }
  if (only.empty() || only == "single") single = BareLoop(dir / "s", 0, entries, true);
  std::printf("entries: %d of four lines each\n", entries);
  // A time of 0 means that the loop was not chosen, so it is neither printed nor divided by.
  if (jrnlin > 0)
    std::printf("JRNLIN import:              %8.2f s  %9.1f entries/s  (processor %.2f s; goal at least 15000/s)\n",
                jrnlin, entries / jrnlin, jrnlinCpu);
  if (bare > 0)
    std::printf("bare, a transaction each:   %8.2f s  %9.1f entries/s  (processor %.2f s; half before, half after the import)\n",
                bare, entries / bare, bareCpu);
  if (single > 0)
    std::printf("bare, one transaction:      %8.2f s  %9.1f entries/s\n", single, entries / single);
  // Both times are for the same number of entries, so their quotient compares speeds: 8 s bare and
  // 2 s for JRNLIN give 4.00.
  if (jrnlin > 0 && bare > 0)
    std::printf("ratio (JRNLIN / bare with a transaction each): %.2f (goal at least 4)\n", bare / jrnlin);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
