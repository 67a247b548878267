#include "host/store/postgres_backend.h"

#include <arpa/inet.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "host/host_state.h"
#include "host/status_codes.h"
#include "host/store/catalog_keys.h"

namespace host::store {

namespace {

constexpr Oid kInt4 = 23, kInt8 = 20, kBytea = 17, kText = 25;

// The classes of the advisory locks (the high half of their 64-bit key; the schema's oid is
// the low half).
constexpr std::int64_t kWriteLockClass = 0x5354'0001;
constexpr std::int64_t kRunLockClass = 0x5354'0002;
constexpr std::int64_t kSetupLockKey = 0x5354'0003LL << 32;

constexpr int kConflictRetries = 4;      // attempts after the first, outside a transaction
constexpr int kFirstBatch = 8;           // rows of a first read; doubled while reads go on
constexpr int kLargestBatch = 16384;
// How long a key batch read outside a transaction answers exact and at-or-after reads: a
// walk reading in ascending order goes through it, and a later read asks the server again,
// so another clerk's commit is seen as promptly as a read of its own would see it.
constexpr std::chrono::milliseconds kBatchFreshFor{250};
constexpr std::size_t kPipelineChunk = 256;   // statements to one sync of a pipeline
constexpr std::size_t kMaxCachedRows = 65536; // records a transaction keeps images of

// The parameters of one statement, all sent in binary.
struct Params {
  static constexpr int kMax = 12;
  Oid types[kMax];
  const char* values[kMax];
  int lengths[kMax];
  int formats[kMax];
  std::uint32_t words[kMax][2];
  int n = 0;

  void Add(Oid type, const void* data, int length) {
    types[n] = type;
    values[n] = static_cast<const char*>(data);
    lengths[n] = length;
    formats[n] = 1;
    ++n;
  }
  void Int(std::int32_t v) {
    words[n][0] = htonl(static_cast<std::uint32_t>(v));
    Add(kInt4, words[n], 4);
  }
  void Int64(std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    words[n][0] = htonl(static_cast<std::uint32_t>(u >> 32));
    words[n][1] = htonl(static_cast<std::uint32_t>(u));
    Add(kInt8, words[n], 8);
  }
  // An empty span is an empty value, never NULL.
  void Bytes(std::span<const std::uint8_t> b) { Add(kBytea, b.empty() ? "" : static_cast<const void*>(b.data()), static_cast<int>(b.size())); }
  void Text(std::string_view t) { Add(kText, t.empty() ? "" : t.data(), static_cast<int>(t.size())); }
  void Null(Oid type) { Add(type, nullptr, 0); }
};

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::int32_t IntAt(const PGresult* r, int row, int col) {
  std::uint32_t v;
  std::memcpy(&v, PQgetvalue(r, row, col), 4);
  return static_cast<std::int32_t>(ntohl(v));
}

// The catalog's record_length: an int16 (kVariableLength or a positive length is checked
// above the backend); a value beyond it means the catalog was changed behind the store.
bool RecordLengthAt(const PGresult* r, int row, int col, std::int16_t& length) {
  std::int32_t v = PQgetlength(r, row, col) == 4 ? IntAt(r, row, col) : 0;
  length = static_cast<std::int16_t>(v);
  return PQgetlength(r, row, col) == 4 && v >= INT16_MIN && v <= INT16_MAX;
}

std::int64_t Int64At(const PGresult* r, int row, int col) {
  std::uint32_t hi, lo;
  const char* p = PQgetvalue(r, row, col);
  std::memcpy(&hi, p, 4);
  std::memcpy(&lo, p + 4, 4);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ntohl(hi)) << 32) | ntohl(lo));
}

std::string TextAt(const PGresult* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
}

std::span<const std::uint8_t> BytesAt(const PGresult* r, int row, int col) {
  return {reinterpret_cast<const std::uint8_t*>(PQgetvalue(r, row, col)), static_cast<std::size_t>(PQgetlength(r, row, col))};
}

bool IsConflict(std::string_view state) {
  return state == "40001" || state == "40P01" || state == "55P03";
}

Status StatusOfState(std::string_view state) {
  if (state.empty()) return status::kStoreError;
  if (IsConflict(state) || state == "55006" || state == "57014" || state == "53300") return status::kStoreBusy;
  if (state == "23505") return status::kDuplicateKey;
  if (state == "53100") return status::kDiskFull;
  if (state == "53200") return 8;  // out of memory
  if (state == "XX001" || state == "XX002" || state == "42P01" || state == "42703" || state == "3F000")
    return status::kStoreCorrupt;
  if (state == "42501" || state.substr(0, 2) == "28") return status::kAccessDenied;
  if (state.substr(0, 2) == "08" || state == "57P01" || state == "57P02" || state == "57P03") return status::kStoreOffline;
  return status::kStoreError;
}

enum class ConnectFailure { kLogin, kNoSuchDatabase, kUnreachable, kOther };

// The kind of a failed connection, from libpq's text (which itself is never shown).
ConnectFailure KindOfConnectFailure(const std::string& why) {
  auto has = [&](const char* part) { return why.find(part) != std::string::npos; };
  if (has("password") || has("authentication") || has("pg_hba.conf")) return ConnectFailure::kLogin;
  if (has("does not exist")) return ConnectFailure::kNoSuchDatabase;
  if (has("could not connect") || has("Connection refused") || has("No such file") || has("timeout") ||
      has("could not translate host name") || has("Network is unreachable") || has("No route to host"))
    return ConnectFailure::kUnreachable;
  return ConnectFailure::kOther;
}

const char* ConnectFailureText(ConnectFailure kind) {
  switch (kind) {
    case ConnectFailure::kLogin: return "the server refused the login (user, password or authentication)";
    case ConnectFailure::kNoSuchDatabase: return "the server has no such database or user";
    case ConnectFailure::kUnreachable: return "the server cannot be reached";
    default: return "the server refused the connection";
  }
}

struct Database {
  std::string schema;   // generated: "ds_" + data set + "_" + place
  std::string quoted;   // "\"schema\""
  std::int64_t oid = 0;
  std::vector<CursorId> cursors;
};

struct Cursor {
  DatabaseId db = -1;
  std::string tableName;  // "t5", as the catalog holds it
  int keyNumber = 0;
  bool uniqueKey = false;
  FileLayout layout;
  int keyColumns = 0;
  std::string byNumberSql, fromKeySql, afterKeySql, insertAloneSql, insertSql, lockSql, updateSql, eraseSql, countSql;
  std::string table;                            // schema-qualified, for statements made later
  std::map<std::size_t, std::string> firstOfKeysSql;  // by the number of keys asked for

  // Physical order: the rows of recno from numberFrom on, at most numberLimit of them.
  Result numberBatch;
  std::int32_t numberFrom = 0;
  int numberLimit = 0;
  int numberIndex = -1;  // the row read last
  int numberSize = kFirstBatch;

  // Key order: a batch in key order, the row read last in it, and, without a batch, where
  // the order continues.
  Result keyBatch;
  int keyLimit = 0;
  int keyIndex = -1;
  int keySize = kFirstBatch;
  enum class Position { kNone, kAt, kEnd } position = Position::kNone;
  std::vector<std::uint8_t> positionKey;
  std::int32_t positionRecno = -1;  // -1: at or after positionKey

  std::vector<std::uint8_t> known;  // a record read from what the transaction knows
  // Where the key batch starts: it holds every record from this key on (inclusive) or
  // after it, up to its last.
  std::vector<std::uint8_t> batchLow;
  bool batchLowInclusive = true;
  std::chrono::steady_clock::time_point batchReadAt{};
};

// A write whose answer the run need not wait for: it goes to the server with the next
// statement whose answer is needed (or the commit), all of them in one round trip.
struct Queued {
  enum class Expect { kCommand, kRows, kRecno, kChanged } expect = Expect::kCommand;
  std::string name;  // the prepared statement ("" for the command text)
  std::string command;
  int n = 0;
  Oid types[Params::kMax];
  std::string values[Params::kMax];
  bool isNull[Params::kMax];
  std::int32_t recno = -1;  // the record number an insert must give
  std::uint64_t unit = 0;   // the unit it was written in
};

// A record as the open transaction knows it. A record it rewrote is locked by it on the
// server until the transaction ends, so its image here is what the server holds for every
// reader in the transaction; further rewrites that leave its keys alone wait here (dirty)
// until the commit or a read of its file on the server, so that a record rewritten for
// every entry is written once a transaction.
struct CachedRow {
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> keys[8];
  bool hasKey[8] = {};
  bool locked = false;  // rewritten in the transaction (its keys are all known)
  bool dirty = false;   // the server holds an older image
};

struct TableRows {
  std::string updateSql;
  int keyColumns = 0;
  std::map<std::int32_t, CachedRow> rows;
  // The records whose rewrite may wait here, so that a read of the file on the server costs
  // what waits, not every record the transaction has read (a record named here may since
  // have been written or forgotten: its own flag decides).
  std::set<std::int32_t> dirty;
  std::map<std::string, std::int32_t> byKey[8];  // unique keys only, by the key's bytes
  bool uniqueKey[8] = {};
};

class Postgres final : public Backend {
 public:
  explicit Postgres(const StoreAddress& address) : address_(address) {}

  ~Postgres() override {
    for (std::size_t i = 0; i < databases_.size(); ++i)
      if (databases_[i]) CloseDatabase(static_cast<DatabaseId>(i));
    if (conn_) PQfinish(conn_);
  }

