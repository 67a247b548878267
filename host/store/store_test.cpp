// Record files and keyed files of the store, through the host services.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/keyed_files.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/transactions.h"
#include "host/store/faulty_backend.h"
#include "host/store/key_encoding.h"
#include "host/store/sqlite_backend.h"
#include "host/store/store.h"
#include "host/store/temp_data_set.h"
#include "host/store/test_stores.h"
#include "host/transactions.h"

namespace host {
namespace {

using store::TempDataSet;

// Drives record files, keyed files, renames and transactions through the host calls and checks
// both the status and what is read back. The parameterised suites run against the store their
// parameter names, while the plain tests build a data set of their own. A typical test creates a
// file, opens a handle, writes through it, then reads by number or in key order. The status
// variable is overwritten by the next host call, so each check has to come before that call.
// Several tests end by stopping the host and looking into the database directly, past the host's
// own view of it.
class RecordFiles : public store::StoreTest {};
class RenameFile : public store::StoreTest {};
class KeyedFiles : public store::StoreTest {};
SUITE_STORE_INSTANTIATE(RecordFiles);
SUITE_STORE_INSTANTIATE(RenameFile);
SUITE_STORE_INSTANTIATE(KeyedFiles);

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// One number a query gives about the data directory's store: on SQLite from its database
// file, on a server from the data schema (the data set's name comes from the address).
std::string AskStore(const TempDataSet& set, const char* sqliteSql, const char* serverSql) {
  // The result starts as a failure text, so a store that can't be opened or a query without a row
  // shows up as a wrong value in the caller's comparison instead of stopping the test.
  std::string result = "cannot open";
  // An empty address means the data set lives in a SQLite file inside its data directory;
  // otherwise the address names a server.
  if (set.storeAddress().empty()) {
    sqlite3* db = nullptr;
    std::string path = set.data() + store::kStoreFileName;
    // Opened read-only and without the create flag, so asking a question can neither alter the
    // store nor bring an empty one into being when the file isn't there.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, sqliteSql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      // Finalizing a null statement does nothing, so this also serves when the prepare failed. The
      // column text belongs to the statement, which is why it was copied into result first.
      sqlite3_finalize(s);
    }
    // SQLite can hand back a connection even when the open fails, so the close stands outside the
    // check.
    sqlite3_close(db);
    return result;
  }
  store::StoreAddress address;
  std::string problem;
  // The parser's explanation becomes the answer, so a bad address can be read in the failed
  // comparison.
  if (!store::ParseStoreAddress(set.storeAddress(), address, problem)) return problem;
  PGconn* conn = PQconnectdb(address.connection.c_str());
  std::string schema = store::SchemaName(address.dataSet, store::kPlaceData);
  const char* values[] = {schema.c_str()};
  // The schema name travels as parameter $1 and is compared as a value, not spliced into the
  // statement. The last argument 0 asks for results as text, so a count arrives as characters such
  // as "2".
  PGresult* r = PQexecParams(conn, serverSql, 1, nullptr, values, nullptr, nullptr, 0);
  // The value is copied before PQclear, which frees the memory PQgetvalue points into.
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) result = PQgetvalue(r, 0, 0);
  PQclear(r);
  PQfinish(conn);
  return result;
}

// Both queries are shaped to answer "ok", so a test compares with one word on either backend.
// SQLite checks the structure of its file; on a server the check is that the store's three own
// tables exist.
std::string IntegrityOf(const TempDataSet& set) {
  return AskStore(set, "PRAGMA integrity_check",
                  "SELECT CASE WHEN count(*) = 3 THEN 'ok' ELSE 'tables missing' END FROM pg_tables "
                  "WHERE schemaname = $1 AND tablename IN ('catalog', 'store_info', 'run_lock')");
}

// The tables of a store besides its own: one for each file, none left behind.
int FileTablesOf(const TempDataSet& set) {
  // The count comes back as text. A failure text such as "cannot open" turns into 0 here, which
  // differs from the 1 or 2 tables the tests expect.
  return std::atoi(AskStore(set,
                            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                            "('catalog', 'store_info', 'settings')",
                            "SELECT count(*) FROM pg_tables WHERE schemaname = $1 AND tablename NOT IN "
                            "('catalog', 'store_info', 'run_lock', 'settings')")
                       .c_str());
}

// Three appends give numbers 0 to 2, the refused short one takes no number, and the oversized one
// becomes record 3 holding "EEEE". The reads at the end check contents and both ends of the range.
TEST_P(RecordFiles, FixedLengthRecordsAreNumberedFromZero) {
  TempDataSet& set = Set();
  std::string path = set.data() + "GLSTATUS";
  Status s;
  HostCreateRecordFile(path, 4, s);
  ASSERT_EQ(s, 0);
  HostCreateRecordFile(path, 4, s);
  EXPECT_EQ(s, status::kAccessDenied) << "creating replaces nothing";
  Handle h;
  HostOpenRecordFile(set.data() + "glstatus", h, s);  // names are case-folded
  ASSERT_EQ(s, 0);
  for (const char* r : {"AAAA", "BBBB", "CCCC"}) {
    HostAppendRecord(h, Bytes(r), s);
    EXPECT_EQ(s, 0);
  }
  HostAppendRecord(h, Bytes("DD"), s);
  EXPECT_EQ(s, status::kBadRecordLength) << "a short record is refused";
  HostAppendRecord(h, Bytes("EEEEEEEE"), s);  // a larger buffer gives the record's length
  EXPECT_EQ(s, 0);
  HostRewriteRecord(h, 1, Bytes("XXXX"), s);
  EXPECT_EQ(s, 0);
  // Number 9 lies past the four records, so the rewrite is refused with the end-of-file status and
  // doesn't extend the file; the count below is still 4.
  HostRewriteRecord(h, 9, Bytes("YYYY"), s);
  EXPECT_EQ(s, status::kEndOfFile);
  EXPECT_EQ(HostRecordCount(h), 4);

  // Two bytes longer than a record, so the reads show that the bytes beyond a fixed-length record
  // are left as they were.
  std::array<std::uint8_t, 6> buffer;
  const char* expected[] = {"AAAA", "XXXX", "CCCC", "EEEE"};
  for (int n = 0; n < 4; ++n) {
    // Refilled for each read; otherwise bytes from the record before could hide a read that wrote
    // too little.
    buffer.fill('.');
    HostReadRecord(h, n, buffer, s);
    ASSERT_EQ(s, 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(expected[n]) + "..") << "record " << n;
  }
  HostReadRecord(h, 4, buffer, s);
  EXPECT_EQ(s, status::kEndOfFile);
  // A negative number gets the same status as one past the end.
  HostReadRecord(h, -1, buffer, s);
  EXPECT_EQ(s, status::kEndOfFile);
  HostCloseRecordFile(h, s);
  EXPECT_EQ(s, 0);
  // A handle is dead after its first close, and a second close is reported instead of being passed
  // over.
  HostCloseRecordFile(h, s);
  EXPECT_EQ(s, status::kInvalidHandle);
}

// Unlike a fixed-length read, a variable-length one clears what the record doesn't fill: "ab" in
// an 8-byte buffer is followed by six zeros. A record longer than the buffer is cut, so "long
// record" gives "long rec" with status 0 not needed for the comparison.
TEST_P(RecordFiles, VariableLengthRecordsZeroTheRestOfTheBuffer) {
  TempDataSet& set = Set();
  std::string path = set.base() + "filedefs/CUST.FIL";
  Status s;
  HostCreateRecordFile(path, kVariableLength, s);
  ASSERT_EQ(s, 0);
  Handle h;
  HostOpenRecordFile(path, h, s);
  ASSERT_EQ(s, 0);
  HostAppendRecord(h, Bytes("long record"), s);
  HostAppendRecord(h, Bytes("ab"), s);
  std::array<std::uint8_t, 8> buffer;
  buffer.fill('.');
  HostReadRecord(h, 1, buffer, s);
  ASSERT_EQ(s, 0);
  // The length 8 is passed explicitly because a string built from the literal alone would end at
  // its first zero byte.
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string("ab\0\0\0\0\0\0", 8));
  HostReadRecord(h, 0, buffer, s);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "long rec");
  HostCloseRecordFile(h, s);
}

TEST_P(RecordFiles, PathsAndNamesGiveTheirDosStatus) {
  TempDataSet& set = Set();
  Handle h;
  Status s;
  // A path and the status that opening it must give. The table covers a file that doesn't exist, a
  // directory that doesn't exist, a drive letter, a name too long, a wildcard character and an
  // empty name.
  struct Case {
    std::string path;
    Status status;
  } cases[] = {
      {set.data() + "NOSUCH", status::kFileNotFound},
      {set.root() + "/nodir/GLBAL", status::kPathNotFound},
      {"C:\\DATA\\GLBAL", status::kInvalidDrive},
      {set.data() + "TOOLONGNAME", status::kBadName},
      {set.data() + "A*B", status::kBadName},
      {set.data(), status::kBadName},
  };
  for (const Case& c : cases) {
    HostOpenRecordFile(c.path, h, s);
    EXPECT_EQ(s, c.status) << c.path;
  }
  // Both separators work.
  HostCreateRecordFile(set.root() + "/data\\GLBAL", 2, s);
  // The file was created with a backslash before its name and is opened next with a slash, so both
  // spellings have to lead to the same file.
  EXPECT_EQ(s, 0);
  HostOpenRecordFile(set.root() + "/data/GLBAL", h, s);
  EXPECT_EQ(s, 0);
  // The delete is tried in three states: with a handle open it is refused, after the close it
  // works, and a repeat finds no file. The refused attempt must leave the handle usable for the
  // close that follows.
  HostDeleteFile(set.data() + "GLBAL", s);
  EXPECT_EQ(s, status::kAccessDenied) << "an open file is not deleted";
  HostCloseRecordFile(h, s);
  HostDeleteFile(set.data() + "GLBAL", s);
  EXPECT_EQ(s, 0);
  HostOpenRecordFile(set.data() + "GLBAL", h, s);
  EXPECT_EQ(s, status::kFileNotFound);
  HostDeleteFile(set.data() + "GLBAL", s);
  EXPECT_EQ(s, status::kFileNotFound);
}

