#include "interchange/text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/output_file.h"
#include "host/status_codes.h"
#include "host/test_folder.h"
#include "interchange/full_disk_fixture.h"

namespace interchange {
namespace {

namespace fs = std::filesystem;

class TextFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short names: the library refuses names of more than 80 characters.
    dir_ = host::test_folder::NewFolder("tf");
    fs::create_directories(dir_);
  }
  void TearDown() override {
    SetTextWriteBudget(-1);
    fs::remove_all(dir_);
  }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  std::string Make(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return PathOf(name);
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  host::Handle Open(const std::string& path) {
    host::Handle h;
    host::Status s;
    TextOpen(path, kTextOpenRead, h, s);
    EXPECT_EQ(s, 0);
    return h;
  }
  // Every line of the file through TextReadLine, then the final status.
  static std::vector<std::string> Lines(host::Handle h, host::Status& last) {
    std::vector<std::string> lines;
    host::LString<255> text;
    for (;;) {
      TextReadLine(h, 255, text, last);
      if (last != 0) break;
      lines.push_back(text.str());
    }
    return lines;
  }
  fs::path dir_;
};

TEST_F(TextFilesTest, LinesEndAtCrLfCrLfOrCtrlZ) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"crlf", "abc\r\ndef\r\n", {"abc", "def"}},
      {"ctrl-z ends the text", std::string("abc\r\n\x1A" "def\r\n"), {"abc"}},
      {"last line without terminator", "abc\r\ndef", {"abc", "def"}},
      {"two pairs make an empty line", "abc\r\n\r\ndef\r\n", {"abc", "", "def"}},
      {"bare LF and bare CR", "a\nb\rc\r\n", {"a", "b", "c"}},
      {"empty file", "", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::Handle h = Open(Make(std::string("f").append(std::to_string(n++)), c.bytes));
    host::Status last;
    EXPECT_EQ(Lines(h, last), c.lines);
    EXPECT_EQ(last, 101);
    // Reading again at the end gives the end again.
    host::LString<255> text;
    TextReadLine(h, 255, text, last);
    EXPECT_EQ(last, 101);
    TextClose(h, last);
  }
}

TEST_F(TextFilesTest, LongLinesComeInPiecesAndAreCutToMaxLength) {
  std::string longLine(300, 'x');
  longLine[259] = 'y';
  longLine[260] = 'z';
  host::Handle h = Open(Make("long", longLine + "\r\nnext\r\n"));
  host::LString<255> text;
  host::Status s;
  TextReadLine(h, 10, text, s);
  EXPECT_EQ(text.str(), std::string(10, 'x'));
  TextReadLine(h, 255, text, s);  // the second piece starts at character 261
  EXPECT_EQ(text.str(), std::string("z").append(39, 'x'));
  TextReadLine(h, 255, text, s);
  EXPECT_EQ(text.str(), "next");

  // The raw read zero-fills the buffer behind the line.
  std::int32_t pos = 0;
  TextSeek(pos, h, kSeekFromStart, s);
  std::uint8_t small[8];
  std::memset(small, 0xEE, sizeof small);
  std::int32_t length = -1;
  TextSeek(pos = 302, h, kSeekFromStart, s);
  TextReadRawLine(h, small, length, s);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 8), std::string("next\0\0\0\0", 8));
  TextClose(h, s);
}

