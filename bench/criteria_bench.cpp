// The Delimited export of 1,000,000 records (the ten fields of export_bench) selected by a
// sift criterion of five comparisons joined by AND and OR (texts with a trailing *,
// amounts, a date), in one run beside:
//   recouter bare       the same export without a criterion;
//   bare loop           export_bench's floor: the records stepped out of the store's SQLite
//                       table and the CSV formatted by hand, every record;
//   bare loop + filter  the same with the criterion coded by hand (its output is compared
//                       with recouter's byte for byte);
//   sqlite3 -csv WHERE  the sqlite3 shell on the records kept as a typed table, with the
//                       equivalent WHERE clause;
//   evaluator alone     the compiled criterion evaluated on in-memory records, per record.
//
//   criteria_bench [--records N] [--keep DIR] [--evaluator-only]
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

#include "criteria/expression_evaluator.h"
#include "criteria/expression_parser.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "host/types.h"
#include "interchange/data_dictionary.h"
#include "interchange/field_types.h"

namespace fs = std::filesystem;

namespace {

// The criterion and its equivalents. AND and OR bind equally, left to right:
// (((Name AND Amount) OR City) AND Due) AND Balance.
constexpr const char* kCriterion =
    "Name = 'customer 1*' AND Amount > 0 OR City = 'R*' AND Due >= &06/01/26 AND Balance < 500000";
constexpr const char* kWhere =
    "((name LIKE 'customer 1%' AND amount > 0) OR city LIKE 'R%') AND due >= 46174 AND balance < 50000000";

struct Field {
  const char* name;
  int type;
  int length;
  int decimals;
};
constexpr Field kFields[] = {
    {"Name", 1, 20, 0}, {"City", 1, 15, 0}, {"Amount", 2, 10, 2}, {"Balance", 2, 10, 2}, {"Sold", 3, 4, 0},
    {"Due", 3, 4, 0},   {"Qty", 11, 2, 0},  {"Count", 0, 4, 0},    {"Paid", 6, 1, 0},     {"Acct", 8, 6, 0},
};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];
enum { kName, kCity, kAmount, kBalance, kSold, kDue, kQty, kCount, kPaid, kAcct };

std::string BinaryDir() {
  const char* d = std::getenv("SUITE_BINARY_DIR");
  if (d) return d;
  return fs::canonical("/proc/self/exe").parent_path().parent_path().string();
}

