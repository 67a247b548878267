// The file store on PostgreSQL beside SQLite, in one run:
//   export   the Delimited export of N records (default 1,000,000) by recouter from a
//            PostgreSQL data set, beside a bare libpq loop that reads the same rows in the
//            same order (one binary query) and writes the same bytes; and the same two on
//            SQLite (recouter, and the bare sqlite3_step loop of export_bench);
//   posting  JRNLIN's posting run of E entries of L lines (default 20,000 of two lines) on a
//            PostgreSQL data set, beside two bare libpq loops that send the statements a
//            store sends for each entry, one a statement at a time: the import identity read,
//            the savepoint, the account, status and summary reads, the inserts, the status
//            and summary rewrites, the run's transaction, the release; with the same group
//            commit (256 entries or 200 ms a transaction, under the data set's write lock).
//            The first loop waits for every statement's answer; the second sends them in
//            libpq's pipeline mode, a sync every 8 entries and never waiting otherwise. Then
//            JRNLIN's dry run of the same entries beside its real run, and JRNLIN on SQLite
//            (real and dry run);
//   undo     JRNLIN's undo of a posting run of E/5 and of E entries, its dry run first, on
//            PostgreSQL and on SQLite: each as a ratio to the posting run it takes back,
//            and the server's ratio over SQLite's.
// The server is the one SUITE_TEST_POSTGRESQL or --server names (scripts/pg-throwaway
// starts one; PG_FSYNC=on makes it sync as a real server does).
//
//   postgres_bench [--server ADDRESS] [--records N] [--entries E] [--lines 2|4] [--only export|posting|undo]
#include <libpq-fe.h>
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/host_state.h"
#include "host/store/store_address.h"
#include "host/terminal/terminal.h"
#include "journal/journal_entry.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_setup.h"
#include "ledger/ledger_test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::CpuSeconds;
using bench::Seconds;
using bench::Shell;

// An address without parameters gets ?dataset=NAME, one that already has some gets &dataset=NAME.
std::string WithDataSet(const std::string& server, const std::string& name) {
  return server + (server.find('?') == std::string::npos ? "?" : "&") + "dataset=" + name;
}

// Makes one shell word of s. Inside single quotes only the quote itself is special, so each one
// closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. Addresses need
// this because ? and & mean something to the shell.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Ends the process with status 1. As it does not return, callers can go straight on after a failed
// check.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "postgres_bench: %s\n", what.c_str());
  std::exit(1);
}

// The connection belongs to the caller, who closes it with PQfinish.
PGconn* Connect(const std::string& server) {
  // libpq takes the address without the store's own dataset parameter.
  PGconn* conn = PQconnectdb(server.c_str());
  if (PQstatus(conn) != CONNECTION_OK) Fail(std::string("cannot connect: ") + PQerrorMessage(conn));
  return conn;
}

// The table of a file in a data set's data schema.
std::string TableOf(PGconn* conn, const std::string& schema, const char* file) {
  // The schema is an identifier and has to be part of the SQL text; the file name is a value and
  // goes in as a parameter.
  std::string sql = "SELECT table_name FROM \"" + schema + "\".catalog WHERE name = $1";
  const char* values[] = {file};
  PGresult* r = PQexecParams(conn, sql.c_str(), 1, nullptr, values, nullptr, nullptr, 0);
  // Exactly one catalog row must match, so a file that is not in the data set stops the run here.
  if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) Fail(std::string("no file ") + file);
  // The result is the quoted schema, a dot and the table name. BareLibpqPosting cuts at the last
  // dot to get the bare table name back.
  std::string t = "\"" + schema + "\"." + PQgetvalue(r, 0, 0);
  PQclear(r);
  return t;
}

// ---- export ----

