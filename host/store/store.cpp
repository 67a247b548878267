/*
 * Carries host file operations to the storage backend in force: one installed by SetBackend, else
 * the PostgreSQL one of the current address, else SQLite. A path is split into directory and name,
 * the directory leads to a cached database id, and the folded name finds the catalog row that
 * describes the file. Handles, database ids, transactions and commit groups all live in one
 * process-wide state that CloseStore empties. Record writes check for an earlier failure with
 * BeforeWrite, then run through LockedWrite, which opens a transaction of their own or joins the
 * open one. Inside a commit group, each transaction becomes a savepoint in a longer backend
 * transaction that is committed when enough units or time have gathered.
 */
#include "host/store/store.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <sys/stat.h>

#include "host/host_state.h"
#include "host/paths.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/store/dos_status.h"
#include "host/store/key_encoding.h"
#include "host/store/postgres_backend.h"
#include "host/store/sqlite_backend.h"

namespace host::store {

namespace {

// Handles are the indexes 0 to 249 of a vector sized once, so a pointer from FileOf stays valid
// while other handles open and close.
constexpr int kMaxHandles = 250;

// Not owned: whoever passes a backend to SetBackend must keep it alive while it is installed.
Backend* installed = nullptr;

// open and failed are never both true: a failing write clears open and sets failed. The failed
// state then blocks further writes until the caller ends or abandons the transaction, or begins
// another.
struct TransactionState {
  bool open = false;
  bool failed = false;     // a write failed inside it and it was rolled back
  Status failure = status::kOk;
};

// A commit group (store.h): the backend transaction that carries its units.
struct GroupState {
  bool active = false;
  // Can be true with no unit open, because the backend transaction outlives each unit until the
  // group commits.
  bool outerOpen = false;          // the backend transaction of the pending units is open
  std::int32_t maxUnits = 1;
  std::int32_t maxMillis = 0;
  std::int32_t pending = 0;        // units ended since the last commit
  std::chrono::steady_clock::time_point since{};  // when the backend transaction began
  // Kept until the next CommitPending, so that the loss of units already reported as ended still
  // reaches the caller.
  Status lost = status::kOk;       // why the pending units were lost (0: they were not)
};

struct StoreState {
  StoreAddress address;              // where the run keeps its files
  std::unique_ptr<Backend> server;   // the PostgreSQL backend when the address names one
  // Two spellings of one directory meet here and share a single database id.
  std::map<std::string, DatabaseId> databases;  // by resolved directory
  // The same by the directory as callers name it, so that a busy loop does not resolve
  // the same path again for every record (kept until the store closes).
  std::map<std::string, DatabaseId, std::less<>> byGivenName;
  std::map<DatabaseId, TransactionState> transactions;
  std::map<DatabaseId, GroupState> groups;
  std::vector<OpenFile> handles = std::vector<OpenFile>(kMaxHandles);
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
StoreState& Stores() {
  static StoreState state;
  return state;
}

bool IsDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The transaction rule, before and after every write.
Status BeforeWrite(DatabaseId db) {
  // After a failure the backend may no longer be in a transaction, and LockedWrite would then
  // commit a later write on its own. Returning the first failure again keeps the rest of a broken
  // transaction from being stored.
  auto it = Stores().transactions.find(db);
  if (it != Stores().transactions.end() && it->second.failed) return it->second.failure;
  return status::kOk;
}

// Inside a group a failed unit is undone alone; the units before it stay pending, unless
// the backend gave up the whole transaction (then they are lost, and the group says so).
void UndoUnit(DatabaseId db, GroupState& g) {
  Backend& b = CurrentBackend();
  // The normal case: only the current unit goes, and outerOpen and pending stay as they were.
  if (b.InTransaction(db) && b.RollbackToSavepoint(db) == status::kOk) return;
  if (b.InTransaction(db)) b.Rollback(db);
  g.outerOpen = false;
  // Only units already counted in pending can be lost, and a reason recorded earlier is kept in
  // preference to this general one.
  if (g.pending > 0 && g.lost == status::kOk) g.lost = status::kStoreError;
  g.pending = 0;
}

// Hands back the status it was given. A failure inside an open transaction also undoes that
// transaction and marks it failed; with none open there is nothing to undo.
Status AfterWrite(DatabaseId db, Status s) {
  if (s == status::kOk) return s;
  auto it = Stores().transactions.find(db);
  if (it != Stores().transactions.end() && it->second.open) {
    auto g = Stores().groups.find(db);
    if (g != Stores().groups.end() && g->second.active) {
      // Must come before UndoUnit, which would otherwise record kStoreError in place of the status
      // that made the backend drop the transaction.
      if (g->second.pending > 0 && !CurrentBackend().InTransaction(db)) g->second.lost = s;
      UndoUnit(db, g->second);
    } else {
      CurrentBackend().Rollback(db);
    }
    it->second.open = false;
    it->second.failed = true;
    it->second.failure = s;
  }
  return s;
}

// Narrows the caller's span to the fixed record length. With length 80, a 100-byte record is cut
// to its first 80 bytes and a 79-byte one gives kBadRecordLength; a variable-length file takes any
// size.
Status CheckRecord(const OpenFile& file, std::span<const std::uint8_t>& record) {
  std::int16_t length = file.layout.recordLength;
  if (length == kVariableLength) return status::kOk;
  if (record.size() < static_cast<std::size_t>(length)) return status::kBadRecordLength;
  record = record.first(static_cast<std::size_t>(length));
  return status::kOk;
}

// Expects a record that has passed CheckRecord, so that every key segment lies inside it. A slot
// without segments is left empty rather than skipped, which clears whatever it held before.
void EncodeKeys(OpenFile& file, std::span<const std::uint8_t> record, EncodedKeys& keys) {
  for (int k = 0; k < 8; ++k) {
    keys.key[k] = {};
    if (!file.layout.keys.key[k].segmentCount) continue;
    EncodeKey(file.layout.keys.key[k], record, file.keys[k]);
    keys.key[k] = file.keys[k];
  }
}

// Fills the buffer up to the record length and pads with zeros. With a record length of 80, a
// 100-byte buffer and a 60-byte row, 60 bytes are copied, 20 are zeroed and the last 20 stay
// untouched. A deleted row counts as 0 bytes, so all 80 become zero.
void CopyOut(const OpenFile& file, const Row& row, std::span<std::uint8_t> buffer) {
  std::size_t room = buffer.size();
  if (file.layout.recordLength != kVariableLength)
    room = std::min(room, static_cast<std::size_t>(file.layout.recordLength));
  std::size_t n = row.deleted ? 0 : std::min(room, row.size);
  if (n) std::memcpy(buffer.data(), row.data, n);
  if (room > n) std::memset(buffer.data() + n, 0, room - n);
  if (file.layout.recordLength == kVariableLength && buffer.size() > room)
    std::memset(buffer.data() + room, 0, buffer.size() - room);
}

}  // namespace

// Accepts a lower-case t followed by 1 to 19 digits, enough for the largest 64-bit table number.
// So t12 passes, while t, T1 and t1x do not.
bool IsGeneratedTableName(const std::string& t) {
  if (t.size() < 2 || t.size() > 20 || t[0] != 't') return false;
  for (std::size_t i = 1; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

namespace {

// The catalog writes of one change, whole or not at all: a transaction of its own outside
// one (Begin takes the data set's write lock), a savepoint inside one.
struct CatalogUnit {
  Backend& backend;
  DatabaseId db;
  bool nested;
  Status result;
  bool done = false;
  CatalogUnit(Backend& b, DatabaseId d) : backend(b), db(d), nested(b.InTransaction(d)) {
    result = nested ? backend.CatalogSavepoint(db) : backend.Begin(db);
    // A unit that could not start counts as done, so the destructor does not roll back something
    // this object never began.
    done = result != status::kOk;
  }
  // Undoes the unit at most once and passes the status through, so callers can write return
  // unit.Fail(s). The InTransaction checks cover a backend that has already ended the transaction
  // itself.
  Status Fail(Status s) {
    if (!done) {
      done = true;
      if (nested) {
        if (backend.InTransaction(db)) backend.RollbackToCatalogSavepoint(db);
      } else if (backend.InTransaction(db)) {
        backend.Rollback(db);
      }
    }
    return s;
  }
  Status Finish() {
    // If the release or commit fails, the unit is not done yet, so Fail still rolls it back.
    Status s = nested ? backend.ReleaseCatalogSavepoint(db) : backend.Commit(db);
    if (s != status::kOk) return Fail(s);
    done = true;
    return s;
  }
  // Any return that skips Finish undoes the unit here; after Finish or Fail this does nothing.
  ~CatalogUnit() { Fail(status::kOk); }
};

// A catalog row the store can trust: a generated table name and a sound layout.
Status FindRow(Backend& backend, DatabaseId db, std::string_view name, CatalogRow& row) {
  Status s = backend.ReadCatalogRow(db, name, row);
  if (s == status::kOk && (!IsGeneratedTableName(row.table) || !IsSoundLayout(row.entry.layout)))
    s = status::kStoreCorrupt;
  return s;
}

}  // namespace

// Expects a folded name, and leaves entry unchanged unless the row is found and sound.
Status FindFileIn(Backend& backend, DatabaseId db, std::string_view name, FileEntry& entry) {
  CatalogRow row;
  Status s = FindRow(backend, db, name, row);
  if (s == status::kOk) entry = row.entry;
  return s;
}

// All or nothing: one row with a bad table name or layout makes the whole listing fail with an
// empty result.
Status ListFilesIn(Backend& backend, DatabaseId db, std::vector<FileEntry>& files) {
  files.clear();
  std::vector<CatalogRow> rows;
  Status s = backend.ReadCatalog(db, rows);
  for (const CatalogRow& row : rows) {
    if (s != status::kOk) break;
    if (!IsGeneratedTableName(row.table) || !IsSoundLayout(row.entry.layout)) s = status::kStoreCorrupt;
    else files.push_back(row.entry);
  }
  if (s != status::kOk) files.clear();
  return s;
}

Status CreateFileIn(Backend& backend, DatabaseId db, const FileEntry& entry) {
  if (!IsSoundLayout(entry.layout)) return status::kBadRecordLength;
  CatalogRow existing;
  // Looked up before the unit starts, so that asking for an existing name does not take the write
  // lock. The answer can be outdated by the time of the insert, which is why the duplicate check
  // below is needed as well.
  Status s = backend.ReadCatalogRow(db, entry.name, existing);
  if (s == status::kOk) return status::kAccessDenied;
  if (s != status::kFileNotFound) return s;
  CatalogUnit unit(backend, db);
  if (unit.result != status::kOk) return unit.result;
  std::int64_t number = 0;
  if ((s = backend.TakeTableNumber(db, number)) != status::kOk) return unit.Fail(s);
  // Number 7 gives the text 7 here and the table name t7 on the next line.
  CatalogRow row{entry, std::to_string(number)};
  row.table.insert(0, 1, 't');
  if ((s = backend.CreateTable(db, row.table, entry.layout)) != status::kOk) return unit.Fail(s);
  s = backend.InsertCatalogRow(db, row);
  // Another clerk made the file first.
  if (s == status::kDuplicateKey) s = status::kAccessDenied;
  if (s != status::kOk) return unit.Fail(s);
  return unit.Finish();
}

Status DropFileIn(Backend& backend, DatabaseId db, std::string_view name) {
  CatalogRow row;
  // Reads the row directly instead of through FindRow, so a file whose layout is unsound can still
  // be dropped. The table name is still checked, because it goes to DropTable.
  Status s = backend.ReadCatalogRow(db, name, row);
  if (s != status::kOk) return s;
  if (!IsGeneratedTableName(row.table)) return status::kStoreCorrupt;
  CatalogUnit unit(backend, db);
  if (unit.result != status::kOk) return unit.result;
  s = backend.DropTable(db, row.table);
  if (s == status::kOk) s = backend.DeleteCatalogRow(db, name);
  if (s != status::kOk) return unit.Fail(s);
  return unit.Finish();
}

// Takes both names folded, and the new name as typed in shownTo. An existing target is replaced:
// its table and row go in the same unit as the rename, so a failed rename brings them back.
Status RenameFileIn(Backend& backend, DatabaseId db, std::string_view from, std::string_view to,
                    std::string_view shownTo) {
  CatalogRow fromRow, toRow;
  Status s = backend.ReadCatalogRow(db, from, fromRow);
  if (s != status::kOk) return s;
  if (!IsGeneratedTableName(fromRow.table)) return status::kStoreCorrupt;
  bool replacing = false;
  // Names that differ only in case fold to the same text, as with cust.dat and CUST.DAT. The row
  // is then its own target, and treating it as one to replace would drop the table being renamed.
  if (from != to) {
    s = backend.ReadCatalogRow(db, to, toRow);
    if (s == status::kOk) {
      if (!IsGeneratedTableName(toRow.table)) return status::kStoreCorrupt;
      replacing = true;
    } else if (s != status::kFileNotFound) {
      return s;
    }
  }
  CatalogUnit unit(backend, db);
  if (unit.result != status::kOk) return unit.result;
  if (replacing) {
    s = backend.DropTable(db, toRow.table);
    // The target's row goes before the rename, so that two rows never hold the same name.
    if (s == status::kOk) s = backend.DeleteCatalogRow(db, to);
    if (s != status::kOk) return unit.Fail(s);
  }
  s = backend.RenameCatalogRow(db, from, to, shownTo);
  if (s != status::kOk) return unit.Fail(s);
  return unit.Finish();
}

Status WriteSettingIn(Backend& backend, DatabaseId db, std::string_view name, std::string_view value) {
  CatalogUnit unit(backend, db);
  if (unit.result != status::kOk) return unit.result;
  Status s = backend.PutSetting(db, name, value);
  if (s != status::kOk) return unit.Fail(s);
  return unit.Finish();
}

// A fixed length must be at least 1 and hold every defined key. A variable-length file may have no
// keys at all, since a key segment could lie beyond the end of a short record.
bool IsSoundLayout(const FileLayout& layout) {
  std::int16_t length = layout.recordLength;
  if (length != kVariableLength && length < 1) return false;
  for (const KeyDefinition& key : layout.keys.key) {
    if (key.segmentCount == 0) continue;
    if (length == kVariableLength || !KeyFitsRecord(key, length)) return false;
  }
  return true;
}

Backend& CurrentBackend() {
  if (installed) return *installed;
  return Stores().server ? *Stores().server : SqliteBackend();
}
void SetBackend(Backend* backend) { installed = backend; }

// The old store is closed first: CloseStore needs the old backend to close its cursors and
// databases, and it also resets the address that is set next.
void UseStore(const StoreAddress& address) {
  CloseStore();
  Stores().address = address;
  if (address.kind == StoreKind::kPostgresql) Stores().server = MakePostgresBackend(address);
}

const StoreAddress& CurrentStoreAddress() { return Stores().address; }

// The new backend belongs to the caller and is not made current. Any kind other than PostgreSQL
// gives null, because the SQLite backend is a single shared object that cannot be handed over.
std::unique_ptr<Backend> MakeBackend(const StoreAddress& address) {
  if (address.kind == StoreKind::kPostgresql) return MakePostgresBackend(address);
  return nullptr;
}

// Both sides are compared after resolving, so symbolic links and relative spellings still match.
// The data directory is tested first and wins if it is also the base directory; a directory that
// matches none gives an empty place.
std::string PlaceOf(const std::string& resolvedDir) {
  const HostState& st = State();
  std::string resolved;
  if (!st.dataDir.empty() && ResolveDirectory(st.dataDir, resolved) == status::kOk && resolved == resolvedDir)
    return kPlaceData;
  if (!st.baseDir.empty() && ResolveDirectory(st.baseDir, resolved) == status::kOk) {
    if (resolved == resolvedDir) return kPlaceBase;
    std::string filedefs;
    // The name is appended without a separator, so baseDir must end in one for this to mean its
    // subdirectory.
    if (ResolveDirectory(st.baseDir + "filedefs", filedefs) == status::kOk && filedefs == resolvedDir)
      return kPlaceFiledefs;
  }
  return {};
}

// SUB\CUST.DAT gives directory SUB and name CUST.DAT. A bare name gives an empty directory, which
// ResolveDirectory takes as the current one. When the name is refused, dir is already filled but
// name stays empty.
Status SplitHostPath(std::string_view path, std::string& dir, std::string& name, bool (*isName)(std::string_view)) {
  dir.clear();
  name.clear();
  if (IsDriveLetter(path)) return status::kInvalidDrive;
  std::size_t cut = path.find_last_of("/\\");
  std::string_view file = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // A separator in first position is kept, so that /CUST.DAT yields the root directory and not an
  // empty one.
  if (cut != std::string_view::npos) dir.assign(path.substr(0, cut == 0 ? 1 : cut));
  for (char& c : dir)
    if (c == '\\') c = '/';
  if (!isName(file)) return status::kBadName;
  name.assign(file);
  return status::kOk;
}

// Changes only ASCII a to z and ignores the locale, so a name folds to the same catalog key on
// every machine.
std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

bool IsStoreDiskFile(std::string_view diskName) {
  std::string folded = FoldName(diskName);
  std::string base = FoldName(kStoreFileName);
  // SQLite puts its write-ahead log, shared memory and rollback journal beside the database under
  // these suffixes.
  return folded == base || folded == base + "-WAL" || folded == base + "-SHM" || folded == base + "-JOURNAL";
}

Status ResolveDirectory(std::string_view dir, std::string& resolved) {
  std::string d(dir);
  for (char& c : d)
    if (c == '\\') c = '/';
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (d.empty()) d.push_back('.');
  char buffer[PATH_MAX];
  if (!::realpath(d.c_str(), buffer)) {
    Status s = StatusOfErrno(errno);
    // The two statuses must stay apart: ListStoreFiles takes kFileNotFound to mean a directory
    // without a store and reports an empty list, which would hide a missing directory.
    return s == status::kFileNotFound ? status::kPathNotFound : s;
  }
  struct stat st;
  // realpath also succeeds for an ordinary file, so the type needs its own test.
  if (::stat(buffer, &st) != 0 || !S_ISDIR(st.st_mode)) return status::kPathNotFound;
  resolved = buffer;
  return status::kOk;
}

// Looks up the spelling first, then the resolved path, and opens the database only if both miss.
// Only successes are remembered, so a directory without a store is tried again on the next call.
// On failure db is -1.
Status DatabaseOf(std::string_view dir, bool create, DatabaseId& db) {
  db = -1;
  auto& given = Stores().byGivenName;
  if (auto known = given.find(dir); known != given.end()) {
    db = known->second;
    return status::kOk;
  }
  std::string resolved;
  Status s = ResolveDirectory(dir, resolved);
  if (s != status::kOk) return s;
  auto& databases = Stores().databases;
  auto it = databases.find(resolved);
  if (it != databases.end()) {
    db = it->second;
    given.emplace(std::string(dir), db);
    return status::kOk;
  }
  s = CurrentBackend().OpenDatabase(DatabaseLocation{resolved, PlaceOf(resolved)}, create, db);
  if (s == status::kOk) {
    databases[resolved] = db;
    given.emplace(std::string(dir), db);
  }
  return s;
}

Status DataDatabase(bool create, DatabaseId& db) {
  db = -1;
  if (State().dataDir.empty()) return status::kPathNotFound;
  return DatabaseOf(State().dataDir, create, db);
}

void CloseStore() {
  StoreState& st = Stores();
  // The order matters: cursors are closed while their databases are open, and databases while
  // their backend exists. Resetting server earlier would make CurrentBackend fall through to
  // SQLite for ids that belong to PostgreSQL.
  for (Handle h = 0; h < kMaxHandles; ++h)
    if (st.handles[h].open) CloseHandle(h);
  for (auto& [dir, db] : st.databases) CurrentBackend().CloseDatabase(db);
  st.databases.clear();
  st.byGivenName.clear();
  st.transactions.clear();
  st.groups.clear();  // pending units of a group never ended are rolled back with their database
  st.server.reset();
  st.address = StoreAddress{};
}

Status TakePostingLock(const std::string& holder, bool& taken, std::string& heldBy) {
  taken = false;
  DatabaseId db;
  // Creates the data store if need be, because the lock is taken through its database. The caller
  // must look at taken as well as the status.
  Status s = DataDatabase(true, db);
  if (s != status::kOk) return s;
  return CurrentBackend().TakeRunLock(db, holder, taken, heldBy);
}

void ReleasePostingLock() {
  DatabaseId db;
  // Passes create as false, so that releasing a lock never makes a store.
  if (DataDatabase(false, db) == status::kOk) CurrentBackend().ReleaseRunLock(db);
}

namespace {

// The store database of a host path's directory (made when create is set) and the file's
// plain name.
Status StoreOfPath(std::string_view path, bool create, DatabaseId& db, std::string& name) {
  std::string dir;
  Status s = SplitHostPath(path, dir, name);
  if (s != status::kOk) return s;
  return DatabaseOf(dir, create, db);
}

// Whether a handle is open on the file (its folded name) of that store.
bool HasOpenHandle(DatabaseId db, const std::string& folded) {
  // Compares with the folded name OpenHandle stored, so the caller must fold its name too.
  for (const OpenFile& f : Stores().handles)
    if (f.open && f.db == db && f.name == folded) return true;
  return false;
}

}  // namespace

Status FindStoreFile(std::string_view path, FileEntry& entry) {
  std::string name;
  DatabaseId db;
  Status s = StoreOfPath(path, false, db, name);
  if (s != status::kOk) return s;
  return FindFileIn(CurrentBackend(), db, FoldName(name), entry);
}

Status ListStoreFiles(std::string_view dir, std::vector<FileEntry>& files) {
  files.clear();
  DatabaseId db;
  Status s = DatabaseOf(dir, false, db);
  // A directory that has no store simply has no host files, which is not an error here.
  if (s == status::kFileNotFound) return status::kOk;
  if (s != status::kOk) return s;
  return ListFilesIn(CurrentBackend(), db, files);
}

Status CreateStoreFile(std::string_view path, const FileLayout& layout) {
  std::string name;
  DatabaseId db;
  // Checked before the store is opened with create set, so a refused layout does not leave a new
  // database behind.
  if (!IsSoundLayout(layout)) return status::kBadRecordLength;
  Status s = StoreOfPath(path, true, db, name);
  if (s != status::kOk) return s;
  if ((s = BeforeWrite(db)) != status::kOk) return s;
  // The folded name is the catalog key; the name as typed is kept beside it for display.
  FileEntry entry{FoldName(name), name, layout};
  // Any failure counts as a failed write, even that the file already exists, and so undoes an open
  // transaction.
  return AfterWrite(db, CreateFileIn(CurrentBackend(), db, entry));
}

Status DeleteStoreFile(std::string_view path) {
  std::string name;
  DatabaseId db;
  Status s = StoreOfPath(path, false, db, name);
  if (s != status::kOk) return s;
  std::string folded = FoldName(name);
  // An open cursor still refers to the table that would be dropped.
  if (HasOpenHandle(db, folded)) return status::kAccessDenied;
  if ((s = BeforeWrite(db)) != status::kOk) return s;
  s = DropFileIn(CurrentBackend(), db, folded);
  // A missing file changed nothing, so an open transaction stays usable.
  return s == status::kFileNotFound ? s : AfterWrite(db, s);
}

Status RenameStoreFile(std::string_view fromPath, std::string_view toPath) {
  std::string fromDir, fromName, toDir, toName;
  Status s = SplitHostPath(fromPath, fromDir, fromName);
  if (s == status::kOk) s = SplitHostPath(toPath, toDir, toName);
  if (s != status::kOk) return s;
  std::string fromResolved, toResolved;
  if ((s = ResolveDirectory(fromDir, fromResolved)) != status::kOk) return s;
  if ((s = ResolveDirectory(toDir, toResolved)) != status::kOk) return s;
  // A rename moves a catalog entry within one store; it never carries records between two.
  if (fromResolved != toResolved) return status::kNotSameDevice;
  DatabaseId db;
  s = DatabaseOf(fromResolved, false, db);
  if (s != status::kOk) return s;
  std::string from = FoldName(fromName), to = FoldName(toName);
  // The target is checked too, because the rename drops the table of an existing target.
  if (HasOpenHandle(db, from) || HasOpenHandle(db, to)) return status::kAccessDenied;
  if ((s = BeforeWrite(db)) != status::kOk) return s;
  s = RenameFileIn(CurrentBackend(), db, from, to, toName);
  return s == status::kFileNotFound ? s : AfterWrite(db, s);
}

// Takes the lowest free slot. Key number 0 opens the file for access by record number only; 1 to 8
// choose a key. handle stays kNoHandle unless everything succeeds.
Status OpenHandle(std::string_view path, int keyNumber, Handle& handle) {
  handle = kNoHandle;
  std::string name;
  DatabaseId db;
  Status s = StoreOfPath(path, false, db, name);
  if (s != status::kOk) return s;
  auto& handles = Stores().handles;
  Handle free = kNoHandle;
  for (Handle h = 0; h < kMaxHandles; ++h)
    if (!handles[h].open) {
      free = h;
      break;
    }
  if (free == kNoHandle) return status::kTooManyOpenFiles;
  OpenFile& f = handles[free];
  // Clears the slot but leaves open false until the cursor exists, so each early return below
  // leaves the slot free.
  f = OpenFile{};
  f.name = FoldName(name);
  FileEntry entry;
  s = FindFileIn(CurrentBackend(), db, f.name, entry);
  if (s != status::kOk) return s;
  if (keyNumber != 0 && !entry.layout.HasKey(keyNumber)) return status::kNotKeyed;
  s = CurrentBackend().OpenCursor(db, f.name, keyNumber, f.cursor);
  if (s != status::kOk) return s;
  f.open = true;
  f.db = db;
  f.layout = entry.layout;
  f.keyNumber = keyNumber;
  handle = free;
  return status::kOk;
}

Status CloseHandle(Handle handle) {
  OpenFile* f = FileOf(handle);
  if (!f) return status::kInvalidHandle;
  CurrentBackend().CloseCursor(f->cursor);
  *f = OpenFile{};
  return status::kOk;
}

// Gives null for a number out of range as well as for a closed handle.
OpenFile* FileOf(Handle handle) {
  if (handle < 0 || handle >= kMaxHandles) return nullptr;
  OpenFile& f = Stores().handles[handle];
  return f.open ? &f : nullptr;
}

// A deleted record is a successful read that yields zeros and sets the flag. On failure the buffer
// is not touched and the flag is false.
Status ReadByNumber(OpenFile& file, std::int32_t recordNumber, std::span<std::uint8_t> buffer, bool* deleted) {
  Row row;
  Status s = CurrentBackend().ReadNumber(file.cursor, recordNumber, row);
  if (s == status::kOk) CopyOut(file, row, buffer);
  if (deleted) *deleted = s == status::kOk && row.deleted;
  return s;
}

// For the exact and at-or-after modes the buffer is both input and output: the caller places the
// key fields at their record positions, and the found record overwrites them. After a successful
// backend read file.current holds the record number, after a failed one -1.
Status ReadByKey(OpenFile& file, KeyedReadMode mode, std::span<std::uint8_t> buffer) {
  if (file.keyNumber == 0) return status::kNotKeyed;
  std::span<const std::uint8_t> key;
  if (mode == kReadExact || mode == kReadAtOrAfter) {
    const KeyDefinition& def = file.layout.keys.key[file.keyNumber - 1];
    // The key is read from the caller's buffer, so it must fit that buffer and not merely the
    // record length.
    if (!KeyFitsRecord(def, static_cast<int>(buffer.size()))) return status::kBadRecordLength;
    // Encoded into storage of the file, separate from the buffer that CopyOut overwrites later.
    EncodeKey(def, buffer, file.seekKey);
    key = file.seekKey;
  } else if (mode != kReadFirst && mode != kReadNext) {
    return status::kStoreError;
  }
  Row row;
  Status s = CurrentBackend().ReadKey(file.cursor, mode, key, row);
  if (s == status::kOk) {
    file.current = row.recordNumber;
    CopyOut(file, row, buffer);
  } else {
    file.current = -1;
  }
  return s;
}

// Each buffer carries one candidate key, as in ReadByKey. The backend reports in which the key it
// found a record for, and only that buffer receives the record; which is -1 on failure.
Status ReadByFirstOfKeys(OpenFile& file, std::span<const std::span<std::uint8_t>> buffers, int& which) {
  which = -1;
  if (file.keyNumber == 0) return status::kNotKeyed;
  const KeyDefinition& def = file.layout.keys.key[file.keyNumber - 1];
  // Sized up front because keys holds views into these vectors; growing this one by one is not
  // needed and the views stay valid through the read.
  std::vector<std::vector<std::uint8_t>> encoded(buffers.size());
  std::vector<std::span<const std::uint8_t>> keys(buffers.size());
  for (std::size_t k = 0; k < buffers.size(); ++k) {
    if (!KeyFitsRecord(def, static_cast<int>(buffers[k].size()))) return status::kBadRecordLength;
    EncodeKey(def, buffers[k], encoded[k]);
    keys[k] = encoded[k];
  }
  Row row;
  Status s = CurrentBackend().ReadFirstOfKeys(file.cursor, keys, which, row);
  // The index comes from the backend and selects a buffer below, so it is checked before use.
  if (s == status::kOk && (which < 0 || static_cast<std::size_t>(which) >= buffers.size())) s = status::kStoreError;
  if (s != status::kOk) {
    which = -1;
    file.current = -1;
    return s;
  }
  file.current = row.recordNumber;
  CopyOut(file, row, buffers[static_cast<std::size_t>(which)]);
  return s;
}

namespace {

// A record write outside a transaction is a transaction of its own on every backend, so
// that it takes the data set's write lock (waiting for another clerk's transaction as long
// as the store's busy rule says, never without bound) and never lands between another
// transaction's read and its rewrite. Inside one, the transaction rule applies.
template <class Write>
Status LockedWrite(DatabaseId db, Write write) {
  Backend& b = CurrentBackend();
  // Joins the open transaction: nothing is committed here, and a failure goes through AfterWrite,
  // which breaks the whole transaction or unit.
  if (b.InTransaction(db)) return AfterWrite(db, write());
  Status s = b.Begin(db);
  if (s != status::kOk) return s;
  s = write();
  if (s != status::kOk) {
    // A write on its own leaves no failed state behind, so the next write starts afresh.
    if (b.InTransaction(db)) b.Rollback(db);
    return s;
  }
  return b.Commit(db);
}

}  // namespace

Status AppendTo(OpenFile& file, std::span<const std::uint8_t> record) {
  Status s = CheckRecord(file, record);
  if (s == status::kOk) s = BeforeWrite(file.db);
  if (s != status::kOk) return s;
  EncodedKeys keys;
  // Keys are encoded before LockedWrite runs, so the write lock is not held during that work.
  EncodeKeys(file, record, keys);
  std::int32_t number;
  return LockedWrite(file.db, [&] { return CurrentBackend().Insert(file.cursor, record, keys, number); });
}

Status RewriteIn(OpenFile& file, std::int32_t recordNumber, std::span<const std::uint8_t> record) {
  Status s = CheckRecord(file, record);
  if (s == status::kOk) s = BeforeWrite(file.db);
  if (s != status::kOk) return s;
  // Returns before LockedWrite, so a negative number does not break an open transaction.
  // file.current is -1 after a failed keyed read and ends here if passed on.
  if (recordNumber < 0) return status::kEndOfFile;
  EncodedKeys keys;
  EncodeKeys(file, record, keys);
  return LockedWrite(file.db, [&] { return CurrentBackend().Update(file.cursor, recordNumber, record, keys); });
}

Status EraseIn(OpenFile& file, std::int32_t recordNumber) {
  Status s = BeforeWrite(file.db);
  if (s != status::kOk) return s;
  if (recordNumber < 0) return status::kEndOfFile;
  return LockedWrite(file.db, [&] { return CurrentBackend().Erase(file.cursor, recordNumber); });
}

std::int32_t CountOf(OpenFile& file) {
  std::int32_t n = 0;
  CurrentBackend().RecordCount(file.cursor, n);
  return n;
}

namespace {

// The map keeps the entry of a group that has ended, so the active flag decides, not the presence
// of an entry.
GroupState* GroupOf(DatabaseId db) {
  auto it = Stores().groups.find(db);
  return it != Stores().groups.end() && it->second.active ? &it->second : nullptr;
}

// Commits what the group holds and starts the count again; the group itself stays active.
Status CommitPending(DatabaseId db, GroupState& g) {
  Status s = status::kOk;
  if (g.outerOpen) s = CurrentBackend().Commit(db);
  g.outerOpen = false;
  g.pending = 0;
  // A loss is reported even if this commit worked, since units that had already returned kOk are
  // gone. It is reported once, and an error of the commit itself takes precedence.
  if (s == status::kOk && g.lost != status::kOk) s = g.lost;
  g.lost = status::kOk;
  return s;
}

// Asked only when a unit ends; no timer runs. With a limit of 50 units and 0 milliseconds the time
// condition always holds, so each unit is committed at once.
bool GroupIsDue(const GroupState& g) {
  if (g.pending >= g.maxUnits) return true;
  auto elapsed = std::chrono::steady_clock::now() - g.since;
  return elapsed >= std::chrono::milliseconds(g.maxMillis);
}

}  // namespace

Status BeginTransaction(DatabaseId db) {
  TransactionState& t = Stores().transactions[db];
  // Transactions do not nest. A failed one is not open, so beginning again simply discards its
  // failure.
  if (t.open) return status::kStoreError;
  t = TransactionState{};
  if (GroupState* g = GroupOf(db)) {
    Status s = status::kOk;
    if (!g->outerOpen) {
      s = CurrentBackend().Begin(db);
      g->outerOpen = s == status::kOk;
      // Time counts from the start of the backend transaction, so later units in it do not extend
      // the limit.
      g->since = std::chrono::steady_clock::now();
    }
    // Each unit gets a savepoint of its own, which lets UndoUnit remove it without touching the
    // pending ones.
    if (s == status::kOk) s = CurrentBackend().Savepoint(db);
    t.open = s == status::kOk;
    return s;
  }
  Status s = CurrentBackend().Begin(db);
  t.open = s == status::kOk;
  return s;
}

Status DeferKeyIndexes(std::string_view path) {
  std::string name;
  DatabaseId db;
  Status s = StoreOfPath(path, false, db, name);
  if (s != status::kOk) return s;
  return CurrentBackend().DeferKeyIndexes(db, FoldName(name));
}

Status EndTransaction(DatabaseId db) {
  TransactionState& t = Stores().transactions[db];
  GroupState* g = GroupOf(db);
  // Tested before open, which a failed write has already cleared. The work is undone by now, so
  // the caller only learns the write's status.
  if (t.failed) {
    Status s = t.failure;
    t = TransactionState{};
    return s;
  }
  if (!t.open) return status::kNoTransaction;
  t = TransactionState{};
  if (!g) return CurrentBackend().Commit(db);
  Status s = CurrentBackend().ReleaseSavepoint(db);
  if (s != status::kOk) {
    UndoUnit(db, *g);
    // With no loss recorded, the earlier units are still pending and only this unit's failure is
    // returned. Otherwise CommitPending reports the loss now and clears it.
    if (g->lost == status::kOk) return s;
    return CommitPending(db, *g);
  }
  ++g->pending;
  // With a limit of 3, the first two units return kOk while still uncommitted and the third
  // commits all three, unless the time limit comes first. Until that commit, kOk does not mean the
  // unit is permanent.
  return GroupIsDue(*g) ? CommitPending(db, *g) : status::kOk;
}

Status AbandonTransaction(DatabaseId db) {
  TransactionState& t = Stores().transactions[db];
  // The failing write has already undone everything, so abandoning only clears the mark and
  // succeeds.
  if (t.failed) {
    t = TransactionState{};
    return status::kOk;
  }
  if (!t.open) return status::kNoTransaction;
  t = TransactionState{};
  if (GroupState* g = GroupOf(db)) {
    UndoUnit(db, *g);
    return status::kOk;
  }
  return CurrentBackend().Rollback(db);
}

// Starts no backend transaction; the first BeginTransaction does. Limits are raised to at least 1
// unit and 0 milliseconds, and either of those minimums makes every unit commit when it ends.
Status BeginGroup(DatabaseId db, std::int32_t maxUnits, std::int32_t maxMillis) {
  if (Stores().transactions[db].open || GroupOf(db)) return status::kStoreError;
  GroupState& g = Stores().groups[db];
  g = GroupState{};
  g.active = true;
  g.maxUnits = std::max<std::int32_t>(maxUnits, 1);
  g.maxMillis = std::max<std::int32_t>(maxMillis, 0);
  return status::kOk;
}

Status CommitGroup(DatabaseId db) {
  GroupState* g = GroupOf(db);
  if (!g) return status::kNoTransaction;
  // Committing now would make the unfinished unit permanent along with the finished ones.
  if (Stores().transactions[db].open) return status::kStoreError;
  return CommitPending(db, *g);
}

Status EndGroup(DatabaseId db) {
  GroupState* g = GroupOf(db);
  if (!g) return status::kNoTransaction;
  TransactionState& t = Stores().transactions[db];
  if (t.open) {
    // A unit still open is not ended by leaving the group: it is undone.
    UndoUnit(db, *g);
    t = TransactionState{};
  }
  // Comes after the undo, so that only finished units are committed. The group ends even if this
  // fails.
  Status s = CommitPending(db, *g);
  *g = GroupState{};
  return s;
}

// Drops the open unit and all pending ones together, and with them any recorded loss.
Status AbandonGroup(DatabaseId db) {
  GroupState* g = GroupOf(db);
  if (!g) return status::kNoTransaction;
  Stores().transactions[db] = TransactionState{};
  Status s = status::kOk;
  // The backend may have ended the transaction by itself, which leaves nothing to roll back.
  if (g->outerOpen && CurrentBackend().InTransaction(db)) s = CurrentBackend().Rollback(db);
  *g = GroupState{};
  return s;
}

// Counts finished units only, not one still open, and gives 0 when no group is active.
std::int32_t UncommittedUnits(DatabaseId db) {
  GroupState* g = GroupOf(db);
  return g ? g->pending : 0;
}

}  // namespace host::store
