// Reading a whole file that comes from outside the host (the message file, key scripts,
// layout and description files): only a regular file (a link to one is followed), and only
// up to a size that a real file of its kind never reaches, so that a link to a device or an
// endless file costs a bounded amount of time and memory.
#pragma once

#include <cstddef>
#include <string>

namespace host {

enum class BoundedRead { kRead, kMissing, kNotRegular, kTooLarge, kFailed };

// Reads the file at path into text (cleared first). problem receives a plain text of what
// went wrong ("is not a regular file", "is larger than 1048576 bytes", or the system's
// text) for the caller's message. With streams, a pipe or a character device is read too,
// up to limit bytes (a key script may come from a pipe, as from standard input).
BoundedRead ReadBoundedFile(const std::string& path, std::size_t limit, std::string& text, std::string& problem,
                            bool streams = false);

// The same for an open descriptor (standard input as a key script): it may be a pipe, but
// no more than limit bytes are taken.
BoundedRead ReadBoundedStream(int fd, std::size_t limit, std::string& text, std::string& problem);

// Caps of the files of each kind.
inline constexpr std::size_t kMessageFileLimit = 1 << 20;
inline constexpr std::size_t kKeyScriptLimit = 4 << 20;
inline constexpr std::size_t kLayoutFileLimit = 1 << 20;
inline constexpr std::size_t kDescriptionFileLimit = 16 << 20;
inline constexpr std::size_t kSettingsFileLimit = 64 << 10;
inline constexpr std::size_t kListFileLimit = 1 << 20;       // export list files and picker lists
inline constexpr std::size_t kTemplateFileLimit = 1 << 20;   // the worksheet template Blank.Qgd

}  // namespace host
