// The Delimited export of the records of export_bench (ten fields, two keys) at N / 5 and N,
// selected by a sift criterion of five comparisons joined by AND and OR (texts with a
// trailing *, amounts, a date) and by a numeric one of two comparisons, in one run beside:
//   recouter bare       the same export without a criterion;
//   bare loop           export_bench's floor: the records stepped out of the store's SQLite
//                       table and the CSV formatted by hand, every record;
//   bare loop + filter  the same with each criterion coded by hand (its output is compared
//                       with recouter's byte for byte);
//   sqlite3 -csv WHERE  the sqlite3 shell on the records kept as a typed table, with the
//                       equivalent WHERE clause;
//   evaluator alone     the compiled criterion evaluated on in-memory records, per record.
//
//   criteria_bench [--records N] [--keep DIR] [--evaluator-only]
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "criteria/expression_evaluator.h"
#include "criteria/expression_parser.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "host/types.h"
#include "interchange/data_dictionary.h"
#include "values/field_types.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// The criterion and its equivalents. AND and OR bind equally, left to right:
// (((Name AND Amount) OR City) AND Due) AND Balance.
constexpr const char* kCriterion =
    "Name = 'customer 1*' AND Amount > 0 OR City = 'R*' AND Due >= &06/01/26 AND Balance < 500000";
constexpr const char* kWhere =
    "((name LIKE 'customer 1%' AND amount > 0) OR city LIKE 'R%') AND due >= 46174 AND balance < 50000000";

// The usual criterion of a user, numbers only (about 6 % of the records): the export's
// plain list of tests.
constexpr const char* kNumericCriterion = "Amount > 40000 AND Qty > 700";

// The records' layout, set by main before anything else runs.
RecordLayout gLayout;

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
  bool x = StartsWithIgnoringCase(r + gLayout.offsets[kName], "customer 1") && AmountValue(r + gLayout.offsets[kAmount]) > 0;
  x = x || StartsWithIgnoringCase(r + gLayout.offsets[kCity], "R");
  return x && host::GetInt32(r + gLayout.offsets[kDue]) >= june && AmountValue(r + gLayout.offsets[kBalance]) < 50000000;
}

bool NumericFilter(const std::uint8_t* r) {
  return AmountValue(r + gLayout.offsets[kAmount]) > 4000000 && host::GetInt16(r + gLayout.offsets[kQty]) > 700;
}

// ---- the evaluator alone ----

void PutText(std::uint8_t* p, const std::string& s) {
  p[0] = static_cast<std::uint8_t>(s.size());
  std::memcpy(p + 1, s.data(), s.size());
}

