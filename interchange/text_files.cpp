// Text file access on the files of the operating system. Handles are the system's file
// descriptors; system errors are turned into the DOS-style codes the callers expect.
#include "interchange/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "host/output_file.h"
#include "host/status_codes.h"

namespace interchange {
namespace {

namespace st = host::status;

// These three are shared by all handles of the process. The first two always point to a callable
// function, since their setters put the system call back for nullptr; the observer may be null and
// is tested before use.
TextWriteCall g_write = ::write;
TextTruncateCall g_truncate = ::ftruncate;
TextSyncObserver g_syncObserver = nullptr;
// The handles of files opened for writing through the host's output path, by descriptor.
std::map<int, host::OutputFile> g_outputs;

// Null means that the handle was opened for reading, or is not open at all, and is then served by
// plain system calls. The pointer holds only until the entry is erased by TextClose or
// TextPutInPlace.
host::OutputFile* OutputOf(host::Handle handle) {
  auto it = g_outputs.find(handle);
  return it == g_outputs.end() ? nullptr : &it->second;
}

// Only an ASCII letter before the colon counts: "C:X" is a drive name, "1:X" is an ordinary file
// name.
bool StartsWithDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The name as the system spells it, or a status when it cannot be used.
host::Status SystemPath(std::string_view name, std::string& path) {
  if (name.empty()) return st::kFileNotFound;
  // A name of exactly 80 characters still passes; 81 is refused.
  if (name.size() > static_cast<std::size_t>(kMaxTextFileName)) return st::kPathNotFound;
  if (StartsWithDrive(name)) return st::kInvalidDrive;
  // The system calls take the name as a C string, which would end at the NUL and name another
  // file.
  if (name.find('\0') != std::string_view::npos) return st::kFileNotFound;
  path.assign(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return st::kOk;
}

bool DirectoryOfExists(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat s;
  return ::stat(dir.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

host::Status FromErrno(int err, const std::string* path = nullptr) {
  switch (err) {
    case ENOENT:
      return (path && !DirectoryOfExists(*path)) ? st::kPathNotFound : st::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return st::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return st::kTooManyOpenFiles;
    case EBADF:
      return st::kInvalidHandle;
    // A full disk, a used-up quota and the file size limit share one code, because TextWriteLine
    // answers that code by cutting the partial line away.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return st::kDiskFull;
    case EIO:
      return st::kIoError;
    default:
      return st::kAccessDenied;  // EACCES, EPERM, EISDIR, EROFS, EEXIST, ETXTBSY ...
  }
}

// Moving by 0 from the current place only reads the offset. On a failure position keeps its old
// value.
host::Status CurrentPosition(host::Handle handle, std::int64_t& position) {
  off_t p = ::lseek(handle, 0, SEEK_CUR);
  if (p < 0) return FromErrno(errno);
  position = p;
  return st::kOk;
}

host::Status MoveTo(host::Handle handle, std::int64_t position) {
  if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return FromErrno(errno);
  return st::kOk;
}

// Writes all bytes or reports why not: 104 when fewer were written.
host::Status WriteAll(host::Handle handle, const std::uint8_t* bytes, std::size_t count) {
  if (handle < 0) return st::kInvalidHandle;
  std::size_t done = 0;
  host::Status result = st::kOk;
  while (done < count) {
    ssize_t n = g_write(handle, bytes + done, count - done);
    if (n < 0) {
      // Interrupted by a signal before any byte was written: not a failure, so the same bytes are
      // offered again.
      if (errno == EINTR) continue;
      host::Status s = FromErrno(errno);
      // A write that got some bytes out and then failed is a short write.
      result = (done > 0 || s == st::kDiskFull) ? st::kDiskFull : s;
      break;
    }
    // No progress and no error: leaving here avoids an endless loop, and the test below turns the
    // missing bytes into disk full.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (result == st::kOk && done < count) result = st::kDiskFull;
  return result;
}

bool IsLineEnd(std::uint8_t b) { return b == '\r' || b == '\n' || b == kEndOfText; }

}  // namespace

void SetTextWriteCall(TextWriteCall call) { g_write = call != nullptr ? call : ::write; }
void SetTextTruncateCall(TextTruncateCall call) { g_truncate = call != nullptr ? call : ::ftruncate; }
void SetTextSyncObserver(TextSyncObserver observer) { g_syncObserver = observer; }

void TextTruncate(host::Handle handle, std::uint32_t size, host::Status& status) {
  status = st::kOk;
  if (handle < 0) {
    status = st::kInvalidHandle;
    return;
  }
  int rc;
  do {
    rc = g_truncate(handle, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    status = FromErrno(errno);
    return;
  }
  // ftruncate leaves the file offset where it was. After a cut from 120 to 100 bytes a write at
  // the old offset would leave 20 zero bytes in between, so the offset moves to the new end.
  status = MoveTo(handle, size);
}

void TextSync(host::Handle handle, host::Status& status) {
  status = st::kOk;
  if (handle < 0) {
    status = st::kInvalidHandle;
    return;
  }
  // Files opened for writing are synced through their host::OutputFile and not by the bare
  // descriptor, so that the host's output path sees the result of each sync.
  if (host::OutputFile* out = OutputOf(handle)) {
    host::SyncOutput(*out, status);
  } else if (host::SyncCall(handle) != 0) {
    status = FromErrno(errno);
  }
  if (status == st::kOk && g_syncObserver != nullptr) g_syncObserver(handle);
}

void TextPutInPlace(host::Handle handle, host::Status& status) {
  status = st::kOk;
  auto it = g_outputs.find(handle);
  // Only an output with a name aside can be put in place; for any other handle the call changes
  // nothing and the handle stays open.
  if (it == g_outputs.end() || it->second.aside.empty()) {
    status = st::kInvalidHandle;
    return;
  }
  host::PutOutputInPlace(it->second, status);
  // Erased whatever the status, since the handle is closed by now. The system may give the same
  // number to the next file, and an entry left behind would send that file's sync and close to the
  // wrong output.
  g_outputs.erase(it);
}

namespace {

// A descriptor above 32767 is refused before the cast, and handle keeps the value the caller gave
// it. The descriptor is not closed here: each caller does that when the result is false.
bool TakeHandle(int fd, host::Handle& handle, host::Status& status) {
  if (fd > 32767) {
    status = st::kTooManyOpenFiles;
    return false;
  }
  handle = static_cast<host::Handle>(fd);
  return true;
}

}  // namespace

void TextOpen(std::string_view name, std::int16_t mode, host::Handle& handle, host::Status& status) {
  status = st::kOk;
  handle = host::kNoHandle;
  std::string path;
  status = SystemPath(name, path);
  if (status != st::kOk) return;
  if (mode == kTextCreate) {
    host::OutputFile out;
    host::OpenOutputAside(path, out, status);
    // Callers get the plain access denied code for a directory, as FromErrno gives for EISDIR.
    if (status == st::kIsDirectory) status = st::kAccessDenied;
    if (status != st::kOk) return;
    if (!TakeHandle(out.fd, handle, status)) {
      // The close has a status of its own, so that the caller still sees too many open files.
      host::Status ignored;
      host::CloseOutput(out, ignored);
      return;
    }
    // From here on the map owns the output; TextSync, TextPutInPlace and TextClose find it by its
    // descriptor.
    g_outputs[out.fd] = std::move(out);
    return;
  }
  int fd = -1;
  // The -1 stands where TextOpenBounded passes its byte limit.
  host::OpenInputFile(path, -1, fd, status);
  if (status != st::kOk) return;
  if (!TakeHandle(fd, handle, status)) ::close(fd);
}

void TextOpenBounded(std::string_view name, std::int64_t limit, host::Handle& handle, host::Status& status) {
  status = st::kOk;
  handle = host::kNoHandle;
  std::string path;
  status = SystemPath(name, path);
  if (status != st::kOk) return;
  int fd = -1;
  host::OpenInputFile(path, limit, fd, status);
  if (status != st::kOk) return;
  if (!TakeHandle(fd, handle, status)) ::close(fd);
}

void TextOpenAppend(std::string_view name, host::Handle& handle, host::Status& status) {
  status = st::kOk;
  handle = host::kNoHandle;
  std::string path;
  status = SystemPath(name, path);
  if (status != st::kOk) return;
  host::OutputFile out;
  host::OpenOutputAppend(path, out, status);
  if (status == st::kIsDirectory) status = st::kAccessDenied;
  if (status != st::kOk) return;
  int fd = out.fd;
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    status = FromErrno(errno);
    host::Status ignored;
    host::CloseOutput(out, ignored);
    return;
  }
  if (end > 0) {
    std::uint8_t last = 0;
    // pread looks at the last byte without moving the offset, which stays at the end when there is
    // no Ctrl-Z. A 5-byte file ending in Ctrl-Z is positioned at 4, so the next write covers the
    // mark and the text goes on without a break.
    if (::pread(fd, &last, 1, end - 1) == 1 && last == kEndOfText) {
      ::lseek(fd, end - 1, SEEK_SET);
      out.syncedSize = end - 1;  // a cut back after a failed sync takes the old end of the text too
    }
  }
  if (!TakeHandle(fd, handle, status)) {
    host::Status ignored;
    host::CloseOutput(out, ignored);
    return;
  }
  g_outputs[fd] = std::move(out);
}

void TextClose(host::Handle handle, host::Status& status) {
  status = st::kOk;
  auto it = g_outputs.find(handle);
  // Outputs are closed through the host, which removes a new file that was never put in place. The
  // entry goes even when the close fails.
  if (it != g_outputs.end()) {
    host::CloseOutput(it->second, status);
    g_outputs.erase(it);
    return;
  }
  if (handle < 0 || ::close(handle) != 0) status = handle < 0 ? st::kInvalidHandle : FromErrno(errno);
}

void TextRead(host::Handle handle, std::span<std::uint8_t> buffer, std::int32_t& count, host::Status& status) {
  status = st::kOk;
  count = 0;
  if (handle < 0) {
    status = st::kInvalidHandle;
    return;
  }
  ssize_t n;
  do {
    n = ::read(handle, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    status = FromErrno(errno);
    return;
  }
  count = static_cast<std::int32_t>(n);
  // End of file is reported only when nothing was read: 10 bytes left for a buffer of 260 give
  // count 10 and a good status, and the next read gives 101.
  if (n == 0) status = st::kEndOfFile;
}

void TextWrite(host::Handle handle, std::span<const std::uint8_t> bytes, host::Status& status) {
  status = WriteAll(handle, bytes.data(), bytes.size());
}

void TextSeek(std::int32_t& position, host::Handle handle, std::int16_t method, host::Status& status) {
  status = st::kOk;
  // Any method other than the two named here counts from the start of the file.
  int whence = method == kSeekFromCurrent ? SEEK_CUR : method == kSeekFromEnd ? SEEK_END : SEEK_SET;
  off_t p = ::lseek(handle, static_cast<off_t>(position), whence);
  if (p < 0) {
    status = errno == EINVAL ? host::Status{25} : FromErrno(errno);  // 25: seek error
    return;
  }
  position = static_cast<std::int32_t>(p);
}

void TextRewind(host::Handle handle, host::Status& status) {
  std::int32_t zero = 0;
  TextSeek(zero, handle, kSeekFromStart, status);
}


void TextGetPos(host::Handle handle, std::uint32_t& position, host::Status& status) {
  std::int64_t p = 0;
  status = CurrentPosition(handle, p);
  if (status == st::kOk) position = static_cast<std::uint32_t>(p);
}

void TextSetPos(host::Handle handle, std::uint32_t& position, host::Status& status) {
  status = MoveTo(handle, position);
}

// Reads a whole buffer, finds the line in it and seeks back over the surplus, so the handle must
// be able to seek. With "AB", CR LF and "CD" in the file, 6 bytes are read, length is 2, 4 bytes
// are used up and the seek goes back by 2, to the C.
void TextReadRawLine(host::Handle handle, std::span<std::uint8_t> buffer, std::int32_t& length, host::Status& status) {
  length = 0;
  std::int32_t got = 0;
  TextRead(handle, buffer, got, status);
  if (status != st::kOk) {
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    return;
  }
  // A good status from TextRead means at least one byte, so buffer[0] exists.
  if (buffer[0] == kEndOfText) {
    // Stay on the Ctrl-Z: every later read finds the end of the text again.
    std::int32_t back = -got;
    host::Status ignored;
    TextSeek(back, handle, kSeekFromCurrent, ignored);
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    status = st::kEndOfFile;
    return;
  }
  std::int32_t end = 0;
  while (end < got && !IsLineEnd(buffer[end])) ++end;
  std::int32_t consumed = end;
  if (end < got) {
    ++consumed;  // the line end itself
    if (consumed < got && IsLineEnd(buffer[consumed])) ++consumed;  // CR LF and the like
  }
  length = end;
  std::fill(buffer.begin() + end, buffer.end(), std::uint8_t{0});
  if (consumed < got) {
    std::int32_t back = consumed - got;
    TextSeek(back, handle, kSeekFromCurrent, status);
    // With the position lost the line is not handed out, as the next read would not follow on from
    // it.
    if (status != st::kOk) length = 0;
  }
}

void TextReadLine(host::Handle handle, std::int16_t maxLength, host::TextRef text, host::Status& status) {
  text.clear();
  std::uint8_t line[kLineBufferSize];
  std::int32_t length = 0;
  TextReadRawLine(handle, line, length, status);
  if (status != st::kOk) return;
  // A negative maxLength counts as 0. The cut affects only the text: a line of 25 characters read
  // with maxLength 10 is used up whole, and the next call starts on the line after it.
  std::int32_t keep = std::min<std::int32_t>(length, std::max<std::int16_t>(maxLength, 0));
  text.assign(std::string_view(reinterpret_cast<const char*>(line), static_cast<std::size_t>(keep)));
}

void TextWriteLine(host::Handle handle, std::span<const std::uint8_t> bytes, host::Status& status) {
  status = st::kOk;
  if (bytes.empty()) return;
  // Remembered before writing, as the place to cut back to when the disk fills.
  std::int64_t lineStart = 0;
  status = CurrentPosition(handle, lineStart);
  if (status != st::kOk) return;
  bool addLineEnd = bytes.back() != kEndOfText;
  // One write for the line and its end where the line is short enough to copy.
  std::uint8_t joined[4096 + 2];
  // 80 bytes go out as one write of 82. A line of 5000 takes a second write for its CR LF, and a
  // line that ends in Ctrl-Z goes out as it is.
  if (addLineEnd && bytes.size() <= 4096) {
    std::memcpy(joined, bytes.data(), bytes.size());
    joined[bytes.size()] = '\r';
    joined[bytes.size() + 1] = '\n';
    status = WriteAll(handle, joined, bytes.size() + 2);
  } else {
    status = WriteAll(handle, bytes.data(), bytes.size());
    if (status == st::kOk && addLineEnd) {
      static const std::uint8_t kCrLf[2] = {'\r', '\n'};
      status = WriteAll(handle, kCrLf, 2);
    }
  }
  if (status == st::kDiskFull) {
    // Readers must find the end of the text after the last whole line: the partial line
    // goes (cutting back frees the room the Ctrl-Z needs) and the end of the text takes its place.
    host::Status cut;
    // The cut has its own status, so the caller still gets disk full even when the clean-up
    // succeeds. The Ctrl-Z is written only after a good cut; otherwise it would land behind the
    // partial line.
    TextTruncate(handle, static_cast<std::uint32_t>(lineStart), cut);
    if (cut == st::kOk) {
      const std::uint8_t eot = kEndOfText;
      WriteAll(handle, &eot, 1);
    }
  }
}

void TextWriteString(host::Handle handle, std::string_view text, host::Status& status) {
  TextWriteLine(handle, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), status);
}

// Counts CRs backwards from the position and stops behind the one that ends the line before the
// target. With "AB" and "CD", each ended by CR LF, and position 8, a lineCount of 1 passes the CR
// at 6, stops at the CR at 2 and moves to 4, the C. A lineCount of 0 stops at the CR at 6 and
// moves back to 8.
void TextSeekBackLines(host::Handle handle, std::int32_t lineCount, host::Status& status) {
  std::int64_t p = 0;
  status = CurrentPosition(handle, p);
  if (status != st::kOk) return;
  if (p == 0) {
    status = st::kEndOfFile;  // no line lies before the start of the file
    return;
  }
  std::int32_t k = std::max<std::int32_t>(lineCount, 0);
  std::int64_t blockEnd = p;
  // Kept outside the block loop, so that a CR at the end of one block still knows of the LF that
  // begins the block after it.
  bool nextIsLf = false;  // whether the byte after the one being looked at is LF
  std::uint8_t block[kBackSearchBlock];
  while (blockEnd > 0) {
    std::int64_t blockStart = std::max<std::int64_t>(0, blockEnd - kBackSearchBlock);
    auto want = static_cast<std::size_t>(blockEnd - blockStart);
    // pread leaves the offset alone, so the position is unchanged on each path that finds no line.
    ssize_t n = ::pread(handle, block, want, static_cast<off_t>(blockStart));
    if (n != static_cast<ssize_t>(want)) {
      status = n < 0 ? FromErrno(errno) : st::kEndOfFile;
      return;
    }
    for (std::int64_t i = static_cast<std::int64_t>(want) - 1; i >= 0; --i) {
      std::uint8_t b = block[i];
      if (b == '\r' && --k < 0) {
        status = MoveTo(handle, blockStart + i + 1 + (nextIsLf ? 1 : 0));
        return;
      }
      nextIsLf = (b == '\n');
    }
    blockEnd = blockStart;
  }
  // The first line has no CR before it. In the example above a lineCount of 2 uses up both CRs,
  // leaving k at 0, and the target is the start of the file; a lineCount of 3 leaves 1, which is
  // more lines than there are.
  if (k == 0) {
    status = MoveTo(handle, 0);
  } else {
    status = st::kEndOfFile;  // position unchanged
  }
}

}  // namespace interchange
