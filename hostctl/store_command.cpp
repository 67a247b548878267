// hostctl store copy --to ADDRESS, hostctl store use ADDRESS, hostctl files: moving a data
// set between stores (SQLite beside its directories, a PostgreSQL server) and listing its files.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/host_state.h"
#include "host/messages.h"
#include "host/settings.h"
#include "host/status_codes.h"
#include "host/store/sqlite_backend.h"
#include "host/store/store.h"
#include "host/store/store_copy.h"
#include "hostctl/command_registry.h"

namespace hostctl {

namespace {

// The directories of the data set with their places, data last (so that a copy's commits
// end with the ledger).
struct PlaceDir {
  std::string dir;
  // Only the pointer is kept, so the text must outlive the struct; the store's place constants are
  // used for it.
  const char* place;
};

// The join with filedefs adds no separator, so baseDir has to end with one: "b/" gives
// "b/filedefs". Without a data directory the list has two entries instead of three.
std::vector<PlaceDir> PlacesOfDataSet() {
  const host::HostState& st = host::State();
  std::vector<PlaceDir> places = {{st.baseDir, host::store::kPlaceBase},
                                  {st.baseDir + "filedefs", host::store::kPlaceFiledefs}};
  if (!st.dataDir.empty()) places.push_back({st.dataDir, host::store::kPlaceData});
  return places;
}

std::string Meaning(host::Status s) { return host::StatusMeaning(s) + " (status " + std::to_string(s) + ")"; }

// The target's databases, with the transaction the copy runs in: one on a server, covering
// every directory; one a database on SQLite.
struct Target {
  // Points either at owned (a server) or at the shared SQLite backend, which this struct must not
  // destroy.
  host::store::Backend* backend = nullptr;
  std::unique_ptr<host::store::Backend> owned;
  std::vector<host::store::DatabaseId> databases;
  // True once at least one Begin has succeeded; while it is false, Abandon does nothing.
  bool open = false;
  // A destructor's body runs before the members are destroyed, so an early return in RunCopy rolls
  // back while the owned backend still exists.
  ~Target() { Abandon(); }
  // Each database is asked whether it is still in a transaction, because on a server they share
  // one: the first rollback ends it for the others as well.
  void Abandon() {
    if (!open) return;
    for (host::store::DatabaseId db : databases)
      if (backend->InTransaction(db)) backend->Rollback(db);
    open = false;
  }
};

// Works in four passes: settle the target address, open source and target databases for each
// directory, copy inside open transactions, then commit. Returns 2 for a request that makes no
// sense and 1 when a store fails or the target is occupied.
int RunCopy(const std::vector<std::string>& words) {
  std::string to;
  bool replace = false;
  // Starts at 1 because words[0] is "copy" itself. A --to with nothing after it fails the length
  // test and ends in the message for unexpected words.
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--to" && i + 1 < words.size()) to = words[++i];
    else if (words[i].rfind("--to=", 0) == 0) to = words[i].substr(5);
    else if (words[i] == "--replace") replace = true;
    else {
      std::cerr << "hostctl store copy: unexpected \"" << words[i]
                << "\"; usage: hostctl store copy --to ADDRESS [--replace]\n";
      return 2;
    }
  }
  if (to.empty()) {
    std::cerr << "hostctl store copy: give the target: hostctl store copy --to ADDRESS (postgresql://... or sqlite:)\n";
    return 2;
  }
  host::store::StoreAddress target;
  std::string problem;
  if (!host::store::ParseStoreAddress(to, target, problem)) {
    std::cerr << "hostctl store copy: --to: " << problem << "\n";
    return 2;
  }
  const host::store::StoreAddress& source = host::store::CurrentStoreAddress();
  // A server can hold several data sets, so a name is needed. The address comes first, then the
  // dataset setting in the clerk's file, folded, then the source's name; settings that cannot be
  // read just pass the choice on to the source.
  if (target.kind == host::store::StoreKind::kPostgresql && target.dataSet.empty()) {
    host::HostSettings settings;
    std::string error;
    if (!host::State().dataDir.empty() && host::ReadHostSettings(host::State().dataDir, settings, error))
      target.dataSet = host::store::FoldDataSetName(settings.dataSet);
    if (target.dataSet.empty()) target.dataSet = source.dataSet;
    if (target.dataSet.empty()) {
      std::cerr << "hostctl store copy: the target " << target.shown
                << " needs the data set's name: add ?dataset=NAME to it\n";
      return 2;
    }
  }
  // Tested after the name is filled in, so that an address without a name is compared by the name
  // it would really use. For SQLite the kind alone decides, since its stores lie in the data set's
  // own directories; for a server both connection and name must match.
  bool same = source.kind == target.kind &&
              (target.kind == host::store::StoreKind::kSqlite ||
               (source.connection == target.connection && source.dataSet == target.dataSet));
  if (same) {
    std::cerr << "hostctl store copy: the data set is kept in " << target.shown << " already\n";
    return 2;
  }

