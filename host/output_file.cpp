/*
 * Puts output files on the disk, either by writing a temporary and renaming it or by appending in
 * place, and opens input files without waiting on special ones. A new file goes through
 * OpenOutputAside, writes to its descriptor and PutOutputInPlace; CloseOutput without that last
 * step drops the temporary. OutputFile carries the state between the calls: fd -1 means closed, an
 * empty aside means appending, and broken remembers a failed sync. Syncs of file contents go
 * through g_sync, while folders are synced with fsync directly.
 */
#include "host/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/status_codes.h"

namespace host {

namespace {

// One pointer for the whole process: changing it also affects outputs that are already open.
OutputSyncCall g_sync = ::fdatasync;

// "out.txt" gives ".", "/out.txt" gives "/" and "/a/out.txt" gives "/a". The root is a case of its
// own because cutting at position 0 would leave an empty name, which cannot be opened.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name beside path: a temporary left by a crash is never taken for a host file.
std::string AsidePattern(const std::string& path) {
  // "/a/out.txt" becomes "/a/.out.txt.XXXXXX". The temporary has to be in the same folder because
  // rename does not work across file systems.
  std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return folder + "." + NameOf(path) + ".XXXXXX";
}

// A new or renamed entry is part of the folder's own data, so syncing the file alone does not
// secure its name.
Status SyncFolder(const std::string& path) {
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return OutputStatusOfErrno(errno);
  int rc;
  do {
    rc = ::fsync(dir);
  } while (rc != 0 && errno == EINTR);
  // Kept before close, which may change errno.
  int err = errno;
  ::close(dir);
  return rc == 0 ? status::kOk : OutputStatusOfErrno(err);
}

// On failure errno is still that of the sync, and callers read it right after the call.
int SyncRetryingSignals(int fd) {
  int rc;
  do {
    rc = g_sync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The mode and owner of the file being replaced go to the new one before it takes the name.
void TakeOverPermissions(int fd, bool replacing, mode_t mode, uid_t owner, gid_t group) {
  // The owner goes first, since changing it can clear the set-user-ID and set-group-ID bits that
  // fchmod then puts back. The mask strips the file type from st_mode. Without an old file, the
  // 0600 that mkostemp gives is replaced by the ordinary mode.
  if (replacing) {
    if (::fchown(fd, owner, group) != 0) {
      // Only a privileged process may give a file away; the new file is then the writer's.
    }
    (void)::fchmod(fd, mode & 07777);
  } else {
    (void)::fchmod(fd, PlainFileMode());
  }
}

}  // namespace

mode_t PlainFileMode() {
  // The umask can be read only by setting another, so it is put back at once. With a umask of 022
  // the result is 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// g_sync is thereby never null, and the sync loop can call it unchecked.
void SetOutputSyncCall(OutputSyncCall call) { g_sync = call != nullptr ? call : ::fdatasync; }

// Gives code that has a descriptor but no OutputFile the same replaceable sync, with the same
// retry after a signal.
int SyncCall(int fd) { return SyncRetryingSignals(fd); }

Status OutputStatusOfErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return status::kDiskFull;
    case EIO:
      return status::kIoError;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return status::kPathNotFound;
    // An open with O_NOFOLLOW fails with ELOOP when the name is a symbolic link, hence the same
    // status as for other special files.
    case ELOOP:
      return status::kNotRegularFile;
    case EMFILE:
    case ENFILE:
      return status::kTooManyOpenFiles;
    case EISDIR:
      return status::kIsDirectory;
    default:
      return status::kAccessDenied;
  }
}

Status CheckOutputName(const std::string& path, bool& exists, mode_t& mode) {
  exists = false;
  mode = 0;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // A missing folder gives ENOENT too and passes here; creating the file afterwards then reports
    // kPathNotFound.
    if (errno == ENOENT) return status::kOk;
    return OutputStatusOfErrno(errno);
  }
  if (S_ISDIR(st.st_mode)) return status::kIsDirectory;
  if (!S_ISREG(st.st_mode)) return status::kNotRegularFile;
  exists = true;
  // The whole st_mode, file type included; TakeOverPermissions masks it before use.
  mode = st.st_mode;
  return status::kOk;
}

void OpenOutputAside(const std::string& path, OutputFile& out, Status& status) {
  // Whatever out held is overwritten without being closed, so pass one that has no open file.
  out = OutputFile{};
  out.path = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      status = status::kIsDirectory;
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      status = status::kNotRegularFile;
      return;
    }
    out.replacing = true;
    out.mode = st.st_mode;
    out.owner = st.st_uid;
    out.group = st.st_gid;
  } else if (errno != ENOENT) {
    status = OutputStatusOfErrno(errno);
    return;
  }
  std::string pattern = AsidePattern(path);
  // mkostemp writes the chosen name over the X characters, so it needs a writable buffer with a
  // closing zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    status = OutputStatusOfErrno(errno);
    return;
  }
  TakeOverPermissions(fd, out.replacing, out.mode, out.owner, out.group);
  out.fd = fd;
  out.aside = name.data();
  status = status::kOk;
}

