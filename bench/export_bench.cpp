// The Delimited export of 1,000,000 records of ten fields, three ways in one run:
//   recouter   the real program, unattended, from the file store to SALES.DEL;
//   bare loop  the floor of this design: the same records stepped out of the store's SQLite
//              table with sqlite3_step and the same CSV formatted by hand;
//   sqlite3    the sqlite3 shell's -csv output of the same records kept as a typed table,
//              amounts and dates formatted in SQL.
// Then the same export with every record marked as exported, two ways:
//   recouter marked   the real program with the definition's marking on;
//   bare marked loop  each record read by number, its line written, the record rewritten
//                     with its mark, a commit every mark group after an fdatasync of the
//                     file (WAL, synchronous FULL, as the store keeps its databases).
// The bare loops' outputs are compared with recouter's byte for byte, so both do the same work.
//
//   export_bench [--records N] [--keep DIR]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/bench_records.h"
#include "export/mark_group.h"

namespace fs = std::filesystem;
using namespace bench;

int main(int argc, char** argv) {
  std::int64_t records = 1000000;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--records" && i + 1 < argc) records = std::atoll(argv[++i]);
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else {
      std::cerr << "usage: export_bench [--records N] [--keep DIR]\n";
      return 2;
    }
  }
  BenchSet set = BenchSetOf(keep, "export_bench");
  const fs::path& root = set.root;

  std::cout << "export_bench: " << records << " records of " << kFieldCount << " fields in " << root << "\n";
  auto prepared = std::chrono::steady_clock::now();
  if (!DataSetExists(set)) {
    if (!MakeDataSet(set, records, "export_bench")) return 1;
    if (Shell("'" + set.hostctl + "' expdef" + set.options + "BENCH --format delimited >/dev/null")) {
      std::cerr << "export_bench: the data set could not be made\n";
      return 1;
    }
  }
  std::cout << "  data set ready in " << Seconds(prepared) << " s\n";

  const int runs = 5;
  const RecordLayout layout = LayoutOfFields();
  Timing tRecouter = Best(runs, [&] {
    return Shell("'" + set.recouter + "'" + set.options + "--today 2026-12-21 BENCH </dev/null >/dev/null 2>&1") == 0;
  });
  Timing tBare = Best(runs, [&] { return BareLoop(set.data, root / "bare.csv", layout, EveryRecord{}); });
  Timing tSqlite = Best(runs, [&] {
    return Shell("sqlite3 -csv '" + (root / "typed.db").string() + "' \"" + kTypedSelect + "\" > '" +
                 (root / "sqlite.csv").string() + "'") == 0;
  });

  bool same = ReadWhole(set.data / "BENCH.DEL") == ReadWhole(root / "bare.csv");

  if (Shell("'" + set.hostctl + "' expdef" + set.options + "BENCH --format delimited --mark >/dev/null")) {
    std::cerr << "export_bench: the marked export definition could not be made\n";
    return 1;
  }
  Timing tMarked = Best(runs, [&] {
    return Shell("'" + set.recouter + "'" + set.options + "--today 2026-12-21 BENCH </dev/null >/dev/null 2>&1") == 0;
  });
  Timing tBareMarked =
      Best(runs, [&] { return BareMarkedLoop(set.data, root / "bare_marked.csv", layout, recouter::kMarksPerGroup); });
  bool sameMarked = ReadWhole(set.data / "BENCH.DEL") == ReadWhole(root / "bare_marked.csv");
  Shell("'" + set.hostctl + "' expdef" + set.options + "BENCH --format delimited >/dev/null");

  std::printf("  best of %d runs            wall s     CPU s\n", runs);
  std::printf("  recouter (Delimited)   %8.3f  %8.3f\n", tRecouter.wall, tRecouter.cpu);
  std::printf("  bare sqlite3_step loop %8.3f  %8.3f\n", tBare.wall, tBare.cpu);
  std::printf("  sqlite3 -csv           %8.3f  %8.3f\n", tSqlite.wall, tSqlite.cpu);
  std::printf("  recouter marked        %8.3f  %8.3f\n", tMarked.wall, tMarked.cpu);
  std::printf("  bare marked loop       %8.3f  %8.3f\n", tBareMarked.wall, tBareMarked.cpu);
  std::printf("  recouter / bare loop   %8.2f  %8.2f  (goal: at most 1.50)\n", tRecouter.wall / tBare.wall,
              tRecouter.cpu / tBare.cpu);
  std::printf("  sqlite3 / recouter     %8.2f  %8.2f\n", tSqlite.wall / tRecouter.wall, tSqlite.cpu / tRecouter.cpu);
  std::printf("  marked / bare marked   %8.2f  %8.2f  (goal: at most 1.50)\n", tMarked.wall / tBareMarked.wall,
              tMarked.cpu / tBareMarked.cpu);
  std::printf("  marked / unmarked      %8.2f  %8.2f  (goal: at most 5.00)\n", tMarked.wall / tRecouter.wall,
              tMarked.cpu / tRecouter.cpu);
  std::printf("  recouter output %s the bare loop's byte for byte\n", same ? "equals" : "DIFFERS FROM");
  std::printf("  marked output %s the bare marked loop's byte for byte\n", sameMarked ? "equals" : "DIFFERS FROM");
  if (keep.empty()) fs::remove_all(root);
  return same && sameMarked && tMarked.wall > 0 && tBareMarked.wall > 0 && tRecouter.wall > 0 && tBare.wall > 0 && tSqlite.wall > 0 ? 0 : 1;
}