// Every record of BENCH read from the server in record order and written as the Delimited
// export writes it.
bool BareLibpqExport(const std::string& server, const std::string& schema, const fs::path& output,
                     const bench::RecordLayout& layout) {
  PGconn* conn = Connect(server);
  std::string table = TableOf(conn, schema, "BENCH");
  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (!out) return false;
  bench::Writer w(out);
  // The last argument asks for binary results, so the record bytes arrive as they are stored and
  // need no decoding from text. PQexecParams returns only when the whole result is in memory.
  PGresult* r = PQexecParams(conn, ("SELECT data FROM " + table + " ORDER BY recno").c_str(), 0, nullptr, nullptr,
                             nullptr, nullptr, 1);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) Fail(PQerrorMessage(conn));
  for (int row = 0, rows = PQntuples(r); row < rows; ++row) {
    // The record lies inside the result r and stays valid until PQclear, so the fields are read in
    // place without a copy.
    const auto* rec = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r, row, 0));
    for (int i = 0; i < bench::kFieldCount; ++i) {
      const std::uint8_t* p = rec + layout.offsets[i];
      if (i) w.Put(',');
      switch (bench::kFields[i].type) {
        // The first byte of a text field is its length and the characters follow it. The length is
        // held to 80, so a larger count byte cannot widen the field.
        case 1: w.Put('"'); w.Put(reinterpret_cast<const char*>(p + 1), std::min<int>(p[0], 80)); w.Put('"'); break;
        case 2: w.Amount(p); break;
        case 3: w.Date(host::GetInt32(p)); break;
        case 11: w.Long(host::GetInt16(p)); break;
        case 0: w.Long(host::GetInt32(p)); break;
        case 6: w.Put(p[0] ? 'T' : 'F'); break;
        case 8:
          w.Put('"');
          // An account is three 16-bit numbers, written with 4, 2 and 3 digits: 1000, 0 and 0 give
          // "1000-00-000".
          w.Digits(static_cast<std::uint64_t>(host::GetInt16(p)), 4);
          w.Put('-');
          w.Digits(static_cast<std::uint64_t>(host::GetInt16(p + 2)), 2);
          w.Put('-');
          w.Digits(static_cast<std::uint64_t>(host::GetInt16(p + 4)), 3);
          w.Put('"');
          break;
      }
    }
    w.Put("\r\n", 2);
    // The buffer is checked once per record, not at each byte, and is written out once it holds
    // more than 65024 bytes.
    if (w.buf.size() > (1 << 16) - 512) w.Flush();
  }
  // The output ends with the byte 0x1A, which has to be there for the comparison with recouter's
  // file in RunExport.
  w.Put('\x1a');
  w.Flush();
  PQclear(r);
  PQfinish(conn);
  // fclose writes what is still buffered, so a full disk may show only here; its result decides
  // whether the run counts as good.
  return std::fclose(out) == 0;
}

int RunExport(const std::string& server, std::int64_t records) {
  bench::BenchSet set = bench::BenchSetOf("", "postgres_bench");
  // The process number in the name keeps two benchmarks running at once on one server out of each
  // other's data sets.
  std::string dataSet = "bench_" + std::to_string(::getpid());
  std::string address = WithDataSet(server, dataSet);
  std::printf("export: %lld records of %d fields\n", static_cast<long long>(records), bench::kFieldCount);
  auto prepared = Clock::now();
  // The steps build on each other: the SQLite data set, the export definition in it, then the copy
  // to the server, which comes last so that there is something to copy. Shell gives nonzero on
  // failure, and the first failure skips the rest.
  if (!bench::MakeDataSet(set, records, "postgres_bench") ||
      Shell("'" + set.hostctl + "' expdef" + set.options + "BENCH --format delimited >/dev/null") ||
      Shell("'" + set.hostctl + "'" + set.options + "store copy --to " + Quote(address) + " >/dev/null"))
    Fail("the data sets could not be made");
  std::printf("  data sets ready in %.1f s (SQLite, then copied to the server)\n", Seconds(prepared));

  const int runs = 3;
  const bench::RecordLayout layout = bench::LayoutOfFields();
  const std::string recouter = "'" + set.recouter + "'" + set.options + "--today 2026-12-21 ";
  bench::Timing pg = bench::Best(runs, [&] {
    return Shell(recouter + "--store " + Quote(address) + " BENCH </dev/null >/dev/null 2>&1") == 0;
  });
  // recouter writes BENCH.DEL into the data folder whichever store it reads. The file is moved
  // away here because the SQLite runs below write the same name.
  fs::rename(set.data / "BENCH.DEL", set.root / "pg.del");
  bench::Timing pgBare = bench::Best(runs, [&] {
    return BareLibpqExport(server, host::store::SchemaName(dataSet, host::store::kPlaceData), set.root / "pgbare.del",
                           layout);
  });
  bench::Timing lite = bench::Best(runs, [&] {
    return Shell(recouter + "--store sqlite: BENCH </dev/null >/dev/null 2>&1") == 0;
  });
  bench::Timing liteBare =
      bench::Best(runs, [&] { return bench::BareLoop(set.data, set.root / "bare.del", layout, bench::EveryRecord{}); });
  // Each of the other three files is compared with pg.del, directly or through a file already
  // found equal to it, so three comparisons cover all four.
  bool same = bench::ReadWhole(set.root / "pg.del") == bench::ReadWhole(set.root / "pgbare.del") &&
              bench::ReadWhole(set.data / "BENCH.DEL") == bench::ReadWhole(set.root / "pg.del") &&
              bench::ReadWhole(set.root / "bare.del") == bench::ReadWhole(set.root / "pg.del");
  std::printf("  best of %d runs                 wall s     CPU s\n", runs);
  std::printf("  recouter from PostgreSQL    %8.3f  %8.3f\n", pg.wall, pg.cpu);
  std::printf("  bare libpq loop             %8.3f  %8.3f\n", pgBare.wall, pgBare.cpu);
  // The quotient is of wall times, so lower is better: 3.0 s against 1.5 s gives 2.00, just within
  // the goal.
  std::printf("  recouter / libpq loop       %8.2f            (goal: at most 2.00)\n", pg.wall / pgBare.wall);
  std::printf("  recouter from SQLite        %8.3f  %8.3f\n", lite.wall, lite.cpu);
  std::printf("  bare sqlite3_step loop      %8.3f  %8.3f\n", liteBare.wall, liteBare.cpu);
  std::printf("  recouter / sqlite3 loop     %8.2f\n", lite.wall / liteBare.wall);
  std::printf("  the four outputs %s byte for byte\n", same ? "are equal" : "DIFFER");
  fs::remove_all(set.root);
  // Different outputs make the exit status 1; missing the speed goal does not.
  return same ? 0 : 1;
}

