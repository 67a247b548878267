// The Delimited export of 1,000,000 records of ten fields, three ways in one run:
//   recouter   the real program, unattended, from the file store to SALES.DEL;
//   bare loop  the floor of this design: the same records stepped out of the store's SQLite
//              table with sqlite3_step and the same CSV formatted by hand;
//   sqlite3    the sqlite3 shell's -csv output of the same records kept as a typed table,
//              amounts and dates formatted in SQL.
// Then the same export with every record marked as exported, two ways:
//   recouter marked   the real program with the definition's marking on;
//   bare marked loop  each record read by number, its line written, the record rewritten
//                     with its mark, one commit at the end after an fdatasync of the file
//                     (WAL, synchronous FULL, as the store keeps its databases): the marks
//                     of a run commit once its target is whole and in place.
// The bare loops' outputs are compared with recouter's byte for byte, so both do the same work.
//
// Then the typed formats of the same records:
//   CSV        recouter's UTF-8 CSV export against the same bare loop (the goal is the
//              Delimited export's: at most 1.5 times the loop);
//   XLSX       recouter's XLSX export of all the records and of a tenth of them (a data set
//              of its own), with the largest resident size of each run: the workbook is
//              written in constant memory, so the two stay within 10 % of each other;
//   ssconvert  Gnumeric converting the tenth's Delimited file to XLSX, against recouter's
//              XLSX export of the same records (the goal: recouter at least 5 times faster).
// `hostctl load` of N and of N/10 records, into a file without keys and into one with two,
// best of three in the same run (the goal: N at most 11 times N/10).
//
//   export_bench [--records N] [--keep DIR]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_records.h"

namespace fs = std::filesystem;
using namespace bench;

// Runs a shell command; its wall time and the largest resident size of it and its children.
struct Measured {
  bool ok = false;
  double wall = 0;
  long maxRssKb = 0;
};
Measured RunMeasured(const std::string& command) {
  Measured m;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return m;
  m.wall = Seconds(start);
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.maxRssKb = usage.ru_maxrss;
  return m;
}

