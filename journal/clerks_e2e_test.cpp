// Several clerks on one PostgreSQL data set, through the real programs: four imports and two
// marking exports at once, eight imports that wait for the ledger (on SQLite too), and a
// server killed in the middle of a posting run. The server's parts skip without a test
// server (SUITE_TEST_POSTGRESQL).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_state.h"
#include "host/store/test_stores.h"
#include "host/transactions.h"
#include "journal/demo_set_fixture.h"

namespace jrnlin::testing {
namespace {

// Runs a command line with its output in files of its own (name.out, name.err under dir).
RunResult RunTo(const std::string& dir, const std::string& name, const std::string& command) {
  std::string out = dir + "/" + name + ".out", err = dir + "/" + name + ".err";
  int raw = std::system(("(" + command + ") </dev/null >" + Quote(out) + " 2>" + Quote(err)).c_str());
  RunResult r;
  r.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// Journal entries in the demo's import layout: clerk k's entry n debits cash and credits
// sales by k * 1000 + n, so that every entry is its own; its first line carries the
// reference Ck-n.
std::string Entries(int clerk, int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    std::string ref = std::string("C").append(std::to_string(clerk)).append(1, '-').append(std::to_string(n));
    std::string amount = std::to_string(clerk * 1000 + n) + ".00";
    text += "12,\"12/15/2026\",\"CLERK" + std::to_string(clerk) + "\",\"GJ\",,,,\"Clerk entry\",\"" + ref +
            "\",1010-00-000," + amount + ",,4010-01-000,-" + amount + ",,,,,,\r\n";
  }
  return text;
}

std::string ImportCommand(const DemoSet& set, const std::string& file, const std::string& exceptions) {
  return "env -u SUITE_KEYS -u SUITE_SCREEN SUITE_TIME=10:00:00 " + Quote(Jrnlin()) + " --base " + Quote(set.base()) +
         " --data " + Quote(set.data()) + " --today 2026-12-22 --import " + Quote(file) + " --layout " +
         Quote(set.data() + "/JRNLDEMO.LAY") + " --format delimited --exceptions " + exceptions;
}

// How often each Source occurs among the journal headers, and each reference among the
// detail lines.
std::map<std::string, int> Column(const std::string& csv, int column) {
  std::map<std::string, int> seen;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i <= column && std::getline(fields, field, ','); ++i) {
    }
    ++seen[field];
  }
  return seen;
}

bool ServerWanted() { return !host::store::TestServerAddress().empty(); }

// Clerk k's import with --wait, run in the data set's folder so that the paths stay short
// wherever the folder is.
std::string WaitingImport(const DemoSet& set, int clerk, const std::string& wait) {
  const std::string k = std::to_string(clerk);
  return "cd " + Quote(set.root()) + " && env -u SUITE_KEYS -u SUITE_SCREEN SUITE_TIME=10:00:00 " + Quote(Jrnlin()) +
         " --base base --data data --today 2026-12-22 --import data/CLERK" + k +
         ".DEL --layout data/JRNLDEMO.LAY --format delimited --exceptions EXC" + k + " --wait " + wait;
}

constexpr int kClerks = 4;
constexpr int kEntriesEach = 150;

