/*
 * Checks how message texts are filled, how errors and notices are written, and whether the shipped
 * message file is complete. The fixture gives each test its own base directory, into which
 * WriteMessages puts a small file and from which Text reads one filled message. The last test
 * stands outside the fixture and reads the shipped file through an environment variable, comparing
 * it with tables of message and status numbers.
 */
#include "host/messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/captured_output.h"
#include "host/host_state.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// A base directory of its own with a small message file; the host's state points at it.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run side by side out of each
    // other's message file.
    dir_ = fs::temp_directory_path() / ("messages_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    State().programName = "RECOUTER";
    // The closing slash belongs to the value: HostBasePath puts a file name straight behind
    // baseDir.
    State().baseDir = dir_.string() + "/";
    State().errorsShown = 0;
  }
  void TearDown() override {
    State().programName.clear();
    State().baseDir.clear();
    State().errorsShown = 0;
    fs::remove_all(dir_);
  }
  void WriteMessages(const std::string& text) {
    std::ofstream(dir_ / "MESSAGES.TXT", std::ios::binary) << text;
    // A new file within the same clock tick must still be read again.
    fs::last_write_time(dir_ / "MESSAGES.TXT", fs::file_time_type::clock::now() + std::chrono::seconds(++stamp_));
  }
  // The routine name is fixed, so a %R in a text comes out as "Routine".
  std::string Text(std::int16_t number, std::int16_t set, std::string_view detail) {
    LString<255> out{};
    HostMessageText(number, set, detail, "Routine", out);
    return out.str();
  }
  fs::path dir_;
  // Counts the writes of one test; the second file is dated two seconds ahead of the clock, so its
  // time differs from the first one's.
  int stamp_ = 0;
};

// Mixes the forms a reader must cope with: a comment, an empty line, a CR LF ending, parameters
// out of order, %R and %%. The meaning of a status is message 1000 + status of set 0, so 1002
// belongs to status 2 and 1101 to status 101.
const char* const kSmallFile =
    "# comment line\n"
    "\n"
    "8 49 File %2 could not be used: %S1\r\n"
    "8 70 Key %2 at %3 of %1 has no field\n"
    "8 5 Plain text without parameters\n"
    "8 6 %R failed at 100%%\n"
    "0 1002 file not found\n"
    "0 1101 end of file\n";

TEST_F(MessagesTest, ParametersFillThePlaceholders) {
  WriteMessages(kSmallFile);
  LString<80> detail{};
  HostStatusText(2, 1, detail);
  HostAppendDetail("CUSTEXP.TXT", 2, detail);
  EXPECT_EQ(Text(49, 8, detail.view()), "File CUSTEXP.TXT could not be used: 2 (file not found)");

  // Parameters set out of order, the first one left as the caller put it.
  detail.assign("/data/CUSTOMER");
  // Parameter 3 is set while there is no parameter 2 yet; filling 2 afterwards must leave 1 and 3
  // as they are.
  HostStatusText(3, 3, detail);
  HostStatusText(1, 2, detail);
  // The literal is split because a hex escape takes in every hex digit that follows: "\x1F1" would
  // be read as one character.
  EXPECT_EQ(detail.str(), "/data/CUSTOMER\x1F" "1\x1F" "3");
  EXPECT_EQ(Text(70, 8, detail.view()), "Key 1 at 3 of /data/CUSTOMER has no field");

  // A status without a meaning in the file stays a number; a text given for a status stays a text.
  EXPECT_EQ(Text(49, 8, std::string("77\x1F") + "X"), "File X could not be used: 77");
  // The detail holds parameter 1 alone, so %2 becomes empty and leaves two spaces, and %S1 shows a
  // text that is no number unchanged.
  EXPECT_EQ(Text(49, 8, "CUSTOMER"), "File  could not be used: CUSTOMER");
  EXPECT_EQ(Text(6, 8, ""), "Routine failed at 100%");
  EXPECT_EQ(StatusMeaning(101), "end of file");
  EXPECT_EQ(StatusMeaning(5), "");
}