int Shell(const std::string& command) {
  int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class F>
double Best(int runs, F f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!f()) return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

// Record i's values: the same as export_bench's, so that one data set serves both.
struct Values {
  std::string name, city;
  std::int64_t amountCents, balanceCents;
  int soldYear, soldMonth, soldDay, dueYear, dueMonth, dueDay;
  int qty, count;
  bool paid;
  int acct[3];
};
Values ValuesOf(std::int64_t i) {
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

std::string Cents(std::int64_t c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", c < 0 ? "-" : "", static_cast<long long>((c < 0 ? -c : c) / 100),
                static_cast<long long>((c < 0 ? -c : c) % 100));
  return buf;
}

bool MakeData(const fs::path& dir, std::int64_t records) {
  std::ofstream def(dir / "bench.def");
  for (const Field& f : kFields) {
    def << "field " << f.name << " " << f.type << " " << f.length;
    if (f.decimals) def << " " << f.decimals;
    def << "\n";
  }
  def.close();
  std::ofstream csv(dir / "bench.csv");
  std::ofstream typed(dir / "typed.csv");
  csv << "Name,City,Amount,Balance,Sold,Due,Qty,Count,Paid,Acct\n";
  char line[256];
  for (std::int64_t i = 0; i < records; ++i) {
    Values v = ValuesOf(i);
    std::snprintf(line, sizeof line, "%s,%s,%s,%s,%04d-%02d-%02d,%04d-%02d-%02d,%d,%d,%s,%04d-%02d-%03d\n",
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

int gOffsets[kFieldCount];
int gRecordSize = 0;
void ComputeOffsets() {
  int running = 0;
  for (int i = 0; i < kFieldCount; ++i)
    gOffsets[i] = interchange::NextFieldOffset(running, interchange::FieldStorageSize(kFields[i].type, kFields[i].length));
  gRecordSize = running;
}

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
};

bool StartsWithIgnoringCase(const std::uint8_t* lstring, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  if (lstring[0] < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::toupper(lstring[1 + i]) != std::toupper(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

std::int64_t AmountValue(const std::uint8_t* p) {
  std::int64_t v;
  std::memcpy(&v, p + 2, 8);
  return v;  // the data set's amounts all have scale 2
}

// The criterion coded by hand.
bool HandFilter(const std::uint8_t* r) {
  static const std::int32_t june = host::DayNumberOf(2026, 6, 1);
  bool x = StartsWithIgnoringCase(r + gOffsets[kName], "customer 1") && AmountValue(r + gOffsets[kAmount]) > 0;
  x = x || StartsWithIgnoringCase(r + gOffsets[kCity], "R");
  return x && host::GetInt32(r + gOffsets[kDue]) >= june && AmountValue(r + gOffsets[kBalance]) < 50000000;
}

bool BareLoop(const fs::path& data, const fs::path& output, bool filtered) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((data / "STORE.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  std::string table;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT table_name FROM catalog WHERE name = 'BENCH'", -1, &s, nullptr);
  if (sqlite3_step(s) == SQLITE_ROW) table = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  if (table.empty()) return false;

  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (!out) return false;
  Writer w(out);
  sqlite3_prepare_v2(db, ("SELECT data FROM " + table + " ORDER BY recno").c_str(), -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    const auto* r = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
    if (filtered && !HandFilter(r)) continue;
    for (int i = 0; i < kFieldCount; ++i) {
      const std::uint8_t* p = r + gOffsets[i];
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
    if (w.buf.size() > (1 << 16) - 512) w.Flush();
  }
  w.Put('\x1a');
  w.Flush();
  sqlite3_finalize(s);
  sqlite3_close(db);
  return std::fclose(out) == 0;
}

// ---- the evaluator alone ----

void PutText(std::uint8_t* p, const std::string& s) {
  p[0] = static_cast<std::uint8_t>(s.size());
  std::memcpy(p + 1, s.data(), s.size());
}

// Nanoseconds per record of EvaluateExpression on `records` in-memory records, and how
// many it selected (which must agree with the hand-coded filter).
double EvaluatorAlone(std::int64_t records, std::int64_t& selected, std::int64_t& handSelected) {
  std::vector<interchange::FieldDescriptor> fields(kFieldCount);
  for (int i = 0; i < kFieldCount; ++i) {
    fields[i] = interchange::FieldDescriptor{};
    fields[i].name.assign(kFields[i].name);
    fields[i].type = static_cast<std::uint8_t>(kFields[i].type);
    fields[i].length = static_cast<std::int16_t>(kFields[i].length);
    fields[i].decimals = static_cast<std::int16_t>(kFields[i].decimals);
    fields[i].offset = static_cast<std::int16_t>(gOffsets[i]);
  }
  // The records, built before the clock starts.
  std::vector<std::uint8_t> all(static_cast<std::size_t>(records) * gRecordSize, 0);
  for (std::int64_t i = 0; i < records; ++i) {
    std::uint8_t* r = &all[static_cast<std::size_t>(i) * gRecordSize];
    Values v = ValuesOf(i);
    PutText(r + gOffsets[kName], v.name);
    PutText(r + gOffsets[kCity], v.city);
    host::Amount a{2, v.amountCents}, b{2, v.balanceCents};
    std::memcpy(r + gOffsets[kAmount], &a, sizeof a);
    std::memcpy(r + gOffsets[kBalance], &b, sizeof b);
    host::PutInt32(r + gOffsets[kDue], host::DayNumberOf(v.dueYear, v.dueMonth, v.dueDay));
  }
  std::vector<std::uint8_t> buffer(interchange::kMaxDataRecordSize, 0);
  std::uint8_t exported = 0;
  criteria::SetExpressionFieldTable(fields.data(), static_cast<std::int16_t>(kFieldCount - 1));
  criteria::SetExportBinding(buffer, &exported);
  static criteria::ExprToken tokens[criteria::kTokenArraySize];
  std::int16_t last = 0;
  host::Status status = 0;
  criteria::CompileExpression(kCriterion, interchange::kLogical, true, criteria::FakeToken, criteria::kMaxTokenIndex,
                              tokens, last, status);
  if (status != 0) {
    std::cerr << "criteria_bench: the criterion does not compile: " << status << "\n";
    return -1;
  }
  criteria::CompiledExpression compiled{tokens, last};
  criteria::ExprToken stop{};
  selected = handSelected = 0;
  double total = 0;
  for (std::int64_t i = 0; i < records; ++i) {
    const std::uint8_t* r = &all[static_cast<std::size_t>(i) * gRecordSize];
    if (HandFilter(r)) ++handSelected;
  }
  auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < records; ++i) {
    // The transfer loop reads each record into the same buffer.
    std::memcpy(buffer.data(), &all[static_cast<std::size_t>(i) * gRecordSize], gRecordSize);
    std::uint8_t result = 0;
    criteria::EvaluateExpression(compiled, interchange::kLogical, 0, {&result, 1}, stop, status);
    if (status == 0 && result) ++selected;
  }
  total = Seconds(start);
  criteria::ReleaseBoundConstants();
  return total * 1e9 / static_cast<double>(records);
}

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

int main(int argc, char** argv) {
  std::int64_t records = 1000000;
  std::string keep;
  bool evaluatorOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--records" && i + 1 < argc) records = std::atoll(argv[++i]);
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--evaluator-only") evaluatorOnly = true;
    else {
      std::cerr << "usage: criteria_bench [--records N] [--keep DIR] [--evaluator-only]\n";
      return 2;
    }
  }
  ComputeOffsets();
  if (evaluatorOnly) {
    // The evaluator alone, without a data set (for profiling it).
    std::int64_t selected = 0, handSelected = 0;
    double ns = EvaluatorAlone(records, selected, handSelected);
    std::printf("evaluator alone %8.1f ns a record (%lld selected, by hand %lld)\n", ns,
                static_cast<long long>(selected), static_cast<long long>(handSelected));
    return ns > 0 && selected == handSelected ? 0 : 1;
  }
  std::string bin = BinaryDir();
  std::string hostctl = bin + "/hostctl/hostctl", recouter = bin + "/export/recouter";
  fs::path root = keep.empty() ? fs::temp_directory_path() / ("criteria_bench_" + std::to_string(::getpid())) : fs::path(keep);
  fs::create_directories(root);
  fs::path base = root / "base", data = root / "data";
  std::string sets = " --base '" + base.string() + "' --data '" + data.string() + "' ";

  std::cout << "criteria_bench: " << records << " records of " << kFieldCount << " fields in " << root << "\n"
            << "  criterion: " << kCriterion << "\n";
  auto prepared = std::chrono::steady_clock::now();
  if (!fs::exists(data / "STORE.DB")) {
    if (!MakeData(root, records) || Shell("'" + hostctl + "' init '" + base.string() + "' '" + data.string() + "' >/dev/null") ||
        Shell("'" + hostctl + "' define" + sets + "BENCH '" + (root / "bench.def").string() + "' >/dev/null") ||
        Shell("'" + hostctl + "' load" + sets + "BENCH '" + (root / "bench.csv").string() + "' >/dev/null")) {
      std::cerr << "criteria_bench: the data set could not be made\n";
      return 1;
    }
    std::string schema =
        "CREATE TABLE bench (name TEXT, city TEXT, amount INTEGER, balance INTEGER, sold INTEGER, due INTEGER, "
        "qty INTEGER, count INTEGER, paid INTEGER, a1 INTEGER, a2 INTEGER, a3 INTEGER);";
    fs::remove(root / "typed.db");
    if (Shell("sqlite3 '" + (root / "typed.db").string() + "' \"" + schema + "\" \".import --csv '" +
              (root / "typed.csv").string() + "' bench\"")) {
      std::cerr << "criteria_bench: the typed table could not be made (is sqlite3 installed?)\n";
      return 1;
    }
  }
  std::cout << "  data set ready in " << Seconds(prepared) << " s\n";

  auto expdef = [&](bool withCriterion) {
    std::string sift = withCriterion ? std::string(" --sift 1 \"") + kCriterion + "\" --active 1" : " --active 0";
    return Shell("'" + hostctl + "' expdef" + sets + "BENCH --format delimited" + sift + " >/dev/null") == 0;
  };
  auto runRecouter = [&] {
    return Shell("'" + recouter + "'" + sets + "--today 2026-12-21 BENCH </dev/null >/dev/null 2>&1") == 0;
  };
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };

  const int runs = 3;
  if (!expdef(true)) {
    std::cerr << "criteria_bench: the export definition could not be written\n";
    return 1;
  }
  double tSift = Best(runs, runRecouter);
  double tBareFiltered = Best(runs, [&] { return BareLoop(data, root / "bare_filtered.csv", true); });
  bool same = read(data / "BENCH.DEL") == read(root / "bare_filtered.csv");
  std::string selectedRows = std::to_string(Lines(read(root / "bare_filtered.csv")));
  if (!expdef(false)) return 1;
  double tPlain = Best(runs, runRecouter);
  double tBare = Best(runs, [&] { return BareLoop(data, root / "bare.csv", false); });
  std::string query =
      std::string("SELECT name, city, printf('%.2f', amount / 100.0), printf('%.2f', balance / 100.0), "
                  "strftime('%m/%d/%y', '1899-12-30', '+' || sold || ' days'), "
                  "strftime('%m/%d/%y', '1899-12-30', '+' || due || ' days'), qty, count, "
                  "CASE paid WHEN 0 THEN 'F' ELSE 'T' END, printf('%04d-%02d-%03d', a1, a2, a3) FROM bench WHERE ") +
      kWhere;
  double tSqlite = Best(runs, [&] {
    return Shell("sqlite3 -csv '" + (root / "typed.db").string() + "' \"" + query + "\" > '" +
                 (root / "sqlite.csv").string() + "'") == 0;
  });
  std::string sqliteRows = std::to_string(Lines(read(root / "sqlite.csv")));

  std::int64_t selected = 0, handSelected = 0;
  double nsPerRecord = EvaluatorAlone(records, selected, handSelected);

  std::printf("  records selected         %s (sqlite3: %s)\n", selectedRows.c_str(), sqliteRows.c_str());
  std::printf("  recouter with criterion  %8.3f s\n", tSift);
  std::printf("  recouter without         %8.3f s\n", tPlain);
  std::printf("  bare loop                %8.3f s\n", tBare);
  std::printf("  bare loop + filter       %8.3f s\n", tBareFiltered);
  std::printf("  sqlite3 -csv WHERE       %8.3f s\n", tSqlite);
  std::printf("  criterion / bare loop    %8.2f  (goal: at most 2.00)\n", tSift / tBare);
  std::printf("  criterion / without      %8.2f\n", tSift / tPlain);
  std::printf("  criterion / sqlite3      %8.2f\n", tSift / tSqlite);
  std::printf("  evaluator alone          %8.1f ns a record (%lld selected, by hand %lld)\n", nsPerRecord,
              static_cast<long long>(selected), static_cast<long long>(handSelected));
  std::printf("  recouter output %s the filtered bare loop's byte for byte\n", same ? "equals" : "DIFFERS FROM");
  if (keep.empty()) fs::remove_all(root);
  bool ok = same && selected == handSelected && tSift > 0 && tBare > 0 && tSqlite > 0 && nsPerRecord > 0;
  return ok ? 0 : 1;
}