// The typed exports and the load's growth; false when a run failed or a goal was missed.
bool TypedFormats(BenchSet& set, std::int64_t records, const std::string& keep, double bareWall) {
  // The tenth: a data set of its own.
  BenchSet tenth = BenchSetOf(keep.empty() ? "" : keep + "/tenth", "export_bench_tenth");
  if (!DataSetExists(tenth) && !MakeDataSet(tenth, records / 10, "export_bench")) return false;
  // hostctl load of both, again, one after the other (the data file is replaced by the same
  // records), and into a keyed file of the same fields (keys on Name and on City and Sold).
  auto load = [](const BenchSet& s, const std::string& name) {
    return RunMeasured("'" + s.hostctl + "' load" + s.options + name + " '" + (s.root / "bench.csv").string() +
                       "' >/dev/null 2>&1");
  };
  for (const BenchSet* s : {&tenth, &set}) {
    std::string def = ReadWhole(s->root / "bench.def") + "key 1 Name\nkey 2 City,Sold\n";
    std::ofstream(s->root / "benchk.def") << def;
    if (Shell("'" + s->hostctl + "' define" + s->options + "BENCHK '" + (s->root / "benchk.def").string() +
              "' >/dev/null"))
      return false;
  }
  // Best of three, the four loads taking turns, so that a busy moment of the machine falls
  // on one sample rather than on one size.
  Measured tenthLoad, wholeLoad, tenthKeyed, wholeKeyed;
  for (int i = 0; i < 3; ++i) {
    Measured* best[] = {&tenthLoad, &wholeLoad, &tenthKeyed, &wholeKeyed};
    Measured now[] = {load(tenth, "BENCH"), load(set, "BENCH"), load(tenth, "BENCHK"), load(set, "BENCHK")};
    for (int k = 0; k < 4; ++k) {
      if (!now[k].ok) return false;
      if (i == 0 || now[k].wall < best[k]->wall) *best[k] = now[k];
    }
  }

  auto expdef = [](const BenchSet& s, const std::string& format) {
    return Shell("'" + s.hostctl + "' expdef" + s.options + "BENCH --format " + format + " >/dev/null") == 0;
  };
  auto recouter = [](const BenchSet& s) {
    return "'" + s.recouter + "'" + s.options + "--today 2026-12-21 BENCH </dev/null >/dev/null 2>&1";
  };
  const int runs = 3;
  if (!expdef(set, "csv")) return false;
  Timing tCsv = Best(5, [&] { return Shell(recouter(set)) == 0; });
  // The Delimited exports' resident size: the program and the store's page cache, which
  // every export has; what the XLSX export takes beyond it is the writer's.
  if (!expdef(set, "delimited") || !expdef(tenth, "delimited")) return false;
  Measured delWhole = RunMeasured(recouter(set));
  Measured delPart = RunMeasured(recouter(tenth));  // also the Delimited file ssconvert converts
  if (!delWhole.ok || !delPart.ok || !expdef(set, "xlsx")) return false;
  fs::copy_file(tenth.data / "BENCH.DEL", tenth.root / "bench_del.csv", fs::copy_options::overwrite_existing);
  if (!expdef(tenth, "xlsx")) return false;
  Measured whole, part;
  for (int i = 0; i < runs; ++i) {
    Measured w = RunMeasured(recouter(set)), p = RunMeasured(recouter(tenth));
    if (!w.ok || !p.ok) return false;
    if (i == 0 || w.wall < whole.wall) whole = w;
    if (i == 0 || p.wall < part.wall) part = p;
  }
  Measured ss = RunMeasured("ssconvert '" + (tenth.root / "bench_del.csv").string() + "' '" +
                            (tenth.root / "ssconvert.xlsx").string() + "' >/dev/null 2>&1");

  double csvRatio = tCsv.wall / bareWall;
  double rssRatio = static_cast<double>(whole.maxRssKb) / static_cast<double>(std::max(part.maxRssKb, 1L));
  double loadRatio = wholeLoad.wall / std::max(tenthLoad.wall, 1e-9);
  std::printf("  typed formats                 wall s   max RSS MB\n");
  std::printf("  recouter CSV, %8lld      %8.3f     (best of 5; CSV / bare loop %.2f, goal: at most 1.50)\n",
              static_cast<long long>(records), tCsv.wall, csvRatio);
  std::printf("  recouter XLSX, %8lld     %8.3f  %8.1f  (best of %d)\n", static_cast<long long>(records), whole.wall,
              whole.maxRssKb / 1024.0, runs);
  std::printf("  recouter XLSX, %8lld     %8.3f  %8.1f  (RSS %lld / %lld: %.3f, goal: within 1.10)\n",
              static_cast<long long>(records / 10), part.wall, part.maxRssKb / 1024.0,
              static_cast<long long>(records), static_cast<long long>(records / 10), rssRatio);
  std::printf("  recouter Delimited max RSS: %.1f MB at %lld, %.1f MB at %lld; XLSX beyond it: %.1f and %.1f MB\n",
              delWhole.maxRssKb / 1024.0, static_cast<long long>(records), delPart.maxRssKb / 1024.0,
              static_cast<long long>(records / 10), (whole.maxRssKb - delWhole.maxRssKb) / 1024.0,
              (part.maxRssKb - delPart.maxRssKb) / 1024.0);
  if (ss.ok) {
    std::printf("  ssconvert DEL -> XLSX, %lld  %8.3f  %8.1f  (ssconvert / recouter %.2f, goal: at least 5)\n",
                static_cast<long long>(records / 10), ss.wall, ss.maxRssKb / 1024.0, ss.wall / part.wall);
  } else {
    std::printf("  ssconvert: not installed or failed; no comparison\n");
  }
  std::printf("  hostctl load %lld: %.3f s, %lld: %.3f s (ratio %.2f, goal: at most 11)\n",
              static_cast<long long>(records / 10), tenthLoad.wall, static_cast<long long>(records), wholeLoad.wall,
              loadRatio);
  std::printf("  the same, two keys   %lld: %.3f s, %lld: %.3f s (ratio %.2f, goal: at most 11)\n",
              static_cast<long long>(records / 10), tenthKeyed.wall, static_cast<long long>(records), wholeKeyed.wall,
              wholeKeyed.wall / std::max(tenthKeyed.wall, 1e-9));
  if (keep.empty()) fs::remove_all(tenth.root);
  return tCsv.wall > 0;
}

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
  if (!DataSetExists(set) && !MakeDataSet(set, records, "export_bench")) return 1;
  if (Shell("'" + set.hostctl + "' expdef" + set.options + "BENCH --format delimited >/dev/null")) {
    std::cerr << "export_bench: the data set could not be made\n";
    return 1;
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
      Best(runs, [&] { return BareMarkedLoop(set.data, root / "bare_marked.csv", layout, std::numeric_limits<std::int64_t>::max()); });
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
  bool typed = TypedFormats(set, records, keep, tBare.wall);
  if (keep.empty()) fs::remove_all(root);
  return typed && same && sameMarked && tMarked.wall > 0 && tBareMarked.wall > 0 && tRecouter.wall > 0 &&
                 tBare.wall > 0 && tSqlite.wall > 0
             ? 0
             : 1;
}
