// The data set of the export benchmarks (export_bench, criteria_bench): ten fields of every
// kind, record i's values made the same way every time, so that one data set serves both.
// Also what both measure with: the clocks, the shell, and the bare loop, the floor of this
// design (the records stepped out of the store's SQLite table with sqlite3_step and the
// Delimited or the UTF-8 CSV lines formatted by hand).
#pragma once

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/types.h"
#include "values/field_types.h"

namespace bench {

namespace fs = std::filesystem;

struct Field {
  const char* name;
  int type;
  int length;
  int decimals;
};
// Ten fields: two texts, two amounts, two dates, a short, a long, a logical, an account;
// then the export mark (a logical byte), which is not exported.
inline constexpr Field kFields[] = {
    {"Name", 1, 20, 0}, {"City", 1, 15, 0}, {"Amount", 2, 10, 2}, {"Balance", 2, 10, 2}, {"Sold", 3, 4, 0},
    {"Due", 3, 4, 0},   {"Qty", 11, 2, 0},  {"Count", 0, 4, 0},    {"Paid", 6, 1, 0},     {"Acct", 8, 6, 0},
};
inline constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];
enum { kName, kCity, kAmount, kBalance, kSold, kDue, kQty, kCount, kPaid, kAcct };
inline constexpr const char* kMarkFieldName = "xlpqMark";

// Where each field stands in a data record, as the data dictionary places them.
struct RecordLayout {
  int offsets[kFieldCount];
  int markOffset = 0;
  int size = 0;
};
inline RecordLayout LayoutOfFields() {
  RecordLayout layout;
  int running = 0;
  for (int i = 0; i < kFieldCount; ++i)
    layout.offsets[i] =
        values::NextFieldOffset(running, values::FieldStorageSize(kFields[i].type, kFields[i].length));
  layout.markOffset = values::NextFieldOffset(running, values::FieldStorageSize(6, 1));
  layout.size = running;
  return layout;
}

// ---- clocks and the shell ----

inline std::string BinaryDir() {
  const char* d = std::getenv("SUITE_BINARY_DIR");
  if (d) return d;
  return fs::canonical("/proc/self/exe").parent_path().parent_path().string();
}

inline int Shell(const std::string& command) {
  int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

inline double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds (user and system) used so far by this process and its finished children: the
// measure that other work on a busy machine disturbs least.
inline double CpuSeconds() {
  auto seconds = [](const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self) + seconds(children);
}

struct Timing {
  double wall = 1e30;
  double cpu = 1e30;
};

// Best of `runs` timings of f, wall clock and CPU; negative when f failed.
template <class F>
Timing Best(int runs, F f) {
  Timing best;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    if (!f()) return {-1, -1};
    best.wall = std::min(best.wall, Seconds(start));
    best.cpu = std::min(best.cpu, CpuSeconds() - cpu);
  }
  return best;
}

inline std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- the records ----

// Record i's values, the same for the data file (as CSV for hostctl load) and the typed table.
struct Values {
  std::string name, city;
  std::int64_t amountCents, balanceCents;
  int soldYear, soldMonth, soldDay, dueYear, dueMonth, dueDay;
  int qty, count;
  bool paid;
  int acct[3];
};
inline Values ValuesOf(std::int64_t i) {
  Values v;
  v.name = "Customer " + std::to_string(i);
  static const char* cities[] = {"Springfield", "Riverton", "Lakeside", "Hillcrest", "Fairview"};
  v.city = cities[i % 5];
  v.amountCents = (i * 7919) % 10000000 - 2000000;
  v.balanceCents = (i * 104729) % 100000000;
  v.soldYear = 1990 + static_cast<int>(i % 36);
  v.soldMonth = 1 + static_cast<int>(i % 12);
  v.soldDay = 1 + static_cast<int>(i % 28);
  v.dueYear = 2026;
  v.dueMonth = 1 + static_cast<int>((i / 12) % 12);
  v.dueDay = 1 + static_cast<int>((i / 7) % 28);
  v.qty = static_cast<int>(i % 2000) - 1000;
  v.count = static_cast<int>(i * 31);
  v.paid = i % 3 == 0;
  v.acct[0] = 1000 + static_cast<int>(i % 9000);
  v.acct[1] = static_cast<int>(i % 100);
  v.acct[2] = static_cast<int>(i % 1000);
  return v;
}