// ---- posting ----

constexpr int kAccounts[4] = {1000, 1100, 2000, 2100};

// A data set with the ledger of the journal benchmark, on the store of address ("" SQLite).
void MakeLedger(const fs::path& dir, const std::string& address) {
  using namespace ledger::testing;
  // Builds the ledger and leaves the host started on it. The caller then either runs
  // PostWithJrnlin, which stops the host at its end, or calls StopHost itself.
  fs::create_directories(dir / "base");
  fs::create_directories(dir / "data");
  ledger::ResetLedgerLibrary();
  if (!host::StartHost("JRNLIN", (dir / "base").string(), (dir / "data").string(), host::DayNumberOf(2026, 12, 22),
                       address))
    Fail("cannot start the host in " + dir.string());
  std::vector<ledger::BalanceRecord> chart;
  for (int a : kAccounts) chart.push_back(MakeAccount(Acct(a), "Account " + std::to_string(a), a < 2000 ? 1 : 2));
  chart.push_back(MakeAccount(Acct(3900), "Earnings", 3));
  chart.push_back(MakeAccount(Acct(3999), "Contra", 3));
  host::Status s = 0;
  // The status comes back through s, and anything but 0 ends the benchmark.
  ledger::CreateLedgerFiles(MakeStatus(), MakeCalendar(2025, 12, 5), chart, s);
  if (s != 0) Fail("cannot set up the ledger: status " + std::to_string(s));
}

// JRNLIN's posting run of entries four-line entries on the data set MakeLedger made in dir;
// the host stays started on it from MakeLedger. Seconds of the run.
double PostWithJrnlin(const fs::path& dir, int entries, int lines, bool dryRun = false) {
  const std::string import = (dir / "IMPORT.DEL").string(), layout = (dir / "IMPORT.LAY").string();
  {
    std::ofstream out(layout, std::ios::binary);
    out << "GLPeriod,2\r\nSource,8\r\nReference1,10\r\n";
    for (int n = 1; n <= lines; ++n) out << "GLAcct" << n << ",11\r\nAmt" << n << ",12\r\n";
  }
  {
    std::ofstream out(import, std::ios::binary);
    for (int i = 0; i < entries; ++i) {
      int cents = 100 + i % 9000;
      if (lines == 4)
        out << "7,\"BENCH\",\"E" << i << "\",1000-00-000," << cents / 100 << "." << cents % 100 / 10 << cents % 10
            << ",1100-00-000,1.00,2000-00-000,-" << cents / 100 << "." << cents % 100 / 10 << cents % 10
            << ",2100-00-000,-1.00\r\n";
      else
        out << "7,\"BENCH\",\"E" << i << "\",1000-00-000," << cents / 100 << "." << cents % 100 / 10 << cents % 10
            << ",2000-00-000,-" << cents / 100 << "." << cents % 100 / 10 << cents % 10 << "\r\n";
    }
    out << '\x1a';
  }
  if (layout.size() > 41) Fail("the layout path " + layout + " is too long for the request");
  std::uint8_t* r = host::State().importRequest;
  std::memset(r, 0, host::kImportRequestSize);
  host::TextRef(r + host::importreq::kImportFileName, 80).assign(import);
  host::PutInt16(r + host::importreq::kFormat, 1);
  host::TextRef(r + host::importreq::kExceptionsName, 9).assign("EXCEPT");
  host::TextRef(r + host::importreq::kLayoutName, 41).assign(layout);
  r[host::importreq::kDryRun] = dryRun ? 1 : 0;
  host::terminal::TerminalOptions options;
  options.headless = true;
  options.keysText = " ";
  host::terminal::OpenTerminal(options);
  Clock::time_point start = Clock::now();
  jrnlin::JrnlInMain();
  double seconds = Seconds(start);
  host::terminal::CloseTerminal();
  if (jrnlin::Program().EntriesPosted != entries)
    Fail("JRNLIN posted " + std::to_string(jrnlin::Program().EntriesPosted) + " of " + std::to_string(entries));
  ledger::ResetLedgerLibrary();
  host::StopHost();
  return seconds;
}