  host::store::Backend& from = host::store::CurrentBackend();
  Target t;
  if (target.kind == host::store::StoreKind::kPostgresql) {
    t.owned = host::store::MakeBackend(target);
    t.backend = t.owned.get();
  } else {
    t.backend = &host::store::SqliteBackend();
  }

  // places, sources and t.databases grow together, one entry for each directory that has files, so
  // index i means the same directory in all three. all also keeps the skipped ones.
  std::vector<PlaceDir> all = PlacesOfDataSet(), places;
  std::vector<host::store::DatabaseId> sources;
  std::vector<std::string> there;  // the files the target holds already
  for (const PlaceDir& p : all) {
    std::string resolved;
    host::Status s = host::store::ResolveDirectory(p.dir, resolved);
    host::store::DatabaseId src = -1, dst = -1;
    if (s == host::status::kOk) s = host::store::DatabaseOf(resolved, false, src);
    if (s == host::status::kFileNotFound) continue;  // a directory without files
    if (s == host::status::kOk) {
      // Opened first without creating, to learn whether the target already has this database; only
      // kFileNotFound leads to the second call, which creates it. Any other status stops the copy
      // below.
      s = t.backend->OpenDatabase({resolved, p.place}, false, dst);
      if (s == host::status::kOk) {
        std::vector<host::store::FileEntry> files;
        s = host::store::ListFilesIn(*t.backend, dst, files);
        // The place goes in front because the same name can occur in more than one directory.
        for (const host::store::FileEntry& f : files) there.push_back(std::string(p.place) + "/" + f.shownName);
      } else if (s == host::status::kFileNotFound) {
        s = t.backend->OpenDatabase({resolved, p.place}, true, dst);
      }
    }
    if (s != host::status::kOk) {
      std::cerr << "hostctl store copy: " << p.dir << ": " << Meaning(s) << "\n";
      return 1;
    }
    places.push_back(p);
    sources.push_back(src);
    t.databases.push_back(dst);
  }
  // A copy never mixes two data sets: one there is replaced whole, and only when asked.
  if (!there.empty() && !replace) {
    std::string named;
    for (std::size_t i = 0; i < there.size(); ++i) named += (i ? ", " : "") + there[i];
    std::cerr << "hostctl store copy: " << target.shown << " holds a data set already (" << there.size()
              << (there.size() == 1 ? " file: " : " files: ") << named
              << "); nothing was copied. Give --replace to replace it with this one whole\n";
    return 1;
  }
  // On a server one transaction holds every directory; SQLite has one for each.
  bool oneTransaction = target.kind == host::store::StoreKind::kPostgresql;
  // On a server the loop starts at the last database and so calls Begin once: with three, only i =
  // 2 runs. On SQLite it runs for 0, 1 and 2. With no databases the start is 0 and nothing is
  // begun.
  for (std::size_t i = oneTransaction && !t.databases.empty() ? t.databases.size() - 1 : 0; i < t.databases.size();
       ++i) {
    host::Status s = t.backend->Begin(t.databases[i]);
    if (s != host::status::kOk) {
      std::cerr << "hostctl store copy: " << target.shown << ": " << Meaning(s) << "\n";
      return 1;
    }
    // Set after each success, so that if the second Begin fails the destructor still rolls back
    // the first.
    t.open = true;
  }

  long files = 0, records = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::string failed;
    // The callback is given each file's name and record count; it adds to the totals and prints
    // the line. These lines appear before the commit, so only the closing "copied" line tells that
    // the copy stands.
    host::Status s = host::store::CopyDatabase(
        from, sources[i], *t.backend, t.databases[i],
        [&](const std::string& name, std::int32_t count) {
          ++files;
          records += count;
          std::cout << "  " << places[i].place << "/" << name << ": " << count << " records\n";
        },
        failed, replace);
    if (s != host::status::kOk) {
      // Rolls back before the message. No commit has run at this point on either kind of store, so
      // the databases handled earlier in the loop are undone too.
      t.Abandon();
      std::cerr << "hostctl store copy: " << places[i].place << "/" << failed << ": " << Meaning(s)
                << "; nothing was copied\n";
      return 1;
    }
  }
  for (std::size_t i = 0; i < t.databases.size(); ++i) {
    // On a server the first commit ends the shared transaction, and the remaining databases are
    // passed over here. On SQLite each has its own to commit.
    if (!t.backend->InTransaction(t.databases[i])) continue;
    host::Status s = t.backend->Commit(t.databases[i]);
    if (s != host::status::kOk) {
      t.Abandon();
      std::cerr << "hostctl store copy: " << target.shown << ": the copy was not committed: " << Meaning(s) << "\n";
      return 1;
    }
  }
  // Leaves the destructor nothing to roll back.
  t.open = false;
  std::cout << "copied " << files << " files (" << records << " records) to " << target.shown << "\n"
            << "point the data set at it with: hostctl store use "
            << (target.hasPassword ? std::string("ADDRESS (without its password)") : "'" + to + "'") << "\n";
  return 0;
}