inline std::string Cents(std::int64_t c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", c < 0 ? "-" : "", static_cast<long long>((c < 0 ? -c : c) / 100),
                static_cast<long long>((c < 0 ? -c : c) % 100));
  return buf;
}

// The field definitions (bench.def), the records as CSV for hostctl load (bench.csv) and as
// the typed table's CSV (typed.csv), in dir.
inline bool MakeData(const fs::path& dir, std::int64_t records) {
  std::ofstream def(dir / "bench.def");
  for (const Field& f : kFields) {
    def << "field " << f.name << " " << f.type << " " << f.length;
    if (f.decimals) def << " " << f.decimals;
    def << "\n";
  }
  def << "field " << kMarkFieldName << " 6 1\n";  // the export mark, after the exported fields
  // Two keys, as a user's customer file has: a unique number and a name order that differs
  // from the record order, so that every rewrite of a marked export meets both indexes.
  def << "key 1 Count unique\nkey 2 City,Name\n";
  def.close();
  std::ofstream csv(dir / "bench.csv");
  std::ofstream typed(dir / "typed.csv");
  csv << "Name,City,Amount,Balance,Sold,Due,Qty,Count,Paid,Acct," << kMarkFieldName << "\n";
  char line[256];
  for (std::int64_t i = 0; i < records; ++i) {
    Values v = ValuesOf(i);
    std::snprintf(line, sizeof line, "%s,%s,%s,%s,%04d-%02d-%02d,%04d-%02d-%02d,%d,%d,%s,%04d-%02d-%03d,F\n",
                  v.name.c_str(), v.city.c_str(), Cents(v.amountCents).c_str(), Cents(v.balanceCents).c_str(), v.soldYear,
                  v.soldMonth, v.soldDay, v.dueYear, v.dueMonth, v.dueDay, v.qty, v.count, v.paid ? "T" : "F",
                  v.acct[0], v.acct[1], v.acct[2]);
    csv << line;
    std::snprintf(line, sizeof line, "%s,%s,%lld,%lld,%d,%d,%d,%d,%d,%d,%d,%d\n", v.name.c_str(), v.city.c_str(),
                  static_cast<long long>(v.amountCents), static_cast<long long>(v.balanceCents),
                  host::DayNumberOf(v.soldYear, v.soldMonth, v.soldDay), host::DayNumberOf(v.dueYear, v.dueMonth, v.dueDay),
                  v.qty, v.count, v.paid ? 1 : 0, v.acct[0], v.acct[1], v.acct[2]);
    typed << line;
  }
  return csv.good() && typed.good();
}

// ---- the data set ----

// The folders and programs of one benchmark run: root holds the made files, base and data
// the data set; options is the " --base B --data D " every program is given.
struct BenchSet {
  fs::path root, base, data;
  std::string options;
  std::string hostctl, recouter;
};

// A run's set in keep, or in a fresh temporary folder named for program when keep is empty.
inline BenchSet BenchSetOf(const std::string& keep, const std::string& program) {
  BenchSet set;
  std::string bin = BinaryDir();
  set.hostctl = bin + "/hostctl/hostctl";
  set.recouter = bin + "/export/recouter";
  set.root = keep.empty() ? fs::temp_directory_path() / (program + "_" + std::to_string(::getpid())) : fs::path(keep);
  fs::create_directories(set.root);
  set.base = set.root / "base";
  set.data = set.root / "data";
  set.options = " --base '" + set.base.string() + "' --data '" + set.data.string() + "' ";
  return set;
}