void PutOutputInPlace(OutputFile& out, Status& status) {
  status = status::kOk;
  if (out.fd < 0 || out.aside.empty()) {
    status = status::kInvalidHandle;
    return;
  }
  // A sync that failed earlier decides the outcome; no new one is tried, and the errno stored then
  // gives the status.
  if (out.broken) {
    status = OutputStatusOfErrno(out.error);
  } else if (SyncRetryingSignals(out.fd) != 0) {
    status = OutputStatusOfErrno(errno);
  }
  // The descriptor is closed after a failure as well, but the first error is the one reported.
  // With fd at -1 a later CloseOutput does nothing.
  if (::close(out.fd) != 0 && status == status::kOk) status = OutputStatusOfErrno(errno);
  out.fd = -1;
  if (status == status::kOk) {
    // A special file put at the name meanwhile is not replaced either.
    bool exists = false;
    mode_t mode = 0;
    status = CheckOutputName(out.path, exists, mode);
  }
  if (status == status::kOk && ::rename(out.aside.c_str(), out.path.c_str()) != 0) status = OutputStatusOfErrno(errno);
  if (status != status::kOk) {
    ::unlink(out.aside.c_str());
    out.aside.clear();
    return;
  }
  // From here the new file has its name. If the folder sync fails, status says so, but the rename
  // is not undone.
  out.aside.clear();
  // The rename itself is on the disk only when the folder is.
  status = SyncFolder(out.path);
}

void OpenOutputAppend(const std::string& path, OutputFile& out, Status& status) {
  out = OutputFile{};
  out.path = path;
  // O_NONBLOCK: a FIFO is refused below instead of waiting for a reader.
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Opening and creating are separate steps, so that it is known whether the name is new and the
  // folder needs a sync.
  if (fd < 0 && errno == ENOENT) {
    // If something appears at the name between the two opens, O_EXCL makes this one fail, and
    // EEXIST is reported as kAccessDenied.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 && SyncFolder(path) != status::kOk) {
      // The new name reaches the disk with the first sync of the folder's next change at the
      // latest; the file's contents are synced on their own.
    }
  }
  if (fd < 0) {
    status = OutputStatusOfErrno(errno);
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    status = S_ISDIR(st.st_mode) ? status::kIsDirectory : status::kNotRegularFile;
    ::close(fd);
    return;
  }
  // The flag was needed just for the open; reads and writes use the descriptor in its normal
  // blocking state.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  out.fd = fd;
  // What the file holds on opening counts as synced. If it has 500 bytes, 120 are added and the
  // first sync fails, it is cut back to 500.
  out.syncedSize = st.st_size;
  status = status::kOk;
}

void SyncOutput(OutputFile& out, Status& status) {
  status = status::kOk;
  if (out.fd < 0) {
    status = status::kInvalidHandle;
    return;
  }
  if (!out.broken && SyncRetryingSignals(out.fd) != 0) {
    // Stays set for the life of this output, so later calls skip the sync and return the same
    // error.
    out.broken = true;
    out.error = errno;
  }
  if (out.broken) {
    status = OutputStatusOfErrno(out.error);
    // A file written aside needs no cutting, as a broken one is not renamed. For an appended file
    // the position moves back too, or the next write would leave a gap of zeros.
    if (out.aside.empty()) {
      // What was written since the last good sync may be gone or half there: it goes.
      if (::ftruncate(out.fd, out.syncedSize) == 0) (void)SyncRetryingSignals(out.fd);
      ::lseek(out.fd, out.syncedSize, SEEK_SET);
    }
    return;
  }
  struct stat st;
  if (out.aside.empty() && ::fstat(out.fd, &st) == 0) out.syncedSize = st.st_size;
}

