// For tests: a test program's folders. The first folder a test asks for makes a folder of the
// program's own under TMPDIR the current folder until the program ends (then it is left and
// removed); each data set or scratch folder is a fresh folder inside it, named relative to it.
//
// The host keeps the data folder in an 80-character field and the programs build their paths
// from it, so a test that named its folders by absolute paths would depend on how long TMPDIR is.
// Named from the current folder they are short wherever TMPDIR lies, and they mean the same to
// the test itself and to every program it runs from there, in-process or not.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

namespace host::test_folder {

class ProgramFolder {
 public:
  ProgramFolder() {
    std::error_code error;
    saved_ = std::filesystem::current_path(error);
    std::string pattern = (std::filesystem::temp_directory_path(error) / "suiteXXXXXX").string();
    if (error || ::mkdtemp(pattern.data()) == nullptr) return;
    std::filesystem::current_path(pattern, error);
    if (error) {
      std::filesystem::remove_all(pattern, error);
      return;
    }
    path_ = pattern;
    owner_ = ::getpid();
  }
  // Only the process that made it removes it: a forked child that ends through exit() leaves it.
  ~ProgramFolder() {
    if (path_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::filesystem::path saved_;
  std::string path_;
  pid_t owner_ = 0;
};

// The program's folder (made and entered on the first call), by its absolute path.
inline const std::string& ProgramFolderPath() {
  static ProgramFolder folder;
  return folder.path();
}

// A fresh folder in the program's folder, by its name relative to the current folder
// ("prefixXXXXXX"). Without one the program stops: a test must never write anywhere else.
inline std::string NewFolder(std::string_view prefix) {
  std::string pattern = std::string(prefix) + "XXXXXX";
  if (ProgramFolderPath().empty() || ::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot make the test folder " << pattern << " in \"" << ProgramFolderPath() << "\"\n";
    std::abort();
  }
  return pattern;
}

}  // namespace host::test_folder
