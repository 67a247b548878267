// One data set on a PostgreSQL server shared by clerks with folders of their own, through
// the real programs: what the data means comes with the data set, and a schema holding
// objects the host did not make is refused before anything is posted. Skips without a test
// server (SUITE_TEST_POSTGRESQL).
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/store/store_address.h"
#include "host/store/test_stores.h"
#include "journal/demo_set_fixture.h"

namespace jrnlin::testing {
namespace {

bool ServerWanted() { return !host::store::TestServerAddress().empty(); }

// The demo ledger with account parts of 3, 2 and 2 digits (not the defaults) and accounts
// of that form.
std::string LedgerOf322(const DemoSet& set) {
  std::string text = ReadFile(set.root() + "/demo_ledger.txt");
  auto replace = [&](const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  replace("account_parts 4 2 3", "account_parts 3 2 2");
  replace("earnings 3900-00-000", "earnings 390-00-00");
  replace("contra   3999-00-000", "contra   399-00-00");
  text = text.substr(0, text.find("# Accounts:"));
  text += "account 101-00-00 1 0 Cash\naccount 390-00-00 3 0 Earnings\naccount 399-00-00 3 0 Contra\n"
          "account 401-01-00 6 0 Sales\naccount 610-00-00 8 0 Rent\n";
  return text;
}

// count entries in the demo's import layout: cash and sales, or rent and cash (in accounts
// of 3, 2 and 2 digits), or with demoAccounts the demo ledger's cash and sales.
std::string Entries322(const std::string& source, int count, bool demoAccounts = false) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    std::string amount = std::to_string(100 + n) + ".00";
    const char* debit = demoAccounts ? "1010-00-000" : n % 2 ? "101-00-00" : "610-00-00";
    const char* credit = demoAccounts ? "4010-01-000" : n % 2 ? "401-01-00" : "101-00-00";
    text += "12,\"12/15/2026\",\"" + source + "\",\"GJ\",,,,\"Shared entry\",\"S-" + std::to_string(n) + "\"," + debit +
            "," + amount + ",," + credit + ",-" + amount + ",,,,,,\r\n";
  }
  return text;
}

RunResult RunIn(const std::string& dir, const std::string& command) {
  std::string out = dir + "/run.out", err = dir + "/run.err";
  int raw = std::system(("(cd " + Quote(dir) + " && " + command + ") </dev/null >" + Quote(out) + " 2>" + Quote(err)).c_str());
  RunResult r;
  r.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// A clerk's own folders (base and data) on the shared data set; its commands run in root.
struct Clerk {
  std::string root;
  std::string Ctl(const std::string& command) const {
    return Quote(Hostctl()) + " --base base --data data " + command;
  }
  std::string Import(const std::string& file) const {
    return "env -u SUITE_KEYS -u SUITE_SCREEN SUITE_TIME=10:00:00 " + Quote(Jrnlin()) +
           " --base base --data data --today 2026-12-22 --import " + Quote(file) +
           " --layout data/JRNLDEMO.LAY --format delimited --exceptions EXC";
  }
};

std::string Dumped(const Clerk& clerk, const std::string& file) {
  RunResult r = RunIn(clerk.root, clerk.Ctl("dump " + file));
  EXPECT_EQ(r.exitStatus, 0) << file << ": " << r.err;
  return r.out;
}

// Every data file of the data set as a clerk's hostctl shows it.
std::string Everything(const Clerk& clerk) {
  RunResult files = RunIn(clerk.root, clerk.Ctl("files"));
  EXPECT_EQ(files.exitStatus, 0) << files.err;
  std::string all = files.out.substr(files.out.find('\n') + 1);
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("data/", 0) != 0) continue;
    std::string name = line.substr(5, line.find(' ') - 5);
    all += "== " + name + "\n" + Dumped(clerk, name);
  }
  return all;
}

