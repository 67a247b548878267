// Damaged and hostile data sets, through the real executables: a demo data set is changed
// behind the host's back (its stores rewritten with SQLite, its files swapped for devices
// and hostile scripts), and every program refuses what it cannot trust with a message and
// exit status, changing nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/test_folder.h"
#include "hostctl/executable_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace hostctl::testing;

// Rows of one SQL query on a store, each row's columns joined by '|'.
std::vector<std::string> Query(const fs::path& db, const std::string& sql) {
  // ASSERT macros work only in functions that return void, so failures here are recorded with
  // EXPECT and the function carries on. That is why the loop below tests s, which stays null when
  // the statement could not be prepared.
  sqlite3* conn = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(conn, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(conn);
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      if (c) row += '|';
      // A blob is appended by its length, so zero bytes inside it survive. Text is taken up to its
      // end mark, and a NULL column adds nothing after its separator.
      if (sqlite3_column_type(s, c) == SQLITE_BLOB) {
        auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(s, c));
        row.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
      } else if (const unsigned char* t = sqlite3_column_text(s, c)) {
        row += reinterpret_cast<const char*>(t);
      }
    }
    rows.push_back(row);
  }
  sqlite3_finalize(s);
  sqlite3_close(conn);
  return rows;
}

// Changes a store directly, without the host. sqlite3_exec runs every statement in the string,
// which the multi-statement damages and restores rely on. A failed open ends only this helper, not
// the test that called it.
void Exec(const fs::path& db, const std::string& sql) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(conn);
}

class DamagedDataSet : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("damaged");
    ASSERT_EQ(Shell(Quote(Bin("hostctl/hostctl")) + " demo .").status, 0);
    fs::copy_file(data() / "JRNLDEMO.DEL", root_ / "imp.del");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path base() const { return root_ / "base"; }
  fs::path data() const { return root_ / "data"; }
  fs::path filedefs() const { return base() / "filedefs" / "STORE.DB"; }
  fs::path store() const { return data() / "STORE.DB"; }

  Outcome Shell(const std::string& command) const {
    std::string out = (root_ / "cmd.out").string(), err = (root_ / "cmd.err").string();
    int raw = std::system(("(cd " + Quote(root_.string()) + " && " + command + ") </dev/null >" + Quote(out) + " 2>" +
                           Quote(err)).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
  }
  // Commands run in root_, so they name its folders from there.
  std::string Where() const { return " --base base --data data"; }
  Outcome Hostctl(const std::string& args) const { return Shell(Quote(Bin("hostctl/hostctl")) + Where() + " " + args); }
  Outcome Jrnlin(const std::string& layout = "data/JRNLDEMO.LAY") const {
    return Shell(Quote(Bin("journal/jrnlin")) + Where() + " --today 2026-12-20 --import imp.del --layout " + layout +
                 " --format delimited --exceptions EXC --keys /dev/null");
  }
  Outcome Recouter(const std::string& keys) const {
    return Shell(Quote(Bin("export/recouter")) + Where() + " --keys " + keys + " --screen screen.txt CUSTOMER");
  }
  std::string Table(const fs::path& db, const std::string& file) const {
    auto rows = Query(db, "SELECT table_name FROM catalog WHERE name = '" + file + "'");
    return rows.empty() ? std::string() : rows[0];
  }
  // Everything the ledger's journal holds, to show that a refused run posted nothing.
  std::vector<std::string> Journal() const {
    return Query(store(), "SELECT recno, data FROM " + Table(store(), "GJHEADER") + " ORDER BY recno");
  }

  fs::path root_;
};

