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
  BenchSet set = BenchSetOf(keep, "criteria_bench");
  const fs::path& root = set.root;

  std::cout << "criteria_bench: " << records << " records of " << kFieldCount << " fields in " << root << "\n"
            << "  criterion: " << kCriterion << "\n";
  auto prepared = std::chrono::steady_clock::now();
  if (!DataSetExists(set) && !MakeDataSet(set, records, "criteria_bench")) return 1;
  std::cout << "  data set ready in " << Seconds(prepared) << " s\n";

  auto expdef = [&](bool withCriterion) {
    std::string sift = withCriterion ? std::string(" --sift 1 \"") + kCriterion + "\" --active 1" : " --active 0";
    return Shell("'" + set.hostctl + "' expdef" + set.options + "BENCH --format delimited" + sift + " >/dev/null") == 0;
  };
  auto runRecouter = [&] {
    return Shell("'" + set.recouter + "'" + set.options + "--today 2026-12-21 BENCH </dev/null >/dev/null 2>&1") == 0;
  };
  auto byHand = [](const std::uint8_t* r) { return HandFilter(r); };

  const int runs = 3;
  if (!expdef(true)) {
    std::cerr << "criteria_bench: the export definition could not be written\n";
    return 1;
  }
  double tSift = Best(runs, runRecouter).wall;
  double tBareFiltered =
      Best(runs, [&] { return BareLoop(set.data, root / "bare_filtered.csv", gLayout, byHand); }).wall;
  bool same = ReadWhole(set.data / "BENCH.DEL") == ReadWhole(root / "bare_filtered.csv");
  std::string selectedRows = std::to_string(Lines(ReadWhole(root / "bare_filtered.csv")));
  if (!expdef(false)) return 1;
  double tPlain = Best(runs, runRecouter).wall;
  double tBare = Best(runs, [&] { return BareLoop(set.data, root / "bare.csv", gLayout, EveryRecord{}); }).wall;
  std::string query = std::string(kTypedSelect) + " WHERE " + kWhere;
  double tSqlite = Best(runs, [&] {
    return Shell("sqlite3 -csv '" + (root / "typed.db").string() + "' \"" + query + "\" > '" +
                 (root / "sqlite.csv").string() + "'") == 0;
  }).wall;
  std::string sqliteRows = std::to_string(Lines(ReadWhole(root / "sqlite.csv")));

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