int RunUse(const std::vector<std::string>& words) {
  // Two words because "use" itself is counted: "use sqlite:" is complete.
  if (words.size() != 2) {
    std::cerr << "hostctl store use: give the store: hostctl store use ADDRESS (postgresql://... or sqlite:)\n";
    return 2;
  }
  if (host::State().dataDir.empty()) {
    std::cerr << "hostctl store use: no data directory: give --data DIR or set SUITE_DATA\n";
    return 2;
  }
  std::string error;
  if (!host::WriteHostSetting(host::State().dataDir, "store", words[1], error)) {
    std::cerr << "hostctl store use: " << error << "\n";
    return 1;
  }
  host::store::StoreAddress address;
  // Parsed only to get the shown form for the message; the setting has been written by now, so the
  // result is not tested.
  host::store::ParseStoreAddress(words[1], address, error);
  std::cout << "the data set's files are now read from " << address.shown << "\n";
  return 0;
}

int RunStore(const CommandArgs& args) {
  // No words and a request for help print the same text, but the first is an error: it goes to the
  // error output and returns 2, while help goes to the standard output and returns 0.
  if (WantsHelp(args.words) || args.words.empty()) {
    (args.words.empty() ? std::cerr : std::cout)
        << "usage: hostctl store copy --to ADDRESS [--replace] | hostctl store use ADDRESS\n"
           "  copy --to ADDRESS [--replace]\n"
           "                      copies every file of the data set (base, filedefs/, data) and its settings\n"
           "                      from the store it is kept in to the store ADDRESS, in one transaction there:\n"
           "                      ADDRESS is postgresql://HOST/DB?dataset=NAME, or sqlite: for the SQLite\n"
           "                      stores in the data set's own directories. A store that holds files of the\n"
           "                      data set already is refused, naming them; with --replace it holds exactly\n"
           "                      this data set's files afterwards (the others are dropped).\n"
           "  use ADDRESS         writes the store into the data set's settings, so that every run reads\n"
           "                      its files there (an address with a password is refused: keep the\n"
           "                      password in ~/.pgpass or PGPASSWORD)\n";
    return args.words.empty() ? 2 : 0;
  }
  if (args.words[0] == "copy") return RunCopy(args.words);
  if (args.words[0] == "use") return RunUse(args.words);
  std::cerr << "hostctl store: no subcommand \"" << args.words[0] << "\" (copy, use)\n";
  return 2;
}

int RunFiles(const CommandArgs& args) {
  if (WantsHelp(args.words)) {
    std::cout << "usage: hostctl files\n"
                 "Lists the files of the data set, on whichever store it is kept: the directory's place\n"
                 "(base, filedefs, data), the name, the kind (record file, or keyed with its key count)\n"
                 "and the number of records (deleted ones included).\n";
    return 0;
  }
  if (!args.words.empty()) {
    std::cerr << "hostctl files: takes no arguments\n";
    return 2;
  }
  host::store::Backend& backend = host::store::CurrentBackend();
  std::cout << "store: " << host::store::CurrentStoreAddress().shown << "\n";
  for (const PlaceDir& p : PlacesOfDataSet()) {
    std::vector<host::store::FileEntry> files;
    host::Status s = host::store::ListStoreFiles(p.dir, files);
    host::store::DatabaseId db = -1;
    // A directory without files needs no database: db stays -1, and the loop below that would use
    // it has no rounds.
    if (s == host::status::kOk && !files.empty()) s = host::store::DatabaseOf(p.dir, false, db);
    if (s != host::status::kOk) {
      std::cerr << "hostctl files: " << p.dir << ": " << Meaning(s) << "\n";
      return 1;
    }
    for (const host::store::FileEntry& f : files) {
      // A value of -1 means no cursor was opened. The cursor is closed before the status is looked
      // at, so a failed count does not leave it open.
      host::store::CursorId c = -1;
      std::int32_t count = 0;
      s = backend.OpenCursor(db, f.name, 0, c);
      if (s == host::status::kOk) s = backend.RecordCount(c, count);
      if (c >= 0) backend.CloseCursor(c);
      if (s != host::status::kOk) {
        std::cerr << "hostctl files: " << p.place << "/" << f.shownName << ": " << Meaning(s) << "\n";
        return 1;
      }
      int keys = f.layout.KeyCount();
      // No keys gives "record", one gives "keyed (1 key)", three give "keyed (3 keys)".
      std::string kind = keys == 0 ? "record" : "keyed (" + std::to_string(keys) + (keys == 1 ? " key)" : " keys)");
      std::cout << p.place << "/" << f.shownName << "  " << kind << "  " << count << " records\n";
    }
  }
  return 0;
}

// The store command is registered once, and RunStore tells copy and use apart by the first word
// after it.
const CommandRegistrar kStore{"store", "copy the data set to another store, or choose its store: store copy|use",
                              RunStore};
const CommandRegistrar kFiles{"files", "list the data set's files: name, kind, record count", RunFiles};

}  // namespace

}  // namespace hostctl
