// A full disk for the tests of everything that writes text files: after a budget of bytes
// every write comes up short. Bytes that overwrite what a file holds already need no new
// room, and a file cut back gives its room back, as on a real disk.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "interchange/text_files.h"

namespace interchange {

inline std::int64_t& TextWriteBudget() {
  static std::int64_t budget = -1;
  return budget;
}

inline ssize_t WriteWithinBudget(int fd, const void* bytes, std::size_t count) {
  struct stat s;
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &s) != 0 || here < 0) return ::write(fd, bytes, count);
  std::int64_t overwrite = std::max<std::int64_t>(0, static_cast<std::int64_t>(s.st_size) - here);
  std::size_t allowed = static_cast<std::size_t>(
      std::min<std::int64_t>(overwrite + TextWriteBudget(), static_cast<std::int64_t>(count)));
  if (allowed == 0) return 0;
  ssize_t n = ::write(fd, bytes, allowed);
  if (n > 0) {
    std::int64_t growth = std::max<std::int64_t>(0, here + n - static_cast<std::int64_t>(s.st_size));
    TextWriteBudget() = std::max<std::int64_t>(0, TextWriteBudget() - growth);
  }
  return n;
}

inline int TruncateGivingRoomBack(int fd, off_t size) {
  struct stat s;
  bool known = ::fstat(fd, &s) == 0;
  int rc = ::ftruncate(fd, size);
  if (rc == 0 && known && s.st_size > size) TextWriteBudget() += static_cast<std::int64_t>(s.st_size - size);
  return rc;
}

// After `bytes` more bytes every text file write comes up short; a negative value gives the
// disk back.
inline void SetTextWriteBudget(std::int64_t bytes) {
  TextWriteBudget() = bytes < 0 ? -1 : bytes;
  SetTextWriteCall(bytes < 0 ? nullptr : WriteWithinBudget);
  SetTextTruncateCall(bytes < 0 ? nullptr : TruncateGivingRoomBack);
}

}  // namespace interchange