TEST(SeveralClerks, FourImportsAndTwoMarkingExportsAtOncePostEveryEntryOnce) {
  if (!ServerWanted()) GTEST_SKIP() << "no PostgreSQL server: SUITE_TEST_POSTGRESQL is not set";
  std::string address = host::store::FreshStoreAddress(host::store::TestStore::kPostgresql);
  DemoSet set(address);
  ASSERT_TRUE(set.ok());
  DemoSet reference;  // the same imports one after the other, on SQLite
  ASSERT_TRUE(reference.ok());

  // A second customer file for the second export, and the marking definitions of both.
  std::string customers = set.Dump("CUSTOMER");
  WriteFile(set.root() + "/custb.csv", customers);
  WriteFile(set.root() + "/custb.def",
            "field Code 1 8\nfield Name 1 30\nfield City 1 20\nfield Balance 2 12 2\nfield CreditLimit 5 12 2\n"
            "field LastSale 3 8\nfield Active 6 1\nfield Visits 11 5\nfield Sales 0 9\nfield xlpqExported 6 1\n"
            "key 1 Code unique\nkey 2 Name,Code\n");
  ASSERT_EQ(set.Ctl("define CUSTB " + Quote(set.root() + "/custb.def")).exitStatus, 0);
  ASSERT_EQ(set.Ctl("load CUSTB " + Quote(set.root() + "/custb.csv")).exitStatus, 0);
  for (const char* file : {"CUSTOMER", "CUSTB"}) {
    RunResult r = set.Ctl(std::string("expdef ") + file +
                          " --format delimited --mark --field Code:8 --field Balance:12 --sift 1 'Balance > 0' --active 1");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }
  for (int k = 1; k <= kClerks; ++k) {
    WriteFile(set.data() + "/CLERK" + std::to_string(k) + ".DEL", Entries(k, kEntriesEach));
    WriteFile(reference.data() + "/CLERK" + std::to_string(k) + ".DEL", Entries(k, kEntriesEach));
  }

  // This test holds the posting run while the clerks start, so that every one of them is
  // told who holds it; then it lets go, and the clerks retry until they have posted.
  ASSERT_TRUE(host::StartHost("CLERKTEST", set.base(), set.data(), 46377, address));
  ASSERT_TRUE(host::HostBeginPostingRun(0, 0, 0));
  std::atomic<int> refusedOnce{0};
  std::vector<RunResult> last(kClerks);
  std::vector<int> attempts(kClerks, 0);
  std::vector<std::string> firstRefusal(kClerks);
  std::vector<std::thread> clerks;
  for (int k = 1; k <= kClerks; ++k)
    clerks.emplace_back([&, k] {
      std::string file = set.data() + "/CLERK" + std::to_string(k) + ".DEL";
      std::string exceptions = "EXC" + std::to_string(k);
      for (int attempt = 0; attempt < 600; ++attempt) {
        RunResult r = RunTo(set.root(), "clerk" + std::to_string(k), ImportCommand(set, file, exceptions));
        last[k - 1] = r;
        ++attempts[k - 1];
        bool held = r.exitStatus == 1 && r.err.find("Another posting run holds the ledger") != std::string::npos;
        if (!held) return;
        if (firstRefusal[k - 1].empty()) {
          firstRefusal[k - 1] = r.err;
          ++refusedOnce;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  std::vector<RunResult> exports(2);
  std::vector<std::thread> exporters;
  const char* exportFiles[] = {"CUSTOMER", "CUSTB"};
  for (int e = 0; e < 2; ++e)
    exporters.emplace_back([&, e] {
      exports[e] = RunTo(set.root(), std::string("export") + exportFiles[e],
                         "env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(Recouter()) + " --base " + Quote(set.base()) +
                             " --data " + Quote(set.data()) + " --today 2026-12-22 " + exportFiles[e]);
    });
  for (int waited = 0; refusedOnce < kClerks && waited < 600; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  host::HostEndPostingRun(0, 0, 0);
  host::StopHost();
  for (auto& t : clerks) t.join();
  for (auto& t : exporters) t.join();

  std::string me = "CLERKTEST, process " + std::to_string(::getpid());
  for (int k = 0; k < kClerks; ++k) {
    SCOPED_TRACE("clerk " + std::to_string(k + 1));
    EXPECT_NE(firstRefusal[k].find(me), std::string::npos) << "told who holds the lock: " << firstRefusal[k];
    EXPECT_EQ(last[k].exitStatus, 0) << last[k].err;
    EXPECT_FALSE(std::filesystem::exists(set.data() + "/CLERK" + std::to_string(k + 1) + ".DEL"));
  }
  for (const RunResult& r : exports) EXPECT_EQ(r.exitStatus, 0) << r.err;

  // Every entry posted once: each clerk's source on exactly its entries, each reference once.
  std::map<std::string, int> sources = Column(set.Dump("GJHEADER"), 1);
  for (int k = 1; k <= kClerks; ++k) EXPECT_EQ(sources["CLERK" + std::to_string(k)], kEntriesEach) << k;
  std::map<std::string, int> references = Column(set.Dump("GJDETAIL"), 5);
  for (int k = 1; k <= kClerks; ++k)
    for (int n = 1; n <= kEntriesEach; ++n)
      ASSERT_EQ(references["C" + std::to_string(k) + "-" + std::to_string(n)], 1) << k << "-" << n;

  // The ledger's balances are those of the same imports made one after the other.
  for (int k = 1; k <= kClerks; ++k) {
    RunResult r = RunTo(reference.root(), "ref", ImportCommand(reference, reference.data() + "/CLERK" +
                                                                   std::to_string(k) + ".DEL", "EXC"));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }
  EXPECT_EQ(set.Dump("GLBAL"), reference.Dump("GLBAL"));
  EXPECT_EQ(set.Dump("GLSUM"), reference.Dump("GLSUM"));

  // The marks are exactly the exported records.
  for (const char* file : exportFiles) {
    SCOPED_TRACE(file);
    std::set<std::string> exported, marked;
    std::istringstream lines(ReadFile(set.data() + "/" + file + ".DEL"));
    for (std::string line; std::getline(lines, line);)
      if (line.size() > 2 && line[0] == '"') exported.insert(line.substr(1, line.find('"', 1) - 1));
    std::istringstream rows(set.Dump(file));
    std::string row;
    std::getline(rows, row);
    for (; std::getline(rows, row);)
      if (row.ends_with(",T")) marked.insert(row.substr(0, row.find(',')));
    EXPECT_FALSE(exported.empty());
    EXPECT_EQ(marked, exported);
  }
}

// Eight clerks started while the posting run is held, each with --wait: every one says it
// waits and for whom, starts once the ledger is free, and posts its entries exactly once,
// on either store.
TEST(ClerksWait, EightRunsWithWaitAllFinishAndPostEveryEntryOnce) {
  constexpr int kWaiting = 8;
  constexpr int kEach = 60;
  for (host::store::TestStore store : {host::store::TestStore::kSqlite, host::store::TestStore::kPostgresql}) {
    const bool server = store == host::store::TestStore::kPostgresql;
    SCOPED_TRACE(server ? "PostgreSQL" : "SQLite");
    if (server && !ServerWanted()) continue;
    std::string address = server ? host::store::FreshStoreAddress(store) : std::string();
    DemoSet set(address);
    ASSERT_TRUE(set.ok());
    for (int k = 1; k <= kWaiting; ++k) WriteFile(set.data() + "/CLERK" + std::to_string(k) + ".DEL", Entries(k, kEach));

    ASSERT_TRUE(host::StartHost("CLERKTEST", set.base(), set.data(), 46377, address));
    ASSERT_TRUE(host::HostBeginPostingRun(0, 0, 0));
    std::vector<RunResult> results(kWaiting);
    std::vector<std::thread> clerks;
    for (int k = 1; k <= kWaiting; ++k)
      clerks.emplace_back([&, k] {
        results[k - 1] = RunTo(set.root(), "wait" + std::to_string(k), WaitingImport(set, k, "600"));
      });
    // Every clerk is waiting (it has said so) before the ledger is let go.
    auto waiting = [&] {
      int n = 0;
      for (int k = 1; k <= kWaiting; ++k)
        n += ReadFile(set.root() + "/wait" + std::to_string(k) + ".err").find("waiting up to 600 seconds") !=
             std::string::npos;
      return n;
    };
    for (int polls = 0; waiting() < kWaiting && polls < 2400; ++polls)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(waiting(), kWaiting);
    host::HostEndPostingRun(0, 0, 0);
    host::StopHost();
    for (auto& t : clerks) t.join();

    const std::string me = "CLERKTEST, process " + std::to_string(::getpid());
    for (int k = 0; k < kWaiting; ++k) {
      SCOPED_TRACE("clerk " + std::to_string(k + 1));
      EXPECT_EQ(results[k].exitStatus, 0) << results[k].err;
      EXPECT_NE(results[k].err.find(me), std::string::npos) << "told who holds the lock: " << results[k].err;
      EXPECT_NE(results[k].err.find("The ledger is free: the posting run starts"), std::string::npos) << results[k].err;
      EXPECT_FALSE(std::filesystem::exists(set.data() + "/CLERK" + std::to_string(k + 1) + ".DEL"));
    }
    std::map<std::string, int> sources = Column(set.Dump("GJHEADER"), 1);
    for (int k = 1; k <= kWaiting; ++k) EXPECT_EQ(sources["CLERK" + std::to_string(k)], kEach) << k;
    std::map<std::string, int> references = Column(set.Dump("GJDETAIL"), 5);
    for (int k = 1; k <= kWaiting; ++k)
      for (int n = 1; n <= kEach; ++n)
        ASSERT_EQ(references[std::string("C").append(std::to_string(k)).append(1, '-').append(std::to_string(n))], 1)
            << k << "-" << n;
  }
}

// A wait that runs out ends the run as a run that finds the ledger held does: exit 1, the
// holder named, nothing posted. The holder's text is long (as with a long machine name):
// the message still says how long the run waits.
TEST(ClerksWait, AWaitThatRunsOutStopsTheRunWithNothingPosted) {
  DemoSet set;
  ASSERT_TRUE(set.ok());
  WriteFile(set.data() + "/CLERK1.DEL", Entries(1, 3));
  ASSERT_TRUE(host::StartHost("CLERKTEST of the accounts office, second floor, by the window", set.base(), set.data(),
                              46377));
  ASSERT_TRUE(host::HostBeginPostingRun(0, 0, 0));
  RunResult r = RunTo(set.root(), "short", WaitingImport(set, 1, "1"));
  host::HostEndPostingRun(0, 0, 0);
  host::StopHost();
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("waiting up to 1 seconds"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Another posting run holds the ledger (CLERKTEST"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(set.data() + "/CLERK1.DEL"));
  EXPECT_EQ(Column(set.Dump("GJHEADER"), 1)["CLERK1"], 0);

  RunResult bad = RunTo(set.root(), "bad", WaitingImport(set, 1, "soon"));
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_NE(bad.err.find("--wait: \"soon\""), std::string::npos) << bad.err;
}

// The processes of a throwaway server: its postmaster (from postmaster.pid) and the
// server processes it started.
std::vector<pid_t> ServerProcesses(const std::string& dir) {
  std::vector<pid_t> pids;
  std::istringstream pidFile(ReadFile(dir + "/db/postmaster.pid"));
  pid_t postmaster = 0;
  if (!(pidFile >> postmaster) || postmaster <= 0) return pids;
  pids.push_back(postmaster);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile(entry.path() / "stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == postmaster) pids.push_back(std::stoi(name));
  }
  return pids;
}

TEST(ServerKilled, TheRunReportsTheLostConnectionAndARerunPostsExactlyTheMissingEntries) {
  if (!ServerWanted()) GTEST_SKIP() << "no PostgreSQL server: SUITE_TEST_POSTGRESQL is not set";
  // A server of this test's own: killing the shared one would fail the tests beside it.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/killpgXXXXXX";
  std::string dir = ::mkdtemp(pattern.data());
  std::string script = Quote(SourceDir() + "/scripts/pg-throwaway");
  RunResult started = RunTo(dir, "start", script + " start " + Quote(dir));
  ASSERT_EQ(started.exitStatus, 0) << started.err;
  std::string server = started.out.substr(0, started.out.find('\n'));
  struct Stop {
    std::string script, dir;
    ~Stop() {
      std::system((script + " stop " + Quote(dir) + " >/dev/null 2>&1").c_str());
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } stop{script, dir};

  DemoSet set(server + "&dataset=" + host::store::FreshDataSetName());
  ASSERT_TRUE(set.ok());
  // Long enough that the run is still going when the first group is seen committed.
  constexpr int kEntries = 20000;
  const std::string file = set.data() + "/CLERK1.DEL";
  WriteFile(file, Entries(1, kEntries));

  RunResult run;
  std::thread importer([&] { run = RunTo(set.root(), "killed", ImportCommand(set, file, "EXC")); });
  // A failed assertion below returns early: the run is waited for, not left to end the test process.
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join{importer};
  // Kill the server once some entries are committed and the run is still going.
  auto posted = [&] {
    std::map<std::string, int> sources = Column(set.Dump("GJHEADER"), 1);
    return sources["CLERK1"];
  };
  int before = 0;
  for (int waited = 0; waited < 2400 && (before = posted()) == 0; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_GT(before, 0) << "the run did not get going";
  ASSERT_LT(before, kEntries) << "the run ended before the server could be killed";
  std::vector<pid_t> pids = ServerProcesses(dir);
  ASSERT_FALSE(pids.empty());
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  importer.join();
  // The killed processes are gone (or only wait to be reaped) before the server restarts.
  auto alive = [](pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
  };
  for (pid_t pid : pids)
    for (int waited = 0; alive(pid) && waited < 400; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_NE(run.err.find("connection to the data store's server is lost"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::exists(file)) << "an unfinished run keeps its import file";

  RunResult restarted = RunTo(set.root(), "restart", script + " restart " + Quote(dir));
  ASSERT_EQ(restarted.exitStatus, 0) << restarted.err;
  int committed = posted();
  EXPECT_GE(committed, before) << "what was committed before the kill stays";
  RunResult rerun = RunTo(set.root(), "rerun", ImportCommand(set, file, "EXC"));
  EXPECT_EQ(rerun.exitStatus, 0) << rerun.err;
  std::map<std::string, int> references = Column(set.Dump("GJDETAIL"), 5);
  int once = 0;
  for (int n = 1; n <= kEntries; ++n) once += references["C1-" + std::to_string(n)] == 1;
  EXPECT_EQ(once, kEntries) << "every entry posted exactly once";
  EXPECT_EQ(posted(), kEntries);
}

}  // namespace
}  // namespace jrnlin::testing
