// Entries known by their values, end to end: the same entries saved again in every format
// and spelling the import reads post nothing after the original, an edited entry posts, and
// an entry that leaves its date blank, posted on another day, is named with the way to post
// it anyway. Data sets made with the real hostctl, the files written by the real recouter.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/store/test_stores.h"
#include "journal/demo_set_fixture.h"

namespace jrnlin::testing {
namespace {

// A letter and a number ("k12"), built in place: g++ 12 at -O3 warns falsely on the
// concatenation of a one-letter literal and a number's text.
std::string Numbered(char letter, int number) {
  std::string text = std::to_string(number);
  text.insert(0, 1, letter);
  return text;
}

class EntryIdentityEndToEnd : public host::store::StoreCase {};
SUITE_STORE_INSTANTIATE(EntryIdentityEndToEnd);

// The entries a run posted, from the batch totals on its standard output (-1: none printed).
int PostedOf(const std::string& out) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Posted ", 0) != 0) continue;
    std::istringstream fields(line.substr(7));
    int count = -1;
    fields >> count;
    return count;
  }
  return -1;
}

// Splits a comma-separated line whose texts may be quoted ("" inside for a quote).
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The lines of text (without their ends), and text made of lines with the given end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Every line written again with quotes only where a field needs them (as spreadsheet
// programs save), or around every field.
std::string Requoted(const std::string& text, bool everyField, const std::string& end) {
  std::string out;
  for (const std::string& line : Lines(text)) {
    if (line == "\x1a") continue;
    std::string joined;
    bool first = true;
    for (const std::string& f : Fields(line)) {
      const bool needs = everyField || f.find_first_of(",\"") != std::string::npos;
      std::string field = f;
      if (needs) {
        field.clear();
        for (char c : f) field += c == '"' ? std::string("\"\"") : std::string(1, c);
        field = "\"" + field + "\"";
      }
      joined += (first ? "" : ",") + field;
      first = false;
    }
    out += joined + end;
  }
  return out;
}

std::string WithLineEnd(const std::string& text, const std::string& end, const std::string& beforeEnd = "") {
  std::string out;
  for (const std::string& line : Lines(text))
    if (line != "\x1a") out += line + beforeEnd + end;
  return out;
}

const std::string kDefinition =
    "field GLPeriod 11 2\nfield Date 3 4\nfield Source 1 8\nfield Folio 1 4\nfield AutoReverse 6 1\n"
    "field Remark1 1 40\nfield Reference1 1 10\nfield GLAcct1 8 6\nfield Amt1 2 12 2\nfield GLAcct2 8 6\n"
    "field Amt2 2 12 2\nfield GLAcct48 8 6\nfield Amt48 2 12 2\n";
const std::string kEntries =
    "GLPeriod,Date,Source,Folio,AutoReverse,Remark1,Reference1,GLAcct1,Amt1,GLAcct2,Amt2,GLAcct48,Amt48\n"
    "7,2026-07-15,ADJ,GJ,F,\"Rent, July\",R-1,6010-00-000,1500.00,1010-00-000,-1500.00,0000-00-000,0.00\n"
    "11,2026-11-30,ACCRUAL,GJ,T,Accrued wages,,6020-00-000,800.00,2200-00-000,-800.00,0000-00-000,0.00\n"
    "12,2026-12-15,SALES,AR,F,\"Counter \"\"A\"\" sales\",Z-1,1010-00-000,1070.00,4010-01-000,-1000.00,2100-00-000,"
    "-70.00\n"
    "8,2026-08-01,ADJ,GJ,F,Out of balance,,1010-00-000,10.00,1020-00-000,-9.00,0000-00-000,0.00\n";
const char* const kWidths[] = {"GLPeriod:2", "Date:8",        "Source:8",    "Folio:4",  "AutoReverse:1",
                               "Remark1:40", "Reference1:10", "GLAcct1:11",  "Amt1:12",  "GLAcct2:11",
                               "Amt2:12",    "GLAcct48:11",   "Amt48:12"};

// The same three good entries (and one out of balance) written by recouter in every format,
// then again by other programs' ways of writing them: after the first file none posts again.
TEST_P(EntryIdentityEndToEnd, TheSameEntriesSavedAgainInAnyFormPostNothing) {
  DemoSet set(Store());
  ASSERT_TRUE(set.ok());
  std::string fields, layout;
  for (const std::string w : kWidths) {
    fields += " --field " + w;
    layout += w.substr(0, w.find(':')) + "," + w.substr(w.find(':') + 1) + "\r\n";
  }
  WriteFile(set.root() + "/jsrc.def", kDefinition);
  WriteFile(set.root() + "/jsrc.csv", kEntries);
  WriteFile(set.root() + "/jsrc.lay", layout);
  ASSERT_EQ(set.Ctl("define JSRC " + Quote(set.root() + "/jsrc.def")).exitStatus, 0);
  ASSERT_EQ(set.Ctl("load JSRC " + Quote(set.root() + "/jsrc.csv")).exitStatus, 0);
  // Every file recouter writes, kept beside the data set.
  const std::vector<std::pair<std::string, std::string>> exports = {
      {"delimited", "DEL"}, {"fixed", "SDF"}, {"dif", "DIF"}, {"quillgrid4", "QGD"}, {"xlsx", "XLSX"}, {"csv", "CSV"}};
  for (const auto& [format, extension] : exports) {
    RunResult r = set.Ctl("expdef JSRC --format " + format + fields);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    r = set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(Recouter()) + " --base " + Quote(set.base()) +
                  " --data " + Quote(set.data()) + " --today 2026-12-22 JSRC");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    fs::rename(set.data() + "/JSRC." + extension, set.root() + "/orig." + extension);
  }
  const std::string del = ReadFile(set.root() + "/orig.DEL"), csv = ReadFile(set.root() + "/orig.CSV");
  std::string edited = del;
  for (std::size_t at; (at = edited.find("1500.00")) != std::string::npos;) edited.replace(at, 7, "1600.00");

  struct Variant {
    std::string name, format, bytes;  // bytes empty: the recouter file of that name
    bool layout;
    int posted;
  };
  const std::vector<Variant> variants = {
      {"orig.DEL", "delimited", "", true, 3},  // the original: its three good entries
      {"renamed.del", "delimited", del, true, 0},
      {"trailing-blanks.del", "delimited", WithLineEnd(del, "\r\n", "   "), true, 0},
      {"no-quotes.del", "delimited", Requoted(del, false, "\r\n"), true, 0},
      {"lf.del", "delimited", WithLineEnd(del, "\n"), true, 0},
      {"orig.SDF", "fixed", "", true, 0},
      {"orig.DIF", "dif", "", true, 0},
      {"orig.QGD", "worksheet", "", true, 0},
      {"orig.XLSX", "xlsx", "", true, 0},
      {"header.xlsx", "xlsx", ReadFile(set.root() + "/orig.XLSX"), false, 0},
      {"orig.CSV", "csv", "", true, 0},
      {"lf.csv", "csv", WithLineEnd(csv, "\n"), true, 0},
      {"crlf.csv", "csv", WithLineEnd(csv, "\r\n"), true, 0},
      {"minimal.csv", "csv", Requoted(csv, false, "\r\n"), false, 0},
      {"quoted.csv", "csv", Requoted(csv, true, "\n"), true, 0},
      {"edited.del", "delimited", edited, true, 1},  // one entry's amounts changed: another entry
      {"edited-again.del", "delimited", Requoted(edited, false, "\n"), true, 0},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const std::string file = set.root() + "/" + v.name;
    if (!v.bytes.empty()) WriteFile(file, v.bytes);
    ASSERT_TRUE(fs::exists(file));
    RunResult r = v.layout ? set.Import(file, set.root() + "/jsrc.lay", v.format, "JEXC")
                           : set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN SUITE_TIME=10:00:00 " + Quote(Jrnlin()) +
                                       " --base " + Quote(set.base()) + " --data " + Quote(set.data()) +
                                       " --today 2026-12-22 --import " + Quote(file) + " --format " + v.format +
                                       " --exceptions JEXC");
    EXPECT_EQ(r.exitStatus, 3) << "the entry out of balance is rejected: " << r.err << r.out;
    EXPECT_EQ(PostedOf(r.out), v.posted) << r.out;
    if (v.posted == 0) {
      EXPECT_NE(r.out.find("Entries posted by an earlier run"), std::string::npos) << r.out;
    }
  }
  // Three entries, the accrual's reversal and the edited entry: five transactions.
  const std::string headers = set.Dump("GJHEADER");
  EXPECT_EQ(std::count(headers.begin(), headers.end(), '\n'), 6) << headers;
}