inline bool DataSetExists(const BenchSet& set) { return fs::exists(set.data / "STORE.DB"); }

// hostctl's data set of the records (data file BENCH) and the typed table typed.db the
// sqlite3 shell reads; false, said on standard error under program's name, when either
// cannot be made.
inline bool MakeDataSet(const BenchSet& set, std::int64_t records, const std::string& program) {
  const std::string& hostctl = set.hostctl;
  if (!MakeData(set.root, records) ||
      Shell("'" + hostctl + "' init '" + set.base.string() + "' '" + set.data.string() + "' >/dev/null") ||
      Shell("'" + hostctl + "' define" + set.options + "BENCH '" + (set.root / "bench.def").string() + "' >/dev/null") ||
      Shell("'" + hostctl + "' load" + set.options + "BENCH '" + (set.root / "bench.csv").string() + "' >/dev/null")) {
    std::cerr << program << ": the data set could not be made\n";
    return false;
  }
  std::string schema =
      "CREATE TABLE bench (name TEXT, city TEXT, amount INTEGER, balance INTEGER, sold INTEGER, due INTEGER, "
      "qty INTEGER, count INTEGER, paid INTEGER, a1 INTEGER, a2 INTEGER, a3 INTEGER);";
  fs::remove(set.root / "typed.db");
  if (Shell("sqlite3 '" + (set.root / "typed.db").string() + "' \"" + schema + "\" \".import --csv '" +
            (set.root / "typed.csv").string() + "' bench\"")) {
    std::cerr << program << ": the typed table could not be made (is sqlite3 installed?)\n";
    return false;
  }
  return true;
}

// The typed table's records as recouter's Delimited export formats them, for sqlite3 -csv;
// a WHERE clause may follow.
inline constexpr const char* kTypedSelect =
    "SELECT name, city, printf('%.2f', amount / 100.0), printf('%.2f', balance / 100.0), "
    // %y is not a conversion of every SQLite (it gives NULL there): the year's last two
    // digits are cut from %Y.
    "strftime('%m/%d/', '1899-12-30', '+' || sold || ' days') || "
    "substr(strftime('%Y', '1899-12-30', '+' || sold || ' days'), 3), "
    "strftime('%m/%d/', '1899-12-30', '+' || due || ' days') || "
    "substr(strftime('%Y', '1899-12-30', '+' || due || ' days'), 3), qty, count, "
    "CASE paid WHEN 0 THEN 'F' ELSE 'T' END, printf('%04d-%02d-%03d', a1, a2, a3) FROM bench";

// ---- the bare loop ----