// In pipeline mode statements are sent and their answers read at the next sync.
bool pipelined = false;
int unanswered = 0;  // statements sent in the pipeline since its last sync

// Reads every answer up to the sync just sent; a failed statement ends the benchmark.
void DrainPipeline(PGconn* conn) {
  if (PQpipelineSync(conn) != 1) Fail(std::string("sync: ") + PQerrorMessage(conn));
  for (; unanswered > 0; --unanswered) {
    PGresult* r = PQgetResult(conn);
    if (!r) Fail(std::string("pipeline: ") + PQerrorMessage(conn));
    ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) Fail(std::string("pipeline: ") + PQresultErrorMessage(r));
    PQclear(r);
    while (PGresult* more = PQgetResult(conn)) PQclear(more);
  }
  PGresult* sync = PQgetResult(conn);
  if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) Fail("pipeline: no sync");
  PQclear(sync);
}

// One prepared statement of the bare loop, with binary parameters.
struct Statement {
  PGconn* conn;
  std::string name;
  void Run(std::initializer_list<std::pair<const void*, int>> params, const char* what) const {
    const char* values[12];
    int lengths[12], formats[12];
    int n = 0;
    for (auto [p, len] : params) {
      values[n] = static_cast<const char*>(p);
      lengths[n] = len;
      formats[n] = 1;
      ++n;
    }
    if (pipelined) {
      if (PQsendQueryPrepared(conn, name.c_str(), n, values, lengths, formats, 1) != 1)
        Fail(std::string(what) + ": " + PQerrorMessage(conn));
      ++unanswered;
      return;
    }
    PGresult* r = PQexecPrepared(conn, name.c_str(), n, values, lengths, formats, 1);
    ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) Fail(std::string(what) + ": " + PQerrorMessage(conn));
    PQclear(r);
  }
};

void Exec(PGconn* conn, const char* sql) {
  if (pipelined) {
    if (PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 1) != 1)
      Fail(std::string(sql) + ": " + PQerrorMessage(conn));
    ++unanswered;
    return;
  }
  PGresult* r = PQexec(conn, sql);
  if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
    Fail(std::string(sql) + ": " + PQerrorMessage(conn));
  PQclear(r);
}

// These are PostgreSQL's fixed type numbers for int4, int8, bytea and text, so they need no lookup
// on the server.
constexpr Oid kInt4 = 23, kInt8 = 20, kBytea = 17, kText = 25;

Statement Prepare(PGconn* conn, const std::string& sql, std::vector<Oid> types) {
  // The counter gives every statement its own name (b1, b2 and so on), since one connection cannot
  // hold two prepared statements with the same name.
  static int serial = 0;
  Statement s{conn, "b" + std::to_string(++serial)};
  PGresult* r = PQprepare(conn, s.name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data());
  if (PQresultStatus(r) != PGRES_COMMAND_OK) Fail(sql + ": " + PQerrorMessage(conn));
  PQclear(r);
  return s;
}

// The store's insert inside a transaction (the file's catalog row locked before, once in
// the transaction), and that lock.
std::string InsertSql(const std::string& table, int keys) {
  // Parameter 1 is the table name, 2 the record and 3 onwards the keys, which is why key k uses k
  // + 2. For two keys the columns are recno, data, k1, k2 and the values after the number are $2,
  // $3, $4.
  std::string cols = "recno, data", values = "$2";
  for (int k = 1; k <= keys; ++k) {
    cols += ", k" + std::to_string(k);
    values += ", $" + std::to_string(k + 2);
  }
  // An aggregate without GROUP BY returns one row even from an empty table, so the first record is
  // inserted too and gets number 0. The condition on $1 holds for every call that names its table.
  return "INSERT INTO " + table + " (" + cols + ") SELECT coalesce(max(recno) + 1, 0), " + values + " FROM " + table +
         " WHERE $1::text IS NOT NULL RETURNING recno";
}
std::string LockSql(const std::string& schema) {
  // The row lock lasts until the transaction ends. Others who take it before inserting have to
  // wait, so two of them cannot work out the same max(recno) + 1.
  return "SELECT 1 FROM \"" + schema + "\".catalog WHERE table_name = $1 FOR UPDATE";
}