// An entry that leaves its date blank takes the day of its run: the same entry in a file of
// a later day is skipped, and named as one that may be new, with the way to post it.
TEST_P(EntryIdentityEndToEnd, ABlankDatePostedOnAnotherDayIsNamed) {
  DemoSet set(Store());
  ASSERT_TRUE(set.ok());
  WriteFile(set.root() + "/nodate.lay", "GLPeriod,2\r\nSource,8\r\nRemark1,40\r\nReference1,10\r\nGLAcct1,11\r\n"
                                        "Amt1,12\r\nGLAcct2,11\r\nAmt2,12\r\n");
  const std::string entry = "12,PETTY,\"Stamps\",P-7,6040-00-000,12.40,1020-00-000,-12.40\r\n";
  auto run = [&](const std::string& today, const std::string& options) {
    WriteFile(set.root() + "/petty.del", entry);
    return set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN SUITE_TIME=10:00:00 " + Quote(Jrnlin()) + " --base " +
                     Quote(set.base()) + " --data " + Quote(set.data()) + " --today " + today +
                     " --import " + Quote(set.root() + "/petty.del") + " --layout " + Quote(set.root() + "/nodate.lay") +
                     " --format delimited --exceptions JEXC" + options);
  };
  RunResult r = run("2026-12-21", "");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(PostedOf(r.out), 1);
  r = run("2026-12-21", "");
  EXPECT_EQ(PostedOf(r.out), 0);
  EXPECT_EQ(r.out.find("another day"), std::string::npos) << "the same day: a re-run\n" << r.out;
  r = run("2026-12-22", "");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(PostedOf(r.out), 0) << "skipping is the safe side";
  // The record, its date left blank, its reference and first amount, and who posted it.
  EXPECT_NE(r.out.find("     1  (blank)   P-7                 12.40       5001      1  12/21/26"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("date left blank, posted on another day: a new entry? use --post-repeats"), std::string::npos)
      << r.out;
  EXPECT_NE(ReadFile(set.data() + "/JEXC.RPT").find("posted on another day"), std::string::npos);
  r = run("2026-12-22", " --post-repeats");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(PostedOf(r.out), 1);
  // The run list: every run, the entries each posted, and their sum.
  r = set.Shell(Quote(Jrnlin()) + " --base " + Quote(set.base()) + " --data " + Quote(set.data()) + " --runs");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("Total  not undone"), std::string::npos) << r.out;
  std::istringstream total(r.out.substr(r.out.find("Total  not undone") + 17));
  int posted = 0;
  total >> posted;
  EXPECT_EQ(posted, 2) << r.out;
  EXPECT_NE(r.out.find("12.40"), std::string::npos) << "amounts with their decimals";
  EXPECT_NE(r.out.find(" 0.00 "), std::string::npos) << "a run that posted nothing: 0.00\n" << r.out;
}