void CloseOutput(OutputFile& out, Status& status) {
  status = status::kOk;
  // An output that is closed already counts as success, so this may follow PutOutputInPlace.
  if (out.fd < 0) return;
  if (out.aside.empty()) {
    // Appending: what is there is synced (or cut back to the last good sync).
    SyncOutput(out, status);
  }
  if (::close(out.fd) != 0 && status == status::kOk) status = OutputStatusOfErrno(errno);
  out.fd = -1;
  // The temporary still has its own name, so PutOutputInPlace has not run and the content is
  // dropped.
  if (!out.aside.empty()) {
    ::unlink(out.aside.c_str());
    out.aside.clear();
  }
}

void MakeAsideFolder(const std::string& path, std::string& folder, Status& status) {
  // Empty after any failure, and RemoveAsideFolder ignores an empty name, so a caller can clean up
  // without checking.
  folder.clear();
  bool exists = false;
  mode_t mode = 0;
  status = CheckOutputName(path, exists, mode);
  if (status != status::kOk) return;
  std::string pattern = AsidePattern(path);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    status = OutputStatusOfErrno(errno);
    return;
  }
  folder = name.data();
}

void PutMadeFileInPlace(const std::string& made, const std::string& path, Status& status) {
  bool exists = false;
  mode_t mode = 0;
  status = CheckOutputName(path, exists, mode);
  if (status != status::kOk) return;
  struct stat old {};
  // If the old file vanished between the two looks, the made one gets the permissions of a new
  // file.
  if (exists && ::lstat(path.c_str(), &old) != 0) exists = false;
  // Reading rights are enough to sync a file and to change its mode and owner. O_NOFOLLOW refuses
  // a link at made.
  int fd = ::open(made.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    status = OutputStatusOfErrno(errno);
    return;
  }
  TakeOverPermissions(fd, exists, old.st_mode, old.st_uid, old.st_gid);
  if (SyncRetryingSignals(fd) != 0) status = OutputStatusOfErrno(errno);
  if (::close(fd) != 0 && status == status::kOk) status = OutputStatusOfErrno(errno);
  // After a failure made stays where it is; RemoveAsideFolder clears it away with its folder.
  if (status == status::kOk && ::rename(made.c_str(), path.c_str()) != 0) status = OutputStatusOfErrno(errno);
  if (status == status::kOk) status = SyncFolder(path);
}

void RemoveAsideFolder(const std::string& folder) {
  if (folder.empty()) return;
  if (DIR* d = ::opendir(folder.c_str())) {
    // Names are collected first, because deleting entries while readdir walks the folder leaves it
    // open which ones it still returns.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    for (const std::string& n : names) ::unlink((folder + "/" + n).c_str());
  }
  ::rmdir(folder.c_str());
}

void OpenInputFile(const std::string& path, long long limit, int& fd, Status& status) {
  fd = -1;
  // O_NONBLOCK: opening a FIFO without a writer must not wait; it is refused below.
  int f = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (f < 0) {
    int err = errno;
    if (err == ENOENT) {
      // ENOENT does not tell whether the file or its folder is missing. For "/data/x.txt" an
      // existing "/data" gives kFileNotFound, otherwise kPathNotFound.
      struct stat st;
      status = ::stat(FolderOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? status::kFileNotFound
                                                                               : status::kPathNotFound;
    } else {
      // Links are followed here, unlike for outputs, so ELOOP means a chain of links that leads
      // nowhere.
      status = err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP ? status::kPathNotFound
               : err == EMFILE || err == ENFILE                   ? status::kTooManyOpenFiles
                                                                  : status::kAccessDenied;
    }
    return;
  }
  struct stat st;
  if (::fstat(f, &st) != 0) {
    status = status::kAccessDenied;
  } else if (S_ISDIR(st.st_mode)) {
    status = status::kAccessDenied;
  } else if (!S_ISREG(st.st_mode)) {
    status = status::kNotRegularFile;
  } else if (limit >= 0 && st.st_size > limit) {
    // A file of exactly limit bytes still passes; with limit 0 just an empty one does.
    status = status::kFileTooLarge;
  } else {
    int flags = ::fcntl(f, F_GETFL);
    if (flags >= 0) ::fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
    fd = f;
    status = status::kOk;
    return;
  }
  ::close(f);
}

}  // namespace host
