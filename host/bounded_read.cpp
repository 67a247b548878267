/*
 * Reads a whole file or an open descriptor into a string without holding more than a given number
 * of bytes. The path version checks kind and reported size on the descriptor it has opened, so the
 * checks concern the same file that is read, and then passes it to the stream version, which
 * counts the bytes that really arrive. The path version closes its own descriptor; the stream
 * version leaves the caller's open.
 */
#include "host/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

std::string LimitText(std::size_t limit) { return "is larger than " + std::to_string(limit) + " bytes"; }

}  // namespace

BoundedRead ReadBoundedStream(int fd, std::size_t limit, std::string& text, std::string& problem) {
  text.clear();
  problem.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal may interrupt the read before any byte arrives; that is no failure, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = std::strerror(errno);
      text.clear();
      return BoundedRead::kFailed;
    }
    if (n == 0) return BoundedRead::kRead;
    // Tested before appending, so text never exceeds the limit. A file of exactly limit bytes
    // still passes.
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      problem = LimitText(limit);
      text.clear();
      return BoundedRead::kTooLarge;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

BoundedRead ReadBoundedFile(const std::string& path, std::size_t limit, std::string& text, std::string& problem,
                            bool streams) {
  text.clear();
  problem.clear();
  // O_NONBLOCK: opening a FIFO that is refused must not wait for a writer first.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (streams ? 0 : O_NONBLOCK));
  if (fd < 0) {
    problem = std::strerror(errno);
    return errno == ENOENT ? BoundedRead::kMissing : BoundedRead::kFailed;
  }
  struct stat st;
  BoundedRead result;
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
    result = BoundedRead::kFailed;
  } else if (streams && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    result = ReadBoundedStream(fd, limit, text, problem);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "is not a regular file";
    result = BoundedRead::kNotRegular;
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    problem = LimitText(limit);
    result = BoundedRead::kTooLarge;
  } else {
    // The size may still grow while it is read: the read stops at the limit all the same.
    result = ReadBoundedStream(fd, limit, text, problem);
  }
  ::close(fd);
  return result;
}

}  // namespace host
