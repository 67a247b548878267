// Replacing a file whole: the new contents are written beside it and then renamed onto it,
// so that a reader finds the old file or the new one, never a half-written one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host {

// Writes bytes to path + ".new" and renames that onto path. False, with error naming the
// file, the aside removed and path as it was, when either step fails.
bool WriteFileAside(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace host