// Nanoseconds per record of EvaluateExpression on `records` in-memory records, and how
// many it selected (which must agree with the hand-coded filter).
double EvaluatorAlone(std::int64_t records, std::int64_t& selected, std::int64_t& handSelected) {
  std::vector<values::FieldDescriptor> fields(kFieldCount);
  for (int i = 0; i < kFieldCount; ++i) {
    fields[i] = values::FieldDescriptor{};
    fields[i].name.assign(kFields[i].name);
    fields[i].type = static_cast<std::uint8_t>(kFields[i].type);
    fields[i].length = static_cast<std::int16_t>(kFields[i].length);
    fields[i].decimals = static_cast<std::int16_t>(kFields[i].decimals);
    fields[i].offset = static_cast<std::int16_t>(gLayout.offsets[i]);
  }
  // The records, built before the clock starts.
  std::vector<std::uint8_t> all(static_cast<std::size_t>(records) * gLayout.size, 0);
  for (std::int64_t i = 0; i < records; ++i) {
    std::uint8_t* r = &all[static_cast<std::size_t>(i) * gLayout.size];
    Values v = ValuesOf(i);
    PutText(r + gLayout.offsets[kName], v.name);
    PutText(r + gLayout.offsets[kCity], v.city);
    host::Amount a{2, v.amountCents}, b{2, v.balanceCents};
    std::memcpy(r + gLayout.offsets[kAmount], &a, sizeof a);
    std::memcpy(r + gLayout.offsets[kBalance], &b, sizeof b);
    host::PutInt32(r + gLayout.offsets[kDue], host::DayNumberOf(v.dueYear, v.dueMonth, v.dueDay));
  }
  std::vector<std::uint8_t> buffer(interchange::kMaxDataRecordSize, 0);
  std::uint8_t exported = 0;
  criteria::SetExpressionFieldTable(fields.data(), static_cast<std::int16_t>(kFieldCount - 1));
  criteria::SetExportBinding(buffer, &exported);
  static criteria::ExprToken tokens[criteria::kTokenArraySize];
  std::int16_t last = 0;
  host::Status status = 0;
  criteria::CompileExpression(kCriterion, values::kLogical, true, criteria::FakeToken, criteria::kMaxTokenIndex,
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
    const std::uint8_t* r = &all[static_cast<std::size_t>(i) * gLayout.size];
    if (HandFilter(r)) ++handSelected;
  }
  auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < records; ++i) {
    // The transfer loop reads each record into the same buffer.
    std::memcpy(buffer.data(), &all[static_cast<std::size_t>(i) * gLayout.size], gLayout.size);
    std::uint8_t result = 0;
    criteria::EvaluateExpression(compiled, values::kLogical, 0, {&result, 1}, stop, status);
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
  gLayout = LayoutOfFields();
  if (evaluatorOnly) {
    // The evaluator alone, without a data set (for profiling it).
    std::int64_t selected = 0, handSelected = 0;
    double ns = EvaluatorAlone(records, selected, handSelected);
    std::printf("evaluator alone %8.1f ns a record (%lld selected, by hand %lld)\n", ns,
                static_cast<long long>(selected), static_cast<long long>(handSelected));
    return ns > 0 && selected == handSelected ? 0 : 1;
  }
  // Two sizes, N / 5 and N, so that a cost that grows faster than the records shows.
  const std::int64_t sizes[2] = {std::max<std::int64_t>(records / 5, 1), records};
  std::cout << "criteria_bench: " << sizes[0] << " and " << sizes[1] << " records of " << kFieldCount
            << " fields with two keys\n  criterion: " << kCriterion << "\n  numeric criterion: " << kNumericCriterion
            << "\n";
  struct Figures {
    double sift = 0, bareFiltered = 0, numeric = 0, bareNumeric = 0, plain = 0, bare = 0, sqlite = 0;
    bool same = false, sameNumeric = false;
    std::string selectedRows, numericRows, sqliteRows;
  } figures[2];
  const int runs = 3;
  for (int k = 0; k < 2; ++k) {
    BenchSet set = BenchSetOf(keep.empty() ? "" : keep + (k == 0 ? "/fifth" : ""),
                              k == 0 ? "criteria_bench_fifth" : "criteria_bench");
    const fs::path& root = set.root;
    Figures& f = figures[k];
    auto prepared = std::chrono::steady_clock::now();
    if (!DataSetExists(set) && !MakeDataSet(set, sizes[k], "criteria_bench")) return 1;
    std::cout << "  " << sizes[k] << " records: data set ready in " << Seconds(prepared) << " s\n";

    auto expdef = [&](const char* criterion) {
      std::string sift = criterion ? std::string(" --sift 1 \"") + criterion + "\" --active 1" : " --active 0";
      return Shell("'" + set.hostctl + "' expdef" + set.options + "BENCH --format delimited" + sift + " >/dev/null") == 0;
    };
    auto runRecouter = [&] {
      return Shell("'" + set.recouter + "'" + set.options + "--today 2026-12-21 BENCH </dev/null >/dev/null 2>&1") == 0;
    };
    auto byHand = [](const std::uint8_t* r) { return HandFilter(r); };
    auto numericByHand = [](const std::uint8_t* r) { return NumericFilter(r); };

    if (!expdef(kCriterion)) {
      std::cerr << "criteria_bench: the export definition could not be written\n";
      return 1;
    }
    f.sift = Best(runs, runRecouter).wall;
    f.bareFiltered = Best(runs, [&] { return BareLoop(set.data, root / "bare_filtered.csv", gLayout, byHand); }).wall;
    f.same = ReadWhole(set.data / "BENCH.DEL") == ReadWhole(root / "bare_filtered.csv");
    f.selectedRows = std::to_string(Lines(ReadWhole(root / "bare_filtered.csv")));
    if (!expdef(kNumericCriterion)) return 1;
    f.numeric = Best(runs, runRecouter).wall;
    f.bareNumeric =
        Best(runs, [&] { return BareLoop(set.data, root / "bare_numeric.csv", gLayout, numericByHand); }).wall;
    f.sameNumeric = ReadWhole(set.data / "BENCH.DEL") == ReadWhole(root / "bare_numeric.csv");
    f.numericRows = std::to_string(Lines(ReadWhole(root / "bare_numeric.csv")));
    if (!expdef(nullptr)) return 1;
    f.plain = Best(runs, runRecouter).wall;
    f.bare = Best(runs, [&] { return BareLoop(set.data, root / "bare.csv", gLayout, EveryRecord{}); }).wall;
    std::string query = std::string(kTypedSelect) + " WHERE " + kWhere;
    f.sqlite = Best(runs, [&] {
      return Shell("sqlite3 -csv '" + (root / "typed.db").string() + "' \"" + query + "\" > '" +
                   (root / "sqlite.csv").string() + "'") == 0;
    }).wall;
    f.sqliteRows = std::to_string(Lines(ReadWhole(root / "sqlite.csv")));
    if (keep.empty()) fs::remove_all(root);
    if (f.sift <= 0 || f.numeric <= 0 || f.bare <= 0 || f.bareFiltered <= 0 || f.bareNumeric <= 0 || f.sqlite <= 0)
      return 1;
  }

  std::int64_t selected = 0, handSelected = 0;
  double nsPerRecord = EvaluatorAlone(records, selected, handSelected);

  const Figures& a = figures[0];
  const Figures& b = figures[1];
  std::printf("  best of %d runs, wall s           %12lld  %12lld   growth\n", runs, static_cast<long long>(sizes[0]),
              static_cast<long long>(sizes[1]));
  auto row = [&](const char* what, double Figures::*t) {
    std::printf("  %-30s %10.3f    %10.3f   x%.2f\n", what, a.*t, b.*t, b.*t / a.*t);
  };
  auto ratio = [&](const char* what, double Figures::*t, double Figures::*floor, const char* goal) {
    std::printf("  %-30s %10.2f    %10.2f   %s\n", what, a.*t / a.*floor, b.*t / b.*floor, goal);
  };
  std::printf("  records selected               %s and %s (sqlite3: %s and %s); numeric: %s and %s\n",
              a.selectedRows.c_str(), b.selectedRows.c_str(), a.sqliteRows.c_str(), b.sqliteRows.c_str(),
              a.numericRows.c_str(), b.numericRows.c_str());
  row("recouter with criterion", &Figures::sift);
  row("bare loop + filter", &Figures::bareFiltered);
  row("recouter, numeric criterion", &Figures::numeric);
  row("bare loop + numeric filter", &Figures::bareNumeric);
  row("recouter without", &Figures::plain);
  row("bare loop", &Figures::bare);
  row("sqlite3 -csv WHERE", &Figures::sqlite);
  ratio("criterion / bare loop", &Figures::sift, &Figures::bare, "(goal: at most 2.00)");
  ratio("criterion / filtered bare loop", &Figures::sift, &Figures::bareFiltered, "");
  ratio("numeric / filtered bare loop", &Figures::numeric, &Figures::bareNumeric, "(goal: at most 1.30)");
  ratio("criterion / without", &Figures::sift, &Figures::plain, "");
  ratio("criterion / sqlite3", &Figures::sift, &Figures::sqlite, "");
  std::printf("  evaluator alone          %8.1f ns a record (%lld selected, by hand %lld)\n", nsPerRecord,
              static_cast<long long>(selected), static_cast<long long>(handSelected));
  bool same = a.same && b.same && a.sameNumeric && b.sameNumeric;
  std::printf("  recouter output %s the filtered bare loops' byte for byte\n", same ? "equals" : "DIFFERS FROM");
  bool ok = same && selected == handSelected && nsPerRecord > 0;
  return ok ? 0 : 1;
}
