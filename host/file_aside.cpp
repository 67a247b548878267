#include "host/file_aside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/output_file.h"

namespace host {

namespace {

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal may interrupt the write before anything is written; the same bytes are then tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAside(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A hidden name: a temporary left by a crash is never taken for a host file.
  std::string pattern = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + name + ".XXXXXX";
  std::vector<char> aside(pattern.begin(), pattern.end());
  aside.push_back('\0');

  int fd = ::mkostemp(aside.data(), O_CLOEXEC);
  if (fd < 0) {
    error = path + ": the new contents cannot be written beside it: " + std::strerror(errno);
    return false;
  }
  auto fail = [&](const std::string& what) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(aside.data());
    error = path + ": " + what + ": " + std::strerror(err);
    return false;
  };
  // A replaced regular file keeps its permissions (a clerk's 0600 settings stay private);
  // a link or special file at the name is replaced by a plain new file.
  struct stat old;
  mode_t mode = PlainFileMode();
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only a privileged process may give a file away.
    }
  }
  if (::fchmod(fd, mode) != 0) return fail("cannot be written");
  if (!WriteAll(fd, bytes)) return fail("cannot be written");
  if (SyncCall(fd) != 0) return fail("cannot be synced");
  int closing = ::close(fd);
  fd = -1;
  if (closing != 0) return fail("cannot be written");
  if (::rename(aside.data(), path.c_str()) != 0) return fail("cannot be replaced");
  // The rename itself is on the disk only when the folder is.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) {
    int err = errno;
    if (dir >= 0) ::close(dir);
    error = path + ": its folder cannot be synced: " + std::strerror(err);
    return false;
  }
  ::close(dir);
  return true;
}

}  // namespace host
