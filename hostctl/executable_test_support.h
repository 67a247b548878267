// What the tests that run the built executables on a data set of their own share: where the
// executables and sources are, shell quoting, and a file read whole.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace hostctl::testing {

inline std::string Bin(const std::string& path) { return std::string(std::getenv("SUITE_BINARY_DIR")) + "/" + path; }
inline std::string Source(const std::string& path) { return std::string(std::getenv("SUITE_SOURCE_DIR")) + "/" + path; }

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A command's exit status and what it wrote.
struct Outcome {
  int status = -1;
  std::string out, err;
};

}  // namespace hostctl::testing