// Each name holds text that would change a statement if it were pasted into one. Names that aren't
// valid DOS names must be refused, and the valid one must work as plain data, with the file
// created beforehand still there afterwards.
TEST_P(RecordFiles, HostileNamesNeverReachTheDatabase) {
  TempDataSet& set = Set();
  Status s;
  HostCreateRecordFile(set.data() + "GLBAL", 2, s);
  ASSERT_EQ(s, 0);
  HostCreateRecordFile(set.data() + "x'); DROP TABLE catalog;--", 2, s);
  EXPECT_EQ(s, status::kBadName);
  HostCreateRecordFile(set.data() + "x');DROP", 2, s);  // ';' is no character of a DOS name
  EXPECT_EQ(s, status::kBadName);
  // Quotes and brackets are characters of DOS names: such a file is stored like any other.
  std::string odd = set.data() + "X')--(";
  // The name has a quote that would end an SQL literal and a "--" that would start a comment, yet
  // it is six characters a DOS name may hold. Create, open and append must all take it as it
  // stands.
  HostCreateRecordFile(odd, 2, s);
  ASSERT_EQ(s, 0);
  Handle h;
  HostOpenRecordFile(odd, h, s);
  ASSERT_EQ(s, 0);
  HostAppendRecord(h, Bytes("ok"), s);
  EXPECT_EQ(s, 0);
  HostCloseRecordFile(h, s);
  HostOpenRecordFile(set.data() + "GLBAL", h, s);
  EXPECT_EQ(s, 0) << "the other files are unharmed";
  HostCloseRecordFile(h, s);
  // The host is stopped before the database is inspected, so the check looks at what was left in
  // the store and not at an open session.
  StopHost();
  EXPECT_EQ(IntegrityOf(set), "ok");
}

