// Paths and file tests over the files of the store and the ordinary files on disk.
#include "host/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/host_state.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/store/temp_data_set.h"

namespace host {
namespace {

using store::TempDataSet;

// Writes a single byte, creating the file or replacing its contents. A failed open is not reported
// here, so the directory in path has to exist already.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Gives back the found name while s carries the status out, so a test can check both. Every call
// overwrites s, so a status check belongs right after the search it is about.
std::string Find(std::string_view pattern, Status& s, FileScope scope = FileScope::kStoreAndDisk) {
  LString<80> found{};
  HostFindFile(pattern, found, s, scope);
  return found.str();
}

// The names sit at the limits: "GJheader" has exactly 8 characters before the end and passes,
// "NINECHARS" has 9 and fails, and "A.TOOL" fails for 4 characters after the dot. Quotes, brackets
// and dashes, as in "X')--(", are allowed.
TEST(Paths, PlainFileNames) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      {"GLBAL", true},       {"GJheader", true},  {"Blank.Qgd", true},  {"A.B", true},      {"X')--(", true},
      {"", false},           {".TXT", false},     {"NAME.", false},     {"NINECHARS", false}, {"A.TOOL", false},
      {"A.B.C", false},      {"A B", false},      {"A;B", false},       {"A*", false},      {"A?", false},
      {"DIR/A", false},      {"DIR\\A", false},   {"C:A", false},       {"A\tB", false},    {"A\"B", false},
  };
  // The quotes around the name keep the empty name and names with blanks or tabs visible in a
  // failure message.
  for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << '"' << c.name << '"';
}

TEST(Paths, BaseAndDataPaths) {
  TempDataSet set;
  LString<80> path{};
  // The backslash in the name comes back unchanged: the path is plain joining, with no change of
  // separators.
  HostBasePath("filedefs\\CUSTOMER.FIL", path);
  EXPECT_EQ(path.str(), set.base() + "filedefs\\CUSTOMER.FIL");
  HostDataPath("GLBAL", State().environment, path);
  EXPECT_EQ(path.str(), set.data() + "GLBAL");
  // A blank block with only field B set, so the result cannot come from the data directory of the
  // current state. The literal's 12 characters are 6 backslashes.
  EnvironmentBlock none{};
  none.Text(env::kDataLocationB, 80).assign("\\\\\\\\\\\\");
  HostDataPath("GLBAL", none, path);
  EXPECT_EQ(path.str(), "\\\\\\\\\\\\GLBAL");
  LString<8> small{};
  HostBasePath("GLBAL", small);
  EXPECT_EQ(small.size(), 8u) << "cut at the capacity";
}

TEST(Paths, WildcardsFindStoreFilesFirstThenDiskFiles) {
  TempDataSet set;
  Status s;
  // CUSTOMER exists only in the store, while the files touched below exist only on disk, so each
  // result shows which side answered.
  HostCreateRecordFile(set.data() + "CUSTOMER", 4, s);
  ASSERT_EQ(s, 0);
  Touch(set.data() + "CUST.SDF");      // an earlier export beside the data file
  Touch(set.data() + "CUSTOMER.DEL");
  Touch(set.data() + "notes.txt");
  Touch(set.data() + "a_long_unix_name.text");  // no host name: never found

  EXPECT_EQ(Find(set.data() + "CUST*.*", s), "CUSTOMER") << "the store comes first";
  EXPECT_EQ(Find(set.data() + "customer.*", s), "CUSTOMER") << "NAME.* matches NAME";
  // Two disk files match, CUST.SDF and CUSTOMER.DEL. The first in name order wins, as '.' sorts
  // before 'O'.
  EXPECT_EQ(Find(set.data() + "CUST*.*", s, FileScope::kDiskOnly), "CUST.SDF");
  EXPECT_EQ(Find(set.data() + "CUST.S?F", s), "CUST.SDF");
  EXPECT_EQ(Find(set.data() + "*.TXT", s), "notes.txt") << "case does not matter";
  EXPECT_EQ(Find(set.data() + "CUST", s), "") << "a pattern without '.' wants no extension";
  EXPECT_EQ(s, status::kNoMoreFiles);
  EXPECT_EQ(Find(set.data() + "CUST.SDF", s, FileScope::kStoreOnly), "");
  EXPECT_EQ(Find(set.data() + "STORE.*", s), "") << "the store's own database is no host file";
  EXPECT_EQ(Find(set.root() + "/nodir/*.*", s), "");
  EXPECT_EQ(s, status::kPathNotFound);
  EXPECT_EQ(Find("C:\\DATA\\*.*", s), "");
  EXPECT_EQ(s, status::kInvalidDrive);

  EXPECT_TRUE(HostFileExists(set.data() + "CUSTOMER.*"));
  EXPECT_TRUE(HostFileExists(set.data() + "CUSTOMER.*", FileScope::kStoreOnly));
  // Only CUST.SDF can match here: without a '*' after CUST, the store's CUSTOMER does not fit.
  EXPECT_TRUE(HostFileExists(set.data() + "CUST.*"));
  EXPECT_FALSE(HostFileExists(set.data() + "CUST.*", FileScope::kStoreOnly)) << "an export is no data file";
  EXPECT_FALSE(HostFileExists(set.data() + "NOSUCH.*"));
}

