// The files the programs write and read, through the real executables on a demo data set:
// an output whose name is a link, a FIFO or a planted aside name is never written through
// (the linked-to file stays byte for byte), a replaced file keeps its permissions, and a
// special file in the place of a file the programs read is refused at once. Every run is
// bounded (timeout), so a run that would wait on a FIFO fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "hostctl/executable_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace hostctl::testing;

// Exit status 124: the run did not end within the bound.
constexpr int kTimedOut = 124;

class OutputFiles : public ::testing::Test {
 public:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/outputsXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    Fresh();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A new demo data set in set/ (the old one removed), the import file beside it.
  void Fresh() {
    std::error_code ignored;
    fs::remove_all(root_ / "set", ignored);
    ASSERT_EQ(Shell(Quote(Bin("hostctl/hostctl")) + " demo set").status, 0);
    fs::remove(root_ / "imp.del");
    fs::copy_file(data() / "JRNLDEMO.DEL", root_ / "imp.del");
    std::ofstream(root_ / "victim", std::ios::binary | std::ios::trunc) << kVictim;
  }
  fs::path base() const { return root_ / "set" / "base"; }
  fs::path data() const { return root_ / "set" / "data"; }
  fs::path victim() const { return root_ / "victim"; }

  // A command line run in the test's folder, ended after 120 seconds at the latest.
  Outcome Shell(const std::string& command) const {
    std::string out = (root_ / "cmd.out").string(), err = (root_ / "cmd.err").string();
    int raw = std::system(("cd " + Quote(root_.string()) + " && timeout -k 5 120 " + command + " </dev/null >" +
                           Quote(out) + " 2>" + Quote(err))
                              .c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
  }
  std::string Where() const { return " --base set/base --data set/data"; }
  Outcome Hostctl(const std::string& args) const { return Shell(Quote(Bin("hostctl/hostctl")) + Where() + " " + args); }
  Outcome Recouter(const std::string& args = "CUSTOMER") const {
    return Shell(Quote(Bin("export/recouter")) + Where() + " --today 2026-12-20 " + args);
  }
  Outcome Jrnlin(const std::string& options = "") const {
    return Shell(Quote(Bin("journal/jrnlin")) + Where() + " --today 2026-12-20" +
                 " --import imp.del --layout set/data/JRNLDEMO.LAY --format delimited --exceptions EXC --keys /dev/null " +
                 options);
  }
  std::vector<std::string> Hidden(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    return names;
  }

  static constexpr const char* kVictim = "the linked-to file\r\n";
  fs::path root_;
};

// Every output of every program with a link in its place, a FIFO in its place, or a link
// planted under a name the old writers used aside: the run refuses the name (or goes on
// without ever writing through the link), and the linked-to file is byte for byte as it was.
TEST_F(OutputFiles, LinksFifosAndPlantedAsideNamesAreNeverWrittenThrough) {
  enum Plant { kLink, kFifo };
  struct Case {
    const char* what;
    const char* name;  // in the data directory
    Plant plant;
    std::function<Outcome(OutputFiles&)> run;
    int status;        // the run's exit status
  };
  auto xlsxExport = [](OutputFiles& t) {
    EXPECT_EQ(t.Hostctl("expdef CUSTOMER --format xlsx").status, 0);
    return t.Recouter();
  };
  auto delimitedExport = [](OutputFiles& t) { return t.Recouter(); };
  auto import = [](OutputFiles& t) { return t.Jrnlin(); };
  auto settings = [](OutputFiles& t) { return t.Hostctl("store use sqlite:"); };
  auto screen = [](OutputFiles& t) {
    return t.Recouter("--keys /dev/null --screen set/data/SCREEN.TXT CUSTOMER");
  };
  const Case cases[] = {
      {"Delimited target", "CUSTOMER.DEL", kLink, delimitedExport, 1},
      {"Delimited target", "CUSTOMER.DEL", kFifo, delimitedExport, 1},
      {"XLSX target", "CUSTOMER.XLSX", kLink, xlsxExport, 1},
      {"XLSX target", "CUSTOMER.XLSX", kFifo, xlsxExport, 1},
      {"old aside name of a workbook", "CUSTOMER.XLSX.part", kLink, xlsxExport, 0},
      {"old aside name of the settings", "HOST.INI.new", kLink, settings, 0},
      {"totals file", "CUSTOMER.TOT", kLink, delimitedExport, 1},
      {"totals file", "CUSTOMER.TOT", kFifo, delimitedExport, 1},
      {"exception report", "EXC.RPT", kLink, import, 1},
      {"exceptions file", "EXC.DEL", kLink, import, 1},
      {"exceptions file", "EXC.DEL", kFifo, import, 1},
      {"settings", "HOST.INI", kLink, settings, 0},
      {"screen file", "SCREEN.TXT", kLink, screen, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.plant == kLink ? " as a link" : " as a FIFO"));
    ASSERT_NO_FATAL_FAILURE(Fresh());
    const fs::path at = data() / c.name;
    if (std::string(c.name) == "HOST.INI") fs::copy_file(data() / "HOST.INI", victim(), fs::copy_options::overwrite_existing);
    const std::string before = ReadFile(victim());
    fs::remove(at);
    if (c.plant == kLink) {
      fs::create_symlink(victim(), at);
    } else {
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
    }
    Outcome r = c.run(*this);
    ASSERT_NE(r.status, kTimedOut) << "the run waited on the FIFO";
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(ReadFile(victim()), before);
    EXPECT_EQ(Hidden(data()), std::vector<std::string>{});
    if (c.status != 0) {
      std::string stem = std::string(c.name).substr(0, std::string(c.name).find('.'));
      EXPECT_NE(r.err.find(stem), std::string::npos) << "the message names the file\n" << r.err;
    }
    if (std::string(c.name) == "HOST.INI") {
      // Replacing the settings is the job: the link itself is replaced, never followed.
      EXPECT_FALSE(fs::is_symlink(at));
      EXPECT_TRUE(fs::is_regular_file(at));
    } else if (c.plant == kLink) {
      EXPECT_TRUE(fs::is_symlink(at)) << "a refused link stays as it was";
    }
  }
}