// A stored file definition is checked as a description is: each damage is named with the
// definition's record, and neither load nor dump touches the data file.
TEST_F(DamagedDataSet, AStoredFileDefinitionIsCheckedBeforeItIsUsed) {
  // Two tables matter here: this one holds the records of the file's definition, in the
  // definitions' store, and dataTable holds the file's own rows. The test damages the first and
  // watches the second.
  std::string customer = Table(filedefs(), "CUSTOMER.FIL");
  std::string dataTable = Table(store(), "CUSTOMER");
  ASSERT_FALSE(customer.empty());
  ASSERT_FALSE(dataTable.empty());
  // A dump taken while everything is sound proves that the commands work, and gives the load below
  // valid input. A later failure can then come only from the damaged definition.
  Outcome dump = Hostctl("dump CUSTOMER");
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::ofstream(root_ / "in.csv") << dump.out;
  auto before = Query(store(), "SELECT recno, data FROM " + dataTable);

  // Key 1 of eight fields, twice: the second one would run past the key's eight segments.
  const std::string twiceKey1 =
      "INSERT INTO " + customer + " SELECT max(recno) + 1, x'140601000800000100020003000400050006000700' FROM " +
      customer + "; INSERT INTO " + customer + " SELECT max(recno) + 1, x'140601000800000100020003000400050006000700' FROM " +
      customer;
  // The text field Name (field record 2) of length -100.
  const std::string negativeLength =
      "UPDATE " + customer + " SET data = substr(data, 1, 12) || x'9cff' || substr(data, 15) WHERE recno = 2";
  // Fields that lay out to a record length of -1 (the records as a fixture).
  std::string records = ReadFile(Source("hostctl/testdata/filedef_records_length_error.bin"));
  ASSERT_FALSE(records.empty());
  std::string replaceAll = "DELETE FROM " + customer + ";";
  // Each record in the fixture starts with a byte that gives its length without that byte: a value
  // of 5 means six bytes in all. The length byte is stored along with the rest, and n numbers the
  // records from 0.
  for (std::size_t at = 0, n = 0; at < records.size(); ++n) {
    std::size_t length = static_cast<unsigned char>(records[at]) + 1u;
    std::string hex;
    // The second bound stops at the end of the fixture if its last record is shorter than its
    // length byte says.
    for (std::size_t i = at; i < at + length && i < records.size(); ++i) {
      static const char* digits = "0123456789abcdef";
      // High half first, so the byte 0x9c becomes "9c".
      hex += digits[static_cast<unsigned char>(records[i]) >> 4];
      hex += digits[static_cast<unsigned char>(records[i]) & 15];
    }
    replaceAll += "INSERT INTO " + customer + " VALUES (" + std::to_string(n) + ", x'" + hex + "');";
    at += length;
  }

  struct Case {
    const char* what;
    std::string sql;
    const char* message;
  };
  // The negative length replaces bytes 13 and 14 of the record with 9c ff, which is 0xFF9C with
  // the low byte first, or -100 as a signed 16-bit number. Both inserts for the double key take
  // max(recno) + 1; the second already sees the first's row and so gets the number after it.
  const Case cases[] = {
      {"a key number twice", twiceKey1, "key 1 is defined twice"},
      {"a negative field length", negativeLength, "record 2: the definition of Name is not valid: the length -100"},
      {"fields of no length", replaceAll, "CUSTOMER.FIL, record "},
  };
  // Each round damages the definition, expects both commands to refuse it, compares the data rows,
  // and puts the definition back for the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Hex keeps the blobs printable, so they can be pasted into the SQL that restores them and
    // cannot contain the '|' between the columns.
    auto original = Query(filedefs(), "SELECT recno, hex(data) FROM " + customer);
    Exec(filedefs(), c.sql);
    for (const char* command : {"load CUSTOMER in.csv", "dump CUSTOMER"}) {
      Outcome r = Hostctl(command);
      EXPECT_EQ(r.status, 1) << command << "\n" << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << command << "\n" << r.err;
      // In a build with the undefined behaviour sanitizer, its reports contain "runtime error". A
      // correct message is not enough if bad arithmetic happened on the way to it.
      EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Query(store(), "SELECT recno, data FROM " + dataTable), before) << "the data file is unchanged";
    std::string restore = "DELETE FROM " + customer + ";";
    for (const std::string& row : original) {
      // The record number is all digits, so the first bar is the separator: 2|0A splits into 2 and
      // 0A.
      std::size_t bar = row.find('|');
      restore += "INSERT INTO " + customer + " VALUES (" + row.substr(0, bar) + ", x'" + row.substr(bar + 1) + "');";
    }
    Exec(filedefs(), restore);
    // Stops the test if the restore did not work, because the following cases would then fail for
    // the wrong reason.
    ASSERT_EQ(Hostctl("dump CUSTOMER").status, 0) << "restored";
  }
}