// Binary integer parameters travel in network byte order, highest byte first, whatever the order
// of this machine.
std::uint32_t Net(std::uint32_t v) { return htonl(v); }

// The statements the store sends for each posted entry, on the tables of the data set that
// MakeLedger made, grouped as the commit group groups them.
double BareLibpqPosting(const std::string& server, const std::string& dataSet, int entries, int lines,
                        bool inPipeline) {
  PGconn* conn = Connect(server);
  const std::string schema = host::store::SchemaName(dataSet, host::store::kPlaceData);
  auto shortName = [](const std::string& qualified) { return qualified.substr(qualified.rfind('.') + 1); };
  std::string balance = TableOf(conn, schema, "GLBAL"), summary = TableOf(conn, schema, "GLSUM"),
              status = TableOf(conn, schema, "GLSTATUS"), header = TableOf(conn, schema, "GJHEADER"),
              detail = TableOf(conn, schema, "GJDETAIL"), text = TableOf(conn, schema, "GJTEXT"),
              identity = TableOf(conn, schema, "GJIMPORT"), runTx = TableOf(conn, schema, "GJRUNTX");
  std::string summaryName = shortName(summary), headerName = shortName(header), detailName = shortName(detail),
              textName = shortName(text), identityName = shortName(identity), runTxName = shortName(runTx);
  Statement readIdentity = Prepare(conn, "SELECT recno, k1, data FROM " + identity + " WHERE k1 >= $1 ORDER BY k1, recno LIMIT $2", {kBytea, kInt4});
  Statement readAccount = Prepare(conn, "SELECT recno, k1, data FROM " + balance + " WHERE k1 >= $1 ORDER BY k1 LIMIT $2", {kBytea, kInt4});
  Statement readStatus = Prepare(conn, "SELECT recno, data FROM " + status + " WHERE recno >= $1 ORDER BY recno LIMIT $2", {kInt4, kInt4});
  Statement writeStatus = Prepare(conn, "UPDATE " + status + " SET data = $2 WHERE recno = $1", {kInt4, kBytea});
  Statement addHeader = Prepare(conn, InsertSql(header, 2), {kText, kBytea, kBytea, kBytea});
  Statement addDetail = Prepare(conn, InsertSql(detail, 2), {kText, kBytea, kBytea, kBytea});
  Statement readSummary = Prepare(conn, "SELECT recno, k1, data FROM " + summary + " WHERE k1 >= $1 ORDER BY k1 LIMIT $2", {kBytea, kInt4});
  Statement addSummary = Prepare(conn, InsertSql(summary, 1), {kText, kBytea, kBytea});
  Statement writeSummary = Prepare(conn, "UPDATE " + summary + " SET data = $2, k1 = $3 WHERE recno = $1", {kInt4, kBytea, kBytea});
  Statement addText = Prepare(conn, InsertSql(text, 1), {kText, kBytea, kBytea});
  Statement addIdentity = Prepare(conn, InsertSql(identity, 2), {kText, kBytea, kBytea, kBytea});
  Statement addRunTx = Prepare(conn, InsertSql(runTx, 1), {kText, kBytea, kBytea});
  Statement lock = Prepare(conn, "SELECT pg_advisory_xact_lock($1)", {kInt8});
  Statement lockFile = Prepare(conn, LockSql(schema), {kText});
  std::set<std::string> locked;  // the files whose catalog row the open transaction holds
  auto inserting = [&](const std::string& file) {
    if (locked.insert(file).second)
      lockFile.Run({{file.data(), static_cast<int>(file.size())}}, "lock file");
  };

  PGresult* oid = PQexecParams(conn, ("SELECT oid::int8 FROM pg_namespace WHERE nspname = '" + schema + "'").c_str(), 0,
                               nullptr, nullptr, nullptr, nullptr, 0);
  std::int64_t lockKey = (0x53540001LL << 32) | std::atoll(PQgetvalue(oid, 0, 0));
  PQclear(oid);
  std::uint32_t lockWords[2] = {Net(static_cast<std::uint32_t>(lockKey >> 32)), Net(static_cast<std::uint32_t>(lockKey))};

  std::vector<std::uint8_t> statusRec(1358, 0), summaryRec(22, 0), headerRec(34, 0), detailRec(68, 0), textRec(48, 0),
      identityRec(130, 0), runTxRec(18, 0);
  auto key = [](std::initializer_list<std::uint32_t> parts) {
    std::vector<std::uint8_t> k;
    for (std::uint32_t p : parts)
      for (int b = 3; b >= 0; --b) k.push_back(static_cast<std::uint8_t>((p >> (8 * b)) & 0xFF));
    return k;
  };
  auto bytes = [](const std::vector<std::uint8_t>& v) { return std::pair<const void*, int>{v.data(), static_cast<int>(v.size())}; };
  auto textParam = [](const std::string& s) { return std::pair<const void*, int>{s.data(), static_cast<int>(s.size())}; };
  std::uint32_t eight = Net(8), zero = Net(0);
  auto int4 = [](const std::uint32_t& v) { return std::pair<const void*, int>{&v, 4}; };

  // The summaries the entries update, made once as the first entry would.
  std::vector<std::uint8_t> summaryKeys[4];
  Exec(conn, "BEGIN");
  for (int n = 0; n < 4; ++n) {
    summaryKeys[n] = key({static_cast<std::uint32_t>(kAccounts[n]), 7, 107});
    inserting(summaryName);
    addSummary.Run({textParam(summaryName), bytes(summaryRec), bytes(summaryKeys[n])}, "summary");
  }
  Exec(conn, "COMMIT");
  locked.clear();
  std::uint32_t summaryRecno[4] = {Net(0), Net(1), Net(2), Net(3)};

  Clock::time_point start = Clock::now();
  pipelined = inPipeline;
  unanswered = 0;
  if (pipelined && PQenterPipelineMode(conn) != 1) Fail("cannot enter pipeline mode");
  int accounts[4] = {kAccounts[0], kAccounts[1], kAccounts[2], kAccounts[3]};
  int summaryOf[4] = {0, 1, 2, 3};
  if (lines == 2) {
    accounts[1] = kAccounts[2];
    summaryOf[1] = 2;
  }
  Clock::time_point groupSince;
  int inGroup = 0;
  bool open = false;
  for (int i = 0; i < entries; ++i) {
    std::vector<std::uint8_t> identityKey = key({0xABCD0000u + static_cast<std::uint32_t>(i), 1, 2, 3, 4, 5, 6, 7, 1});
    if (!open) {
      Exec(conn, "BEGIN");
      Exec(conn, "SET LOCAL lock_timeout = '5s'");
      lock.Run({{lockWords, 8}}, "lock");
      open = true;
      groupSince = Clock::now();
    }
    readIdentity.Run({bytes(identityKey), int4(eight)}, "read identity");
    Exec(conn, "SAVEPOINT entry_unit");
    for (int l = 0; l < lines; ++l) {
      std::vector<std::uint8_t> k = key({static_cast<std::uint32_t>(accounts[l]), 0, 0});
      readAccount.Run({bytes(k), int4(eight)}, "read account");
    }
    readStatus.Run({int4(zero), int4(eight)}, "read status");
    std::vector<std::uint8_t> hk1 = key({static_cast<std::uint32_t>(i)}), hk2 = key({107, static_cast<std::uint32_t>(i)});
    inserting(headerName);
    addHeader.Run({textParam(headerName), bytes(headerRec), bytes(hk1), bytes(hk2)}, "add header");
    writeStatus.Run({int4(zero), bytes(statusRec)}, "write status");
    for (int l = 0; l < lines; ++l) {
      const int n = summaryOf[l];
      std::vector<std::uint8_t> dk1 = key({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(l + 1)}),
                                dk2 = key({static_cast<std::uint32_t>(accounts[l]), static_cast<std::uint32_t>(i)});
      inserting(detailName);
      addDetail.Run({textParam(detailName), bytes(detailRec), bytes(dk1), bytes(dk2)}, "add detail");
      readSummary.Run({bytes(summaryKeys[n]), int4(eight)}, "read summary");
      writeSummary.Run({int4(summaryRecno[n]), bytes(summaryRec), bytes(summaryKeys[n])}, "write summary");
    }
    for (std::uint32_t line = 1; line <= 1; ++line) {
      std::vector<std::uint8_t> tk = key({static_cast<std::uint32_t>(i), line});
      inserting(textName);
      addText.Run({textParam(textName), bytes(textRec), bytes(tk)}, "add text");
    }
    std::vector<std::uint8_t> ik2 = key({static_cast<std::uint32_t>(i)});
    inserting(identityName);
    addIdentity.Run({textParam(identityName), bytes(identityRec), bytes(identityKey), bytes(ik2)}, "add identity");
    std::vector<std::uint8_t> rk = key({1, static_cast<std::uint32_t>(i)});
    inserting(runTxName);
    addRunTx.Run({textParam(runTxName), bytes(runTxRec), bytes(rk)}, "add run transaction");
    Exec(conn, "RELEASE entry_unit");
    ++inGroup;
    // The answers are read every few entries, so that they never fill the connection.
    if (pipelined && inGroup % 8 == 0) DrainPipeline(conn);
    if (inGroup >= jrnlin::kGroupEntries ||
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - groupSince).count() >= jrnlin::kGroupMillis) {
      Exec(conn, "COMMIT");
      if (pipelined) DrainPipeline(conn);
      locked.clear();
      open = false;
      inGroup = 0;
    }
  }
  if (open) Exec(conn, "COMMIT");
  if (pipelined) {
    DrainPipeline(conn);
    PQexitPipelineMode(conn);
    pipelined = false;
  }
  double seconds = Seconds(start);
  PQfinish(conn);
  return seconds;
}