// A replaced file keeps its permission bits: an export target, the settings, a report.
TEST_F(OutputFiles, AReplacedFileKeepsItsPermissions) {
  ASSERT_EQ(Recouter().status, 0);
  ASSERT_EQ(Jrnlin().status, 3);
  const fs::path files[] = {data() / "CUSTOMER.DEL", data() / "CUSTOMER.TOT", data() / "HOST.INI", data() / "EXC.RPT"};
  for (const fs::path& f : files) ASSERT_EQ(::chmod(f.c_str(), 0600), 0) << f;
  fs::copy_file(data() / "JRNLDEMO.DEL", root_ / "imp.del", fs::copy_options::overwrite_existing);
  EXPECT_EQ(Recouter().status, 0);
  EXPECT_EQ(Jrnlin().status, 3);
  EXPECT_EQ(Hostctl("store use sqlite:").status, 0);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// A FIFO (with no writer) or a device where the programs read a file: the template, the
// export list, the import file, the layout. Each run ends with a message naming the file,
// within the bound, and takes nothing from it.
TEST_F(OutputFiles, SpecialFilesAreRefusedInTime) {
  struct Case {
    const char* what;
    fs::path path;
    std::function<Outcome(OutputFiles&)> run;
    const char* named;
  };
  const Case cases[] = {
      {"worksheet template", base() / "Blank.Qgd",
       [](OutputFiles& t) {
         EXPECT_EQ(t.Hostctl("expdef CUSTOMER --format quillgrid4").status, 0);
         return t.Recouter();
       },
       "Blank.Qgd"},
      {"export list file", base() / "EXPORTS.TXT",
       [](OutputFiles& t) {
         std::ofstream(t.root_ / "list.keys") << "\"*\" Enter";
         return t.Recouter("--keys list.keys EXPORTS");
       },
       "EXPORTS.TXT cannot be read"},
      {"import file", root_ / "imp.del", [](OutputFiles& t) { return t.Jrnlin(); }, "imp.del"},
      {"layout file", data() / "JRNLDEMO.LAY", [](OutputFiles& t) { return t.Jrnlin(); }, "JRNLDEMO.LAY"},
  };
  for (const Case& c : cases) {
    for (bool device : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (device ? " as a device" : " as a FIFO"));
      ASSERT_NO_FATAL_FAILURE(Fresh());
      fs::remove(c.path);
      if (device) {
        fs::create_symlink("/dev/zero", c.path);
      } else {
        ASSERT_EQ(::mkfifo(c.path.c_str(), 0600), 0);
      }
      Outcome r = c.run(*this);
      ASSERT_NE(r.status, kTimedOut) << "the run waited on the special file";
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
  }
}

}  // namespace
