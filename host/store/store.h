// The file store as the host services see it: host paths split into a directory (which
// database) and a plain file name (which catalog entry), the databases of the directories
// in use, the table of open handles, the reads and writes of records with their keys, and
// the transaction rule (a failed write inside a transaction rolls it back).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/keyed_files.h"
#include "host/paths.h"
#include "host/store/backend.h"
#include "host/store/store_address.h"
#include "host/types.h"

namespace host::store {

// Splits a host path at its last '\' or '/' into the directory (without the separator;
// "" for the current directory) and the file name. Status 15 for a path that starts with a
// drive letter, kBadName when the file name is not one isName takes (by default a plain
// host file name, as the store keeps them).
Status SplitHostPath(std::string_view path, std::string& dir, std::string& name,
                     bool (*isName)(std::string_view) = IsPlainFileName);
// The catalog form of a plain file name: letters in capitals.
std::string FoldName(std::string_view name);
// Whether a file on disk is part of a store (STORE.DB and its journals), never a host file.
bool IsStoreDiskFile(std::string_view diskName);
// The directory as the file system names it ('\' made '/', no trailing separator, "" as
// "."); status 3 when it does not exist or is not a directory.
Status ResolveDirectory(std::string_view dir, std::string& resolved);

// Whether a file layout can be trusted: a record length of kVariableLength or 1 and more,
// at most 8 segments to a key, every segment of a known type and size inside the record,
// and keys only on files of fixed length. A catalog entry that fails it is damage (2002).
bool IsSoundLayout(const FileLayout& layout);

// The catalog rules, the same for every backend (the host's own store and the target of a
// copy): a file's entry is found by its folded name and refused as damage (2002) when its
// table name or layout is not one the store makes; a file is made with a table of a newly
// generated name (5 when the name is taken); a rename gives the records of from to the name
// to, dropping a file of that name whole; the catalog writes of each go in one unit (a
// transaction of their own outside one, taking the data set's write lock; a savepoint inside
// one), so they go whole or not at all.
Status FindFileIn(Backend& backend, DatabaseId db, std::string_view name, FileEntry& entry);  // 2 when none
Status ListFilesIn(Backend& backend, DatabaseId db, std::vector<FileEntry>& files);           // in name order
Status CreateFileIn(Backend& backend, DatabaseId db, const FileEntry& entry);
Status DropFileIn(Backend& backend, DatabaseId db, std::string_view name);                    // 2 when none
// Status 2 when from does not exist; renaming a file to its own name changes only the name it
// is shown by.
Status RenameFileIn(Backend& backend, DatabaseId db, std::string_view from, std::string_view to,
                    std::string_view shownTo);
// Sets one of the data set's settings in a unit of its own.
Status WriteSettingIn(Backend& backend, DatabaseId db, std::string_view name, std::string_view value);

// Chooses where the run's files are (StartHost does, from the store address of the run);
// every database open so far is closed first.
void UseStore(const StoreAddress& address);
const StoreAddress& CurrentStoreAddress();
// A backend of its own for an address (the PostgreSQL backend; nullptr for SQLite, whose one
// backend is SqliteBackend()), for work on two stores at once.
std::unique_ptr<Backend> MakeBackend(const StoreAddress& address);
// The place in the data set of a resolved directory: "data", "base", "filedefs", or "".
std::string PlaceOf(const std::string& resolvedDir);

// The posting-run lock of the data set (the backend's run lock on the data directory's
// database).
Status TakePostingLock(const std::string& holder, bool& taken, std::string& heldBy);
void ReleasePostingLock();

// The database of a directory (opened once, then cached); without create a directory
// without a store gives status 2.
Status DatabaseOf(std::string_view dir, bool create, DatabaseId& db);
// The database of the data directory of the host's state.
Status DataDatabase(bool create, DatabaseId& db);
// Closes every handle and database (StopHost).
void CloseStore();

// Looks a file up: status 2 when the directory has no store or the store no such file.
Status FindStoreFile(std::string_view path, FileEntry& entry);
// The files of the store of a directory in name order (none when it has no store).
Status ListStoreFiles(std::string_view dir, std::vector<FileEntry>& files);
// Creates an empty file (status 5 when it exists); the directory's store is made if needed.
Status CreateStoreFile(std::string_view path, const FileLayout& layout);
// Deletes a file and its records; status 5 while a handle is open on it.
Status DeleteStoreFile(std::string_view path);
// Gives the file at fromPath the name of toPath, replacing a file of that name whole: its
// records are gone and fromPath's are read under its name, or, on any failure, both files
// stay as they were. Status 5 while a handle is open on either, 2 when fromPath does not
// exist, 17 when the two are not in the same directory.
Status RenameStoreFile(std::string_view fromPath, std::string_view toPath);

// An open handle.
struct OpenFile {
  bool open = false;
  CursorId cursor = -1;
  DatabaseId db = -1;
  std::string name;  // folded
  FileLayout layout;
  int keyNumber = 0;                      // 0: opened as a record file
  std::int32_t current = -1;              // the last record read through a key (-1: none)
  std::vector<std::uint8_t> seekKey;      // the key of an exact or at-or-after read
  std::vector<std::uint8_t> keys[8];      // the keys of a record being written
};

Status OpenHandle(std::string_view path, int keyNumber, Handle& handle);
Status CloseHandle(Handle handle);
OpenFile* FileOf(Handle handle);  // nullptr when the handle is not open

// deleted, when given, tells whether the record was deleted (it reads as zeros).
Status ReadByNumber(OpenFile& file, std::int32_t recordNumber, std::span<std::uint8_t> buffer,
                    bool* deleted = nullptr);
Status ReadByKey(OpenFile& file, KeyedReadMode mode, std::span<std::uint8_t> buffer);
// A record known by any of several keys, the first preferred: each buffer holds one key in
// its key fields; the record found goes into the buffer of the key it was found by (which)
// and becomes the current record. 101 when no key has a record.
Status ReadByFirstOfKeys(OpenFile& file, std::span<const std::span<std::uint8_t>> buffers, int& which);
Status AppendTo(OpenFile& file, std::span<const std::uint8_t> record);
Status RewriteIn(OpenFile& file, std::int32_t recordNumber, std::span<const std::uint8_t> record);
Status EraseIn(OpenFile& file, std::int32_t recordNumber);
std::int32_t CountOf(OpenFile& file);

// Transactions on the store of one database: a write that fails while one is open rolls
// it back; the writes after that fail with the same status until it is ended or abandoned
// (ending it then gives that status, abandoning it 0).
Status BeginTransaction(DatabaseId db);
// For a file just created in the open transaction (a bulk load): its non-unique key indexes
// are built at the commit (Backend::DeferKeyIndexes).
Status DeferKeyIndexes(std::string_view path);
Status EndTransaction(DatabaseId db);
Status AbandonTransaction(DatabaseId db);

// Group commit. While a group is open on a database, a transaction is one unit of a larger
// backend transaction: BeginTransaction opens the backend transaction when none is open
// and a savepoint for the unit; a write that fails rolls back to the savepoint (only the
// unit is lost); EndTransaction releases the savepoint and commits every unit ended so far
// once maxUnits units are pending or maxMillis milliseconds have passed since the first of
// them; AbandonTransaction rolls back to the savepoint. CommitGroup commits the pending
// units at once; EndGroup commits them and leaves group mode. A commit that fails, or a
// failure after which the backend holds no transaction any more, loses the pending units:
// the status says so (EndTransaction's, CommitGroup's or EndGroup's).
Status BeginGroup(DatabaseId db, std::int32_t maxUnits, std::int32_t maxMillis);
Status CommitGroup(DatabaseId db);
Status EndGroup(DatabaseId db);
// Leaves group mode rolling every pending unit back (a run that must change nothing).
Status AbandonGroup(DatabaseId db);
// Units ended since the last commit of the group (0 when none or outside a group).
std::int32_t UncommittedUnits(DatabaseId db);

}  // namespace host::store
