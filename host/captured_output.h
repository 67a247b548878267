// For tests: what a piece of code writes to standard output or standard error, caught at the
// file descriptor (so C stdio and the C++ streams alike) in a file of the temporary folder
// (under TMPDIR when set), removed again when the capture ends.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace host {

class CapturedOutput {
 public:
  // fd: 1 for standard output, 2 for standard error.
  explicit CapturedOutput(int fd) : fd_(fd) {
    Flush();
    std::string pattern = (std::filesystem::temp_directory_path() / "captureXXXXXX").string();
    int file = ::mkstemp(pattern.data());
    if (file < 0) return;
    path_ = pattern;
    saved_ = ::dup(fd_);
    ::dup2(file, fd_);
    ::close(file);
  }
  ~CapturedOutput() { Text(); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Ends the capture (the first time) and gives everything written while it lasted.
  const std::string& Text() {
    if (saved_ >= 0) {
      Flush();
      ::dup2(saved_, fd_);
      ::close(saved_);
      saved_ = -1;
      std::ifstream in(path_, std::ios::binary);
      text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
    return text_;
  }

 private:
  static void Flush() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
  }
  int fd_;
  int saved_ = -1;
  std::string path_, text_;
};

}  // namespace host
