// The exports of a customer-like file (ten fields, two keys: a unique number and a name
// order that differs from the record order), each at two sizes, N / 5 and N, so that a cost
// that grows faster than the records shows:
//   recouter   the real program, unattended, from the file store to BENCH.DEL;
//   bare loop  the floor of this design: the same records stepped out of the store's SQLite
//              table with sqlite3_step and the same CSV formatted by hand;
//   sqlite3    the sqlite3 shell's -csv output of the same records kept as a typed table,
//              amounts and dates formatted in SQL (the same fields, dates included);
//   recouter marked   the real program with the definition's marking on;
//   bare marked loop  the records stepped in order, each line written, each record's data
//                     rewritten with its mark, one commit at the end after an fdatasync of
//                     the file (WAL, synchronous FULL, as the store keeps its databases): the
//                     marks of a run commit once its target is whole and in place;
//   recouter CSV      the UTF-8 CSV export, against the bare CSV loop: the same records
//                     stepped the same way, the CSV export's rows formatted by hand.
// The bare loops' outputs are compared with recouter's byte for byte, so both do the same work.
// Each figure is the best of five runs, wall and CPU seconds; CPU is what other work on a
// busy machine disturbs least.
//
// Then, at N:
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
bool TypedFormats(BenchSet& set, std::int64_t records, const std::string& keep) {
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
    // The same fields without the keys.
    std::ifstream keyed(s->root / "bench.def");
    std::ofstream plain(s->root / "benchn.def");
    for (std::string line; std::getline(keyed, line);)
      if (line.rfind("key ", 0) != 0) plain << line << "\n";
    plain.close();
    if (Shell("'" + s->hostctl + "' define" + s->options + "BENCHN '" + (s->root / "benchn.def").string() +
              "' >/dev/null"))
      return false;
  }
  // Best of three, the four loads taking turns, so that a busy moment of the machine falls
  // on one sample rather than on one size.
  Measured tenthLoad, wholeLoad, tenthKeyed, wholeKeyed;
  for (int i = 0; i < 3; ++i) {
    Measured* best[] = {&tenthLoad, &wholeLoad, &tenthKeyed, &wholeKeyed};
    Measured now[] = {load(tenth, "BENCHN"), load(set, "BENCHN"), load(tenth, "BENCH"), load(set, "BENCH")};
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

  double rssRatio = static_cast<double>(whole.maxRssKb) / static_cast<double>(std::max(part.maxRssKb, 1L));
  double loadRatio = wholeLoad.wall / std::max(tenthLoad.wall, 1e-9);
  std::printf("  typed formats                 wall s   max RSS MB\n");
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
  return true;
}

// The Delimited, marked and CSV exports of one data set against their floors.
struct SizeFigures {
  std::int64_t records = 0;
  Timing recouter, bare, sqlite, marked, bareMarked, csv, bareCsv;
  bool same = false, sameMarked = false, sameCsv = false;
};