// The foreign content is put in place before the first host call on the data directory, so the
// host meets it when it first opens the store. Both creating and opening must report corruption
// instead of setting up tables beside it.
TEST_P(RecordFiles, AStoreThatIsNotOursIsDamagedAndLeftAlone) {
  TempDataSet& set = Set();
  if (OnServer()) {
    // A schema of the data directory's name that holds something else.
    store::StoreAddress address;
    std::string problem;
    ASSERT_TRUE(store::ParseStoreAddress(set.storeAddress(), address, problem));
    std::string schema = store::SchemaName(address.dataSet, store::kPlaceData);
    PGconn* conn = PQconnectdb(address.connection.c_str());
    // PQexec runs both statements from one string and returns the result of the last, so the
    // status checked is that of CREATE TABLE; an error in the first would stop the second and be
    // returned instead.
    PGresult* r = PQexec(conn, ("CREATE SCHEMA " + schema + "; CREATE TABLE " + schema + ".other (x int)").c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
  } else {
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before the host looks at it.
    std::ofstream(set.data() + store::kStoreFileName) << "not a database at all, but long enough to look at";
  }
  Status s;
  HostCreateRecordFile(set.data() + "GLBAL", 2, s);
  EXPECT_EQ(s, status::kStoreCorrupt);
  Handle h;
  HostOpenRecordFile(set.data() + "GLBAL", h, s);
  EXPECT_EQ(s, status::kStoreCorrupt);
}

TEST_P(RecordFiles, AnotherWritersTransactionMakesTheStoreBusy) {
  // Another clerk's transaction holds the data set's writers off; this one waits a while,
  // then is told the store is busy, and begins once the other has ended.
  TempDataSet& set = Set();
  Status s;
  // The first create makes sure the store exists before a second connection goes to it to take the
  // lock.
  HostCreateRecordFile(set.data() + "GLBAL", 2, s);
  ASSERT_EQ(s, 0);
  std::string resolved;
  ASSERT_EQ(store::ResolveDirectory(set.data(), resolved), 0);
  sqlite3* other = nullptr;
  std::unique_ptr<store::Backend> server;
  store::DatabaseId otherDb = -1;
  if (OnServer()) {
    store::StoreAddress address;
    std::string problem;
    ASSERT_TRUE(store::ParseStoreAddress(set.storeAddress(), address, problem));
    // A backend of its own stands for the other clerk. Going through the host's calls would join
    // the two sides in one session, and there would be nothing to wait for.
    server = store::MakeBackend(address);
    ASSERT_EQ(server->OpenDatabase({resolved, store::kPlaceData}, false, otherDb), 0);
    ASSERT_EQ(server->Begin(otherDb), 0);
  } else {
    ASSERT_EQ(sqlite3_open((resolved + "/" + store::kStoreFileName).c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would put that off until the
    // first write, and the host's begin below would meet no lock.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // The failed begin must leave no half-open transaction in the host, since the same call is
  // repeated below once the lock is gone and has to succeed.
  HostBeginTransaction(s);
  EXPECT_EQ(s, status::kStoreBusy);
  // The pointer is set just on the server path, so it also tells which kind of lock has to be
  // released.
  if (server) {
    server->Rollback(otherDb);
    server.reset();
  } else {
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  }
  HostBeginTransaction(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(HostEndTransaction(), 0);
}

// A variable-length file holding records, for the rename tests.
void MakeFile(const std::string& path, std::initializer_list<const char*> records) {
  Status s;
  HostCreateRecordFile(path, kVariableLength, s);
  // In a helper, ASSERT leaves MakeFile and not the test that called it; the failure is recorded,
  // but the caller goes on.
  ASSERT_EQ(s, 0) << path;
  Handle h;
  HostOpenRecordFile(path, h, s);
  ASSERT_EQ(s, 0) << path;
  for (const char* r : records) {
    HostAppendRecord(h, Bytes(r), s);
    ASSERT_EQ(s, 0);
  }
  HostCloseRecordFile(h, s);
}

// The records of a file, or the status that stopped it being opened ("status N").
std::vector<std::string> RecordsOf(const std::string& path) {
  // Reads numbers from 0 upwards until a read fails. A file that can't be opened gives a
  // one-element list with its status, so a test can compare "gone" and "holds these records" in
  // the same way.
  Status s;
  Handle h;
  HostOpenRecordFile(path, h, s);
  if (s != 0) return {"status " + std::to_string(s)};
  std::vector<std::string> out;
  // The text is taken up to its first zero byte, which relies on variable-length reads clearing
  // the rest of the buffer. Records read through this helper must therefore be shorter than 16
  // characters; the longest here, "old three", has nine.
  std::array<std::uint8_t, 16> buffer;
  for (std::int32_t n = 0;; ++n) {
    HostReadRecord(h, n, buffer, s);
    if (s != 0) break;
    out.emplace_back(reinterpret_cast<const char*>(buffer.data()));
  }
  // The loop stops at whatever status isn't 0, so this check separates the normal end from a read
  // that failed midway.
  EXPECT_EQ(s, status::kEndOfFile);
  HostCloseRecordFile(h, s);
  return out;
}

using Records = std::vector<std::string>;

// The target has three records and its replacement two, so a rename that merged files or overwrote
// record by record would leave "old three" visible.
TEST_P(RenameFile, ReplacesTheTargetWholeAndLeavesNothingBehind) {
  TempDataSet& set = Set();
  std::string target = set.data() + "SALES.EXP", aside = set.data() + "SALES.EX~";
  MakeFile(target, {"old one", "old two", "old three"});
  MakeFile(aside, {"new one", "new two"});
  MakeFile(set.data() + "OTHER", {"other"});
  Status s;
  // The new name is given in mixed case although the existing file is SALES.EXP. It must match
  // that file for replacement and still be kept as typed for showing.
  HostRenameFile(aside, set.data() + "Sales.Exp", s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(RecordsOf(target), (Records{"new one", "new two"})) << "the old records are gone";
  EXPECT_EQ(RecordsOf(aside), (Records{"status 2"}));
  EXPECT_EQ(RecordsOf(set.data() + "OTHER"), (Records{"other"}));
  store::FileEntry entry;
  ASSERT_EQ(store::FindStoreFile(target, entry), 0);
  EXPECT_EQ(entry.shownName, "Sales.Exp") << "shown by the name it was given";

  // A rename to a name that is free, and one to the file's own name (which keeps its records).
  HostRenameFile(target, set.data() + "SALES.OLD", s);
  EXPECT_EQ(s, 0);
  // Source and target are the same file here, differing in case alone. Dropping the target first,
  // as for a normal replacement, would destroy the records being renamed.
  HostRenameFile(set.data() + "SALES.OLD", set.data() + "sales.old", s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(RecordsOf(set.data() + "SALES.OLD"), (Records{"new one", "new two"}));
  EXPECT_EQ(RecordsOf(target), (Records{"status 2"}));
  StopHost();
  // Two files remain, SALES.OLD and OTHER, out of the three created. A third table would be the
  // one that held the replaced records.
  EXPECT_EQ(FileTablesOf(set), 2) << "the replaced file's table is dropped";
  EXPECT_EQ(IntegrityOf(set), "ok");
}

// Each refusal is followed by a reading of all three files, so the cases can share them: what one
// case leaves is exactly what the next one starts from.
TEST_P(RenameFile, RefusalsChangeNeitherFile) {
  TempDataSet& set = Set();
  std::string from = set.data() + "SALES.EX~", to = set.data() + "SALES.EXP";
  MakeFile(from, {"new"});
  MakeFile(to, {"old"});
  MakeFile(set.base() + "filedefs/SALES.EXP", {"base"});
  Handle h;
  Status s;
  // One rename to try: the file named in open is held open while it runs, or none when that is
  // empty, and status is the refusal expected.
  struct Case {
    const char* what;
    std::string from, to, open;
    Status status;
  } cases[] = {
      {"from missing", set.data() + "NOSUCH", to, "", status::kFileNotFound},
      {"from open", from, to, from, status::kAccessDenied},
      {"to open", from, to, to, status::kAccessDenied},
      {"to open under another case", from, to, set.data() + "sales.exp", status::kAccessDenied},
      {"hostile to", from, set.data() + "x');DROP TABLE catalog;--", "", status::kBadName},
      {"hostile from", set.data() + "x');DROP", to, "", status::kBadName},
      {"another directory", from, set.base() + "filedefs/SALES.EXP", "", status::kNotSameDevice},
      {"no such directory", from, set.root() + "/nodir/SALES.EXP", "", status::kPathNotFound},
      {"a drive letter", from, "C:\\SALES.EXP", "", status::kInvalidDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset for each case, so that the close below runs just for a case that opened a file and not
    // on a handle left from an earlier one.
    h = kNoHandle;
    if (!c.open.empty()) {
      HostOpenRecordFile(c.open, h, s);
      ASSERT_EQ(s, 0);
    }
    HostRenameFile(c.from, c.to, s);
    // Checked before the handle is closed, because the close writes its own status into s.
    EXPECT_EQ(s, c.status);
    if (h != kNoHandle) HostCloseRecordFile(h, s);
    EXPECT_EQ(RecordsOf(from), (Records{"new"}));
    EXPECT_EQ(RecordsOf(to), (Records{"old"}));
    EXPECT_EQ(RecordsOf(set.base() + "filedefs/SALES.EXP"), (Records{"base"}));
  }
  StopHost();
  EXPECT_EQ(IntegrityOf(set), "ok");
}

// The same rename is tried four ways in effect: with a failing write, abandoned, seen from within
// its transaction, and committed. The first two must leave both files as they were, which is what
// lets the later steps reuse them.
TEST_P(RenameFile, GoesWholeOrNotAtAllInsideTransactionsAndOnFailure) {
  TempDataSet& set = Set();
  std::string from = set.data() + "SALES.EX~", to = set.data() + "SALES.EXP";
  MakeFile(from, {"new"});
  MakeFile(to, {"old"});
  Status s;

  // A failed write of the store leaves both files as they were.
  store::FaultyBackend faulty(store::CurrentBackend());
  // Counting starts with the wrapper, so 1 makes the first write of the rename fail. Whatever the
  // rename does has to be undone, not half kept.
  faulty.failWriteAt = 1;
  store::SetBackend(&faulty);
  HostRenameFile(from, to, s);
  // The usual backend is put back before the files are read, and before faulty goes out of scope,
  // so the host is not left pointing at a destroyed object.
  store::SetBackend(nullptr);
  EXPECT_EQ(s, status::kDiskFull);
  EXPECT_EQ(RecordsOf(from), (Records{"new"}));
  EXPECT_EQ(RecordsOf(to), (Records{"old"}));

  // Inside a transaction the rename is part of it: abandoned, it is undone.
  HostBeginTransaction(s);
  ASSERT_EQ(s, 0);
  HostRenameFile(from, to, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(RecordsOf(to), (Records{"new"})) << "seen inside the transaction";
  HostAbandonTransaction(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(RecordsOf(from), (Records{"new"}));
  EXPECT_EQ(RecordsOf(to), (Records{"old"}));

  HostBeginTransaction(s);
  HostRenameFile(from, to, s);
  EXPECT_EQ(s, 0);
  HostEndTransaction(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(RecordsOf(from), (Records{"status 2"}));
  EXPECT_EQ(RecordsOf(to), (Records{"new"}));
  StopHost();
  // Two files went in and one name is left, so one table must be left: the one that came from the
  // renamed file.
  EXPECT_EQ(FileTablesOf(set), 1);
  EXPECT_EQ(IntegrityOf(set), "ok");
}

// A keyed file of 8-byte records: int16 code at 0, LSTRING(5) name at 2.
constexpr int kRecordLength = 8;

// Key 1, at index 0, is the code by itself. Key 2 is the name and then the code, and it is not
// unique whatever the argument says. Callers open keys by their number from 1, while the array
// counts from 0.
KeyDefinitions CodeAndNameKeys(bool uniqueCode) {
  KeyDefinitions keys{};
  keys.key[0].segmentCount = 1;
  keys.key[0].segments[0] = {0, 2, SegmentType::kInt16};
  keys.key[0].unique = uniqueCode;
  keys.key[1].segmentCount = 2;
  // A text segment starts at its length byte, so offset 2 and length 6 cover that byte and the
  // five characters at 3 to 7, up to the end of the 8-byte record.
  keys.key[1].segments[0] = {2, 6, SegmentType::kText};
  keys.key[1].segments[1] = {0, 2, SegmentType::kInt16};
  return keys;
}

// Record(5, "eve") has the code in bytes 0 and 1, length 3 in byte 2, the letters in 3 to 5 and
// zeros after them. A name may have at most five characters, since 3 + 5 fills the record and the
// copy doesn't check. With names of four or fewer, byte 7 stays free, and tests use it as a mark
// outside the text.
std::vector<std::uint8_t> Record(std::int16_t code, std::string_view name) {
  std::vector<std::uint8_t> r(kRecordLength, 0);
  PutInt16(r.data(), code);
  r[2] = static_cast<std::uint8_t>(name.size());
  std::memcpy(r.data() + 3, name.data(), name.size());
  return r;
}

std::int16_t CodeOf(const std::vector<std::uint8_t>& r) { return GetInt16(r.data()); }
// Takes as many characters as the length byte says, so an all-zero record gives an empty name.
std::string NameOf(const std::vector<std::uint8_t>& r) { return std::string(r.begin() + 3, r.begin() + 3 + r[2]); }

// Gives each test a fresh keyed file with the same eight records, whose codes and names repeat in
// ways the expected lists depend on. Open and Walk then read that file by either key.
class KeyedFileTest : public store::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the fixture
    // would go on to use a data set that wasn't prepared.
    if (IsSkipped()) return;
    path_ = Set().data() + "GJDETAIL";
    Status s;
    // The code key must allow duplicates, because the records below use 5 three times and -3
    // twice.
    CreateKeyedFile(path_, kRecordLength, CodeAndNameKeys(false), s);
    ASSERT_EQ(s, 0);
    Handle h = Open(1);
    // Record numbers 0..7; codes with ties, the ties far apart in record order.
    for (const auto& [code, name] : records_) {
      // Added one by one, so the position in records_ becomes the record number; tests that read
      // by number count on it.
      HostAddKeyed(h, Record(code, name), s);
      ASSERT_EQ(s, 0);
    }
    HostCloseKeyedFile(h, s);
  }

  Handle Open(int key) {
    Handle h = kNoHandle;
    // EXPECT is used here because ASSERT can't appear in a function that returns a value.
    Status s;
    HostOpenKeyedFile(path_, static_cast<std::int16_t>(key), 1, h, s);
    EXPECT_EQ(s, 0);
    return h;
  }

  // Records of the handle's key order from a read in mode, then reads of next.
  std::vector<std::pair<std::int16_t, std::string>> Walk(Handle h, std::vector<std::uint8_t> start, int mode) {
    // The start record is taken by value and does two jobs: it carries the key into the first
    // read, and then it is the buffer that each read overwrites. The caller's record is left
    // untouched.
    std::vector<std::pair<std::int16_t, std::string>> seen;
    Status s;
    HostReadKeyed(h, start, static_cast<std::int16_t>(mode), s);
    while (s == 0) {
      seen.emplace_back(CodeOf(start), NameOf(start));
      HostReadKeyed(h, start, kReadNext, s);
    }
    // An empty list is a valid answer when nothing matches, but the walk must have ended at the
    // end of the file and not through an error.
    EXPECT_EQ(s, status::kEndOfFile);
    return seen;
  }

  std::string path_;
  // Code 5 is at numbers 0, 2 and 5, code -3 at 1 and 4, and the name "bob" at 1, 3 and 7.
  // Changing this list changes the expected orders and the record numbers used throughout these
  // tests.
  std::vector<std::pair<std::int16_t, std::string>> records_ = {
      {5, "eve"}, {-3, "bob"}, {5, "al"}, {300, "bob"}, {-3, "cy"}, {5, "bo"}, {0, "b"}, {-300, "bob"}};
};

SUITE_STORE_INSTANTIATE(KeyedFileTest);

TEST_P(KeyedFileTest, DuplicatesReadInKeyOrderTiesInRecordOrderInEveryMode) {
  Handle h = Open(1);
  using V = std::vector<std::pair<std::int16_t, std::string>>;
  // Signed order puts -300 before -3. The ties of 5 come by record number, eve (0), al (2), bo
  // (5), and not by name, which shows that key 1 takes nothing from key 2.
  const V all = {{-300, "bob"}, {-3, "bob"}, {-3, "cy"}, {0, "b"}, {5, "eve"}, {5, "al"}, {5, "bo"}, {300, "bob"}};
  EXPECT_EQ(Walk(h, Record(0, ""), kReadFirst), all);
  // Index 4 is the first record with code 5, so the expected walk is the list from there to its
  // end.
  EXPECT_EQ(Walk(h, Record(5, ""), kReadExact), V(all.begin() + 4, all.end())) << "exact finds the first tie";
  EXPECT_EQ(Walk(h, Record(-3, ""), kReadAtOrAfter), V(all.begin() + 1, all.end()));
  EXPECT_EQ(Walk(h, Record(1, ""), kReadAtOrAfter), V(all.begin() + 4, all.end())) << "between keys";
  Status s;
  std::vector<std::uint8_t> r = Record(1, "");
  // No record has code 1, so the exact read fails, but it still places the handle. The next read
  // then gives code 5, the first key after 1.
  HostReadKeyed(h, r, kReadExact, s);
  EXPECT_EQ(s, status::kEndOfFile);
  HostReadKeyed(h, r, kReadNext, s);
  EXPECT_EQ(CodeOf(r), 5) << "a failed exact read stands just before its key";
  // 301 is above the greatest code, 300, so there is nothing at or after it.
  r = Record(301, "");
  HostReadKeyed(h, r, kReadAtOrAfter, s);
  EXPECT_EQ(s, status::kEndOfFile);
  HostCloseKeyedFile(h, s);

  // Key 2: text then code; "b" < "bo" < "bob", and code breaks the ties of "bob".
  h = Open(2);
  // Name order first: "al" < "b" < "bo" < "bob" < "cy" < "eve". The three bobs then go by code,
  // -300, -3, 300, although their record numbers are 7, 1 and 3.
  const V byName = {{5, "al"}, {0, "b"}, {5, "bo"}, {-300, "bob"}, {-3, "bob"}, {300, "bob"}, {-3, "cy"}, {5, "eve"}};
  EXPECT_EQ(Walk(h, Record(0, ""), kReadFirst), byName);
  EXPECT_EQ(Walk(h, Record(-3, "bob"), kReadExact), V(byName.begin() + 4, byName.end()));
  // The key ("bob", 0) falls between ("bob", -3) and ("bob", 300), so the walk starts at index 5,
  // within the run of equal names.
  EXPECT_EQ(Walk(h, Record(0, "bob"), kReadAtOrAfter), V(byName.begin() + 5, byName.end()));
  HostCloseKeyedFile(h, s);
}

// The keys are tried in the order given, and the first that has a record wins, whatever their
// values. With {-3, 5} both exist and the answer is index 0; with {2, 1, 300} just the last exists
// and the answer is 2.
TEST_P(KeyedFileTest, AReadBySeveralKeysFindsThePreferredOneAndGoesOnFromIt) {
  Handle h = Open(1);
  // The codes to ask for, the status and index expected, and the records that follow in key order
  // starting with the one found.
  struct Case {
    std::vector<std::int16_t> codes;
    Status status;
    int which;
    std::vector<std::pair<std::int16_t, std::string>> thenInOrder;  // the record found, then next
  } cases[] = {
      {{1, 5}, 0, 1, {{5, "eve"}, {5, "al"}, {5, "bo"}, {300, "bob"}}},
      {{-3, 5}, 0, 0, {{-3, "bob"}, {-3, "cy"}, {0, "b"}}},
      {{2, 1, 300}, 0, 2, {{300, "bob"}}},
      {{1, 2}, status::kEndOfFile, -1, {{5, "eve"}}},  // the next read goes on after the last key
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::uint8_t>> records;
    for (std::int16_t code : c.codes) records.push_back(Record(code, ""));
    // The spans point into the vectors held by records, so records must be complete before they
    // are made and must not grow afterwards.
    std::vector<std::span<std::uint8_t>> spans(records.begin(), records.end());
    // Starts at a value the call never should leave, so a miss that forgot to set -1 would be
    // noticed.
    int which = -2;
    Status s;
    HostReadKeyedFirstOf(h, spans, which, s);
    EXPECT_EQ(s, c.status) << c.codes[0];
    EXPECT_EQ(which, c.which) << c.codes[0];
    std::vector<std::pair<std::int16_t, std::string>> seen;
    // After a miss there is no record to carry on from. An empty one is enough, because the next
    // read goes by the handle's place and not by what the buffer holds.
    std::vector<std::uint8_t> r = which >= 0 ? records[static_cast<std::size_t>(which)] : Record(0, "");
    if (s == 0) seen.emplace_back(CodeOf(r), NameOf(r));
    // Reads as many records as the case lists and no more. If the file ends sooner, seen is
    // shorter and the comparison fails.
    while (seen.size() < c.thenInOrder.size()) {
      HostReadKeyed(h, r, kReadNext, s);
      if (s != 0) break;
      seen.emplace_back(CodeOf(r), NameOf(r));
    }
    EXPECT_EQ(seen, c.thenInOrder) << c.codes[0];
  }

  // Inside a group, what earlier units wrote and have not yet sent is found too.
  Status s;
  HostBeginCommitGroup(INT32_MAX, INT32_MAX, s);
  ASSERT_EQ(s, 0);
  HostBeginTransaction(s);
  HostAddKeyed(h, Record(7, "new"), s);
  ASSERT_EQ(s, 0);
  std::vector<std::uint8_t> eve = Record(5, "");
  HostReadKeyed(h, eve, kReadExact, s);
  // "eve" takes bytes 3 to 5, so byte 7 can be changed without touching the code or the name, and
  // the keys stay as they were.
  eve[7] = 9;
  HostRewriteKeyed(h, eve, s);
  ASSERT_EQ(s, 0);
  HostEndTransaction(s);
  ASSERT_EQ(s, 0);
  HostBeginTransaction(s);
  std::vector<std::uint8_t> a = Record(7, ""), b = Record(5, "");
  std::vector<std::span<std::uint8_t>> both = {a, b};
  int which = -1;
  // Both 7 and 5 have records by now, the first of them added by the earlier unit of the open
  // group; the one listed first must win.
  HostReadKeyedFirstOf(h, both, which, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(which, 0);
  EXPECT_EQ(NameOf(a), "new");
  a = Record(6, "");
  // Assigning to a gives it new storage, so the span made from the old one must not be used again;
  // the list is rebuilt.
  both = {a, b};
  HostReadKeyedFirstOf(h, both, which, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(which, 1);
  EXPECT_EQ(NameOf(b), "eve");
  EXPECT_EQ(b[7], 9) << "the record as it was rewritten";
  HostEndTransaction(s);
  HostEndCommitGroup(s);
  EXPECT_EQ(s, 0);
  HostCloseKeyedFile(h, s);
}

TEST_P(KeyedFileTest, ARecordWrittenBetweenTheKeyReadAndTheRecordFoundIsFoundAfter) {
  // A read at or after a key that no record has finds the next one; a record written in
  // between afterwards, added or moved there from elsewhere, is found by its key.
  Handle h = Open(1), other = Open(1);
  Status s;
  // The record h reads by key code in mode; code -1 when there is none.
  auto read = [&](std::int16_t code, int mode) {
    // The code -1 can stand for "none" because no record of this file carries it.
    std::vector<std::uint8_t> r = Record(code, "");
    HostReadKeyed(h, r, static_cast<std::int16_t>(mode), s);
    return s == 0 ? std::pair(CodeOf(r), NameOf(r)) : std::pair(std::int16_t{-1}, std::string());
  };
  HostBeginTransaction(s);
  ASSERT_EQ(s, 0);
  // This read learns that nothing lies between 6 and 300. The record added next falls into that
  // gap, so an answer remembered from the read would be out of date.
  EXPECT_EQ(read(6, kReadAtOrAfter).first, 300);
  HostAddKeyed(h, Record(7, "new"), s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(read(7, kReadExact), std::pair(std::int16_t{7}, std::string("new"))) << "added";

  EXPECT_EQ(read(8, kReadAtOrAfter).first, 300);
  // The second handle moves the record (0, "b") to code 9. The first handle had just found the gap
  // from 8 to 300 empty, and must still find the record there, both exactly and by a read at or
  // after 8.
  std::vector<std::uint8_t> moved = Record(0, "");
  HostReadKeyed(other, moved, kReadExact, s);
  ASSERT_EQ(s, 0);
  HostRewriteKeyed(other, Record(9, "b"), s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(read(9, kReadExact), std::pair(std::int16_t{9}, std::string("b"))) << "moved";
  EXPECT_EQ(read(8, kReadAtOrAfter).first, 9);
  HostEndTransaction(s);
  EXPECT_EQ(s, 0);
  HostCloseKeyedFile(h, s);
  HostCloseKeyedFile(other, s);
}

TEST_P(KeyedFileTest, AnotherClerksCommitIsSeenByALaterReadOutsideATransaction) {
  if (!OnServer()) GTEST_SKIP() << "one clerk on SQLite reads its database itself";
  Handle h = Open(1);
  Status s;
  std::vector<std::uint8_t> r = Record(-300, "");
  HostReadKeyed(h, r, kReadExact, s);  // the server's batch now holds every record
  ASSERT_EQ(s, 0);
  // Another clerk renames record 3 (300 "bob") and commits.
  store::StoreAddress address;
  std::string problem;
  ASSERT_TRUE(store::ParseStoreAddress(Set().storeAddress(), address, problem)) << problem;
  PGconn* conn = PQconnectdb(address.connection.c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
  const std::string schema = store::SchemaName(address.dataSet, store::kPlaceData);
  // The quoted name is allocated by libpq and has to be released with PQfreemem, after the last
  // statement built from it.
  char* quoted = PQescapeIdentifier(conn, schema.c_str(), schema.size());
  const std::string sql = std::string("SELECT table_name FROM ") + quoted + ".catalog WHERE name = 'GJDETAIL'";
  PGresult* found = PQexec(conn, sql.c_str());
  ASSERT_EQ(PQntuples(found), 1);
  // SQL counts bytes from 1, so position 4 is offset 3, the first letter of the name. Putting 0x42
  // there turns "bob" into "Bob", leaving the code and length alone, so the record can still be
  // found by code 300.
  const std::string update = std::string("UPDATE ") + quoted + "." + PQgetvalue(found, 0, 0) +
                             " SET data = overlay(data placing '\\x42'::bytea from 4 for 1) WHERE recno = 3";
  PQclear(found);
  PQfreemem(quoted);
  PGresult* changed = PQexec(conn, update.c_str());
  // One changed row confirms that the update reached the record; with none, the wait below would
  // run out for the wrong reason.
  EXPECT_EQ(std::string(PQcmdTuples(changed)), "1") << PQerrorMessage(conn);
  PQclear(changed);
  PQfinish(conn);
  // A read of its key sees the commit once it asks the server again, which it does soon.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls because the change may not show in the first read. Each round must still find code 300,
  // and the 20 seconds bound the wait; the steady clock keeps it unaffected by changes to the
  // system time.
  do {
    r = Record(300, "");
    HostReadKeyed(h, r, kReadExact, s);
    ASSERT_EQ(s, 0);
  } while (NameOf(r) != "Bob" && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(NameOf(r), "Bob");
  HostCloseKeyedFile(h, s);
}

TEST_P(KeyedFileTest, AWalkThatMarksEveryRecordSeesEachOnceInOrder) {
  // Every rewrite makes the walk find its place again, among the ties of its key too.
  Handle h = Open(1);
  std::vector<std::pair<std::int16_t, std::string>> seen;
  std::vector<std::uint8_t> r = Record(0, "");
  Status s;
  // The rewrite has a status of its own, w, because s drives the loop: a successful rewrite would
  // otherwise overwrite the result of the read.
  for (HostReadKeyed(h, r, kReadFirst, s); s == 0; HostReadKeyed(h, r, kReadNext, s)) {
    seen.emplace_back(CodeOf(r), NameOf(r));
    r[7] = 1;
    Status w;
    HostRewriteKeyed(h, r, w);
    EXPECT_EQ(w, 0);
  }
  using V = std::vector<std::pair<std::int16_t, std::string>>;
  // The three records with code 5 are where a walk could go wrong: finding its place by the code
  // alone would return to "eve" again or skip to 300.
  EXPECT_EQ(seen, (V{{-300, "bob"}, {-3, "bob"}, {-3, "cy"}, {0, "b"}, {5, "eve"}, {5, "al"}, {5, "bo"}, {300, "bob"}}));
  HostCloseKeyedFile(h, s);
}

// Each handle keeps a place in its own key order. After two reads the code handle stands on (-3,
// "bob") and the name handle on (0, "b"), although both use one file.
TEST_P(KeyedFileTest, TwoHandlesOnTwoKeysOfOneFile) {
  Handle byCode = Open(1), byName = Open(2);
  std::vector<std::uint8_t> a = Record(0, ""), b = Record(0, "");
  Status s;
  HostReadKeyed(byCode, a, kReadFirst, s);
  HostReadKeyed(byName, b, kReadFirst, s);
  HostReadKeyed(byCode, a, kReadNext, s);
  HostReadKeyed(byName, b, kReadNext, s);
  EXPECT_EQ(CodeOf(a), -3);
  EXPECT_EQ(NameOf(a), "bob");
  EXPECT_EQ(NameOf(b), "b");
  // A change through one handle is seen by the other.
  HostRewriteKeyed(byName, Record(0, "zed"), s);
  EXPECT_EQ(s, 0);
  HostReadKeyed(byCode, a, kReadNext, s);
  HostReadKeyed(byCode, a, kReadNext, s);
  EXPECT_EQ(CodeOf(a), 0);
  EXPECT_EQ(NameOf(a), "zed");
  HostCloseKeyedFile(byCode, s);
  HostCloseKeyedFile(byName, s);
}

TEST_P(KeyedFileTest, RewriteAndDeleteActOnTheLastRecordRead) {
  Handle h = Open(1);
  Status s;
  // Nothing has been read through this handle, so there is no record for the rewrite to act on.
  HostRewriteKeyed(h, Record(1, "x"), s);
  EXPECT_EQ(s, status::kNoCurrentRecord);
  std::vector<std::uint8_t> r = Record(-3, "");
  HostReadKeyed(h, r, kReadExact, s);  // record 1, "bob"
  ASSERT_EQ(s, 0);
  HostDeleteKeyed(h, s);
  EXPECT_EQ(s, 0);
  // The first delete used up the current record; a second must not go on to delete a neighbour.
  HostDeleteKeyed(h, s);
  EXPECT_EQ(s, status::kNoCurrentRecord);
  HostReadKeyed(h, r, kReadNext, s);
  EXPECT_EQ(NameOf(r), "cy") << "the walk goes on after a delete";
  // The length byte is changed along with the letters, since the name grows from two characters to
  // three. This also moves the record in key 2, although it is read here by key 1.
  r[2] = 3;
  std::memcpy(r.data() + 3, "CYD", 3);
  HostRewriteKeyed(h, r, s);
  EXPECT_EQ(s, 0);

  // By record number: the deleted record keeps its place and reads as zeros.
  EXPECT_EQ(HostRecordCount(h), 8);
  // Filled with a non-zero byte, so the zeros found for the deleted record must have been written
  // by the read.
  std::vector<std::uint8_t> buffer(kRecordLength, 0xEE);
  HostReadRecord(h, 1, buffer, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(kRecordLength, 0));
  HostReadRecord(h, 4, buffer, s);
  EXPECT_EQ(NameOf(buffer), "CYD");
  HostReadRecord(h, 7, buffer, s);
  EXPECT_EQ(s, 0);
  HostReadRecord(h, 8, buffer, s);
  EXPECT_EQ(s, status::kEndOfFile);

  // The physical-order read of a data file passes over the deleted record.
  std::int32_t number = 1;
  // The number goes in as the place to start and comes out as the record found: 1 is deleted, so
  // the read moves on and gives 2.
  HostReadLiveRecord(h, number, buffer, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(number, 2);
  EXPECT_NE(buffer, std::vector<std::uint8_t>(kRecordLength, 0));
  // The file has numbers 0 to 7, so a start at 8 has nothing left to find.
  number = 8;
  HostReadLiveRecord(h, number, buffer, s);
  EXPECT_EQ(s, status::kEndOfFile);
  HostCloseKeyedFile(h, s);
}

// Opens the keyed file as a plain record file and reads by number, with each rewrite committed in
// its own transaction. None of these writes may make the walk repeat or miss a number.
TEST_P(KeyedFileTest, ReadsByNumberKeepTheirPlaceAcrossWrites) {
  Handle h;
  Status s;
  HostOpenRecordFile(path_, h, s);
  ASSERT_EQ(s, 0);
  std::vector<std::uint8_t> r(kRecordLength);
  std::vector<std::int16_t> codes;
  for (std::int32_t n = 0;; ++n) {
    HostReadRecord(h, n, r, s);
    if (s != 0) break;
    codes.push_back(CodeOf(r));
    r[7] = 1;  // marks each record as it goes, as an export does
    HostBeginTransaction(s);
    HostRewriteRecord(h, n, r, s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(HostEndTransaction(), 0);
    if (n == 2) {
      // Appended while the walk stands at 2, this becomes record 8, and the walk must reach it:
      // the expected codes end with 77, nine in all.
      HostAppendRecord(h, Record(77, "new"), s);
      EXPECT_EQ(s, 0);
    }
  }
  EXPECT_EQ(s, status::kEndOfFile);
  EXPECT_EQ(codes, (std::vector<std::int16_t>{5, -3, 5, 300, -3, 5, 0, -300, 77}));
  HostReadRecord(h, 3, r, s);
  EXPECT_EQ(r[7], 1);
  HostCloseRecordFile(h, s);
}

TEST_P(KeyedFileTest, RewritesByNumberMoveOnlyTheKeysThatChange) {
  // A walk by number rewrites every record: some with their keys as they were (a mark),
  // some with a new code (key 1 and key 2 change), one with a code that another record
  // already has; both key orders follow the records as written, and none is lost.
  Handle h;
  Status s;
  HostOpenRecordFile(path_, h, s);
  ASSERT_EQ(s, 0);
  std::vector<std::uint8_t> r(kRecordLength);
  HostBeginTransaction(s);
  int read = 0;
  for (std::int32_t n = 0;; ++n) {
    HostReadRecord(h, n, r, s);
    if (s != 0) break;
    ++read;
    r[7] = 1;
    // Applies to numbers 1, 4 and 7: the two codes of -3 become 997, and -300 becomes 700. The
    // names stay, but key 2 changes as well, since the code is its second part.
    if (n % 3 == 1) PutInt16(r.data(), static_cast<std::int16_t>(CodeOf(r) + 1000));
    if (n == 6) PutInt16(r.data(), 5);  // "b" takes the code of "eve", "al" and "bo"
    HostRewriteRecord(h, n, r, s);
    ASSERT_EQ(s, 0) << "record " << n;
  }
  EXPECT_EQ(s, status::kEndOfFile);
  EXPECT_EQ(read, 8);
  ASSERT_EQ(HostEndTransaction(), 0);
  HostCloseRecordFile(h, s);

  using Seen = std::vector<std::pair<std::int16_t, std::string>>;
  h = Open(1);
  // By code, the ties of 5 are records 0, 2, 5 and 6, so the moved "b" comes last among them by
  // number. The two at 997 are records 1 and 4, "bob" before "cy".
  EXPECT_EQ(Walk(h, Record(0, ""), kReadFirst),
            (Seen{{5, "eve"}, {5, "al"}, {5, "bo"}, {5, "b"}, {300, "bob"}, {700, "bob"}, {997, "bob"}, {997, "cy"}}));
  std::vector<std::uint8_t> key = Record(997, "");
  HostReadKeyed(h, key, kReadExact, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(NameOf(key), "bob");
  key = Record(-3, "");
  HostReadKeyed(h, key, kReadExact, s);
  EXPECT_EQ(s, status::kEndOfFile) << "the old codes are gone from the key";
  HostCloseKeyedFile(h, s);
  h = Open(2);
  // In name order "b" now carries code 5 and still comes before "bo", and the bobs run 300, 700,
  // 997.
  EXPECT_EQ(Walk(h, Record(0, ""), kReadFirst),
            (Seen{{5, "al"}, {5, "b"}, {5, "bo"}, {300, "bob"}, {700, "bob"}, {997, "bob"}, {997, "cy"}, {5, "eve"}}));
  HostCloseKeyedFile(h, s);
}

TEST_P(KeyedFiles, LongWalksInBothOrdersSeeEveryRecordOnceAcrossWritesAndDeletions) {
  // Enough records for reads that go on far past the first batch, with ties of one key
  // that span batches, records deleted and rewritten in the middle of the walks.
  TempDataSet& set = Set();
  std::string path = set.data() + "LEDGER";
  Status s;
  CreateKeyedFile(path, kRecordLength, CodeAndNameKeys(false), s);
  ASSERT_EQ(s, 0);
  Handle h;
  HostOpenKeyedFile(path, 1, 1, h, s);
  ASSERT_EQ(s, 0);
  // Spread over seven codes, this gives 428 or 429 ties for each. The highest name, "2999", has
  // four characters, which leaves byte 7 free for a mark.
  constexpr int kCount = 3000;
  HostBeginTransaction(s);
  for (int i = 0; i < kCount; ++i) {
    // The name is the record's number written out, so later checks can tell from a record alone
    // which number it should have.
    HostAddKeyed(h, Record(static_cast<std::int16_t>(i % 7), std::to_string(i)), s);
    ASSERT_EQ(s, 0);
  }
  ASSERT_EQ(HostEndTransaction(), 0);

  // Key order: code, ties by record number. Every tenth record is deleted as the walk
  // passes it and every 97th rewritten, each write dropping what was read ahead.
  std::vector<std::string> seen, expected, left;
  // Code 0 expects 0, 7, 14 and so on, then code 1 starts at 1. left is the same order without the
  // multiples of 10, such as 0 and 70, which the first walk deletes.
  for (int code = 0; code < 7; ++code)
    for (int i = code; i < kCount; i += 7) {
      expected.push_back(std::to_string(i));
      if (i % 10 != 0) left.push_back(std::to_string(i));
    }
  std::vector<std::uint8_t> r = Record(0, "");
  for (HostReadKeyed(h, r, kReadFirst, s); s == 0; HostReadKeyed(h, r, kReadNext, s)) {
    seen.push_back(NameOf(r));
    Status w = 0;
    // The current record is deleted or rewritten in the middle of the walk, so the next read has
    // to find its way from a place whose record may be gone. Deletions take precedence when both
    // conditions hold.
    if (std::stoi(NameOf(r)) % 10 == 0) HostDeleteKeyed(h, w);
    else if (seen.size() % 97 == 0) HostRewriteKeyed(h, r, w);
    ASSERT_EQ(w, 0);
  }
  EXPECT_EQ(s, status::kEndOfFile);
  EXPECT_EQ(seen, expected);
  seen.clear();
  for (HostReadKeyed(h, r, kReadFirst, s); s == 0; HostReadKeyed(h, r, kReadNext, s)) seen.push_back(NameOf(r));
  EXPECT_EQ(seen, left) << "deleted records are in no key order";
  // An at-or-after read in the middle of a run of ties starts at its first record.
  r = Record(4, "");
  // Code 4 is shared by 4, 11, 18 and so on. Record 4 isn't a multiple of 10, so it survived and
  // must come first.
  HostReadKeyed(h, r, kReadAtOrAfter, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(NameOf(r), "4");
  HostCloseKeyedFile(h, s);

  // Physical order: every number, the deleted ones read as empty records, with a rewrite
  // now and then.
  HostOpenRecordFile(path, h, s);
  ASSERT_EQ(s, 0);
  int read = 0;
  for (std::int32_t n = 0;; ++n) {
    HostReadRecord(h, n, r, s);
    if (s != 0) break;
    ++read;
    // These were deleted in the key walk. They keep their numbers and read as zeros, so the name
    // check below would not hold for them.
    if (n % 10 == 0) {
      EXPECT_EQ(r, std::vector<std::uint8_t>(kRecordLength, 0)) << "record " << n;
      continue;
    }
    ASSERT_EQ(NameOf(r), std::to_string(n));
    if (n % 3 == 0) {
      r[7] = 1;
      HostRewriteRecord(h, n, r, s);
      ASSERT_EQ(s, 0);
    }
  }
  EXPECT_EQ(s, status::kEndOfFile);
  EXPECT_EQ(read, kCount);
  // The 300 deletions don't lower the count, because it counts numbers given out, not records
  // still alive.
  EXPECT_EQ(HostRecordCount(h), kCount) << "deleted records keep their numbers";
  HostCloseRecordFile(h, s);
}

TEST_P(KeyedFiles, UniqueKeysRefuseDuplicates) {
  TempDataSet& set = Set();
  std::string path = set.data() + "GLBAL";
  Status s;
  CreateKeyedFile(path, kRecordLength, CodeAndNameKeys(true), s);
  ASSERT_EQ(s, 0);
  Handle h;
  HostOpenKeyedFile(path, 1, 1, h, s);
  HostAddKeyed(h, Record(1, "a"), s);
  EXPECT_EQ(s, 0);
  // The refused record leaves nothing in the way: code 2 is added next with the same name, which
  // key 2 permits.
  HostAddKeyed(h, Record(1, "b"), s);
  EXPECT_EQ(s, status::kDuplicateKey);
  HostAddKeyed(h, Record(2, "b"), s);
  EXPECT_EQ(s, 0);
  // Makes the record with code 2 current, so that changing its code to 1 collides with the other
  // record. Uniqueness has to hold for rewrites as well as for additions.
  std::vector<std::uint8_t> r = Record(2, "");
  HostReadKeyed(h, r, kReadExact, s);
  HostRewriteKeyed(h, Record(1, "c"), s);
  EXPECT_EQ(s, status::kDuplicateKey);
  HostCloseKeyedFile(h, s);

  // CodeAndNameKeys fills two definitions and leaves the others at zero segments, so key 3 doesn't
  // exist.
  HostOpenKeyedFile(path, 3, 1, h, s);
  EXPECT_EQ(s, status::kNotKeyed) << "key 3 is not defined";
  HostCreateRecordFile(set.data() + "PLAIN", 4, s);
  HostOpenKeyedFile(set.data() + "PLAIN", 1, 1, h, s);
  EXPECT_EQ(s, status::kNotKeyed);
  KeyDefinitions outside{};
  outside.key[0].segmentCount = 1;
  // Offset 6 plus 4 bytes ends at 10, two past the 8-byte record.
  outside.key[0].segments[0] = {6, 4, SegmentType::kInt32};
  CreateKeyedFile(set.data() + "BAD", kRecordLength, outside, s);
  EXPECT_EQ(s, status::kBadRecordLength) << "a key segment beyond the record";
}

// What someone adds to an open store behind the host never runs: a trigger that would
// refuse every write, and one that would change the catalog.
TEST(SqliteStore, TriggersAddedBehindAnOpenStoreNeverRun) {
  TempDataSet set;
  std::string path = set.data() + "GLBAL";
  Status s;
  CreateKeyedFile(path, kRecordLength, CodeAndNameKeys(true), s);
  ASSERT_EQ(s, 0);
  Handle h;
  HostOpenKeyedFile(path, 1, 1, h, s);
  ASSERT_EQ(s, 0);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((set.data() + "STORE.DB").c_str(), &other), SQLITE_OK);
  // t1 is the table that holds the keyed file's records. If the first trigger fired, the add below
  // would be aborted; if the second did, a rewrite would set the catalog's record length to 1.
  ASSERT_EQ(sqlite3_exec(other,
                         "CREATE TRIGGER refuse BEFORE INSERT ON t1 BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                         "CREATE TRIGGER shrink AFTER UPDATE ON t1 BEGIN UPDATE catalog SET record_length = 1; END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  HostAddKeyed(h, Record(1, "a"), s);
  EXPECT_EQ(s, 0) << "the trigger did not run";
  std::vector<std::uint8_t> r = Record(1, "");
  HostReadKeyed(h, r, kReadExact, s);
  HostRewriteKeyed(h, Record(1, "b"), s);
  EXPECT_EQ(s, 0);
  HostCloseKeyedFile(h, s);
  store::FileEntry entry;
  // Closing forces the lookup to open the store anew, and it is then that the added triggers are
  // noticed. The session that was already open has carried on without running them.
  store::CloseStore();
  EXPECT_EQ(store::FindStoreFile(path, entry), status::kStoreCorrupt) << "reopened, the store is refused";
}

// A record rewritten in every unit of one long group (as the ledger status is by a posting
// run, a dry run being one group never committed) reads its latest image by key, by number
// and in key order; an undone unit takes its rewrite and its insert back (and leaves the
// rewrites waiting before it to be written, though it read the file); the group ends
// with the last image kept, or with none of them when it is abandoned.
TEST_P(KeyedFiles, ARecordRewrittenInEveryUnitOfAGroupReadsItsLatestImage) {
  TempDataSet& set = Set();
  const std::string path = set.data() + "COUNTER";
  KeyDefinitions keys{};
  keys.key[0].segmentCount = 1;
  // The key covers just bytes 0 and 1, so raising byte 7 leaves the record at the same place in
  // the index.
  keys.key[0].segments[0] = {0, 2, SegmentType::kInt16};
  keys.key[0].unique = true;
  Status s;
  CreateKeyedFile(path, kRecordLength, keys, s);
  ASSERT_EQ(s, 0);
  Handle h;
  HostOpenKeyedFile(path, 1, 1, h, s);
  for (std::int16_t code : {1, 2, 3}) {
    HostAddKeyed(h, Record(code, ""), s);
    ASSERT_EQ(s, 0);
  }
  // The counter is the record's last byte, outside its key.
  auto counter = [&](std::int16_t code) {
    // Besides returning the byte, this moves h's place and current record, so a caller that is
    // walking has to position the handle again.
    std::vector<std::uint8_t> r = Record(code, "");
    HostReadKeyed(h, r, kReadExact, s);
    EXPECT_EQ(s, 0) << code;
    return static_cast<int>(r[7]);
  };
  // Counts the inserts that were kept and numbers their codes from 100. An undone unit doesn't
  // raise it, so its code is free again.
  int added = 0;
  // One transaction that raises the counter of code 2 and adds a record, then is kept or undone.
  // Both writes must share the same fate.
  auto unit = [&](bool keep) {
    HostBeginTransaction(s);
    ASSERT_EQ(s, 0);
    std::vector<std::uint8_t> r = Record(2, "");
    HostReadKeyed(h, r, kReadExact, s);
    ASSERT_EQ(s, 0);
    ++r[7];
    HostRewriteKeyed(h, r, s);
    ASSERT_EQ(s, 0);
    HostAddKeyed(h, Record(static_cast<std::int16_t>(100 + added), ""), s);
    ASSERT_EQ(s, 0);
    if (!keep) {
      // A read in key order inside the unit: the rewrites waiting go before it, and the
      // unit's undoing takes back there what it sent.
      std::vector<std::uint8_t> first = Record(0, "");
      HostReadKeyed(h, first, kReadFirst, s);
      ASSERT_EQ(s, 0);
    }
    if (keep) {
      ++added;
      s = HostEndTransaction();
    } else {
      HostAbandonTransaction(s);
    }
    ASSERT_EQ(s, 0);
  };
  auto group = [&] {
    HostBeginCommitGroup(INT32_MAX, INT32_MAX, s);
    ASSERT_EQ(s, 0);
    // Forty kept units bring the counter to 40. The undone one would make it 41 and add code 140,
    // and the reads after it must show neither.
    for (int i = 0; i < 40; ++i) unit(true);
    unit(false);
    EXPECT_EQ(counter(2), 40);
    std::vector<std::uint8_t> buffer(kRecordLength, 0);
    HostReadRecord(h, 1, buffer, s);
    EXPECT_EQ(buffer[7], 40) << "by number";
    // Codes 1 to 3 have numbers 0 to 2, so the forty inserts take 3 to 42, and number 42 holds
    // code 139.
    HostReadRecord(h, 3 + 39, buffer, s);
    EXPECT_EQ(CodeOf(buffer), 100 + 39) << "the numbers the inserts were given";
    HostReadRecord(h, 3 + 40, buffer, s);
    EXPECT_EQ(s, status::kEndOfFile) << "the undone unit's insert is gone";
    std::vector<std::uint8_t> r = Record(0, "");
    std::vector<int> walk;
    // Stops at the first inserted code, 100, leaving just the three original records, of which the
    // middle one carries the counter.
    for (HostReadKeyed(h, r, kReadFirst, s); s == 0 && CodeOf(r) < 100; HostReadKeyed(h, r, kReadNext, s))
      walk.push_back(r[7]);
    EXPECT_EQ(walk, (std::vector<int>{0, 40, 0})) << "in key order";
    HostBeginTransaction(s);
    EXPECT_EQ(counter(2), 40) << "in the next unit";
    HostAbandonTransaction(s);
  };
  group();
  // Its units had ended successfully, but they belong to the group, so abandoning it takes back
  // the forty rewrites and the forty inserts.
  HostAbandonCommitGroup(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(counter(2), 0) << "an abandoned group leaves nothing";
  EXPECT_EQ(HostRecordCount(h), 3);

  // Starting again from 0 reuses codes 100 to 139 under the unique key. That can succeed just
  // because the abandoned inserts left nothing behind.
  added = 0;
  group();
  HostEndCommitGroup(s);
  EXPECT_EQ(s, 0);
  HostCloseKeyedFile(h, s);
  // Stopping and starting the host means the final reads come from what the store kept, not from
  // anything the host still had in memory.
  StopHost();
  set.Start();
  HostOpenKeyedFile(path, 1, 1, h, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(counter(2), 40);
  EXPECT_EQ(HostRecordCount(h), 3 + 40);
  HostCloseKeyedFile(h, s);
}

// A unit that rewrites a record whose row went from the server after it was read (another
// program's statement outside any transaction does not wait for the data set's lock) is
// never kept, even
// when its rewrite is answered only after the unit ended: the failure is reported and no
// write of that unit is committed.
TEST_P(KeyedFiles, AUnitWhoseRecordVanishedIsNeverKept) {
  if (GetParam() != store::TestStore::kPostgresql) GTEST_SKIP() << "a writer beside a transaction needs a server";
  TempDataSet& set = Set();
  const std::string path = set.data() + "COUNTER";
  Status s;
  CreateKeyedFile(path, kRecordLength, CodeAndNameKeys(true), s);
  ASSERT_EQ(s, 0);
  Handle h;
  HostOpenKeyedFile(path, 1, 1, h, s);
  for (std::int16_t code : {1, 2, 3}) HostAddKeyed(h, Record(code, "a"), s);
  ASSERT_EQ(s, 0);

  // The first unit ends well and the second is the one that fails, so the failure comes while an
  // earlier unit of the same group is already waiting.
  HostBeginCommitGroup(INT32_MAX, INT32_MAX, s);
  HostBeginTransaction(s);
  HostAddKeyed(h, Record(50, "kept"), s);
  EXPECT_EQ(HostEndTransaction(), 0);
  HostBeginTransaction(s);
  std::vector<std::uint8_t> r = Record(2, "");
  HostReadKeyed(h, r, kReadExact, s);
  ASSERT_EQ(s, 0);
  // Record 1 (code 2) goes meanwhile.
  {
    store::StoreAddress address;
    std::string problem;
    ASSERT_TRUE(store::ParseStoreAddress(set.storeAddress(), address, problem)) << problem;
    PGconn* conn = PQconnectdb(address.connection.c_str());
    const std::string schema = "\"" + store::SchemaName(address.dataSet, store::kPlaceData) + "\"";
    PGresult* t = PQexec(conn, ("SELECT table_name FROM " + schema + ".catalog WHERE name = 'COUNTER'").c_str());
    ASSERT_EQ(PQntuples(t), 1);
    const std::string table = schema + "." + PQgetvalue(t, 0, 0);
    PQclear(t);
    // Runs on a connection of its own with no transaction, so the row is gone at once. The host
    // has read that record and still holds it as current.
    PGresult* e = PQexec(conn, ("DELETE FROM " + table + " WHERE recno = 1").c_str());
    EXPECT_STREQ(PQcmdTuples(e), "1");
    PQclear(e);
    PQfinish(conn);
  }
  r[7] = 9;
  HostRewriteKeyed(h, r, s);
  // Keeps the first failure of the unit. The rewrite may be reported here, at the add, at the end
  // of the unit or at the end of the group, and the check below accepts each of these.
  Status unitEnd = s;
  HostAddKeyed(h, Record(60, "lost"), s);
  if (unitEnd == 0) unitEnd = s;
  // The unit is ended just when nothing has failed yet; otherwise it is abandoned, so that a unit
  // known to have failed isn't offered for keeping.
  if (unitEnd == 0) unitEnd = HostEndTransaction();
  else HostAbandonTransaction(s);
  HostEndCommitGroup(s);
  EXPECT_TRUE(unitEnd != 0 || s != 0) << "the failure is reported";
  HostCloseKeyedFile(h, s);
  StopHost();
  set.Start();
  HostOpenKeyedFile(path, 1, 1, h, s);
  std::vector<std::uint8_t> lost = Record(60, "");
  // Code 60 was added after the failing rewrite in the same unit, so finding it would mean the
  // unit had been kept in part.
  HostReadKeyed(h, lost, kReadExact, s);
  EXPECT_EQ(s, status::kEndOfFile) << "nothing of the failed unit is kept";
  std::vector<std::uint8_t> erased = Record(2, "");
  HostReadKeyed(h, erased, kReadExact, s);
  EXPECT_EQ(s, status::kEndOfFile) << "the record is not written back";
  HostCloseKeyedFile(h, s);
}

// An account of 6 bytes is reported as three 2-byte parts, so key 1, defined with two segments,
// shows four: offsets 0, 2 and 4, then the 4-byte date at 6.
TEST_P(KeyedFiles, KeyInfoShowsAnAccountAsFourSegments) {
  TempDataSet& set = Set();
  // Account at 0 (6 bytes), date at 6, text LSTRING(9) at 10.
  KeyDefinitions keys{};
  keys.key[0].segmentCount = 2;
  keys.key[0].segments[0] = {0, 6, SegmentType::kAccount};
  keys.key[0].segments[1] = {6, 4, SegmentType::kInt32};
  keys.key[7].segmentCount = 1;
  keys.key[7].segments[0] = {10, 10, SegmentType::kText};
  Status s;
  CreateKeyedFile(set.data() + "GLSUM", 20, keys, s);
  ASSERT_EQ(s, 0);
  KeyInfo info;
  HostGetKeyInfo(set.data() + "GLSUM", info, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(info.bytes[0], 0x40) << "key 1: bit 6 of byte 0";
  EXPECT_EQ(info.bytes[1], 0x80) << "key 8: bit 7 of byte 1";
  // After the two bytes of key bits come the record length, 20, and the number of keys, 2.
  EXPECT_EQ(GetInt16(info.bytes + 2), 20);
  EXPECT_EQ(GetInt16(info.bytes + 4), 2);
  auto seg = [&](int k, int j) {
    // The segment table starts at byte 6, with eight entries of four bytes for each key. An entry
    // holds the offset in two bytes and then the length, so the first segment of key 8 is at 6 +
    // 32 * 7 = 230.
    const std::uint8_t* p = info.bytes + 6 + 32 * (k - 1) + 4 * (j - 1);
    return std::array<int, 2>{GetInt16(p), p[2]};
  };
  EXPECT_EQ(seg(1, 1), (std::array<int, 2>{0, 6}));
  EXPECT_EQ(seg(1, 2), (std::array<int, 2>{0, 2}));
  EXPECT_EQ(seg(1, 3), (std::array<int, 2>{2, 2}));
  EXPECT_EQ(seg(1, 4), (std::array<int, 2>{4, 2}));
  EXPECT_EQ(seg(1, 5), (std::array<int, 2>{6, 4}));
  // An entry beyond the last segment reads as zeros, which is how a reader of the table can tell
  // where the key ends.
  EXPECT_EQ(seg(1, 6), (std::array<int, 2>{0, 0}));
  EXPECT_EQ(seg(8, 1), (std::array<int, 2>{10, 10}));
  HostGetKeyInfo(set.data() + "NOSUCH", info, s);
  EXPECT_EQ(s, status::kFileNotFound);
}

// Byte comparison of encoded keys orders them as their values.
TEST(KeyEncoding, OrdersEveryTypeByValue) {
  // Builds a 10-byte amount: a 2-byte scale, then the value in eight bytes, lowest first. The cast
  // to unsigned keeps the bits of a negative value as they are while they are shifted out.
  auto amount = [](std::int16_t scale, std::int64_t value) {
    std::vector<std::uint8_t> r(10);
    PutInt16(r.data(), scale);
    for (int i = 0; i < 8; ++i) r[2 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    return r;
  };
  auto int32 = [](std::int32_t v) {
    std::vector<std::uint8_t> r(4);
    PutInt32(r.data(), v);
    return r;
  };
  auto account = [](std::int16_t a, std::int16_t b, std::int16_t c) {
    std::vector<std::uint8_t> r(6);
    PutInt16(r.data(), a);
    PutInt16(r.data() + 2, b);
    PutInt16(r.data() + 4, c);
    return r;
  };
  // A length byte and up to five characters. The unused bytes are zero, so telling "a" followed by
  // a zero character from a plain "a" depends on the length.
  auto text = [](std::string_view t) {
    std::vector<std::uint8_t> r(6, 0);
    r[0] = static_cast<std::uint8_t>(t.size());
    std::memcpy(r.data() + 1, t.data(), t.size());
    return r;
  };
  // Two records of one type and the order their values have. Amounts compare by what they stand
  // for: 125 at scale 2 is 1.25 and 15 at scale 1 is 1.5, while -29999 at scale 4 is -2.9999, just
  // above -3.
  struct Case {
    const char* what;
    SegmentType type;
    std::vector<std::uint8_t> low, high;  // low sorts strictly before high
  } cases[] = {
      {"negative before positive", SegmentType::kInt32, int32(-1), int32(1)},
      {"large values", SegmentType::kInt32, int32(INT32_MIN), int32(INT32_MAX)},
      {"accounts part by part", SegmentType::kAccount, account(1000, 99, 0), account(1001, 0, 0)},
      {"negative account parts", SegmentType::kAccount, account(-1, 5, 5), account(0, 0, 0)},
      {"amounts across scales", SegmentType::kAmount, amount(2, 125), amount(1, 15)},
      {"negative amounts", SegmentType::kAmount, amount(0, -3), amount(4, -29999)},
      {"a text before its longer text", SegmentType::kText, text("ab"), text("abc")},
      {"characters decide", SegmentType::kText, text("abz"), text("b")},
      {"a zero character", SegmentType::kText, text(std::string_view("a\0", 2)), text("a\x01")},
  };
  for (const Case& c : cases) {
    KeyDefinition key{};
    key.segmentCount = 1;
    // The one segment covers the whole record, so nothing but the type's own encoding decides the
    // order.
    key.segments[0] = {0, static_cast<std::uint16_t>(c.low.size()), c.type};
    std::vector<std::uint8_t> a, b;
    store::EncodeKey(key, c.low, a);
    store::EncodeKey(key, c.high, b);
    // Vectors of unsigned bytes compare byte by byte, and a shorter one that is a prefix of the
    // other comes first, which is the comparison the keys are made for.
    EXPECT_LT(a, b) << c.what;
  }
  // Equal amounts of different scales are one key.
  KeyDefinition key{};
  key.segmentCount = 1;
  key.segments[0] = {0, 10, SegmentType::kAmount};
  std::vector<std::uint8_t> a, b;
  // 15 at scale 1 and 1500 at scale 3 are both 1.5. If they were encoded differently, a unique key
  // would accept both, and an exact read would miss one.
  store::EncodeKey(key, amount(1, 15), a);
  store::EncodeKey(key, amount(3, 1500), b);
  EXPECT_EQ(a, b);
}

TEST(FaultInjection, TheNthWriteFailsWithDiskFull) {
  TempDataSet set;
  std::string path = set.data() + "GLBAL";
  Status s;
  HostCreateRecordFile(path, 2, s);
  Handle h;
  HostOpenRecordFile(path, h, s);
  store::FaultyBackend faulty(store::SqliteBackend());
  // The file was created and opened before the wrapper was installed, so the count begins with the
  // appends: "aa" is the first write, "bb" the second and failing one, and "cc" goes through
  // again.
  faulty.failWriteAt = 2;
  store::SetBackend(&faulty);
  HostAppendRecord(h, Bytes("aa"), s);
  EXPECT_EQ(s, 0);
  HostAppendRecord(h, Bytes("bb"), s);
  EXPECT_EQ(s, status::kDiskFull);
  HostAppendRecord(h, Bytes("cc"), s);
  EXPECT_EQ(s, 0);
  // Makes one read fail with a status of the test's choice; the read after it succeeds, so the
  // fault doesn't stick.
  faulty.failReadAt = 1;
  faulty.readStatus = status::kNotReady;
  std::vector<std::uint8_t> r(2);
  HostReadRecord(h, 0, r, s);
  EXPECT_EQ(s, status::kNotReady);
  HostReadRecord(h, 1, r, s);
  EXPECT_EQ(s, 0);
  // "cc" has number 1, the one "bb" would have taken, so a failed append uses up no number.
  EXPECT_EQ(r, Bytes("cc")) << "the failed write wrote nothing";
  // Done before the handle is closed and before faulty is destroyed, so that neither the close nor
  // a later test reaches through it.
  store::SetBackend(nullptr);
  HostCloseRecordFile(h, s);
}

}  // namespace
// A bulk load's keys indexed at the commit: reads by the deferred key see every record in
// the transaction and after it, a unique key still refuses its duplicate at once, and an
// abandoned load leaves no index behind to build.
TEST(DeferredKeyIndexes, BuiltAtTheCommitWithUniqueKeysCheckedAtOnce) {
  TempDataSet set;
  std::string path = set.data() + "LOADED";
  Status s = 0;
  HostBeginTransaction(s);
  ASSERT_EQ(s, 0);
  CreateKeyedFile(path, kRecordLength, CodeAndNameKeys(true), s);
  ASSERT_EQ(s, 0);
  // Called after the file is created and before the first record is added, inside the transaction
  // whose commit is to build the index.
  ASSERT_EQ(store::DeferKeyIndexes(path), 0);
  Handle h = kNoHandle;
  HostOpenKeyedFile(path, 2, 1, h, s);
  ASSERT_EQ(s, 0);
  // Gives (3, "amy"), (1, "zed") and (2, "amy"). By name and then code the order is 2, 3, 1, which
  // differs both from the order of adding and from the order of the codes.
  for (std::int16_t code : {3, 1, 2}) {
    HostAddKeyed(h, Record(code, code == 1 ? "zed" : "amy"), s);
    ASSERT_EQ(s, 0);
  }
  std::vector<std::uint8_t> r = Record(0, "");
  HostReadKeyed(h, r, kReadFirst, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(CodeOf(r), 2) << "amy/2 first by name and code, before the commit";
  HostCloseKeyedFile(h, s);
  HostEndTransaction(s);
  ASSERT_EQ(s, 0);
  HostOpenKeyedFile(path, 2, 1, h, s);
  std::vector<std::int16_t> order;
  for (HostReadKeyed(h, r, kReadFirst, s); s == 0; HostReadKeyed(h, r, kReadNext, s)) order.push_back(CodeOf(r));
  EXPECT_EQ(order, (std::vector<std::int16_t>{2, 3, 1}));
  HostCloseKeyedFile(h, s);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((set.data() + "STORE.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  // In LIKE an underscore stands for one character of whatever kind, so this matches names that
  // begin with t and end in a k between two single characters. The count of 2 covers the unique
  // index and the deferred one.
  sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 't%_k_'", -1, &q, nullptr);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(q, 0), 2) << "both key indexes exist after the commit";
  sqlite3_finalize(q);
  sqlite3_close(db);

  HostBeginTransaction(s);
  std::string unique = set.data() + "UNIQUE";
  CreateKeyedFile(unique, kRecordLength, CodeAndNameKeys(true), s);
  ASSERT_EQ(store::DeferKeyIndexes(unique), 0);
  HostOpenKeyedFile(unique, 1, 1, h, s);
  HostAddKeyed(h, Record(7, "a"), s);
  EXPECT_EQ(s, 0);
  // The duplicate is refused while the transaction is still open, so a load learns of it at the
  // record concerned and not at the commit.
  HostAddKeyed(h, Record(7, "b"), s);
  EXPECT_EQ(s, status::kDuplicateKey) << "the unique key keeps its index";
  HostCloseKeyedFile(h, s);
  HostAbandonTransaction(s);
  // An empty transaction after the abandoned one: its commit would fail if it still tried to build
  // an index for the file that was rolled back.
  HostBeginTransaction(s);
  HostEndTransaction(s);
  EXPECT_EQ(s, 0) << "nothing of the abandoned load is left to build";
}

}  // namespace host