  Status OpenDatabase(const DatabaseLocation& where, bool create, DatabaseId& id) override {
    id = -1;
    if (address_.dataSet.empty()) return status::kStoreError;
    if (where.place != kPlaceBase && where.place != kPlaceFiledefs && where.place != kPlaceData)
      return status::kPathNotFound;  // a directory that is not one of the data set's
    Status s = Connect();
    if (s != status::kOk) return s;
    auto db = std::make_unique<Database>();
    db->schema = SchemaName(address_.dataSet, where.place);
    db->quoted = "\"" + db->schema + "\"";
    bool exists = false, ours = false;
    if ((s = FindSchema(*db, exists, ours)) != status::kOk) return s;
    if (exists && !ours) return status::kStoreCorrupt;
    if (!exists) {
      if (!create) return status::kFileNotFound;
      if ((s = MakeSchema(*db)) != status::kOk) return s;
      if ((s = FindSchema(*db, exists, ours)) != status::kOk) return s;
      if (!ours) return status::kStoreCorrupt;
    }
    if ((s = CheckSchema(*db)) != status::kOk) return s;
    id = Keep(databases_, std::move(db));
    return status::kOk;
  }

  void CloseDatabase(DatabaseId id) override {
    Database* db = Db(id);
    if (!db) return;
    std::vector<CursorId> cursors = db->cursors;
    for (CursorId c : cursors) CloseCursor(c);
    databases_[id].reset();
    bool any = false;
    for (auto& d : databases_) any = any || d;
    if (!any && conn_) {
      // The last database closed: the connection goes, and with it an open transaction
      // (rolled back by the server) and the session's locks.
      PQfinish(conn_);
      conn_ = nullptr;
      statements_.clear();
      ForgetTransaction();
    }
  }