struct Writer {
  std::vector<char> buf;
  std::FILE* out;
  explicit Writer(std::FILE* f) : out(f) { buf.reserve(1 << 16); }
  void Flush() {
    std::fwrite(buf.data(), 1, buf.size(), out);
    buf.clear();
  }
  void Put(const char* s, std::size_t n) { buf.insert(buf.end(), s, s + n); }
  void Put(char c) { buf.push_back(c); }
  void Digits(std::uint64_t v, int minDigits) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n < minDigits) tmp[n++] = '0';
    while (n) buf.push_back(tmp[--n]);
  }
  void Long(std::int64_t v) {
    if (v < 0) Put('-');
    Digits(v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v), 1);
  }
  void Amount(const std::uint8_t* p) {
    std::int16_t scale;
    std::int64_t value;
    std::memcpy(&scale, p, 2);
    std::memcpy(&value, p + 2, 8);
    std::uint64_t mag = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    if (value < 0) Put('-');
    std::uint64_t unit = 1;
    for (int i = 0; i < scale; ++i) unit *= 10;
    Digits(mag / unit, 1);
    if (scale > 0) {
      Put('.');
      Digits(mag % unit, scale);
    }
  }
  void Date(std::int32_t day) {
    int y, m, d;
    if (day == 0 || !host::DatePartsOf(day, y, m, d)) return;
    Digits(static_cast<std::uint64_t>(m), 2);
    Put('/');
    Digits(static_cast<std::uint64_t>(d), 2);
    Put('/');
    Digits(static_cast<std::uint64_t>(y % 100), 2);
  }
  void IsoDate(std::int32_t day) {
    int y, m, d;
    if (day == 0 || !host::DatePartsOf(day, y, m, d)) return;
    Digits(static_cast<std::uint64_t>(y), 4);
    Put('-');
    Digits(static_cast<std::uint64_t>(m), 2);
    Put('-');
    Digits(static_cast<std::uint64_t>(d), 2);
  }
  // A CSV text: quoted, its quotes doubled, an apostrophe before a formula-like start (the
  // records' texts never start with an apostrophe). They are ASCII, their own UTF-8.
  void CsvText(const char* s, std::size_t n) {
    if (n == 0) return;
    Put('"');
    if (std::memchr("=+-@\t\r", s[0], 6) != nullptr) Put('\'');
    for (std::size_t i = 0; i < n; ++i) {
      if (s[i] == '"') Put('"');
      Put(s[i]);
    }
    Put('"');
  }
  void Account(const std::uint8_t* p) {
    Digits(static_cast<std::uint64_t>(host::GetInt16(p)), 4);
    Put('-');
    Digits(static_cast<std::uint64_t>(host::GetInt16(p + 2)), 2);
    Put('-');
    Digits(static_cast<std::uint64_t>(host::GetInt16(p + 4)), 3);
  }
};

// One record as the Delimited export writes its line.
inline void PutRecordLine(Writer& w, const std::uint8_t* r, const RecordLayout& layout) {
  for (int i = 0; i < kFieldCount; ++i) {
    const std::uint8_t* p = r + layout.offsets[i];
    if (i) w.Put(',');
    switch (kFields[i].type) {
      case 1: w.Put('"'); w.Put(reinterpret_cast<const char*>(p + 1), std::min<int>(p[0], 80)); w.Put('"'); break;
      case 2: w.Amount(p); break;
      case 3: w.Date(host::GetInt32(p)); break;
      case 11: w.Long(host::GetInt16(p)); break;
      case 0: w.Long(host::GetInt32(p)); break;
      case 6: w.Put(p[0] ? 'T' : 'F'); break;
      case 8:
        w.Put('"');
        w.Account(p);
        w.Put('"');
        break;
    }
  }
  w.Put("\r\n", 2);
}

// One record as the UTF-8 CSV export writes its row (the records' accounts are never blank).
inline void PutCsvRow(Writer& w, const std::uint8_t* r, const RecordLayout& layout) {
  for (int i = 0; i < kFieldCount; ++i) {
    const std::uint8_t* p = r + layout.offsets[i];
    if (i) w.Put(',');
    switch (kFields[i].type) {
      case 1: w.CsvText(reinterpret_cast<const char*>(p + 1), p[0]); break;
      case 2: w.Amount(p); break;
      case 3: w.IsoDate(host::GetInt32(p)); break;
      case 11: w.Long(host::GetInt16(p)); break;
      case 0: w.Long(host::GetInt32(p)); break;
      case 6:
        if (p[0]) w.Put("TRUE", 4);
        else w.Put("FALSE", 5);
        break;
      case 8:
        w.Put('"');
        w.Account(p);
        w.Put('"');
        break;
    }
  }
  w.Put("\r\n", 2);
}

// What a bare loop writes: the Delimited export's lines and end-of-text byte, or the UTF-8
// CSV export's header row and rows.
enum class BareFormat { kDelimited, kCsv };

// The table of data file BENCH in db; empty when there is none.
inline std::string BenchTable(sqlite3* db) {
  std::string table;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT table_name FROM catalog WHERE name = 'BENCH'", -1, &s, nullptr);
  if (sqlite3_step(s) == SQLITE_ROW) table = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  return table;
}