int RunPosting(const std::string& server, int entries, int lines) {
  std::string pattern = (fs::temp_directory_path() / "pbXXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make " + pattern);
  fs::path dir = pattern;
  std::string tag = std::to_string(::getpid());
  std::printf("posting: %d entries of %d lines\n", entries, lines);

  // Each bare loop runs half before and half after JRNLIN, so that a server that gets
  // faster or slower weighs on all alike; each half has a fresh data set, as JRNLIN has.
  double bare = 0, piped = 0;
  auto bareHalves = [&](const char* half, int count) {
    std::string name = std::string("pipe") + half + "_" + tag;
    MakeLedger(dir / name, WithDataSet(server, name));
    host::StopHost();
    piped += BareLibpqPosting(server, name, count, lines, true);
    name = std::string("bare") + half + "_" + tag;
    MakeLedger(dir / name, WithDataSet(server, name));
    host::StopHost();
    bare += BareLibpqPosting(server, name, count, lines, false);
  };
  bareHalves("1", entries / 2);
  MakeLedger(dir / "pg", WithDataSet(server, "post_" + tag));
  double cpu = CpuSeconds();
  double pg = PostWithJrnlin(dir / "pg", entries, lines);
  double pgCpu = CpuSeconds() - cpu;
  bareHalves("2", entries - entries / 2);
  MakeLedger(dir / "pd", WithDataSet(server, "dry_" + tag));
  double pgDry = PostWithJrnlin(dir / "pd", entries, lines, true);
  MakeLedger(dir / "lite", "");
  double lite = PostWithJrnlin(dir / "lite", entries, lines);
  MakeLedger(dir / "ld", "");
  double liteDry = PostWithJrnlin(dir / "ld", entries, lines, true);

  std::printf("  JRNLIN on PostgreSQL     %8.2f s  %9.1f entries/s  (processor %.2f s)\n", pg, entries / pg, pgCpu);
  std::printf("  pipelined libpq loop     %8.2f s  %9.1f entries/s  (half before, half after)\n", piped, entries / piped);
  std::printf("  a round trip a statement %8.2f s  %9.1f entries/s  (half before, half after)\n", bare, entries / bare);
  std::printf("  ratio (JRNLIN / pipelined loop)     %8.3f  (goal at least 0.8)\n", piped / pg);
  std::printf("  ratio (JRNLIN / round-trip loop)    %8.3f\n", bare / pg);
  std::printf("  JRNLIN dry run on PostgreSQL %8.2f s  (%.2f x its real run; goal at most 2)\n", pgDry, pgDry / pg);
  std::printf("  JRNLIN on SQLite         %8.2f s  %9.1f entries/s; dry run %.2f s\n", lite, entries / lite, liteDry);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}