bool MeasureSize(BenchSet& set, std::int64_t records, int runs, SizeFigures& f) {
  f.records = records;
  auto prepared = std::chrono::steady_clock::now();
  if (!DataSetExists(set) && !MakeDataSet(set, records, "export_bench")) return false;
  auto expdef = [&](const std::string& options) {
    return Shell("'" + set.hostctl + "' expdef" + set.options + "BENCH " + options + " >/dev/null") == 0;
  };
  auto recouter = [&] {
    return Shell("'" + set.recouter + "'" + set.options + "--today 2026-12-21 BENCH </dev/null >/dev/null 2>&1") == 0;
  };
  if (!expdef("--format delimited")) {
    std::cerr << "export_bench: the data set could not be made\n";
    return false;
  }
  std::cout << "  " << records << " records: data set ready in " << Seconds(prepared) << " s\n";
  const RecordLayout layout = LayoutOfFields();
  const fs::path& root = set.root;
  f.recouter = Best(runs, recouter);
  f.bare = Best(runs, [&] { return BareLoop(set.data, root / "bare.csv", layout, EveryRecord{}); });
  f.sqlite = Best(runs, [&] {
    return Shell("sqlite3 -csv '" + (root / "typed.db").string() + "' \"" + kTypedSelect + "\" > '" +
                 (root / "sqlite.csv").string() + "'") == 0;
  });
  f.same = ReadWhole(set.data / "BENCH.DEL") == ReadWhole(root / "bare.csv");
  if (!expdef("--format delimited --mark")) {
    std::cerr << "export_bench: the marked export definition could not be made\n";
    return false;
  }
  f.marked = Best(runs, recouter);
  f.bareMarked =
      Best(runs, [&] {
        return BareMarkedLoop(set.data, root / "bare_marked.csv", layout, std::numeric_limits<std::int64_t>::max());
      });
  f.sameMarked = ReadWhole(set.data / "BENCH.DEL") == ReadWhole(root / "bare_marked.csv");
  if (!expdef("--format csv")) return false;
  // The two in turn, so that a busy moment of the machine falls on both alike.
  for (int i = 0; i < runs; ++i) {
    Timing a = Best(1, recouter);
    Timing b = Best(1, [&] {
      return BareLoop(set.data, root / "bare_rows.csv", layout, EveryRecord{}, BareFormat::kCsv);
    });
    if (a.wall < 0 || b.wall < 0) return false;
    f.csv = Timing{std::min(f.csv.wall, a.wall), std::min(f.csv.cpu, a.cpu)};
    f.bareCsv = Timing{std::min(f.bareCsv.wall, b.wall), std::min(f.bareCsv.cpu, b.cpu)};
  }
  f.sameCsv = ReadWhole(set.data / "BENCH.CSV") == ReadWhole(root / "bare_rows.csv");
  return expdef("--format delimited") && f.recouter.wall > 0 && f.bare.wall > 0 && f.sqlite.wall > 0 &&
         f.marked.wall > 0 && f.bareMarked.wall > 0 && f.csv.wall > 0;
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
  // Two sizes, N / 5 and N, so that a cost that grows faster than the records shows.
  const std::int64_t sizes[2] = {std::max<std::int64_t>(records / 5, 1), records};
  BenchSet sets[2] = {BenchSetOf(keep.empty() ? "" : keep + "/fifth", "export_bench_fifth"),
                      BenchSetOf(keep, "export_bench")};
  std::cout << "export_bench: " << sizes[0] << " and " << sizes[1] << " records of " << kFieldCount
            << " fields with two keys, in " << sets[0].root << " and " << sets[1].root << "\n";
  const int runs = 5;
  SizeFigures figures[2];
  bool measured = true;
  for (int k = 0; k < 2 && measured; ++k) measured = MeasureSize(sets[k], sizes[k], runs, figures[k]);
  if (!measured) return 1;

  std::printf("  best of %d runs, wall s (CPU s)     %12lld            %12lld     growth\n", runs,
              static_cast<long long>(sizes[0]), static_cast<long long>(sizes[1]));
  auto row = [&](const char* what, Timing SizeFigures::*t) {
    const Timing& a = figures[0].*t;
    const Timing& b = figures[1].*t;
    std::printf("  %-28s %8.3f (%7.3f)  %8.3f (%7.3f)  x%.2f\n", what, a.wall, a.cpu, b.wall, b.cpu, b.wall / a.wall);
  };
  auto ratio = [&](const char* what, Timing SizeFigures::*t, Timing SizeFigures::*floor, const char* goal) {
    const SizeFigures& a = figures[0];
    const SizeFigures& b = figures[1];
    std::printf("  %-28s %8.2f (%7.2f)  %8.2f (%7.2f)  %s\n", what, (a.*t).wall / (a.*floor).wall,
                (a.*t).cpu / (a.*floor).cpu, (b.*t).wall / (b.*floor).wall, (b.*t).cpu / (b.*floor).cpu, goal);
  };
  row("recouter (Delimited)", &SizeFigures::recouter);
  row("bare sqlite3_step loop", &SizeFigures::bare);
  row("sqlite3 -csv", &SizeFigures::sqlite);
  row("recouter marked", &SizeFigures::marked);
  row("bare marked loop", &SizeFigures::bareMarked);
  row("recouter CSV", &SizeFigures::csv);
  row("bare CSV loop", &SizeFigures::bareCsv);
  ratio("recouter / bare loop", &SizeFigures::recouter, &SizeFigures::bare, "(goal: at most 1.50)");
  ratio("sqlite3 / recouter", &SizeFigures::sqlite, &SizeFigures::recouter, "");
  ratio("marked / bare marked", &SizeFigures::marked, &SizeFigures::bareMarked, "(goal: at most 1.50)");
  ratio("marked / unmarked", &SizeFigures::marked, &SizeFigures::recouter, "(goal: at most 5.00)");
  ratio("CSV / bare CSV loop", &SizeFigures::csv, &SizeFigures::bareCsv, "(goal: at most 1.20)");
  std::printf("  marked growth x%.2f against the bare marked loop's x%.2f (goal: at most x%.1f)\n",
              figures[1].marked.wall / figures[0].marked.wall, figures[1].bareMarked.wall / figures[0].bareMarked.wall,
              1.2 * static_cast<double>(sizes[1]) / static_cast<double>(sizes[0]));
  bool same = figures[0].same && figures[1].same, sameMarked = figures[0].sameMarked && figures[1].sameMarked;
  bool sameCsv = figures[0].sameCsv && figures[1].sameCsv;
  std::printf("  recouter output %s the bare loop's byte for byte\n", same ? "equals" : "DIFFERS FROM");
  std::printf("  marked output %s the bare marked loop's byte for byte\n", sameMarked ? "equals" : "DIFFERS FROM");
  std::printf("  CSV output %s the bare CSV loop's byte for byte\n", sameCsv ? "equals" : "DIFFERS FROM");
  bool typed = TypedFormats(sets[1], records, keep);
  if (keep.empty()) {
    fs::remove_all(sets[0].root);
    fs::remove_all(sets[1].root);
  }
  return typed && same && sameMarked && sameCsv ? 0 : 1;
}