TEST_F(TextFilesTest, WriteLineAndString) {
  host::Handle h;
  host::Status s;
  std::string path = PathOf("out.txt");
  TextOpen(path, kTextCreate, h, s);
  ASSERT_EQ(s, 0);
  TextWriteString(h, "abc", s);
  TextWriteLine(h, {}, s);  // nothing at all, not even CR LF
  EXPECT_EQ(s, 0);
  TextWriteString(h, "", s);
  TextWriteString(h, "\x1A", s);  // just the end-of-text byte
  EXPECT_FALSE(fs::exists(path));   // written aside until it is put in place
  TextPutInPlace(h, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(Slurp(path), "abc\r\n\x1A");
}

TEST_F(TextFilesTest, OpenAppendPositionsOnFinalCtrlZOrAtTheEnd) {
  struct Case {
    const char* name;
    bool exists;
    std::string bytes;
    std::string afterAppend;
  };
  const Case cases[] = {
      {"ends with ctrl-z", true, "abc\r\n\x1A", "abc\r\nxy\r\n"},
      {"no ctrl-z", true, "abc\r\n", "abc\r\nxy\r\n"},
      {"empty", true, "", "xy\r\n"},
      {"missing", false, "", "xy\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = PathOf(std::string("a").append(std::to_string(n++)));
    if (c.exists) Make(std::string("a").append(std::to_string(n - 1)), c.bytes);
    host::Handle h;
    host::Status s;
    TextOpenAppend(path, h, s);
    ASSERT_EQ(s, 0);
    TextWriteString(h, "xy", s);
    TextClose(h, s);
    EXPECT_EQ(Slurp(path), c.afterAppend);
  }
}

TEST_F(TextFilesTest, SeekBackLines) {
  // Lines start at 0, 5, 10 and 15; the back search counts CRs across its 512-byte blocks.
  std::string filler(600, 'f');
  std::string bytes = "abc\r\ndef\r\nghi\r\n" + filler + "\r\nlast\r\n";
  host::Handle h = Open(Make("back", bytes));
  host::Status s;
  auto seekTo = [&](std::uint32_t p) { TextSetPos(h, p, s); };
  auto where = [&] {
    std::uint32_t p = 0;
    TextGetPos(h, p, s);
    return p;
  };
  seekTo(10);
  TextSeekBackLines(h, 1, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(where(), 5u);
  seekTo(10);
  TextSeekBackLines(h, 0, s);  // already at a line start
  EXPECT_EQ(where(), 10u);
  // Only two CRs lie before offset 10, so two lines back is the very start of the file, and three,
  // tried next, is one too many.
  seekTo(10);
  TextSeekBackLines(h, 2, s);
  EXPECT_EQ(where(), 0u);
  seekTo(10);
  TextSeekBackLines(h, 3, s);
  EXPECT_EQ(s, 101);
  EXPECT_EQ(where(), 10u);  // unchanged
  seekTo(0);
  TextSeekBackLines(h, 0, s);  // nothing lies before the start of the file
  EXPECT_EQ(s, 101);
  EXPECT_EQ(where(), 0u);
  // The text is 623 bytes long and "last" starts at 617. The first block covers 105 to 617 and
  // holds only the CR at 615; the CRs at 13 and 8 come from the second block, and the one at 8
  // gives position 10.
  std::uint32_t lastLine = static_cast<std::uint32_t>(bytes.size() - 6);
  seekTo(lastLine);
  TextSeekBackLines(h, 2, s);  // over the 600-byte line, into the previous block
  EXPECT_EQ(s, 0);
  EXPECT_EQ(where(), 10u);
  TextClose(h, s);
}

TEST_F(TextFilesTest, FailuresGiveDosCodes) {
  host::Handle h;
  host::Status s;
  TextOpen(PathOf("missing.txt"), kTextOpenRead, h, s);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(h, -1);
  // The directory is missing as well, which makes the status 3 instead of 2.
  TextOpen(PathOf("nodir/missing.txt"), kTextOpenRead, h, s);
  EXPECT_EQ(s, 3);
  TextOpen("C:\\EXPORT.DEL", kTextCreate, h, s);
  EXPECT_EQ(s, 15);
  TextOpen(PathOf(std::string(90, 'n')), kTextCreate, h, s);  // too long: refused, not cut
  EXPECT_EQ(s, 3);
  // A name cut to 80 characters would have created this file.
  EXPECT_FALSE(fs::exists(PathOf(std::string(90, 'n')).substr(0, 80)));
  // The system itself allows this open; the directory is found out afterwards and refused.
  TextOpen(dir_.string(), kTextOpenRead, h, s);
  EXPECT_EQ(s, 5);
  // Backslashes separate directories as slashes do.
  Make("bs.txt", "x\r\n");
  std::string withBackslash = dir_.string() + "\\bs.txt";
  TextOpen(withBackslash, kTextOpenRead, h, s);
  EXPECT_EQ(s, 0);
  TextClose(h, s);
}

TEST_F(TextFilesTest, ShortWriteCutsThePartialLineAndEndsTheText) {
  host::Handle h;
  host::Status s;
  std::string path = PathOf("full.txt");
  TextOpen(path, kTextCreate, h, s);
  ASSERT_EQ(s, 0);
  TextWriteString(h, "first", s);
  ASSERT_EQ(s, 0);
  SetTextWriteBudget(3);
  TextWriteString(h, "second", s);
  EXPECT_EQ(s, 104);
  TextPutInPlace(h, s);
  // The partial line is gone and the Ctrl-Z stands in its place; a reader stops there.
  EXPECT_EQ(Slurp(path), "first\r\n\x1A");
  host::Handle r = Open(path);
  host::Status last;
  EXPECT_EQ(Lines(r, last), std::vector<std::string>{"first"});
  TextClose(r, last);
}

// Links and special files: a FIFO without a writer is refused at once (never waited for),
// by every open; a link is never written through; the linked-to file stays byte for byte.
TEST_F(TextFilesTest, LinksAndSpecialFilesAreRefusedWithoutWaiting) {
  Make("victim.txt", "keep\r\n");
  fs::create_symlink(fs::absolute(PathOf("victim.txt")), PathOf("link.txt"));
  ASSERT_EQ(::mkfifo(PathOf("fifo.txt").c_str(), 0600), 0);
  host::Handle h;
  host::Status s;
  for (const char* name : {"link.txt", "fifo.txt"}) {
    SCOPED_TRACE(name);
    TextOpen(PathOf(name), kTextCreate, h, s);
    EXPECT_EQ(s, host::status::kNotRegularFile);
    TextOpenAppend(PathOf(name), h, s);
    EXPECT_EQ(s, host::status::kNotRegularFile);
  }
  TextOpen(PathOf("fifo.txt"), kTextOpenRead, h, s);
  EXPECT_EQ(s, host::status::kNotRegularFile);
  TextOpenBounded(PathOf("fifo.txt"), 100, h, s);
  EXPECT_EQ(s, host::status::kNotRegularFile);
  Make("big.txt", std::string(101, 'x'));
  TextOpenBounded(PathOf("big.txt"), 100, h, s);
  EXPECT_EQ(s, host::status::kFileTooLarge);
  EXPECT_EQ(Slurp(PathOf("victim.txt")), "keep\r\n");
}

int g_failingSyncs = 0;
int FailingSync(int fd) {
  if (g_failingSyncs > 0) {
    --g_failingSyncs;
    errno = EIO;
    return -1;
  }
  return ::fdatasync(fd);
}

// An appended file whose sync fails is cut back to what the last good sync kept; the sync
// that would succeed next proves nothing, so the handle stays failed.
TEST_F(TextFilesTest, AFailedSyncCutsAnAppendedFileBackToItsLastGoodSync) {
  Make("exc.del", "old\r\n\x1A");
  host::Handle h;
  host::Status s;
  TextOpenAppend(PathOf("exc.del"), h, s);
  ASSERT_EQ(s, 0);
  TextWriteString(h, "kept", s);
  TextSync(h, s);
  ASSERT_EQ(s, 0);
  TextWriteString(h, "lost", s);
  host::SetOutputSyncCall(FailingSync);
  g_failingSyncs = 1;
  TextSync(h, s);
  EXPECT_EQ(s, host::status::kIoError);
  TextSync(h, s);
  EXPECT_EQ(s, host::status::kIoError);
  TextClose(h, s);
  host::SetOutputSyncCall(nullptr);
  EXPECT_EQ(s, host::status::kIoError);
  EXPECT_EQ(Slurp(PathOf("exc.del")), "old\r\nkept\r\n");
}

}  // namespace
}  // namespace interchange