// A posting run killed from outside (SIGKILL) once some of its entries are committed, run
// again: the run list adds up to the ledger; and a killed --post-repeats run run again with
// --post-repeats posts every entry once more, no more.
TEST_P(EntryIdentityEndToEnd, RunsKilledFromOutsideAddUpAndRepeatNoMoreThanAsked) {
  DemoSet set(Store());
  ASSERT_TRUE(set.ok());
  constexpr int kCount = 4000;
  std::string records;
  for (int i = 0; i < kCount; ++i) {
    const std::string amount = std::to_string(10 + i % 500) + "." + std::to_string(10 + i % 90);
    records += "12,ADJ,\"k" + std::to_string(i) + "\",6010-00-000," + amount + ",1010-00-000,-" + amount + "\r\n";
  }
  const std::string file = set.root() + "/many.del", layout = set.root() + "/many.lay";
  WriteFile(layout, "GLPeriod,2\r\nSource,8\r\nRemark1,40\r\nGLAcct1,11\r\nAmt1,12\r\nGLAcct2,11\r\nAmt2,12\r\n");
  const std::string command = "env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(Jrnlin()) + " --base " + Quote(set.base()) +
                              " --data " + Quote(set.data()) +
                              " --today 2026-12-22 --import " + Quote(file) + " --layout " + Quote(layout) +
                              " --format delimited --exceptions JEXC";
  // The records of a file of the data set, as hostctl files counts them.
  auto recordsOf = [&](const std::string& name) {
    const std::string out = set.Ctl("files").out;
    const std::size_t at = out.find("data/" + name + " ");
    if (at == std::string::npos) return -1;
    const std::size_t end = out.find(" records", at);
    const std::size_t start = out.rfind(' ', end - 1) + 1;
    return std::atoi(out.substr(start, end - start).c_str());
  };
  auto killedRun = [&](const std::string& options) {
    WriteFile(file, records);
    const std::string before = std::to_string(recordsOf("GJrunTx"));
    pid_t child = ::fork();
    if (child == 0) {
      const std::string line =
          "exec " + command + options + " </dev/null >" + Quote(set.root() + "/killed.out") + " 2>" +
          Quote(set.root() + "/killed.err");
      ::execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
      ::_exit(127);
    }
    // Killed as soon as a group of its entries is committed.
    int status = 0;
    bool ended = false;
    while (!ended && std::to_string(recordsOf("GJrunTx")) == before) ended = ::waitpid(child, &status, WNOHANG) == child;
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFSIGNALED(status)) << "the run was killed before its end: " << ReadFile(set.root() + "/killed.err");
  };
  auto listedTotal = [&] {
    RunResult r = set.Shell(Quote(Jrnlin()) + " --base " + Quote(set.base()) + " --data " + Quote(set.data()) + " --runs");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::size_t at = r.out.find("Total  not undone");
    EXPECT_NE(at, std::string::npos) << r.out;
    return at == std::string::npos ? -1 : std::atoi(r.out.substr(at + 17).c_str());
  };
  auto postings = [&] {
    std::map<std::string, int> count;
    std::istringstream in(set.Dump("GJtext"));
    for (std::string line; std::getline(in, line);)
      if (line.find(",2,k") != std::string::npos) ++count[line.substr(line.find(",2,k") + 3)];
    return count;
  };
  auto each = [&](int times) {
    std::map<std::string, int> count;
    for (int i = 0; i < kCount; ++i) count[Numbered('k', i)] = times;
    return count;
  };

  killedRun("");
  const int committed = recordsOf("GJimport");
  EXPECT_GT(committed, 0);
  EXPECT_LT(committed, kCount);
  EXPECT_EQ(listedTotal(), committed) << "the killed run shows what it posted";
  WriteFile(file, records);
  RunResult r = set.Shell(command);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("Run 1 of this import file did not finish"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("jrnlin --undo 1"), std::string::npos) << r.err;
  EXPECT_EQ(PostedOf(r.out), kCount - committed) << r.out;
  EXPECT_EQ(recordsOf("GJheader"), kCount);
  EXPECT_EQ(listedTotal(), kCount) << "the run list adds up to the entries in the ledger";

  killedRun(" --post-repeats");
  WriteFile(file, records);
  r = set.Shell(command + " --post-repeats");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("Run 3 of this import file did not finish"), std::string::npos) << r.err;
  EXPECT_EQ(recordsOf("GJheader"), 2 * kCount);
  EXPECT_EQ(postings(), each(2)) << "every entry once more, as asked";
  EXPECT_EQ(listedTotal(), 2 * kCount);
}

}  // namespace
}  // namespace jrnlin::testing