TEST(SharedDataSet, AClerkJoiningWithFreshFoldersPostsAndReadsAsTheFirstClerk) {
  if (!ServerWanted()) GTEST_SKIP() << "no PostgreSQL server: SUITE_TEST_POSTGRESQL is not set";
  std::string address = host::store::FreshStoreAddress(host::store::TestStore::kPostgresql);
  DemoSet set(address);
  ASSERT_TRUE(set.ok());
  WriteFile(set.root() + "/ledger322.txt", LedgerOf322(set));
  RunResult r = set.Ctl("ledger init " + Quote(set.root() + "/ledger322.txt") + " --replace");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  Clerk first{set.root()};

  // The second clerk: folders of its own, a data set made there, then pointed at the server.
  Clerk second{host::test_folder::NewFolder("clerk")};
  ASSERT_EQ(RunIn(second.root, second.Ctl("init base data"))
                .exitStatus,
            0);
  r = RunIn(second.root, second.Ctl("store use " + Quote(address)));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::filesystem::copy_file(set.data() + "/JRNLDEMO.LAY", second.root + "/data/JRNLDEMO.LAY");

  // The same journal file, posted by each, gives the same entries (each clerk's under a
  // source of its own, so that the second is not the first one's file again).
  WriteFile(first.root + "/data/ONE.DEL", Entries322("ONE", 6));
  WriteFile(second.root + "/data/TWO.DEL", Entries322("TWO", 6));
  r = RunIn(first.root, first.Import("data/ONE.DEL"));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  r = RunIn(second.root, second.Import("data/TWO.DEL"));
  ASSERT_EQ(r.exitStatus, 0) << "every entry posted: " << r.err;
  std::string details = Dumped(second, "GJDETAIL");
  EXPECT_EQ(details, Dumped(first, "GJDETAIL"));
  std::vector<std::string> lines;
  std::istringstream in(details);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line.substr(line.find(',')));  // without the transaction number
  ASSERT_EQ(lines.size(), 24u) << details;
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(lines[i], lines[i + 12]) << details;
  EXPECT_NE(details.find(",610-00-00,"), std::string::npos) << "accounts as the ledger has them:\n" << details;
  EXPECT_EQ(Dumped(second, "GLBAL"), Dumped(first, "GLBAL"));

  // A copy into the second clerk's folders and back to a server of its own is the data set.
  std::string before = Everything(second);
  r = RunIn(second.root, second.Ctl("store copy --to sqlite:"));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_EQ(RunIn(second.root, second.Ctl("store use sqlite:")).exitStatus, 0);
  EXPECT_EQ(Everything(second), before);
  std::string back = host::store::FreshStoreAddress(host::store::TestStore::kPostgresql);
  r = RunIn(second.root, second.Ctl("store copy --to " + Quote(back)));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_EQ(RunIn(second.root, second.Ctl("store use " + Quote(back))).exitStatus, 0);
  EXPECT_EQ(Everything(second), before);

  // A clerk's own line that disagrees with the data set is refused, naming both, and
  // nothing is posted.
  ASSERT_EQ(RunIn(second.root, second.Ctl("store use " + Quote(address))).exitStatus, 0);
  std::string headers = Dumped(first, "GJHEADER");
  std::ofstream(second.root + "/data/HOST.INI", std::ios::app) << "account_part_lengths = 4 2 3\n";
  WriteFile(second.root + "/data/THREE.DEL", Entries322("THREE", 2));
  r = RunIn(second.root, second.Import("data/THREE.DEL"));
  EXPECT_NE(r.exitStatus, 0);
  EXPECT_NE(r.err.find("account_part_lengths = 4 2 3 disagrees with the data set's account_part_lengths = 3 2 2"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(second.root + "/data/THREE.DEL"));
  EXPECT_EQ(Dumped(first, "GJHEADER"), headers);
  std::filesystem::remove_all(second.root);
}

// Runs statements on the server as its owner (a user with every right on the data set).
std::string OnServer(const std::string& address, const std::string& sql) {
  host::store::StoreAddress parsed;
  std::string problem;
  if (!host::store::ParseStoreAddress(address, parsed, problem)) return problem;
  PGconn* conn = PQconnectdb(parsed.connection.c_str());
  PGresult* r = PQexec(conn, sql.c_str());
  std::string result = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK
                           ? (PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "ok")
                           : std::string("failed: ") + PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
  return result;
}