// ---- undo ----

// Standard output kept in a string for the life of the object: a run's lines would bury
// the table.
class KeptStdout {
 public:
  KeptStdout() : shown_(std::cout.rdbuf(kept_.rdbuf())) {}
  ~KeptStdout() { std::cout.rdbuf(shown_); }
  std::string str() const { return kept_.str(); }

 private:
  std::ostringstream kept_;
  std::streambuf* shown_;
};

// JRNLIN's undo of run 1 (or its dry run) on the data set MakeLedger made in dir, on the
// store of address. Seconds of the run.
double UndoWithJrnlin(const fs::path& dir, const std::string& address, int entries, bool dryRun) {
  if (!host::StartHost("JRNLIN", (dir / "base").string(), (dir / "data").string(), host::DayNumberOf(2026, 12, 22),
                       address))
    Fail("cannot start the host in " + dir.string());
  std::uint8_t* r = host::State().importRequest;
  std::memset(r, 0, host::kImportRequestSize);
  r[host::importreq::kRunCommand] = host::kUndoRun;
  host::PutInt32(r + host::importreq::kRunNumber, 1);
  r[host::importreq::kDryRun] = dryRun ? 1 : 0;
  host::terminal::TerminalOptions options;
  options.headless = true;
  options.keysText = " ";
  host::terminal::OpenTerminal(options);
  std::string said;
  double seconds = 0;
  {
    KeptStdout out;
    Clock::time_point start = Clock::now();
    jrnlin::JrnlInMain();
    seconds = Seconds(start);
    said = out.str();
  }
  host::terminal::CloseTerminal();
  const std::string expected = std::to_string(entries) + (dryRun ? " entries would be reversed" : " entries reversed");
  if (said.find(": " + expected) == std::string::npos)
    Fail("the undo did not say \"" + expected + "\"; its last line: " + said.substr(said.rfind('\n', said.size() - 2) + 1));
  ledger::ResetLedgerLibrary();
  host::StopHost();
  return seconds;
}

