// Replacing a file whole: the new contents are written beside it and then renamed onto it,
// so that a reader finds the old file or the new one, never a half-written one, also after
// a crash or a power cut.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host {

// Writes bytes to a temporary file made exclusively in path's folder (so that two runs
// never share one, and nothing already there, a symbolic link least of all, is followed),
// syncs it, renames it onto path (a symbolic link at path is replaced, not followed) and
// syncs the folder. A regular file replaced keeps its permission bits. False, with error naming the file and the cause, when a step fails:
// before the rename the temporary is removed and path stays as it was.
bool WriteFileAside(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace host
