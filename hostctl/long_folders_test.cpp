// A base or data folder too long for the 80-character paths the programs build is refused by
// every executable at its start, naming the folder, its length and the limit, and saying what
// to do; nothing is made or changed. The long names are the demo's own folders reached
// through a folder beside them and "..", so each limit is tried on either side of it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/test_folder.h"
#include "hostctl/executable_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace hostctl::testing;

class LongFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("long");
    ASSERT_EQ(Run(Quote(Bin("hostctl/hostctl")) + " demo " + Quote(root_ + "/set")).status, 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The demo's folder NAME ("base" or "data") by a path of exactly length characters: through a
  // folder beside it and "..".
  std::string Reaching(const std::string& name, std::size_t length) const {
    const std::string start = root_ + "/set/", end = "/../" + name;
    std::string beside(length - start.size() - end.size(), 'n');
    fs::create_directories(start + beside);
    return start + beside + end;
  }

  Outcome Run(const std::string& command) const {
    const std::string out = root_ + "/cmd.out", err = root_ + "/cmd.err";
    int raw = std::system((command + " </dev/null >" + Quote(out) + " 2>" + Quote(err)).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
  }
  // The names and sizes of the demo's files, to show that nothing changed.
  std::string Listing() const {
    std::vector<std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(root_ + "/set"))
      if (e.is_regular_file()) lines.push_back(e.path().string() + " " + std::to_string(e.file_size()));
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }

  std::string root_;
};

TEST_F(LongFolders, AreRefusedAtTheStartNamingTheFolderItsLengthAndWhatToDo) {
  const std::string base = root_ + "/set/base", data = root_ + "/set/data";
  // The longest folders that fit: 58 for the base (filedefs/NAME.EXT after it), 67 for the data.
  const std::string longestBase = Reaching("base", 58), longestData = Reaching("data", 67);
  Outcome fits = Run(Quote(Bin("hostctl/hostctl")) + " --base " + Quote(longestBase) + " --data " + Quote(longestData) +
                     " files");
  EXPECT_EQ(fits.status, 0) << fits.err;
  fits = Run(Quote(Bin("export/recouter")) + " --base " + Quote(longestBase) + " --data " + Quote(longestData) +
             " --keys /dev/null --today 2026-12-21 CUSTOMER");
  EXPECT_EQ(fits.status, 0) << fits.err;
  fs::remove(data + "/CUSTOMER.DEL");

  const std::string longBase = Reaching("base", 59), longData = Reaching("data", 68);
  const std::string baseSays = "the base folder \"" + longBase +
                               "\" is 59 characters long, and the paths of its files must fit in 80 characters, so "
                               "it may have at most 58: run the program from a folder nearer to it and name the folder "
                               "by its path from there\n";
  const std::string dataSays = "the data folder \"" + longData +
                               "\" is 68 characters long, and the paths of its files must fit in 80 characters, so "
                               "it may have at most 67: run the program from a folder nearer to it and name the folder "
                               "by its path from there\n";
  fs::copy_file(data + "/JRNLDEMO.DEL", root_ + "/imp.del");
  const std::string before = Listing();
  struct Case {
    const char* what;
    std::string command, says;
  } cases[] = {
      {"recouter, base", Quote(Bin("export/recouter")) + " --base " + Quote(longBase) + " --data " + Quote(data) +
                             " --keys /dev/null CUSTOMER",
       "RECOUTER: " + baseSays},
      {"recouter, data", Quote(Bin("export/recouter")) + " --base " + Quote(base) + " --data " + Quote(longData) +
                             " --keys /dev/null CUSTOMER",
       "RECOUTER: " + dataSays},
      {"jrnlin, data", Quote(Bin("journal/jrnlin")) + " --base " + Quote(base) + " --data " + Quote(longData) +
                           " --keys /dev/null --import " + Quote(root_ + "/imp.del") + " --layout " +
                           Quote(data + "/JRNLDEMO.LAY") + " --format delimited --exceptions EXC",
       "JRNLIN: " + dataSays},
      {"hostctl, base", Quote(Bin("hostctl/hostctl")) + " --base " + Quote(longBase) + " --data " + Quote(data) +
                            " dump CUSTOMER",
       "HOSTCTL: " + baseSays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome r = Run(c.command);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, c.says);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Listing(), before) << "nothing was written";
  EXPECT_TRUE(fs::exists(root_ + "/imp.del")) << "the import file is kept";

  // A data set is not made where no program could use it.
  const std::string fresh = Reaching("data", 67) + "/new";  // 71 characters
  Outcome init = Run(Quote(Bin("hostctl/hostctl")) + " init " + Quote(root_ + "/newbase") + " " + Quote(fresh));
  EXPECT_NE(init.status, 0);
  EXPECT_NE(init.err.find("the data folder \"" + fresh + "\" is 71 characters long"), std::string::npos) << init.err;
  EXPECT_FALSE(fs::exists(root_ + "/newbase"));
  EXPECT_FALSE(fs::exists(fresh));
}

}  // namespace