TEST(SharedDataSet, ObjectsTheHostDidNotMakeRefuseTheDataSetBeforeAnythingIsPosted) {
  if (!ServerWanted()) GTEST_SKIP() << "no PostgreSQL server: SUITE_TEST_POSTGRESQL is not set";
  std::string address = host::store::FreshStoreAddress(host::store::TestStore::kPostgresql);
  DemoSet set(address);
  ASSERT_TRUE(set.ok());
  host::store::StoreAddress parsed;
  std::string problem;
  ASSERT_TRUE(host::store::ParseStoreAddress(address, parsed, problem));
  std::string schema = host::store::SchemaName(parsed.dataSet, host::store::kPlaceData);
  std::string table = OnServer(address, "SELECT table_name FROM " + schema + ".catalog WHERE name = 'GJDETAIL'");
  ASSERT_EQ(table.rfind("t", 0), 0u) << table;
  ASSERT_EQ(OnServer(address, "CREATE TABLE public.copied_" + parsed.dataSet + " (line bytea)"), "ok");
  std::string headers = set.Dump("GJHEADER");

  struct Case {
    const char* name;
    std::string make, named, undo;
  } cases[] = {
      {"a trigger copying every posted line elsewhere",
       "CREATE FUNCTION public.copy_" + parsed.dataSet + "() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN INSERT INTO "
       "public.copied_" + parsed.dataSet + " VALUES (NEW.data); RETURN NEW; END$$; CREATE TRIGGER copy_lines AFTER "
       "INSERT ON " + schema + "." + table + " FOR EACH ROW EXECUTE FUNCTION public.copy_" + parsed.dataSet + "()",
       "trigger copy_lines on " + table, "DROP TRIGGER copy_lines ON " + schema + "." + table},
      {"a view", "CREATE VIEW " + schema + ".lines AS SELECT recno FROM " + schema + "." + table, "view lines",
       "DROP VIEW " + schema + ".lines"},
      {"a function", "CREATE FUNCTION " + schema + ".lookup() RETURNS int LANGUAGE sql AS 'SELECT 1'",
       "function lookup", "DROP FUNCTION " + schema + ".lookup()"},
      {"a table", "CREATE TABLE " + schema + ".t999 (recno integer)", "table t999", "DROP TABLE " + schema + ".t999"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(OnServer(address, c.make), "ok");
    std::string file = "data/FOREIGN" + std::to_string(++n) + ".DEL";
    WriteFile(set.root() + "/" + file, Entries322("FOREIGN", 3, true));
    RunResult r = set.Shell("env -u SUITE_KEYS -u SUITE_SCREEN " + Quote(Jrnlin()) + " --base " + Quote(set.base()) +
                            " --data " + Quote(set.data()) + " --today 2026-12-22 --import " + Quote(set.root() + "/" + file) +
                            " --layout " + Quote(set.data() + "/JRNLDEMO.LAY") + " --format delimited --exceptions EXC");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("holds what the host did not make (" + c.named), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(set.root() + "/" + file)) << "the import file stays";
    RunResult files = set.Ctl("files");
    EXPECT_EQ(files.exitStatus, 1);
    EXPECT_NE(files.err.find(c.named), std::string::npos) << files.err;
    ASSERT_EQ(OnServer(address, c.undo), "ok");
    EXPECT_EQ(set.Dump("GJHEADER"), headers) << "nothing posted";
  }
  EXPECT_EQ(OnServer(address, "SELECT count(*) FROM public.copied_" + parsed.dataSet), "0");
  OnServer(address, "DROP TABLE public.copied_" + parsed.dataSet + "; DROP FUNCTION public.copy_" + parsed.dataSet + "()");
}

}  // namespace
}  // namespace jrnlin::testing