// A catalog entry that does not fit its file is damage: JRNLIN says the store is damaged
// (2002), posts nothing and keeps the import file.
TEST_F(DamagedDataSet, ADamagedCatalogIsRefusedAndNothingIsPosted) {
  // Taken before any damage, as the state that each refused run has to leave behind.
  auto journal = Journal();
  auto catalog = Query(store(), "SELECT record_length, hex(keys) FROM catalog WHERE name = 'GJHEADER'");
  // The damaged values are restored from this single row, so the test cannot go on without it.
  ASSERT_EQ(catalog.size(), 1u);
  // Each statement spoils one column of the entry. The lengths cover text in place of a number,
  // zero, one that is merely wrong, and 65570, which is above 65535 and does not fit 16 bits. The
  // key descriptions are changed in the middle, cut short, or given another first byte.
  const char* damages[] = {
      "UPDATE catalog SET keys = substr(keys, 1, 2) || x'ff7f' || substr(keys, 5) WHERE name = 'GJHEADER'",
      "UPDATE catalog SET record_length = 'abc' WHERE name = 'GJHEADER'",
      "UPDATE catalog SET record_length = 0 WHERE name = 'GJHEADER'",
      "UPDATE catalog SET record_length = 10 WHERE name = 'GJHEADER'",
      "UPDATE catalog SET record_length = 65570 WHERE name = 'GJHEADER'",
      "UPDATE catalog SET keys = substr(keys, 1, 20) WHERE name = 'GJHEADER'",
      "UPDATE catalog SET keys = x'09' || substr(keys, 2) WHERE name = 'GJHEADER'",
  };
  // Hex digits contain no bar, so the first one separates the length from the keys.
  std::string length = catalog[0].substr(0, catalog[0].find('|'));
  std::string keys = catalog[0].substr(catalog[0].find('|') + 1);
  for (const char* damage : damages) {
    SCOPED_TRACE(damage);
    Exec(store(), damage);
    Outcome r = Jrnlin();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("2002"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(root_ / "imp.del")) << "the import file is kept";
    // Both columns are written back whichever one was damaged. This comes before the journal is
    // read and before the next damage, so the damages do not pile up.
    Exec(store(), "UPDATE catalog SET record_length = " + length + ", keys = x'" + keys + "' WHERE name = 'GJHEADER'");
    EXPECT_EQ(Journal(), journal) << "nothing was posted";
  }
}

// The store holds only what the host made: a trigger, a view, a table or an index of
// anyone else's makes every program refuse the store, naming it; and defensive settings
// keep one added later from ever running.
TEST_F(DamagedDataSet, AStoreWithObjectsTheHostDidNotMakeIsRefusedByName) {
  std::string header = Table(store(), "GJHEADER");
  struct Case {
    std::string sql;
    const char* named;
  };
  // The trigger would abort an insert into the journal's header table if it ever fired. The view,
  // the table and the index change no data, yet they have to be refused in the same way.
  const Case cases[] = {
      {"CREATE TRIGGER evil AFTER INSERT ON " + header + " BEGIN SELECT RAISE(ABORT, 'no'); END", "trigger evil"},
      {"CREATE VIEW peek AS SELECT * FROM catalog", "view peek"},
      {"CREATE TABLE extra (a)", "table extra"},
      {"CREATE INDEX side ON " + header + " (data)", "index side"},
  };
  auto journal = Journal();
  // The import would write to the store and the dump only reads it, from a file none of these
  // objects touch. Both must fail, which shows that the store is refused as a whole.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Exec(store(), c.sql);
    Outcome post = Jrnlin();
    EXPECT_EQ(post.status, 1) << post.err;
    EXPECT_NE(post.err.find(c.named), std::string::npos) << post.err;
    EXPECT_NE(post.err.find("2002"), std::string::npos) << post.err;
    Outcome dump = Hostctl("dump CUSTOMER");
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.err.find(c.named), std::string::npos) << dump.err;
    // The expected text doubles as the instruction for cleaning up: "trigger evil" splits at the
    // blank into kind and name, giving DROP trigger evil.
    std::string name = std::string(c.named).substr(std::string(c.named).find(' ') + 1);
    std::string kind = std::string(c.named).substr(0, std::string(c.named).find(' '));
    Exec(store(), "DROP " + kind + " " + name);
    EXPECT_EQ(Journal(), journal) << "nothing was posted";
  }
  ASSERT_EQ(Hostctl("dump CUSTOMER").status, 0) << "the store is taken again";
}