// Every record of BENCH in the store of data for which keep(record) holds, written to output
// as the export of that format writes it, and synced.
template <class Keep>
bool BareLoop(const fs::path& data, const fs::path& output, const RecordLayout& layout, Keep keep,
              BareFormat format = BareFormat::kDelimited) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((data / "STORE.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  std::string table = BenchTable(db);
  if (table.empty()) return false;
  sqlite3_stmt* s = nullptr;

  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (!out) return false;
  Writer w(out);
  sqlite3_prepare_v2(db, ("SELECT data FROM " + table + " ORDER BY recno").c_str(), -1, &s, nullptr);
  const bool csv = format == BareFormat::kCsv;
  if (csv) {
    for (int i = 0; i < kFieldCount; ++i) {
      if (i) w.Put(',');
      w.Put(kFields[i].name, std::strlen(kFields[i].name));
    }
    w.Put("\r\n", 2);
  }
  while (sqlite3_step(s) == SQLITE_ROW) {
    const auto* r = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
    if (!keep(r)) continue;
    if (csv) PutCsvRow(w, r, layout);
    else PutRecordLine(w, r, layout);
    if (w.buf.size() > (1 << 16) - 512) w.Flush();
  }
  if (!csv) w.Put('\x1a');
  w.Flush();
  // The export syncs its file when it closes it; so does its floor.
  bool synced = std::fflush(out) == 0 && ::fdatasync(::fileno(out)) == 0;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return std::fclose(out) == 0 && synced;
}

// The marked export's floor: the records of BENCH stepped in record order, each line
// written, each record rewritten (its data alone) with its export mark set while the read
// goes on, and every group of groupSize records committed after an fdatasync of the output,
// in WAL with synchronous FULL as the store keeps its databases.
inline bool BareMarkedLoop(const fs::path& data, const fs::path& output, const RecordLayout& layout,
                           std::int64_t groupSize) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((data / "STORE.DB").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  std::string table = BenchTable(db);
  if (table.empty()) return false;
  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (!out) return false;
  int fd = ::fileno(out);
  Writer w(out);
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* rewrite = nullptr;
  sqlite3_prepare_v2(db, ("SELECT recno, data FROM " + table + " ORDER BY recno").c_str(), -1, &read, nullptr);
  sqlite3_prepare_v2(db, ("UPDATE " + table + " SET data = ?1 WHERE recno = ?2").c_str(), -1, &rewrite, nullptr);
  bool good = true;
  std::vector<std::uint8_t> record;
  std::int64_t inGroup = 0;
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  while (sqlite3_step(read) == SQLITE_ROW) {
    std::int64_t recno = sqlite3_column_int64(read, 0);
    const auto* r = static_cast<const std::uint8_t*>(sqlite3_column_blob(read, 1));
    record.assign(r, r + sqlite3_column_bytes(read, 1));
    PutRecordLine(w, record.data(), layout);
    if (w.buf.size() > (1 << 16) - 512) w.Flush();
    record[static_cast<std::size_t>(layout.markOffset)] = 1;
    sqlite3_bind_blob(rewrite, 1, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
    sqlite3_bind_int64(rewrite, 2, recno);
    good = good && sqlite3_step(rewrite) == SQLITE_DONE;
    sqlite3_reset(rewrite);
    if (++inGroup == groupSize) {
      w.Flush();
      good = good && std::fflush(out) == 0 && ::fdatasync(fd) == 0;
      good = good && sqlite3_exec(db, "COMMIT; BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
      inGroup = 0;
    }
  }
  w.Put('\x1a');
  w.Flush();
  good = good && std::fflush(out) == 0 && ::fdatasync(fd) == 0;
  good = good && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_finalize(read);
  sqlite3_finalize(rewrite);
  sqlite3_close(db);
  return std::fclose(out) == 0 && good;
}

// BareLoop's keep for the export of every record.
struct EveryRecord {
  bool operator()(const std::uint8_t*) const { return true; }
};

}  // namespace bench