  Status Begin(DatabaseId id) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    if (InTransaction(id)) return status::kStoreError;
    Invalidate();
    ForgetLocks();
    ForgetTransaction();
    Status s = Command("BEGIN");
    if (s != status::kOk) return s;
    // The write lock of the data set, waited for as long as SQLite waits for its own.
    s = TakeWriteLock(*db);
    if (s != status::kOk && !lost_) Command("ROLLBACK");
    return s;
  }

  Status Commit(DatabaseId id) override {
    if (!Db(id)) return status::kInvalidHandle;
    if (lost_) return status::kStoreOffline;
    if (!InTransaction(id)) return status::kNoTransaction;
    Invalidate();
    ForgetLocks();
    if (refused_ != status::kOk) {
      const Status refused = refused_;
      ForgetTransaction();
      Command("ROLLBACK");
      return refused;
    }
    // A rewrite or erase whose record may be gone is answered before the commit is sent:
    // the server would commit around it.
    bool unsure = false;
    for (const Queued& q : queue_) unsure = unsure || q.expect == Queued::Expect::kChanged;
    if (unsure) SendQueue(nullptr);
    if (refused_ != status::kOk || lost_) {
      const Status refused = lost_ ? status::kStoreOffline : refused_;
      ForgetTransaction();
      if (!lost_) Command("ROLLBACK");
      return refused;
    }
    // The rewrites waiting here go first, with the commit in the same round trip.
    for (auto& [table, rows] : cache_) QueueRewrites(table, rows);
    Queued commit;
    commit.command = "COMMIT";
    queue_.push_back(std::move(commit));
    Result r;
    Status s = SendQueue(&r);
    if (s == status::kOk && refused_ != status::kOk) s = refused_;
    ForgetTransaction();
    // A transaction that failed on the server ends with ROLLBACK whatever it is told.
    if (s == status::kOk && (!r || std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0)) s = status::kStoreError;
    if (s != status::kOk && !lost_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) Command("ROLLBACK");
    return s;
  }

  Status Rollback(DatabaseId id) override {
    if (!Db(id)) return status::kInvalidHandle;
    if (lost_) return status::kStoreOffline;
    if (!InTransaction(id)) return status::kNoTransaction;
    Invalidate();
    ForgetLocks();
    ForgetTransaction();  // what waits to be sent is rolled back unsent
    return Command("ROLLBACK");
  }

  bool InTransaction(DatabaseId) override {
    if (!conn_ || lost_) return false;
    PGTransactionStatusType t = PQtransactionStatus(conn_);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
  }

  Status Savepoint(DatabaseId id) override { return UnitStep(id, UnitStepKind::kBegin); }
  Status ReleaseSavepoint(DatabaseId id) override { return UnitStep(id, UnitStepKind::kKeep); }
  Status RollbackToSavepoint(DatabaseId id) override { return UnitStep(id, UnitStepKind::kUndo); }

  Status ReadCatalogRow(DatabaseId id, std::string_view name, CatalogRow& row) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    return Lookup(*db, name, row.entry, row.table);
  }

  Status ReadCatalog(DatabaseId id, std::vector<CatalogRow>& rows) override {
    rows.clear();
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Params p;
    Result r;
    Status s = Run("SELECT name, shown_name, record_length, keys, table_name FROM " + db->quoted +
                       ".catalog ORDER BY name",
                   p, r);
    if (s != status::kOk) return s;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      CatalogRow row;
      row.entry.name = TextAt(r.get(), i, 0);
      row.entry.shownName = TextAt(r.get(), i, 1);
      row.table = TextAt(r.get(), i, 4);
      if (!RecordLengthAt(r.get(), i, 2, row.entry.layout.recordLength) ||
          !GetKeys(PQgetvalue(r.get(), i, 3), PQgetlength(r.get(), i, 3), row.entry.layout.keys)) {
        rows.clear();
        return status::kStoreCorrupt;
      }
      rows.push_back(std::move(row));
    }
    return status::kOk;
  }

  Status TakeTableNumber(DatabaseId id, std::int64_t& number) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Invalidate();
    Params none;
    Result r;
    Status s = Run("UPDATE " + db->quoted + ".store_info SET value = value + 1 WHERE item = 'next_table' RETURNING value - 1",
                   none, r, false);
    if (s == status::kOk && PQntuples(r.get()) != 1) s = status::kStoreCorrupt;
    if (s == status::kOk) number = Int64At(r.get(), 0, 0);
    return s;
  }

  Status CreateTable(DatabaseId id, const std::string& table, const FileLayout& layout) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    if (!IsGeneratedTableName(table)) return status::kStoreError;
    Invalidate();
    std::string qualified = db->quoted + "." + table;
    int keyColumns = 0;
    for (int k = 0; k < 8; ++k)
      if (layout.keys.key[k].segmentCount) keyColumns = k + 1;
    std::string sql = "CREATE TABLE " + qualified + " (recno integer PRIMARY KEY, data bytea";
    for (int k = 1; k <= keyColumns; ++k) sql += ", k" + std::to_string(k) + " bytea";
    sql += ")";
    Status s = Command(sql);
    for (int k = 1; k <= keyColumns && s == status::kOk; ++k) {
      if (!layout.keys.key[k - 1].segmentCount) continue;
      std::string col = "k" + std::to_string(k);
      sql = layout.keys.key[k - 1].unique
                ? "CREATE UNIQUE INDEX " + table + "_" + col + " ON " + qualified + " (" + col + ")"
                : "CREATE INDEX " + table + "_" + col + " ON " + qualified + " (" + col + ", recno)";
      s = Command(sql);
    }
    return s;
  }

  Status DropTable(DatabaseId id, const std::string& table) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    if (!IsGeneratedTableName(table)) return status::kStoreError;
    Invalidate();
    ForgetTable(table);
    return Command("DROP TABLE " + db->quoted + "." + table);
  }

  Status InsertCatalogRow(DatabaseId id, const CatalogRow& row) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Invalidate();
    std::uint8_t keys[kKeysBlobSize];
    PutKeys(row.entry.layout.keys, keys);
    Params p;
    p.Text(row.entry.name);
    p.Text(row.entry.shownName);
    p.Text(row.table);
    p.Int(row.entry.layout.recordLength);
    p.Bytes(keys);
    Result r;
    return Run("INSERT INTO " + db->quoted +
                   ".catalog (name, shown_name, table_name, record_length, keys) VALUES ($1, $2, $3, $4, $5)",
               p, r, false);
  }

  Status DeleteCatalogRow(DatabaseId id, std::string_view name) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Invalidate();
    Params p;
    p.Text(name);
    Result r;
    return Run("DELETE FROM " + db->quoted + ".catalog WHERE name = $1", p, r, false);
  }

  Status RenameCatalogRow(DatabaseId id, std::string_view from, std::string_view to,
                          std::string_view shownTo) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Invalidate();
    Params p;
    p.Text(from);
    p.Text(to);
    p.Text(shownTo);
    Result r;
    return Run("UPDATE " + db->quoted + ".catalog SET name = $2, shown_name = $3 WHERE name = $1", p, r, false);
  }

  Status CatalogSavepoint(DatabaseId id) override {
    // The rewrites waiting here go before the catalog's savepoint, so that a catalog change
    // rolled back never takes them with it.
    for (auto& [table, rows] : cache_) QueueRewrites(table, rows);
    return CatalogStep(id, "SAVEPOINT catalog_change", false);
  }
  Status ReleaseCatalogSavepoint(DatabaseId id) override { return CatalogStep(id, "RELEASE catalog_change", false); }
  Status RollbackToCatalogSavepoint(DatabaseId id) override {
    return CatalogStep(id, "ROLLBACK TO catalog_change", true);
  }

  Status ReadSettings(DatabaseId id, std::vector<Setting>& settings) override {
    settings.clear();
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Params p;
    p.Text(db->schema);
    Result r;
    Status s = Run("SELECT to_regclass(quote_ident($1) || '.settings') IS NOT NULL", p, r);
    if (s != status::kOk) return s;
    if (PQntuples(r.get()) != 1) return status::kStoreError;
    if (*PQgetvalue(r.get(), 0, 0) == 0) return status::kOk;  // a schema made before the settings were kept
    Params none;
    s = Run("SELECT name, value FROM " + db->quoted + ".settings ORDER BY name", none, r);
    if (s != status::kOk) return s;
    for (int i = 0; i < PQntuples(r.get()); ++i) settings.push_back({TextAt(r.get(), i, 0), TextAt(r.get(), i, 1)});
    return status::kOk;
  }

  Status PutSetting(DatabaseId id, std::string_view name, std::string_view value) override {
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    Invalidate();
    Status s = Command(SettingsTableSql(db->quoted));
    if (s != status::kOk) return s;
    Params p;
    p.Text(name);
    p.Text(value);
    Result r;
    return Run("INSERT INTO " + db->quoted + ".settings (name, value) VALUES ($1, $2) "
               "ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value",
               p, r, false);
  }

  Status OpenCursor(DatabaseId id, std::string_view name, int keyNumber, CursorId& cursor) override {
    cursor = -1;
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    FileEntry entry;
    auto c = std::make_unique<Cursor>();
    Status s = Lookup(*db, name, entry, c->tableName);
    if (s != status::kOk) return s;
    if (!IsGeneratedTableName(c->tableName)) return status::kStoreCorrupt;
    if (keyNumber != 0 && !entry.layout.HasKey(keyNumber)) return status::kNotKeyed;
    c->db = id;
    c->keyNumber = keyNumber;
    c->layout = entry.layout;
    for (int k = 0; k < 8; ++k)
      if (entry.layout.keys.key[k].segmentCount) c->keyColumns = k + 1;

    const std::string t = db->quoted + "." + c->tableName;
    c->table = t;
    c->byNumberSql = "SELECT recno, data FROM " + t + " WHERE recno >= $1 ORDER BY recno LIMIT $2";
    c->countSql = "SELECT coalesce(max(recno) + 1, 0) FROM " + t;
    if (keyNumber != 0) {
      std::string col = "k" + std::to_string(keyNumber);
      std::string select = "SELECT recno, " + col + ", data FROM " + t + " WHERE ";
      c->uniqueKey = entry.layout.keys.key[keyNumber - 1].unique;
      if (c->uniqueKey) {
        // Unique keys have no ties: the key alone orders and continues the reads.
        c->fromKeySql = select + col + " >= $1 ORDER BY " + col + " LIMIT $2";
        c->afterKeySql = select + col + " > $1 ORDER BY " + col + " LIMIT $2";
      } else {
        c->fromKeySql = select + col + " >= $1 ORDER BY " + col + ", recno LIMIT $2";
        c->afterKeySql = select + "(" + col + ", recno) > ($1, $2) ORDER BY " + col + ", recno LIMIT $3";
      }
    }
    std::string cols = "recno, data", values = "$2";
    std::string sets = "data = $2", clears = "data = NULL";
    for (int k = 1; k <= c->keyColumns; ++k) {
      std::string col = "k" + std::to_string(k);
      cols += ", " + col;
      values += ", $" + std::to_string(k + 2);
      sets += ", " + col + " = $" + std::to_string(k + 2);
      clears += ", " + col + " = NULL";
    }
    // A record's number is the file's next one. Inserters of one file take turns on the
    // lock of its catalog row: a transaction takes it once (lockSql) and holds it to its
    // end; an insert on its own takes it in the statement.
    c->lockSql = "SELECT 1 FROM " + db->quoted + ".catalog WHERE table_name = $1 FOR UPDATE";
    c->insertSql = "INSERT INTO " + t + " (" + cols + ") SELECT coalesce(max(recno) + 1, 0), " + values + " FROM " + t +
                   " WHERE $1::text IS NOT NULL RETURNING recno";
    c->insertAloneSql = "WITH l AS (" + c->lockSql + ") INSERT INTO " + t + " (" + cols +
                        ") SELECT (SELECT coalesce(max(recno) + 1, 0) FROM " + t + "), " + values +
                        " FROM l RETURNING recno";
    c->updateSql = "UPDATE " + t + " SET " + sets + " WHERE recno = $1";
    c->eraseSql = "UPDATE " + t + " SET " + clears + " WHERE recno = $1 AND data IS NOT NULL";

    cursor = Keep(cursors_, std::move(c));
    db->cursors.push_back(cursor);
    return status::kOk;
  }

  void CloseCursor(CursorId id) override {
    Cursor* c = Cur(id);
    if (!c) return;
    if (Database* db = Db(c->db)) std::erase(db->cursors, id);
    cursors_[id].reset();
  }

  Status RecordCount(CursorId id, std::int32_t& count) override {
    count = 0;
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    Params none;
    Result r;
    Status s = Run(c->countSql, none, r);
    if (s != status::kOk) return s;
    if (PQntuples(r.get()) != 1) return status::kStoreCorrupt;
    count = IntAt(r.get(), 0, 0);
    return status::kOk;
  }

  Status ReadNumber(CursorId id, std::int32_t recordNumber, Row& row) override {
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    if (recordNumber < 0) return status::kEndOfFile;
    if (const CachedRow* known = Known(c->tableName, recordNumber)) {
      row.recordNumber = recordNumber;
      FromKnown(*c, known->data, row);
      return status::kOk;
    }
    PGresult* b = c->numberBatch.get();
    int rows = b ? PQntuples(b) : 0;
    bool inBatch = rows > 0 && recordNumber >= c->numberFrom && recordNumber <= IntAt(b, rows - 1, 0);
    if (!inBatch) {
      bool continuing = rows > 0 && rows == c->numberLimit && recordNumber == IntAt(b, rows - 1, 0) + 1;
      c->numberSize = continuing ? std::min(c->numberSize * 2, kLargestBatch) : kFirstBatch;
      c->numberBatch.reset();
      Params p;
      p.Int(recordNumber);
      p.Int(c->numberSize);
      QueueRewrites(c->tableName);
      Status s = Run(c->byNumberSql, p, c->numberBatch);
      if (s != status::kOk) {
        c->numberBatch.reset();
        return s;
      }
      b = c->numberBatch.get();
      rows = PQntuples(b);
      c->numberFrom = recordNumber;
      c->numberLimit = c->numberSize;
      c->numberIndex = -1;
      if (rows == 0) {
        c->numberBatch.reset();
        return status::kEndOfFile;
      }
    }
    // The next row is the usual case; otherwise search the batch.
    int i = c->numberIndex + 1;
    if (i < 0 || i >= rows || IntAt(b, i, 0) != recordNumber) {
      int lo = 0, hi = rows - 1;
      i = -1;
      while (lo <= hi) {
        int mid = (lo + hi) / 2;
        std::int32_t at = IntAt(b, mid, 0);
        if (at == recordNumber) {
          i = mid;
          break;
        }
        if (at < recordNumber) lo = mid + 1;
        else hi = mid - 1;
      }
    }
    row.recordNumber = recordNumber;
    if (i < 0) {
      // A number missing from the table (not written by this store): a deleted record.
      row.deleted = true;
      row.data = nullptr;
      row.size = 0;
      return status::kOk;
    }
    c->numberIndex = i;
    FillRow(b, i, 1, row);
    return status::kOk;
  }

  Status ReadKey(CursorId id, KeyedReadMode mode, std::span<const std::uint8_t> key, Row& row) override {
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    if (c->keyNumber == 0) return status::kNotKeyed;
    if (mode == kReadExact && c->uniqueKey && !cache_.empty() && InTransaction(0)) {
      auto t = cache_.find(c->tableName);
      if (t != cache_.end()) {
        auto& byKey = t->second.byKey[c->keyNumber - 1];
        auto it = byKey.find(KeyText(key));
        if (it != byKey.end()) {
          // The key order goes on after this record, as after a read on the server.
          c->keyBatch.reset();
          c->keyIndex = -1;
          c->position = Cursor::Position::kAt;
          c->positionKey.assign(key.begin(), key.end());
          c->positionRecno = it->second;
          row.recordNumber = it->second;
          FromKnown(*c, t->second.rows.at(it->second).data, row);
          return status::kOk;
        }
      }
    }
    Status s = status::kOk;
    switch (mode) {
      case kReadFirst:
        s = FetchFrom(*c, {}, kFirstBatch);
        break;
      case kReadExact:
      case kReadAtOrAfter: {
        // A key inside the batch read last: its rows there are all the file has in that
        // stretch of the key order (as kReadNext takes them), so reads of keys in
        // ascending order go through the batch.
        bool beyond = false;
        if (c->keyBatch && BatchAnswers(*c) && InBatch(*c, key, beyond)) break;
        s = FetchFrom(*c, key, beyond ? std::min(c->keySize * 2, kLargestBatch) : kFirstBatch);
        break;
      }
      case kReadNext:
        if (c->keyBatch) {
          if (c->keyIndex + 1 < PQntuples(c->keyBatch.get())) {
            ++c->keyIndex;
            break;
          }
          if (PQntuples(c->keyBatch.get()) < c->keyLimit) {
            // The batch ended short of its limit: nothing follows.
            c->keyBatch.reset();
            c->position = Cursor::Position::kEnd;
            return status::kEndOfFile;
          }
          PGresult* b = c->keyBatch.get();
          int last = PQntuples(b) - 1;
          auto lastKey = BytesAt(b, last, 1);
          c->positionKey.assign(lastKey.begin(), lastKey.end());
          c->positionRecno = IntAt(b, last, 0);
          s = FetchAfter(*c, std::min(c->keySize * 2, kLargestBatch));
          break;
        }
        if (c->position == Cursor::Position::kEnd) return status::kEndOfFile;
        if (c->position == Cursor::Position::kNone)
          s = FetchFrom(*c, {}, kFirstBatch);
        else
          s = FetchAfter(*c, kFirstBatch);
        break;
      default:
        return status::kStoreError;
    }
    if (s != status::kOk) return s;
    if (!c->keyBatch) {
      if (mode == kReadExact || mode == kReadAtOrAfter)
        StopBefore(*c, key);
      else
        c->position = Cursor::Position::kEnd;
      return status::kEndOfFile;
    }
    PGresult* b = c->keyBatch.get();
    if (mode == kReadExact) {
      auto found = BytesAt(b, c->keyIndex, 1);
      if (found.size() != key.size() || (!key.empty() && std::memcmp(found.data(), key.data(), key.size()) != 0)) {
        StopBefore(*c, key);
        return status::kEndOfFile;
      }
    }
    row.recordNumber = IntAt(b, c->keyIndex, 0);
    FillRow(b, c->keyIndex, 2, row);
    // Rewritten in the transaction after the batch was read.
    if (const CachedRow* known = Known(c->tableName, row.recordNumber)) FromKnown(*c, known->data, row);
    if (mode == kReadExact && c->uniqueKey && !row.deleted && InTransaction(0)) {
      // Read again in the transaction, the record reads the same, as it does on SQLite.
      TableRows& t = TableOf(*c);
      if (!t.rows.count(row.recordNumber)) {
        CachedRow known;
        known.data.assign(row.data, row.data + row.size);
        known.hasKey[c->keyNumber - 1] = true;
        known.keys[c->keyNumber - 1].assign(key.begin(), key.end());
        Put(t, c->tableName, row.recordNumber, std::move(known));
      }
    }
    return status::kOk;
  }

  Status ReadFirstOfKeys(CursorId id, std::span<const std::span<const std::uint8_t>> keys, int& which,
                         Row& row) override {
    which = -1;
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    if (c->keyNumber == 0) return status::kNotKeyed;
    // A unique key may be known to the transaction without the server (ReadKey looks there
    // first); a single key has nothing to ask for together.
    if (c->uniqueKey || keys.size() < 2 || keys.size() > static_cast<std::size_t>(Params::kMax))
      return Backend::ReadFirstOfKeys(id, keys, which, row);
    std::string& sql = c->firstOfKeysSql[keys.size()];
    if (sql.empty()) {
      const std::string col = "k" + std::to_string(c->keyNumber);
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k != 0) sql += " UNION ALL ";
        sql += "(SELECT recno, " + col + ", data, " + std::to_string(k) + " AS preferred FROM " + c->table + " WHERE " +
               col + " = $" + std::to_string(k + 1) + " ORDER BY recno LIMIT 1)";
      }
      sql += " ORDER BY preferred LIMIT 1";
    }
    Params p;
    for (const auto& key : keys) p.Bytes(key);
    c->keyBatch.reset();
    c->keyIndex = -1;
    QueueRewrites(c->tableName);
    Result r;
    Status s = Run(sql, p, r);
    if (s != status::kOk) return s;
    if (PQntuples(r.get()) == 0) {
      StopBefore(*c, keys.back());
      return status::kEndOfFile;
    }
    const std::int32_t preferred = IntAt(r.get(), 0, 3);
    if (preferred < 0 || static_cast<std::size_t>(preferred) >= keys.size()) return status::kStoreCorrupt;
    which = preferred;
    // The record found is a batch of one from its key on: the first of that key, as an
    // exact read of the key leaves the order, which goes on from there.
    const auto& key = keys[static_cast<std::size_t>(which)];
    c->keyBatch = std::move(r);
    c->keyIndex = 0;
    c->keySize = 1;
    c->keyLimit = 1;
    c->batchLow.assign(key.begin(), key.end());
    c->batchLowInclusive = true;
    c->batchReadAt = std::chrono::steady_clock::now();
    PGresult* b = c->keyBatch.get();
    row.recordNumber = IntAt(b, 0, 0);
    FillRow(b, 0, 2, row);
    if (const CachedRow* known = Known(c->tableName, row.recordNumber)) FromKnown(*c, known->data, row);
    return status::kOk;
  }

  Status Insert(CursorId id, std::span<const std::uint8_t> data, const EncodedKeys& keys,
                std::int32_t& recordNumber) override {
    recordNumber = -1;
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    // A new record comes after every number, so only key batches may miss it.
    AfterRowWrite(c->tableName, -1, keys, true, nullptr, false);
    Params p;
    p.Text(c->tableName);
    p.Bytes(data);
    BindKeys(*c, p, keys);
    Result r;
    Status s;
    if (InTransaction(0)) {
      if (!lockedFiles_.count(c->tableName)) {
        Params table;
        table.Text(c->tableName);
        if ((s = Run(c->lockSql, table, r, false)) != status::kOk) return s;
        if (PQntuples(r.get()) != 1) return status::kStoreCorrupt;  // the file's catalog row is gone
        lockedFiles_.insert(c->tableName);
        unitLocks_.insert(c->tableName);
      }
      auto next = nextRecno_.find(c->tableName);
      if (inUnit_ && next != nextRecno_.end()) {
        // The file's inserters wait for this transaction, so the number is the one after
        // the last insert: the insert goes with the next statement that needs an answer.
        s = Enqueue(c->insertSql, p, Queued::Expect::kRecno, next->second);
        if (s != status::kOk) return s;
        recordNumber = next->second++;
        return status::kOk;
      }
      s = Run(c->insertSql, p, r, false);
      if (s == status::kOk && PQntuples(r.get()) == 1) nextRecno_[c->tableName] = IntAt(r.get(), 0, 0) + 1;
    } else {
      // An insert on its own may have waited for a transaction that added records after
      // the statement's snapshot: its number is then taken, and it tries again.
      for (int attempt = 0;; ++attempt) {
        s = Run(c->insertAloneSql, p, r);
        if (s != status::kDuplicateKey || lastConstraint_.size() < 5 ||
            lastConstraint_.compare(lastConstraint_.size() - 5, 5, "_pkey") != 0 || attempt == kConflictRetries)
          break;
        Backoff(attempt);
      }
    }
    if (s != status::kOk) return s;
    if (PQntuples(r.get()) != 1) return status::kStoreCorrupt;  // the file's catalog row is gone
    recordNumber = IntAt(r.get(), 0, 0);
    return status::kOk;
  }

  Status Update(CursorId id, std::int32_t recordNumber, std::span<const std::uint8_t> data,
                const EncodedKeys& keys) override {
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    const bool inTransaction = !lost_ && InTransaction(0);
    CachedRow image;
    if (inTransaction) {
      image.data.assign(data.begin(), data.end());
      for (int k = 1; k <= 8; ++k) {
        image.hasKey[k - 1] = c->layout.HasKey(k) && !keys.key[k - 1].empty();
        if (image.hasKey[k - 1]) image.keys[k - 1].assign(keys.key[k - 1].begin(), keys.key[k - 1].end());
      }
      TableRows& t = TableOf(*c);
      auto it = t.rows.find(recordNumber);
      if (it != t.rows.end() && it->second.locked && SameKeys(it->second, image)) {
        // Locked by this transaction, its keys as they are: the rewrite waits here (and the
        // batches stay, as reads take its image from here).
        Touch(c->tableName, recordNumber);
        it->second.data = std::move(image.data);
        it->second.dirty = true;
        t.dirty.insert(recordNumber);
        return status::kOk;
      }
    }
    std::optional<CachedRow> before;
    if (const CachedRow* known = Known(c->tableName, recordNumber)) before = *known;
    Params p;
    p.Int(recordNumber);
    p.Bytes(data);
    BindKeys(*c, p, keys);
    // In a unit the rewrite goes with the next answer needed; a record found gone then
    // refuses the unit (SendQueue).
    Status s = inTransaction && inUnit_ ? Enqueue(c->updateSql, p, Queued::Expect::kChanged)
                                        : Change(c->updateSql, p);
    if (inTransaction) {
      if (s == status::kOk) {
        image.locked = true;
        Put(TableOf(*c), c->tableName, recordNumber, std::move(image));
      } else {
        Drop(c->tableName, recordNumber);
      }
    }
    const bool kept = s == status::kOk && Known(c->tableName, recordNumber) != nullptr;
    AfterRowWrite(c->tableName, recordNumber, keys, false, before ? &*before : nullptr, kept);
    return s;
  }

  static bool SameKeys(const CachedRow& a, const CachedRow& b) {
    for (int k = 0; k < 8; ++k)
      if (a.hasKey[k] != b.hasKey[k] || (a.hasKey[k] && a.keys[k] != b.keys[k])) return false;
    return true;
  }

  Status Erase(CursorId id, std::int32_t recordNumber) override {
    Cursor* c = Cur(id);
    if (!c) return status::kInvalidHandle;
    Invalidate(&c->tableName);
    // A rewrite waiting for the record is overtaken by the erase.
    Drop(c->tableName, recordNumber);
    Params p;
    p.Int(recordNumber);
    if (inUnit_ && !lost_ && InTransaction(0)) return Enqueue(c->eraseSql, p, Queued::Expect::kChanged);
    return Change(c->eraseSql, p);
  }

  // The posting-run lock: a session advisory lock of the data schema, which the server
  // lets go of when this connection ends, however the process ends. The holder's text
  // waits in run_lock for the run that finds it taken.
  Status TakeRunLock(DatabaseId id, const std::string& holder, bool& taken, std::string& heldBy) override {
    taken = false;
    heldBy.clear();
    Database* db = Db(id);
    if (!db) return status::kInvalidHandle;
    if (runLockHeld_) {
      taken = true;
      return status::kOk;
    }
    Params p;
    p.Int64((kRunLockClass << 32) | db->oid);
    Result r;
    Status s = Run("SELECT pg_try_advisory_lock($1)", p, r);
    if (s != status::kOk) return s;
    if (PQntuples(r.get()) != 1) return status::kStoreError;
    if (*PQgetvalue(r.get(), 0, 0) == 0) {
      Params none;
      Result who;
      s = Run("SELECT holder FROM " + db->quoted + ".run_lock WHERE id = 1", none, who);
      if (s == status::kOk && PQntuples(who.get()) == 1) heldBy = TextAt(who.get(), 0, 0);
      return status::kOk;
    }
    runLockHeld_ = true;
    runLockKey_ = (kRunLockClass << 32) | db->oid;
    taken = true;
    Params text;
    text.Text(holder);
    Result done;
    s = Run("INSERT INTO " + db->quoted + ".run_lock (id, holder) VALUES (1, $1) "
            "ON CONFLICT (id) DO UPDATE SET holder = EXCLUDED.holder",
            text, done);
    if (s != status::kOk) {
      // A run that cannot say who holds the lock does not keep it.
      ReleaseRunLock(id);
      taken = false;
      return s;
    }
    return status::kOk;
  }

  void ReleaseRunLock(DatabaseId) override {
    if (!runLockHeld_) return;
    runLockHeld_ = false;
    if (!conn_ || lost_) return;  // the server let go of it with the session
    Params p;
    p.Int64(runLockKey_);
    Result r;
    Status s = Run("SELECT pg_advisory_unlock($1)", p, r);
    if (s == status::kOk && PQntuples(r.get()) == 1 && *PQgetvalue(r.get(), 0, 0) != 0) return;
    // The server did not let go of the lock: it goes with the session, and this backend
    // gives 2011 from now on rather than run on without knowing who holds it.
    PQfinish(conn_);
    conn_ = nullptr;
    lost_ = true;
    statements_.clear();
  }

 private:
  // A step of the catalog's savepoint inside the open transaction; rolling back also
  // releases it, so that the unit is over either way.
  Status CatalogStep(DatabaseId id, const char* sql, bool release) {
    if (!Db(id)) return status::kInvalidHandle;
    if (lost_) return status::kStoreOffline;
    if (!InTransaction(id)) return status::kNoTransaction;
    Invalidate();
    Status s = Command(sql);
    if (s == status::kOk && release) s = Command("RELEASE catalog_change");
    return s;
  }

  enum class UnitStepKind { kBegin, kKeep, kUndo };

  // A savepoint step inside the open transaction; rolling back also releases the savepoint,
  // so that the unit is over either way. Every unit has a savepoint name of its own: a unit
  // whose statements went to the server after a failed one (and were refused with it) has
  // no savepoint there, so that rolling back to it fails and the whole transaction goes,
  // never an earlier unit alone.
  Status UnitStep(DatabaseId id, UnitStepKind kind) {
    if (!Db(id)) return status::kInvalidHandle;
    if (lost_) return status::kStoreOffline;
    if (!InTransaction(id)) return status::kNoTransaction;
    // Taking or keeping a savepoint changes no record; rolling back to one may change any.
    if (kind == UnitStepKind::kUndo) Invalidate();
    Status s = status::kOk;
    const std::string name = "u" + std::to_string(unitSerial_);
    switch (kind) {
      case UnitStepKind::kBegin: {
        ++unitSerial_;
        Queued q;
        q.command = "SAVEPOINT u" + std::to_string(unitSerial_);
        queue_.push_back(std::move(q));
        inUnit_ = true;
        unitNotes_.clear();
        unitTouched_.clear();
        break;
      }
      case UnitStepKind::kKeep: {
        if (refused_ != status::kOk) return refused_;
        Queued q;
        q.command = "RELEASE " + name;
        queue_.push_back(std::move(q));
        inUnit_ = false;
        unitNotes_.clear();
        unitTouched_.clear();
        break;
      }
      case UnitStepKind::kUndo:
        // The statements waiting go first: the server alone knows whether the unit's
        // savepoint was taken before a failure among them.
        if (!queue_.empty() && refused_ == status::kOk) SendQueue(nullptr);
        queue_.clear();
        if (lost_) return status::kStoreOffline;
        // A refusal of an earlier unit leaves nothing to keep: the caller rolls back.
        if (refused_ != status::kOk && refusedUnit_ != unitSerial_) return refused_;
        s = Command("ROLLBACK TO " + name, true);
        if (s == status::kOk) s = Command("RELEASE " + name, true);
        if (s == status::kOk) {
          refused_ = status::kOk;
          refusedUnit_ = 0;
        }
        RestoreUnit();
        nextRecno_.clear();
        inUnit_ = false;
        break;
    }
    // The row locks a unit took go with it when it is rolled back and stay with the
    // transaction when it is kept.
    if (kind == UnitStepKind::kUndo)
      for (const std::string& t : unitLocks_) lockedFiles_.erase(t);
    unitLocks_.clear();
    return s;
  }

  void ForgetLocks() {
    lockedFiles_.clear();
    unitLocks_.clear();
  }

  Status Connect() {
    if (lost_) return status::kStoreOffline;
    if (conn_) return status::kOk;
    // libpq's own texts may quote the address, password included: they are never shown,
    // only the address without its password and the kind of failure.
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(address_.connection.c_str(), &parseError);
    PQconninfoFree(parsed);
    if (!parsed) {
      PQfreemem(parseError);
      if (!connectFailureShown_)
        std::cerr << "store: cannot connect to " << address_.shown << ": the address is malformed\n";
      connectFailureShown_ = true;
      return status::kStoreError;
    }
    conn_ = PQconnectdb(address_.connection.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string why = conn_ ? PQerrorMessage(conn_) : "";
      ConnectFailure kind = KindOfConnectFailure(why);
      // Said once a run, however often the connection is tried.
      if (!connectFailureShown_)
        std::cerr << "store: cannot connect to " << address_.shown << ": " << ConnectFailureText(kind) << "\n";
      connectFailureShown_ = true;
      PQfinish(conn_);
      conn_ = nullptr;
      return kind == ConnectFailure::kLogin ? status::kAccessDenied : status::kStoreOffline;
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // A lock another clerk holds is waited for as long as SQLite waits for a busy store,
    // then the statement gives up (busy); a statement that hangs for any other reason is
    // ended too, after a bound far beyond any statement of the host's own. Names resolve
    // in the server's own catalog only, never in a schema a user could put objects in.
    Status s = status::kOk;
    for (const char* sql : {"SET client_min_messages = warning", "SET lock_timeout = '5s'",
                            "SET statement_timeout = '5min'", "SET search_path = pg_catalog"})
      if (s == status::kOk) s = Command(sql);
    return s;
  }

  // The status of a result, noting a connection that is gone.
  Status Check(const PGresult* r, ExecStatusType wanted) {
    ExecStatusType got = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (got == wanted || (wanted == PGRES_TUPLES_OK && got == PGRES_COMMAND_OK)) return status::kOk;
    if (got != PGRES_FATAL_ERROR && got != PGRES_NONFATAL_ERROR) return status::kStoreError;  // not what was asked
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    // Every error of the server has its SQLSTATE; one without is libpq's own, which it
    // gives when the connection broke (the server's end can be gone before libpq marks
    // the connection bad).
    if (PQstatus(conn_) == CONNECTION_BAD || state == nullptr || StatusOfState(state) == status::kStoreOffline) {
      lost_ = true;
      return status::kStoreOffline;
    }
    const char* constraint = r ? PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME) : nullptr;
    lastConstraint_ = constraint ? constraint : "";
    return StatusOfState(state ? state : "");
  }

  // A statement without parameters or rows: transaction control and the backend's own DDL,
  // whose identifiers it made itself.
  Status Command(const std::string& sql, bool evenIfRefused = false) {
    if (lost_ || !conn_) return status::kStoreOffline;
    if (refused_ != status::kOk && !evenIfRefused) return refused_;
    if (!queue_.empty()) {
      Queued q;
      q.command = sql;
      queue_.push_back(std::move(q));
      return SendQueue(nullptr);
    }
    Result r(PQexec(conn_, sql.c_str()));
    return Check(r.get(), PGRES_COMMAND_OK);
  }

  // The prepared statement of sql (prepared once per connection).
  Status Prepared(const std::string& sql, const Params& p, const std::string*& name) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
      std::string made = "s" + std::to_string(statements_.size() + 1);
      Result prepared(PQprepare(conn_, made.c_str(), sql.c_str(), p.n, p.types));
      Status s = Check(prepared.get(), PGRES_COMMAND_OK);
      if (s != status::kOk) return s;
      it = statements_.emplace(sql, made).first;
    }
    name = &it->second;
    return status::kOk;
  }

  static Queued QueuedOf(const std::string& name, const Params& p) {
    Queued q;
    q.name = name;
    q.n = p.n;
    for (int i = 0; i < p.n; ++i) {
      q.types[i] = p.types[i];
      q.isNull[i] = p.values[i] == nullptr;
      if (!q.isNull[i]) q.values[i].assign(p.values[i], static_cast<std::size_t>(p.lengths[i]));
    }
    return q;
  }

  // Puts a write in the queue, to go with the next statement that needs an answer.
  Status Enqueue(const std::string& sql, const Params& p, Queued::Expect expect = Queued::Expect::kCommand,
                 std::int32_t recno = -1) {
    if (lost_ || !conn_) return status::kStoreOffline;
    if (refused_ != status::kOk) return refused_;
    const std::string* name = nullptr;
    Status s = Prepared(sql, p, name);
    if (s != status::kOk) return s;
    Queued q = QueuedOf(*name, p);
    q.expect = expect;
    q.recno = recno;
    q.unit = unitSerial_;
    queue_.push_back(std::move(q));
    return status::kOk;
  }

  // Sends the queue in pipeline mode and reads every answer: the status of the first
  // statement that failed (the server refuses the rest up to the sync, and the transaction
  // is then failed on the server), the result of the last statement in last.
  Status SendQueue(Result* last) {
    std::vector<Queued> items = std::move(queue_);
    queue_.clear();
    if (last) last->reset();
    if (lost_ || !conn_) return status::kStoreOffline;
    Status first = status::kOk;
    for (std::size_t from = 0; from < items.size() && first == status::kOk;) {
      // In chunks, so that the answers never fill the socket while statements are sent.
      const std::size_t to = std::min(items.size(), from + kPipelineChunk);
      if (PQenterPipelineMode(conn_) != 1) return Broken();
      for (std::size_t i = from; i < to; ++i) {
        const Queued& q = items[i];
        int sent;
        if (q.name.empty()) {
          sent = PQsendQueryParams(conn_, q.command.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
        } else {
          const char* values[Params::kMax];
          int lengths[Params::kMax], formats[Params::kMax];
          for (int k = 0; k < q.n; ++k) {
            values[k] = q.isNull[k] ? nullptr : (q.values[k].empty() ? "" : q.values[k].data());
            lengths[k] = static_cast<int>(q.values[k].size());
            formats[k] = 1;
          }
          sent = PQsendQueryPrepared(conn_, q.name.c_str(), q.n, values, lengths, formats, 1);
        }
        if (sent != 1) return Broken();
      }
      if (PQpipelineSync(conn_) != 1) return Broken();
      for (std::size_t i = from; i < to; ++i) {
        Result r(PQgetResult(conn_));
        if (!r) return Broken();
        const ExecStatusType got = PQresultStatus(r.get());
        if (got == PGRES_PIPELINE_SYNC) return Broken();  // fewer answers than statements
        if (got != PGRES_PIPELINE_ABORTED) {
          const Queued& q = items[i];
          Status s = Check(r.get(), q.expect == Queued::Expect::kCommand ? PGRES_COMMAND_OK : PGRES_TUPLES_OK);
          if (lost_) return status::kStoreOffline;
          // An insert gives the number its file's lock made certain; another one means the
          // file was written behind that lock.
          if (s == status::kOk && q.expect == Queued::Expect::kRecno &&
              (PQntuples(r.get()) != 1 || IntAt(r.get(), 0, 0) != q.recno))
            s = status::kStoreCorrupt;
          if (s == status::kOk && q.expect == Queued::Expect::kChanged && std::strcmp(PQcmdTuples(r.get()), "0") == 0) {
            // The record was gone: the server went on, but the unit that wrote it (and,
            // when that unit was ended already, the whole transaction) must not be kept.
            s = status::kStoreError;
            if (refused_ == status::kOk) {
              refused_ = s;
              refusedUnit_ = q.unit;
            }
          }
          if (s != status::kOk && first == status::kOk) first = s;
        }
        if (last && i + 1 == items.size() && first == status::kOk) *last = std::move(r);
        // Each statement's answers end with a null result.
        while (PGresult* more = PQgetResult(conn_)) {
          const bool sync = PQresultStatus(more) == PGRES_PIPELINE_SYNC;
          PQclear(more);
          if (sync) return Broken();
        }
      }
      Result sync(PQgetResult(conn_));
      if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) return Broken();
      if (PQexitPipelineMode(conn_) != 1) {
        while (PGresult* more = PQgetResult(conn_)) PQclear(more);
        if (PQexitPipelineMode(conn_) != 1) return Broken();
      }
      from = to;
    }
    if (first != status::kOk && last) last->reset();
    return first;
  }

  // The connection cannot go on (libpq lost its place in the exchange, or the server went).
  Status Broken() {
    lost_ = true;
    ForgetTransaction();
    return status::kStoreOffline;
  }

  // Runs a statement with its parameters bound (prepared once per connection), giving its
  // rows in binary; the queued writes go before it, in the same round trip. Outside a
  // transaction a conflict is retried a few times.
  Status Run(const std::string& sql, const Params& p, Result& out, bool retry = true) {
    out.reset();
    if (lost_ || !conn_) return status::kStoreOffline;
    if (refused_ != status::kOk) return refused_;
    const std::string* name = nullptr;
    Status prepared = Prepared(sql, p, name);
    if (prepared != status::kOk) return prepared;
    if (!queue_.empty()) {
      Queued q = QueuedOf(*name, p);
      q.expect = Queued::Expect::kRows;
      queue_.push_back(std::move(q));
      return SendQueue(&out);
    }
    for (int attempt = 0;; ++attempt) {
      bool inTransaction = InTransaction(0);
      out.reset(PQexecPrepared(conn_, name->c_str(), p.n, p.values, p.lengths, p.formats, 1));
      Status s = Check(out.get(), PGRES_TUPLES_OK);
      if (s == status::kOk) return s;
      const char* state = out ? PQresultErrorField(out.get(), PG_DIAG_SQLSTATE) : nullptr;
      if (!retry || inTransaction || !state || !IsConflict(state) || attempt == kConflictRetries) {
        out.reset();
        return s;
      }
      Backoff(attempt);
    }
  }

  // ---- the records the open transaction knows ----

  void ForgetTransaction() {
    queue_.clear();
    cache_.clear();
    cachedRows_ = 0;
    unitNotes_.clear();
    unitTouched_.clear();
    nextRecno_.clear();
    inUnit_ = false;
    refused_ = status::kOk;
    refusedUnit_ = 0;
  }

  TableRows& TableOf(const Cursor& c) {
    TableRows& t = cache_[c.tableName];
    if (t.updateSql.empty()) {
      t.updateSql = c.updateSql;
      t.keyColumns = c.keyColumns;
      for (int k = 1; k <= 8; ++k) t.uniqueKey[k - 1] = c.layout.HasKey(k) && c.layout.keys.key[k - 1].unique;
    }
    return t;
  }

  // Before the open unit first changes what is known of a record: how it was, for a unit
  // that is rolled back.
  void Touch(const std::string& table, std::int32_t recno) {
    if (!inUnit_ || !unitTouched_.insert({table, recno}).second) return;
    UndoNote note{table, recno, false, {}};
    auto t = cache_.find(table);
    if (t != cache_.end()) {
      auto r = t->second.rows.find(recno);
      if (r != t->second.rows.end()) {
        note.existed = true;
        note.before = r->second;
      }
    }
    unitNotes_.push_back(std::move(note));
  }

  static std::string KeyText(std::span<const std::uint8_t> key) {
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
  }

  static void Unmap(TableRows& t, std::int32_t recno, const CachedRow& r) {
    for (int k = 0; k < 8; ++k) {
      if (!t.uniqueKey[k] || !r.hasKey[k]) continue;
      auto it = t.byKey[k].find(KeyText(r.keys[k]));
      if (it != t.byKey[k].end() && it->second == recno) t.byKey[k].erase(it);
    }
  }
  static void Map(TableRows& t, std::int32_t recno, const CachedRow& r) {
    for (int k = 0; k < 8; ++k)
      if (t.uniqueKey[k] && r.hasKey[k]) t.byKey[k][KeyText(r.keys[k])] = recno;
  }

  void Put(TableRows& t, const std::string& table, std::int32_t recno, CachedRow row) {
    auto it = t.rows.find(recno);
    if (it == t.rows.end() && cachedRows_ >= kMaxCachedRows) return;  // known only on the server
    Touch(table, recno);
    if (it != t.rows.end()) {
      Unmap(t, recno, it->second);
      it->second = std::move(row);
    } else {
      it = t.rows.emplace(recno, std::move(row)).first;
      ++cachedRows_;
    }
    Map(t, recno, it->second);
  }

  void Drop(const std::string& table, std::int32_t recno) {
    auto t = cache_.find(table);
    if (t == cache_.end()) return;
    auto it = t->second.rows.find(recno);
    if (it == t->second.rows.end()) return;
    Touch(table, recno);
    Unmap(t->second, recno, it->second);
    t->second.rows.erase(it);
    --cachedRows_;
  }

  // A file about to be dropped: its waiting rewrites go first (the drop may yet fail), and
  // nothing is known of its records any more.
  void ForgetTable(const std::string& table) {
    auto t = cache_.find(table);
    if (t == cache_.end()) return;
    QueueRewrites(table, t->second);
    std::vector<std::int32_t> recnos;
    for (const auto& [recno, row] : t->second.rows) recnos.push_back(recno);
    for (std::int32_t recno : recnos) Drop(table, recno);
  }

  // A unit rolled back: what was known of its records before it.
  void RestoreUnit() {
    for (auto note = unitNotes_.rbegin(); note != unitNotes_.rend(); ++note) {
      TableRows& t = cache_[note->table];
      auto it = t.rows.find(note->recno);
      if (it != t.rows.end()) {
        Unmap(t, note->recno, it->second);
        t.rows.erase(it);
        --cachedRows_;
      }
      if (note->existed) {
        it = t.rows.emplace(note->recno, std::move(note->before)).first;
        ++cachedRows_;
        Map(t, note->recno, it->second);
        if (it->second.dirty) t.dirty.insert(note->recno);
      }
    }
    unitNotes_.clear();
    unitTouched_.clear();
  }

  // The rewrites of a file that wait here go into the queue (before a read of the file on
  // the server, and at the commit).
  void QueueRewrites(const std::string& table, TableRows& t) {
    while (!t.dirty.empty()) {
      const std::int32_t recno = *t.dirty.begin();
      auto it = t.rows.find(recno);
      if (it != t.rows.end() && it->second.dirty) {
        CachedRow& row = it->second;
        Touch(table, recno);
        Params p;
        p.Int(recno);
        p.Bytes(row.data);
        for (int k = 1; k <= t.keyColumns; ++k) {
          if (row.hasKey[k - 1]) p.Bytes(row.keys[k - 1]);
          else p.Null(kBytea);
        }
        if (Enqueue(t.updateSql, p) != status::kOk) return;  // the connection failed: it says so next
        row.dirty = false;
      }
      t.dirty.erase(t.dirty.begin());
    }
  }
  void QueueRewrites(const std::string& table) {
    auto t = cache_.find(table);
    if (t != cache_.end()) QueueRewrites(table, t->second);
  }

  // The record as the transaction knows it, copied to the cursor (nullptr when unknown).
  // A record read as the transaction knows it: its image, kept in the cursor for the row.
  static void FromKnown(Cursor& c, const std::vector<std::uint8_t>& image, Row& row) {
    c.known = image;
    row.deleted = false;
    row.data = c.known.data();
    row.size = c.known.size();
  }

  const CachedRow* Known(const std::string& table, std::int32_t recno) {
    if (cache_.empty() || !InTransaction(0)) return nullptr;
    auto t = cache_.find(table);
    if (t == cache_.end()) return nullptr;
    auto it = t->second.rows.find(recno);
    return it == t->second.rows.end() ? nullptr : &it->second;
  }

  static void Backoff(int attempt) { std::this_thread::sleep_for(std::chrono::milliseconds(20 << attempt)); }

  // A write: 101 when it changed no row.
  Status Change(const std::string& sql, const Params& p) {
    Result r;
    Status s = Run(sql, p, r);
    if (s != status::kOk) return s;
    return std::strcmp(PQcmdTuples(r.get()), "0") == 0 ? status::kEndOfFile : status::kOk;
  }

  Status FindSchema(Database& db, bool& exists, bool& ours) {
    Params p;
    p.Text(db.schema);
    Result r;
    Status s = Run("SELECT n.oid::int8, to_regclass(quote_ident(n.nspname) || '.catalog') IS NOT NULL "
                   "FROM pg_namespace n WHERE n.nspname = $1",
                   p, r);
    if (s != status::kOk) return s;
    exists = PQntuples(r.get()) == 1;
    ours = exists && *PQgetvalue(r.get(), 0, 1) != 0;
    if (exists) db.oid = Int64At(r.get(), 0, 0) & 0xFFFFFFFFLL;
    return status::kOk;
  }

  // Makes the schema and the store's own tables; two clerks making one data set at once
  // take turns on a lock of the server.
  Status MakeSchema(Database& db) {
    // Whole or not at all: a transaction of its own, or a savepoint in the open one (one
    // connection serves every schema of the data set).
    bool nested = InTransaction(0);
    Status s = Command(nested ? "SAVEPOINT schema_setup" : "BEGIN");
    if (s != status::kOk) return s;
    Params p;
    p.Int64(kSetupLockKey);
    Result r;
    s = Run("SELECT pg_advisory_xact_lock($1)", p, r, false);
    const std::string& q = db.quoted;
    for (const std::string& sql :
         {"CREATE SCHEMA IF NOT EXISTS " + q,
          "CREATE TABLE IF NOT EXISTS " + q +
              ".catalog (name text COLLATE \"C\" PRIMARY KEY, shown_name text NOT NULL,"
              " table_name text NOT NULL UNIQUE, record_length integer NOT NULL, keys bytea NOT NULL)",
          "CREATE TABLE IF NOT EXISTS " + q + ".store_info (item text PRIMARY KEY, value bigint NOT NULL)",
          "INSERT INTO " + q + ".store_info VALUES ('format', 1), ('next_table', 1) ON CONFLICT DO NOTHING",
          "CREATE TABLE IF NOT EXISTS " + q + ".run_lock (id integer PRIMARY KEY, holder text NOT NULL)",
          SettingsTableSql(q)}) {
      if (s != status::kOk) break;
      s = Command(sql);
    }
    if (s == status::kOk) s = Command(nested ? "RELEASE schema_setup" : "COMMIT");
    if (s != status::kOk && !lost_) {
      if (nested) {
        Command("ROLLBACK TO schema_setup");
        Command("RELEASE schema_setup");
      } else if (InTransaction(0)) {
        Command("ROLLBACK");
      }
    }
    return s;
  }

  static std::string SettingsTableSql(const std::string& quoted) {
    return "CREATE TABLE IF NOT EXISTS " + quoted +
           ".settings (name text COLLATE \"C\" PRIMARY KEY, value text NOT NULL)";
  }

  // The write lock of the data set inside the open transaction, waited for as long as
  // SQLite waits for its own (the connection's lock_timeout).
  Status TakeWriteLock(const Database& db) {
    Params p;
    p.Int64((kWriteLockClass << 32) | db.oid);
    Result r;
    return Run("SELECT pg_advisory_xact_lock($1)", p, r, false);
  }

  // The schema holds only what the host makes: its own four tables, one table t<N> per
  // catalog entry, and their indexes. Anything else a user with rights on the server put
  // there (a table, view, sequence or type, a function, or a trigger, rule, policy, default
  // or check on one of the host's tables) could change what the host's statements do or see
  // what they write: the data set is refused, with the objects named on standard error,
  // before anything is read from it.
  Status CheckSchema(const Database& db) {
    Result r;
    Status s = Run("SELECT table_name FROM " + db.quoted + ".catalog", Params{}, r);
    if (s != status::kOk) return s;
    std::set<std::string> fileTables;
    for (int i = 0; i < PQntuples(r.get()); ++i) fileTables.insert(TextAt(r.get(), i, 0));
    Params n;
    n.Int64(db.oid);
    s = Run(kForeignObjectsSql, n, r);
    if (s != status::kOk) return s;
    std::string foreign;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      std::string kind = TextAt(r.get(), i, 0), name = TextAt(r.get(), i, 1), owner = TextAt(r.get(), i, 2);
      if (IsHostObject(kind, name, owner, fileTables)) continue;
      foreign += (foreign.empty() ? "" : ", ") + kind + (name.empty() ? "" : " " + name) +
                 (owner.empty() || kind == "index" ? "" : " on " + owner);
    }
    if (foreign.empty()) return status::kOk;
    std::cerr << ProgramName() << ": the schema " << db.schema << " of " << address_.shown
              << " holds what the host did not make (" << foreign
              << "): the store is refused as damaged (status 2002)\n"
              << std::flush;
    return status::kStoreCorrupt;
  }

  static bool IsHostObject(const std::string& kind, const std::string& name, const std::string& owner,
                           const std::set<std::string>& fileTables) {
    static const std::set<std::string> ownTables = {"catalog", "store_info", "run_lock", "settings"};
    static const std::set<std::string> ownIndexes = {"catalog_pkey", "catalog_table_name_key", "store_info_pkey",
                                                     "run_lock_pkey", "settings_pkey"};
    if (kind == "table") return ownTables.count(name) != 0 || fileTables.count(name) != 0;
    if (kind != "index") return false;
    if (ownTables.count(owner)) return ownIndexes.count(name) != 0;
    if (!fileTables.count(owner)) return false;
    if (name == owner + "_pkey") return true;
    // t<N>_k<K>, K 1..8
    return name.size() == owner.size() + 3 && name.compare(0, owner.size(), owner) == 0 &&
           name.compare(owner.size(), 2, "_k") == 0 && name.back() >= '1' && name.back() <= '8';
  }

  // Every object of a schema (its oid $1) as kind, name and the table it belongs to.
  static constexpr const char* kForeignObjectsSql =
      "SELECT CASE WHEN c.relkind IN ('r', 'p') THEN 'table' WHEN c.relkind IN ('i', 'I') THEN 'index'"
      " WHEN c.relkind = 'v' THEN 'view' WHEN c.relkind = 'm' THEN 'materialized view'"
      " WHEN c.relkind = 'S' THEN 'sequence' WHEN c.relkind = 'f' THEN 'foreign table'"
      " WHEN c.relkind = 'c' THEN 'type' ELSE 'relation' END,"
      " c.relname::text, coalesce(t.relname::text, '')"
      " FROM pg_catalog.pg_class c LEFT JOIN pg_catalog.pg_index x ON x.indexrelid = c.oid"
      " LEFT JOIN pg_catalog.pg_class t ON t.oid = x.indrelid WHERE c.relnamespace = $1::oid"
      " UNION ALL SELECT 'row security', '', c.relname::text FROM pg_catalog.pg_class c"
      " WHERE c.relnamespace = $1::oid AND (c.relrowsecurity OR c.relforcerowsecurity)"
      " UNION ALL SELECT 'trigger', g.tgname::text, c.relname::text FROM pg_catalog.pg_trigger g"
      " JOIN pg_catalog.pg_class c ON c.oid = g.tgrelid WHERE c.relnamespace = $1::oid AND NOT g.tgisinternal"
      " UNION ALL SELECT 'rule', w.rulename::text, c.relname::text FROM pg_catalog.pg_rewrite w"
      " JOIN pg_catalog.pg_class c ON c.oid = w.ev_class WHERE c.relnamespace = $1::oid AND c.relkind NOT IN ('v', 'm')"
      " UNION ALL SELECT 'policy', o.polname::text, c.relname::text FROM pg_catalog.pg_policy o"
      " JOIN pg_catalog.pg_class c ON c.oid = o.polrelid WHERE c.relnamespace = $1::oid"
      " UNION ALL SELECT 'default', a.attname::text, c.relname::text FROM pg_catalog.pg_attrdef d"
      " JOIN pg_catalog.pg_class c ON c.oid = d.adrelid JOIN pg_catalog.pg_attribute a"
      " ON a.attrelid = d.adrelid AND a.attnum = d.adnum WHERE c.relnamespace = $1::oid"
      " UNION ALL SELECT 'constraint', k.conname::text, c.relname::text FROM pg_catalog.pg_constraint k"
      " JOIN pg_catalog.pg_class c ON c.oid = k.conrelid WHERE c.relnamespace = $1::oid AND k.contype NOT IN ('p', 'u')"
      " UNION ALL SELECT 'function', f.proname::text, '' FROM pg_catalog.pg_proc f WHERE f.pronamespace = $1::oid"
      " UNION ALL SELECT 'operator', o.oprname::text, '' FROM pg_catalog.pg_operator o WHERE o.oprnamespace = $1::oid"
      " UNION ALL SELECT 'type', y.typname::text, '' FROM pg_catalog.pg_type y"
      " WHERE y.typnamespace = $1::oid AND y.typrelid = 0 AND y.typcategory <> 'A'"
      " ORDER BY 1, 3, 2";

  Status Lookup(Database& db, std::string_view name, FileEntry& entry, std::string& table) {
    Params p;
    p.Text(name);
    Result r;
    Status s = Run("SELECT shown_name, table_name, record_length, keys FROM " + db.quoted +
                       ".catalog WHERE name = $1",
                   p, r);
    if (s != status::kOk) return s;
    if (PQntuples(r.get()) != 1) return status::kFileNotFound;
    entry.name = std::string(name);
    entry.shownName = TextAt(r.get(), 0, 0);
    table = TextAt(r.get(), 0, 1);
    if (!RecordLengthAt(r.get(), 0, 2, entry.layout.recordLength) ||
        !GetKeys(PQgetvalue(r.get(), 0, 3), PQgetlength(r.get(), 0, 3), entry.layout.keys))
      return status::kStoreCorrupt;
    return status::kOk;
  }

  static void FillRow(const PGresult* b, int i, int col, Row& row) {
    if (PQgetisnull(b, i, col)) {
      row.deleted = true;
      row.data = nullptr;
      row.size = 0;
      return;
    }
    row.deleted = false;
    row.data = reinterpret_cast<const std::uint8_t*>(PQgetvalue(b, i, col));
    row.size = static_cast<std::size_t>(PQgetlength(b, i, col));
  }

  static void BindKeys(const Cursor& c, Params& p, const EncodedKeys& keys) {
    for (int k = 1; k <= c.keyColumns; ++k) {
      const auto& key = keys.key[k - 1];
      if (!c.layout.HasKey(k) || key.empty())
        p.Null(kBytea);
      else
        p.Bytes(key);
    }
  }

  // Byte order, a shorter key first when one is the start of the other (as the server
  // orders bytea).
  static int CompareKeys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  }

  // Whether the first record at or after key is in the cursor's batch: key is not before
  // where the batch starts (records of the key at which a continued batch starts may precede
  // it) and not after its last; keyIndex is then set to it. beyond: key is after a full
  // batch (the reads go on forward).
  static bool InBatch(Cursor& c, std::span<const std::uint8_t> key, bool& beyond) {
    PGresult* b = c.keyBatch.get();
    const int rows = PQntuples(b);
    beyond = false;
    if (rows == 0) return false;
    const int low = CompareKeys(key, c.batchLow);
    if (low < 0 || (low == 0 && !c.batchLowInclusive)) return false;
    if (CompareKeys(key, BytesAt(b, rows - 1, 1)) > 0) {
      beyond = rows == c.keyLimit;
      return false;
    }
    int lo = 0, hi = rows - 1;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (CompareKeys(BytesAt(b, mid, 1), key) >= 0) hi = mid;
      else lo = mid + 1;
    }
    c.keyIndex = lo;
    return true;
  }

  // Starts the key order at the first record whose key is at or after key.
  Status FetchFrom(Cursor& c, std::span<const std::uint8_t> key, int size) {
    c.keyBatch.reset();
    c.keyIndex = -1;
    c.batchLow.assign(key.begin(), key.end());
    c.batchLowInclusive = true;
    Params p;
    p.Bytes(key);
    p.Int(size);
    return Fetched(c, c.fromKeySql, p, size);
  }

  // Continues the key order after the saved position.
  Status FetchAfter(Cursor& c, int size) {
    c.keyBatch.reset();
    c.keyIndex = -1;
    if (c.positionRecno < 0) return FetchFrom(c, c.positionKey, size);
    c.batchLow = c.positionKey;
    c.batchLowInclusive = false;
    Params p;
    p.Bytes(c.positionKey);
    if (!c.uniqueKey) p.Int(c.positionRecno);
    p.Int(size);
    return Fetched(c, c.afterKeySql, p, size);
  }

  // Whether the cursor's key batch may answer a read of a key inside it: inside a
  // transaction the data set's write lock keeps other clerks' writes out; outside one only
  // while the batch is fresh.
  bool BatchAnswers(const Cursor& c) {
    return InTransaction(0) || std::chrono::steady_clock::now() - c.batchReadAt < kBatchFreshFor;
  }

  Status Fetched(Cursor& c, const std::string& sql, const Params& p, int size) {
    QueueRewrites(c.tableName);
    Status s = Run(sql, p, c.keyBatch);
    if (s != status::kOk) {
      c.keyBatch.reset();
      return s;
    }
    c.batchReadAt = std::chrono::steady_clock::now();
    c.keySize = size;
    c.keyLimit = size;
    if (PQntuples(c.keyBatch.get()) == 0) {
      c.keyBatch.reset();
      return status::kOk;
    }
    c.keyIndex = 0;
    return status::kOk;
  }

  // A read that found no record: the position goes just before key.
  static void StopBefore(Cursor& c, std::span<const std::uint8_t> key) {
    c.keyBatch.reset();
    c.keyIndex = -1;
    c.positionKey.assign(key.begin(), key.end());
    c.positionRecno = -1;
    c.position = Cursor::Position::kAt;
  }

  // Before a write or a transaction statement: every batch read so far (of the table
  // written, when given) goes, as it may no longer be what the tables hold, and each cursor
  // keeps its place in the key order.
  void Invalidate(const std::string* table = nullptr) {
    for (auto& c : cursors_) {
      if (!c || (table && c->tableName != *table)) continue;
      c->numberBatch.reset();
      c->numberIndex = -1;
      DropKeyBatch(*c);
    }
  }

  static void DropKeyBatch(Cursor& c) {
    if (!c.keyBatch) return;
    PGresult* b = c.keyBatch.get();
    auto k = BytesAt(b, c.keyIndex, 1);
    c.positionKey.assign(k.begin(), k.end());
    c.positionRecno = IntAt(b, c.keyIndex, 0);
    c.position = Cursor::Position::kAt;
    c.keyBatch.reset();
    c.keyIndex = -1;
  }

  // After one record of table was written (inserted, or rewritten and its image kept here,
  // where reads take it from before the batches): the batches that still hold the file's
  // order as it is stay. A key batch stays when the record is outside the stretch of the
  // order it covers, before and after the write, or kept its place in it; a batch that
  // reached the end of the order stays only when nothing went after it.
  void AfterRowWrite(const std::string& table, std::int32_t recno, const EncodedKeys& keys, bool inserted,
                     const CachedRow* before, bool imageKept) {
    for (auto& c : cursors_) {
      if (!c || c->tableName != table) continue;
      if (!inserted && !imageKept) {
        c->numberBatch.reset();
        c->numberIndex = -1;
      }
      if (!c->keyBatch) continue;
      PGresult* b = c->keyBatch.get();
      const int rows = PQntuples(b);
      const int k = c->keyNumber;
      // The batch holds every record from where it was fetched (not from its first row: a
      // fetch from a key finds the first record after it) to its last row, and on to the end
      // when it fell short of its limit.
      auto outside = [&](std::span<const std::uint8_t> key) {
        return CompareKeys(key, c->batchLow) < 0 ||
               (CompareKeys(key, BytesAt(b, rows - 1, 1)) > 0 && rows == c->keyLimit);
      };
      const bool hasNew = c->layout.HasKey(k) && !keys.key[k - 1].empty();
      const std::span<const std::uint8_t> newKey = keys.key[k - 1];
      bool keep;
      if (inserted) {
        keep = !hasNew || CompareKeys(newKey, c->batchLow) < 0 ||
               (CompareKeys(newKey, BytesAt(b, rows - 1, 1)) >= 0 && rows == c->keyLimit);
      } else if (!imageKept) {
        keep = false;
      } else if (before && before->locked) {
        const bool oldOut = !before->hasKey[k - 1] || outside(before->keys[k - 1]);
        const bool same = before->hasKey[k - 1] == hasNew &&
                          (!hasNew || CompareKeys(before->keys[k - 1], newKey) == 0);
        keep = (oldOut && (!hasNew || outside(newKey))) || same;
      } else {
        // The record's keys before are not known: it stays only found at its new key.
        keep = false;
        if (hasNew && !outside(newKey)) {
          int lo = 0, hi = rows;
          while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (CompareKeys(BytesAt(b, mid, 1), newKey) >= 0) hi = mid;
            else lo = mid + 1;
          }
          for (int i = lo; i < rows && CompareKeys(BytesAt(b, i, 1), newKey) == 0; ++i)
            if (IntAt(b, i, 0) == recno) keep = true;
        }
      }
      if (!keep) DropKeyBatch(*c);
    }
  }

  template <class T>
  static int Keep(std::vector<std::unique_ptr<T>>& v, std::unique_ptr<T> item) {
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!v[i]) {
        v[i] = std::move(item);
        return static_cast<int>(i);
      }
    v.push_back(std::move(item));
    return static_cast<int>(v.size() - 1);
  }

  Database* Db(DatabaseId id) {
    return id >= 0 && static_cast<std::size_t>(id) < databases_.size() ? databases_[id].get() : nullptr;
  }
  Cursor* Cur(CursorId id) {
    return id >= 0 && static_cast<std::size_t>(id) < cursors_.size() ? cursors_[id].get() : nullptr;
  }

  StoreAddress address_;
  PGconn* conn_ = nullptr;
  bool lost_ = false;
  bool connectFailureShown_ = false;
  std::map<std::string, std::string> statements_;  // SQL text -> prepared statement name
  std::vector<std::unique_ptr<Database>> databases_;
  std::vector<std::unique_ptr<Cursor>> cursors_;
  std::set<std::string> lockedFiles_;  // files whose inserters this transaction holds off
  std::set<std::string> unitLocks_;    // those of them locked in the open savepoint unit
  std::string lastConstraint_;         // the constraint the last failed statement broke
  bool runLockHeld_ = false;
  std::int64_t runLockKey_ = 0;

  std::vector<Queued> queue_;                 // writes not sent yet, in order
  std::map<std::string, TableRows> cache_;    // by table: the records the transaction knows
  std::size_t cachedRows_ = 0;
  struct UndoNote {
    std::string table;
    std::int32_t recno;
    bool existed;
    CachedRow before;
  };
  std::vector<UndoNote> unitNotes_;           // how the open unit found what it changed
  std::set<std::pair<std::string, std::int32_t>> unitTouched_;
  bool inUnit_ = false;
  std::uint64_t unitSerial_ = 0;
  std::map<std::string, std::int32_t> nextRecno_;  // by table: the number its next insert gets
  // A queued rewrite or erase found its record gone: every statement is refused until the
  // unit it was written in is rolled back (or, when that unit had ended, the transaction).
  Status refused_ = status::kOk;
  std::uint64_t refusedUnit_ = 0;
};

}  // namespace

std::unique_ptr<Backend> MakePostgresBackend(const StoreAddress& address) { return std::make_unique<Postgres>(address); }

}  // namespace host::store
