// Text file access: the files both programs read and write themselves (export files,
// worksheet templates, import files, import layouts, picker lists, exceptions files),
// as ordinary files on disk, outside the host's store.
//
// Every operation sets its status to 0 first and then to the DOS-style code of the first
// failing step: 2 file not found, 3 path not found (also a name longer than 80
// characters, which is refused rather than cut), 4 too many open files, 5 access denied,
// 6 invalid handle, 15 invalid drive (a name that starts with a drive letter), or the
// library's own 101 (end of file) and 104 (disk full: a write wrote fewer bytes than asked).
// Lines end with CR LF; the byte 0x1A (Ctrl-Z) ends the text. For reading, CR, LF and 0x1A
// all end a line. '\' and '/' both separate directories.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/types.h"

namespace interchange {

inline constexpr int kMaxTextFileName = 80;
inline constexpr int kLineBufferSize = 260;   // TextReadLine returns longer lines in pieces of this size
inline constexpr int kBackSearchBlock = 512;
inline constexpr std::uint8_t kEndOfText = 0x1A;

enum TextOpenMode : std::int16_t { kTextOpenRead = 0, kTextCreate = 1 };
enum SeekMethod : std::int16_t { kSeekFromStart = 0, kSeekFromCurrent = 1, kSeekFromEnd = 2 };

// mode kTextCreate makes a new file (read and write) written aside of the name through the
// host's output path (host/output_file.h): the file at the name, if any, stays as it was
// until TextPutInPlace; an existing name that is a link, a FIFO or a device is refused
// (kNotRegularFile). Any other mode opens an existing regular file for reading, without
// waiting on a FIFO or a device (kNotRegularFile). handle is -1 unless the open succeeded.
void TextOpen(std::string_view name, std::int16_t mode, host::Handle& handle, host::Status& status);
// Opens for reading and writing positioned at the end, on the final Ctrl-Z when the file
// ends with one (so that the next write replaces it); a missing file is created. A link or
// a special file is refused (kNotRegularFile). A failed sync cuts the file back to what the
// last good sync kept.
void TextOpenAppend(std::string_view name, host::Handle& handle, host::Status& status);
// Opens an existing file for reading only when it is a regular file of at most limit bytes
// (a file typed by hand, such as a layout); kNotRegularFile or kFileTooLarge otherwise.
void TextOpenBounded(std::string_view name, std::int64_t limit, host::Handle& handle, host::Status& status);
// Closes the file. A file made with kTextCreate that was not put in place is removed, and
// the old file at its name stays.
void TextClose(host::Handle handle, host::Status& status);
// A file made with kTextCreate: synced, closed, renamed onto its name and the folder synced.
// The handle is closed whatever the status; on a failure the old file stays.
void TextPutInPlace(host::Handle handle, host::Status& status);
// Reads up to buffer.size() bytes; count receives the bytes read. No bytes at all gives
// 101; fewer bytes than asked is no error.
void TextRead(host::Handle handle, std::span<std::uint8_t> buffer, std::int32_t& count, host::Status& status);
// Writes all the bytes; fewer written gives 104.
void TextWrite(host::Handle handle, std::span<const std::uint8_t> bytes, host::Status& status);
// position: in the signed offset, out the new position from the start.
void TextSeek(std::int32_t& position, host::Handle handle, std::int16_t method, host::Status& status);
void TextRewind(host::Handle handle, host::Status& status);
void TextGetPos(host::Handle handle, std::uint32_t& position, host::Status& status);
void TextSetPos(host::Handle handle, std::uint32_t& position, host::Status& status);

// One line of at most buffer.size() bytes into buffer (the line end is consumed, CR LF as
// one end); the rest of the buffer is zeroed. A line longer than the buffer comes in
// pieces. 101 at the end of the file or when the line starts with Ctrl-Z.
void TextReadRawLine(host::Handle handle, std::span<std::uint8_t> buffer, std::int32_t& length, host::Status& status);
// The next line (read through a 260-byte buffer) as a counted text, cut to maxLength
// characters and to the capacity of text.
void TextReadLine(host::Handle handle, std::int16_t maxLength, host::TextRef text, host::Status& status);
// Writes the bytes and CR LF (no CR LF when the last byte is Ctrl-Z); nothing at all for
// no bytes. When a write comes up short (104) the file is cut back to the start of the
// line and a Ctrl-Z put there, so that readers find the end of the text after the last
// whole line and no piece of the partial line stays behind.
void TextWriteLine(host::Handle handle, std::span<const std::uint8_t> bytes, host::Status& status);
void TextWriteString(host::Handle handle, std::string_view text, host::Status& status);
// Moves back lineCount line starts (0: to the start of the current line when already at
// one); 101, position unchanged, when the file has fewer lines before the position and
// whenever the position is the start of the file.
void TextSeekBackLines(host::Handle handle, std::int32_t lineCount, host::Status& status);

// Cuts the file back to size bytes (which needs no room on the disk) and positions it there.
void TextTruncate(host::Handle handle, std::uint32_t size, host::Status& status);
// Puts the file's data on the disk (fdatasync): a power cut after it keeps what was written.
// A failure is final: every later sync of the handle fails too, and a file made with
// kTextCreate can no longer be put in place (host::SetOutputSyncCall makes it fail in tests).
void TextSync(host::Handle handle, host::Status& status);

// The system call every write of the text files goes through: ::write, unless a test puts
// in one that comes up short as a full disk does (full_disk_fixture.h). nullptr: ::write.
using TextWriteCall = ssize_t (*)(int fd, const void* bytes, std::size_t count);
void SetTextWriteCall(TextWriteCall call);
// The same for cutting a file back (::ftruncate), which gives a full disk its room back.
using TextTruncateCall = int (*)(int fd, off_t size);
void SetTextTruncateCall(TextTruncateCall call);
// Told of every sync that succeeded, so that a test can keep what a power cut would keep;
// nullptr: nobody.
using TextSyncObserver = void (*)(host::Handle handle);
void SetTextSyncObserver(TextSyncObserver observer);

}  // namespace interchange