TEST(Paths, RemoveFileActsOnTheOrdinaryFileNamedOnly) {
  TempDataSet set;
  Status s;
  HostCreateRecordFile(set.data() + "GLBAL", 4, s);
  Touch(set.data() + "IMPORT.DEL");
  Touch(set.data() + "IMPORT.SDF");
  std::filesystem::create_directory(set.data() + "SUBDIR");

  // Given in lower case, yet it must remove IMPORT.DEL. That the file is gone matters below, where
  // the same name has to give "not found".
  HostRemoveFile(set.data() + "import.del", s);  // DOS names ignore case
  EXPECT_EQ(s, 0);
  EXPECT_FALSE(std::filesystem::exists(set.data() + "IMPORT.DEL"));
  EXPECT_TRUE(std::filesystem::exists(set.data() + "IMPORT.SDF"));
  struct Case {
    std::string path;
    Status status;
  } cases[] = {
      {set.data() + "IMPORT.DEL", status::kFileNotFound},
      {set.data() + "IMPORT.*", status::kBadName},
      {set.data() + "SUBDIR", status::kAccessDenied},
      {set.data() + "GLBAL", status::kAccessDenied},  // a file of the store
      {set.data() + "STORE.DB", status::kAccessDenied},
      {"D:\\IMPORT.SDF", status::kInvalidDrive},
  };
  // The wildcard row must be refused although IMPORT.SDF still exists and would match it.
  for (const Case& c : cases) {
    HostRemoveFile(c.path, s);
    EXPECT_EQ(s, c.status) << c.path;
  }
  // The statuses alone do not show that a refused removal changed nothing, so the store file and
  // the folder are looked up again.
  EXPECT_TRUE(HostFileExists(set.data() + "GLBAL"));
  EXPECT_TRUE(std::filesystem::exists(set.data() + "SUBDIR"));
}

TEST(Paths, WorkFilesAreNewFilesOfTheBaseDirectory) {
  TempDataSet set;
  // 12 characters hold the longest plain name: 8, the dot and 3.
  LString<12> a{}, b{};
  Status s;
  HostWorkFileName(a, s);
  ASSERT_EQ(s, 0);
  // The first work file still exists at this point, so the second call has to come up with another
  // name.
  HostWorkFileName(b, s);
  ASSERT_EQ(s, 0);
  EXPECT_NE(a.str(), b.str());
  EXPECT_TRUE(IsPlainFileName(a.str()));
  EXPECT_TRUE(std::filesystem::is_regular_file(set.base() + a.str()));
  EXPECT_EQ(std::filesystem::file_size(set.base() + a.str()), 0u);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// Before a file is written: whether it can be, and if not, why.
TEST(Paths, WritePathCheck) {
  store::TempDataSet set;
  std::string d = set.data();
  // Without the trailing '/', d itself can serve as a row naming a folder, and the rows adding
  // "/NAME" get one separator.
  if (d.back() == '/') d.pop_back();
  std::filesystem::create_directories(d + "/SUB");
  Touch(d + "/OLD.DEL");
  std::filesystem::create_directories(d + "/LOCKED");
  // Read and execute rights keep the folder reachable. Only making a file in it is refused, which
  // gives "access denied" rather than "path not found".
  std::filesystem::permissions(d + "/LOCKED", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  struct Case {
    std::string path;
    Status status;
    bool asRootToo;  // the superuser writes into a read-only folder all the same
  } cases[] = {
      {d + "/NEW.DEL", status::kOk, true},
      {d + "/OLD.DEL", status::kOk, true},
      {d + "/SUB", status::kIsDirectory, true},
      {d + "/SUB/", status::kIsDirectory, true},
      {d, status::kIsDirectory, true},  // the data directory itself
      {d + "/NOSUCH/NEW.DEL", status::kPathNotFound, true},
      {"C:NEW.DEL", status::kInvalidDrive, true},
      {d + "/customers-2026.csv", status::kOk, true},  // any name the disk takes
      {d + "/CUSTOMER.XLSX", status::kOk, true},
      {d + "/My Report.text", status::kOk, true},
      {d + "/A*.DEL", status::kBadName, true},
      {d + "/A?.DEL", status::kBadName, true},
      {d + "/..", status::kIsDirectory, true},
      {d + "/ TRAILING ", status::kBadName, true},
      {d + "/TAB\tNAME", status::kBadName, true},
      {d + "/LOCKED/NEW.DEL", status::kAccessDenied, false},
  };
  for (const Case& c : cases) {
    // Permission bits do not stop the superuser, so the LOCKED row would not give its status
    // there.
    if (!c.asRootToo && geteuid() == 0) continue;
    EXPECT_EQ(HostCheckWritePath(c.path), c.status) << c.path;
  }
  EXPECT_TRUE(HostPathExists(d + "/OLD.DEL"));
  // Unlike HostRemoveFile, which found IMPORT.DEL by a lower-case name, this test goes by exact
  // case.
  EXPECT_FALSE(HostPathExists(d + "/old.del")) << "a write replaces only the file of exactly its name";
  // NEW.DEL passed the check in the loop above, so its absence shows that the check creates
  // nothing.
  EXPECT_FALSE(HostPathExists(d + "/NEW.DEL"));
  // Has to stay after the loop, whose last row needs the folder without write permission.
  std::filesystem::permissions(d + "/LOCKED", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace host
