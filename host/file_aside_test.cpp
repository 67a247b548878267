// Files replaced whole through a temporary beside them.
#include "host/file_aside.h"
#include "host/test_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace host {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Write(const fs::path& p, const std::string& text, std::string& error) {
  return WriteFileAside(p.string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, error);
}

class FileAside : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = host::test_folder::NewFolder("aside_");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The names in the folder, sorted.
  std::string Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& n : names) joined += n + " ";
    return joined;
  }
  fs::path dir_;
};

TEST_F(FileAside, ReplacesWholeAndLeavesNoTemporary) {
  std::string error;
  ASSERT_TRUE(Write(dir_ / "SETTINGS", "old\n", error)) << error;
  ASSERT_TRUE(Write(dir_ / "SETTINGS", "new contents\n", error)) << error;
  EXPECT_EQ(Slurp(dir_ / "SETTINGS"), "new contents\n");
  EXPECT_EQ(Names(), "SETTINGS ");
  auto perms = fs::status(dir_ / "SETTINGS").permissions();
  EXPECT_NE(perms & fs::perms::others_read, fs::perms::none);  // readable as a plainly made file
}

// Links in the way are never followed: neither the old fixed temporary name pointing at
// another file, nor a link at the path itself, which is replaced by the file.
TEST_F(FileAside, SymbolicLinksInTheWayAreNotFollowed) {
  std::ofstream(dir_ / "victim") << "keep";
  fs::create_symlink(fs::absolute(dir_ / "victim"), dir_ / "SETTINGS.new");
  fs::create_symlink(fs::absolute(dir_ / "victim"), dir_ / "SETTINGS");
  std::string error;
  ASSERT_TRUE(Write(dir_ / "SETTINGS", "written\n", error)) << error;
  EXPECT_EQ(Slurp(dir_ / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir_ / "SETTINGS"));
  EXPECT_EQ(Slurp(dir_ / "SETTINGS"), "written\n");
  EXPECT_EQ(Names(), "SETTINGS SETTINGS.new victim ");
}

TEST_F(FileAside, AFailureNamesTheFileAndChangesNothing) {
  std::string error;
  EXPECT_FALSE(Write(dir_ / "missing" / "SETTINGS", "x", error));
  EXPECT_NE(error.find("missing/SETTINGS"), std::string::npos) << error;
  // A folder in the way of the rename: the old contents stay, no temporary is left.
  fs::create_directories(dir_ / "SETTINGS" / "inside");
  error.clear();
  EXPECT_FALSE(Write(dir_ / "SETTINGS", "x", error));
  EXPECT_NE(error.find("SETTINGS"), std::string::npos);
  EXPECT_EQ(Names(), "SETTINGS ");
  EXPECT_TRUE(fs::is_directory(dir_ / "SETTINGS" / "inside"));
}

}  // namespace
}  // namespace host
