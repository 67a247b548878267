#include "host/file_aside.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace host {

bool WriteFileAside(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  std::string aside = path + ".new";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      error = aside + ": cannot be written";
      std::remove(aside.c_str());
      return false;
    }
  }
  if (std::rename(aside.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    std::remove(aside.c_str());
    return false;
  }
  return true;
}

}  // namespace host