// Files read whole are read only when they are regular files of a sane size, and a key
// script that is not sound is a bad option: exit 2 before anything runs.
TEST_F(DamagedDataSet, OutsideFilesAreReadWithinBounds) {
  // The real file is set aside, and a link to a device that never ends takes its place. A program
  // that read it whole would not finish.
  fs::rename(base() / "MESSAGES.TXT", root_ / "MESSAGES.TXT");
  fs::create_symlink("/dev/zero", base() / "MESSAGES.TXT");
  // The missing layout gives the program an error to report, and so a reason to want the message
  // texts. The run must still end with status 1 and name the message by number.
  Outcome r = Jrnlin("missing.lay");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("MESSAGES.TXT is not a regular file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("message 8/67"), std::string::npos) << "shown by its number\n" << r.err;
  // Removing a symbolic link leaves its target alone. The real file then goes back, so the steps
  // below have their message texts again.
  fs::remove(base() / "MESSAGES.TXT");
  fs::rename(root_ / "MESSAGES.TXT", base() / "MESSAGES.TXT");

  // The old file goes first, because a link cannot be created under a name that exists.
  fs::remove(root_ / "imp.del");
  fs::create_symlink("/dev/zero", root_ / "imp.del");
  r = Jrnlin();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("imp.del is not a regular file"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(data() / "EXC.DEL")) << "no record was read";
  fs::remove(root_ / "imp.del");
  // A real import file is needed again, so that the next run can fail only because of its layout.
  fs::copy_file(data() / "JRNLDEMO.DEL", root_ / "imp.del");

  fs::create_symlink("/dev/zero", root_ / "zero.lay");
  r = Jrnlin("zero.lay");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("zero.lay"), std::string::npos) << r.err;
  // A refused layout must not cost the user the import file.
  EXPECT_TRUE(fs::exists(root_ / "imp.del"));

  // 2 KB of script that asks for 2 * 10^8 keys.
  std::ofstream(root_ / "amplified.keys") << "\"" << std::string(2000, 'x') << "\"*100000";
  // The bad name stands between two others, so the message has to pick out the right word.
  std::ofstream(root_ / "unknown.keys") << "Enter Bogus Enter";
  // The quote opens on the first line and is not closed before the line ends.
  std::ofstream(root_ / "unclosed.keys") << "\"abc\nEnter";
  struct Case {
    const char* keys;
    const char* message;
  };
  // Here /dev/zero is expected to fail for its size, not for being a device. Key scripts may be
  // devices: the Jrnlin helper passes /dev/null as one.
  const Case cases[] = {
      {"amplified.keys", "more than 4000000 keys"},
      {"unknown.keys", "unknown key name: Bogus"},
      {"unclosed.keys", "unterminated text"},
      {"/dev/zero", "is larger than"},
      {"missing.keys", "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Outcome keys = Recouter(c.keys);
    // Status 2 marks a bad option, unlike the status 1 that the failed runs above return.
    EXPECT_EQ(keys.status, 2) << keys.err;
    EXPECT_NE(keys.err.find(c.message), std::string::npos) << keys.err;
    EXPECT_FALSE(fs::exists(root_ / "screen.txt")) << "nothing ran";
  }
  // The device is tried through a link for load and by its own path for define; both must be
  // refused.
  fs::create_symlink("/dev/zero", root_ / "zero.csv");
  r = Hostctl("load CUSTOMER zero.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  r = Hostctl("define OTHER /dev/zero");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

}  // namespace