TEST_F(MessagesTest, NothingIsLostWithoutAText) {
  WriteMessages(kSmallFile);
  // A parameter that no placeholder takes is added in brackets, so the user still sees it.
  EXPECT_EQ(Text(5, 8, "extra"), "Plain text without parameters [extra]");
  // The second parameter is empty and gets no brackets. An unknown message shows its set and
  // number instead of a text.
  EXPECT_EQ(Text(999, 8, std::string("a\x1F\x1F") + "c"), "message 8/999 [a] [c]");
  // Once the file is gone, texts read earlier must not be used any more; message 49 falls back to
  // its number.
  fs::remove(dir_ / "MESSAGES.TXT");
  EXPECT_EQ(Text(49, 8, "2"), "message 8/49 [2]");
}

TEST_F(MessagesTest, DetailIsCutAtItsCapacity) {
  // Of the six characters "abc" takes three and the separator one, which leaves two for "de".
  LString<6> detail{};
  HostAppendDetail("abc", 1, detail);
  HostAppendDetail("defgh", 2, detail);
  EXPECT_EQ(detail.str(), "abc\x1F" "de");
}

TEST_F(MessagesTest, ReportErrorWritesOneLineAndCounts) {
  WriteMessages(kSmallFile);
  LString<80> detail{};
  HostStatusText(101, 1, detail);
  HostAppendDetail("CUSTOMER", 2, detail);
  // Descriptor 2 is standard error; the capture has to start before the calls whose lines it
  // collects.
  host::CapturedOutput captured(2);
  HostReportError(49, 8, detail.view(), "ExportTheSucker");
  HostNotice("Import request will be aborted");
  std::string err = captured.Text();
  EXPECT_EQ(err,
            "RECOUTER: ExportTheSucker: File CUSTOMER could not be used: 101 (end of file)\n"
            "RECOUTER: Import request will be aborted\n");
  EXPECT_EQ(ErrorsShown(), 1) << "a notice is no error";
}

// The shipped message file: every line well formed, no number given twice, and a text for
// every message the programs and the host raise.
TEST(ShippedMessages, CoverEveryMessageRaised) {
  const char* source = std::getenv("SUITE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/data/MESSAGES.TXT");
  ASSERT_TRUE(in) << "data/MESSAGES.TXT";
  std::map<std::pair<int, int>, std::string> texts;
  const std::regex line(R"(^(\d+) (\d+) (\S.*)$)");
  std::string s;
  int lineNo = 0;
  while (std::getline(in, s)) {
    ++lineNo;
    if (s.empty() || s[0] == '#') continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(s, m, line)) << "line " << lineNo << ": " << s;
    auto key = std::pair{std::stoi(m[1]), std::stoi(m[2])};
    EXPECT_TRUE(texts.emplace(key, m[3]).second) << "line " << lineNo << " repeats " << key.first << "/" << key.second;
    // Each step goes two characters on, so the second half of %% is not taken for a new
    // placeholder. Three characters are enough for the longest form, %S1.
    for (std::size_t at = s.find('%'); at != std::string::npos; at = s.find('%', at + 2))
      EXPECT_TRUE(std::regex_search(s.substr(at, 3), std::regex(R"(^%(%|R|S?[1-3]))")))
          << "line " << lineNo << ": a stray % in " << s;
  }
  const std::map<int, std::set<int>> raised = {
      {0, {0, 12, 13, 30, 125, 151, 154}},
      {1, {2, 11, 25, 26, 27, 29, 41, 43, 49, 155, 157, 267, 309, 310, 311, 312, 318, 319, 325}},
      {8, {1, 7, 10, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 37,
           38, 39, 40, 41, 42, 43, 44, 46, 48, 49, 50, 51, 52, 53, 54, 58, 59, 60, 63, 67, 68, 69, 70, 71, 72, 73,
           156, 158, 160, 161, 163, 164, 165, 180, 181, 182, 183}},
  };
  for (const auto& [set, numbers] : raised)
    for (int number : numbers) EXPECT_TRUE(texts.count({set, number})) << "no text for message " << set << "/" << number;
  // The meaning of every status the host hands back.
  for (int status : {0, 1, 2, 3, 4, 5, 6, 8, 15, 18, 21, 32, 33, 36, 80, 101, 104, 105, 113, 1040, 2001, 2002, 2003,
                     2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012})
    EXPECT_TRUE(texts.count({0, 1000 + status})) << "no meaning for status " << status;
}

}  // namespace
}  // namespace host
