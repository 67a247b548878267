// Marked exports onto a real, nearly full file system: a small tmpfs mounted for the test,
// filled to leave a little room, in every format. Each run either ends with status 0, the
// whole file in place (read back as the same file an export with room writes) and every
// record marked, or ends with status 1, nothing marked, nothing claimed on standard output,
// the old target byte for byte as it was and no aside file left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "host/test_folder.h"

namespace recouter {
namespace {

using testing::DataSet;
using testing::Quote;
using testing::ReadFile;
using testing::RunResult;

constexpr int kRecords = 200;
constexpr std::int64_t kPage = 4096;
const std::string kOld = "yesterday's export";

std::int64_t FreeBytes(const std::string& dir) {
  struct statvfs fs;
  if (::statvfs(dir.c_str(), &fs) != 0) return -1;
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

class NearlyFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(set.MakeSales());
    small = (set.root() / "small").string();
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
      GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno) << ")";
    mounted = true;
    std::ofstream csv(set.root() / "many.csv");
    csv << "Name,Amount,Sold,Qty,Count,Paid,Acct,xlpqMark\n";
    for (int i = 0; i < kRecords; ++i)
      csv << "Name" << i << "," << i * 13 << ".25,2026-03-1" << i % 10 << "," << i % 90 << "," << -i * 77 << ","
          << (i % 2 ? "T" : "F") << ",1000-0" << i % 10 << "-000,F\n";
    csv.close();
  }
  void TearDown() override {
    if (mounted) ::umount2(small.c_str(), MNT_DETACH);
  }
  void LoadUnmarked() {
    RunResult r = set.Ctl("load", "SALES " + Quote((set.root() / "many.csv").string()));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }
  // The export marks of the records, 'T' or 'F' each.
  std::string Marks() {
    std::string marks;
    std::vector<std::string> rows = set.Dump("SALES");
    for (std::size_t i = 1; i < rows.size(); ++i) marks += rows[i].empty() ? '?' : rows[i].back();
    return marks;
  }
  // Fills the tmpfs so that room bytes are left.
  void LeaveRoom(std::int64_t room) {
    std::filesystem::remove(small + "/filler");
    std::int64_t fill = FreeBytes(small) - room;
    ASSERT_GE(fill, 0);
    int fd = ::open((small + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> block(static_cast<std::size_t>(kPage), 'f');
    for (std::int64_t done = 0; done < fill; done += kPage)
      ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    ::close(fd);
    ASSERT_EQ(FreeBytes(small), room);
  }
  std::string Hidden() const {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(small)) {
      std::string name = e.path().filename().string();
      if (name[0] == '.') names += name + " ";
    }
    return names;
  }
  // What a spreadsheet reader sees of a workbook, as CSV.
  std::string SheetText(const std::string& workbook) {
    std::string csv = (set.root() / "sheet.csv").string();
    std::filesystem::remove(csv);
    RunResult r = set.Shell("ssconvert --export-type=Gnumeric_stf:stf_csv " + Quote(workbook) + " " + Quote(csv));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return ReadFile(csv);
  }

  // The unattended export, started in the data set's folder: the targets are named relative
  // to it, so that they fit the definition's 40 characters.
  RunResult Export() {
    return set.Shell("env -C " + Quote(set.root().string()) + " -u SUITE_KEYS -u SUITE_SCREEN " +
                     Quote(testing::Recouter()) + " --base base --data data --today 2026-12-21 SALES");
  }

  DataSet set;
  std::string small;
  bool mounted = false;
};

TEST_F(NearlyFullDisk, EachRunEndsWholeAndMarkedOrFailedWithNothingChanged) {
  const bool ssconvert = std::system("command -v ssconvert >/dev/null 2>&1") == 0;
  struct Format {
    const char* name;
    const char* extension;
  } formats[] = {{"fixed", "SDF"}, {"delimited", "DEL"}, {"dif", "DIF"}, {"quillgrid4", "QGD"},
                 {"123", "WKS"},   {"xlsx", "XLSX"},     {"csv", "CSV"}};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    const bool workbook = std::string(f.extension) == "XLSX";
    if (workbook && !ssconvert) continue;  // no reader of workbooks to read it back with
    // The file an export with room writes, unmarked, in the data directory.
    ASSERT_NO_FATAL_FAILURE(LoadUnmarked());
    // Of the same name, which a DIF file holds.
    std::filesystem::create_directories(set.root() / "roomy");
    ASSERT_EQ(set.Ctl("expdef", std::string("SALES --format ") + f.name + " --target roomy/OUT." + f.extension)
                  .exitStatus,
              0);
    RunResult r = Export();
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string reference = ReadFile(set.root() / "roomy" / (std::string("OUT.") + f.extension));
    const std::string referenceSheet = workbook ? SheetText((set.root() / "roomy" / "OUT.XLSX").string()) : "";
    ASSERT_FALSE(reference.empty());

    const std::string target = small + "/OUT." + f.extension;
    ASSERT_EQ(set.Ctl("expdef", std::string("SALES --format ") + f.name + " --mark --target small/OUT." + f.extension)
                  .exitStatus,
              0);
    // From no room at all to more than the file and its aside copies need (a workbook's
    // temporaries hold its sheet unpacked), in pages as the tmpfs counts them.
    const std::int64_t most = (workbook ? 16 : 3) * static_cast<std::int64_t>(reference.size()) + 4 * kPage;
    const std::int64_t step = std::max<std::int64_t>(kPage, (most / 14 + kPage - 1) / kPage * kPage);
    int good = 0, failed = 0;
    for (std::int64_t room = 0; room <= most; room += step) {
      SCOPED_TRACE("room " + std::to_string(room));
      ASSERT_NO_FATAL_FAILURE(LoadUnmarked());
      std::filesystem::remove(small + "/OUT.TOT");
      std::filesystem::remove(target);
      std::ofstream(target, std::ios::binary) << kOld;
      ASSERT_NO_FATAL_FAILURE(LeaveRoom(room));
      r = Export();
      std::string marks = Marks();
      EXPECT_EQ(Hidden(), "");
      if (r.exitStatus == 0) {
        ++good;
        // Compared whole, but not shown: the files run to many kilobytes.
        std::string got = workbook ? SheetText(target) : ReadFile(target);
        const std::string& want = workbook ? referenceSheet : reference;
        EXPECT_TRUE(got == want) << "the file in place differs: " << got.size() << " bytes, not " << want.size();
        EXPECT_EQ(marks, std::string(kRecords, 'T'));
        EXPECT_TRUE(std::filesystem::exists(small + "/OUT.TOT"));
      } else {
        ++failed;
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("disk is full"), std::string::npos) << r.err;
        std::string kept = ReadFile(target);
        EXPECT_TRUE(kept == kOld) << "the old target changed: " << kept.substr(0, 60);
        EXPECT_EQ(marks, std::string(kRecords, 'F'));
      }
    }
    // The sweep reached both ends: runs that did not fit and runs that did.
    EXPECT_GT(failed, 0);
    EXPECT_GT(good, 0);
  }
}

}  // namespace
}  // namespace recouter