int RunUndo(const std::string& server, int entries, int lines) {
  std::string pattern = (fs::temp_directory_path() / "puXXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make " + pattern);
  fs::path dir = pattern;
  std::string tag = std::to_string(::getpid());
  std::printf("undo: a posting run of E entries of %d lines, its undo's dry run, then its undo\n", lines);
  std::printf("  %8s  %-10s  %9s  %9s %9s  %9s %9s\n", "entries", "store", "posting s", "dry run s", "x posting",
              "undo s", "x posting");
  struct Ratios {
    double dry, undo;
  };
  for (int size : {entries / 5, entries}) {
    Ratios of[2] = {};
    for (int store = 0; store < 2; ++store) {
      std::string name = store == 0 ? "upg" : "ulite";
      name += std::to_string(size);
      const std::string address = store == 0 ? WithDataSet(server, name + "_" + tag) : "";
      MakeLedger(dir / name, address);
      double post = 0;
      {
        KeptStdout quiet;
        post = PostWithJrnlin(dir / name, size, lines);
      }
      double dry = UndoWithJrnlin(dir / name, address, size, true);
      double undo = UndoWithJrnlin(dir / name, address, size, false);
      of[store] = {dry / post, undo / post};
      std::printf("  %8d  %-10s  %9.2f  %9.2f %9.2f  %9.2f %9.2f\n", size, store == 0 ? "PostgreSQL" : "SQLite", post,
                  dry, dry / post, undo, undo / post);
    }
    std::printf("  %8d  the server's ratio over SQLite's: dry run %.2f, undo %.2f (goal at most 2)\n", size,
                of[0].dry / of[1].dry, of[0].undo / of[1].undo);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server = std::getenv("SUITE_TEST_POSTGRESQL") ? std::getenv("SUITE_TEST_POSTGRESQL") : "";
  std::int64_t records = 1000000;
  int entries = 20000;
  int lines = 2;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--server" && i + 1 < argc) server = argv[++i];
    else if (a == "--records" && i + 1 < argc) records = std::atoll(argv[++i]);
    else if (a == "--entries" && i + 1 < argc) entries = std::atoi(argv[++i]);
    else if (a == "--lines" && i + 1 < argc && (std::string(argv[i + 1]) == "2" || std::string(argv[i + 1]) == "4"))
      lines = std::atoi(argv[++i]);
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else {
      std::fprintf(stderr, "usage: postgres_bench [--server ADDRESS] [--records N] [--entries E] [--lines 2|4] [--only export|posting|undo]\n");
      return 2;
    }
  }
  if (server.empty()) {
    std::fprintf(stderr, "postgres_bench: give the server with --server ADDRESS or SUITE_TEST_POSTGRESQL\n"
                         "  (scripts/pg-throwaway start DIR starts one and prints its address)\n");
    return 2;
  }
  int status = 0;
  if (only.empty() || only == "export") status |= RunExport(server, records);
  if (only.empty() || only == "posting") status |= RunPosting(server, entries, lines);
  if (only.empty() || only == "undo") status |= RunUndo(server, entries, lines);
  return status;
}
