/*
 * Runs host::RunProgram in-process with made-up command lines and checks its exit status, its
 * output and what the program's entry was handed. Each test goes through the fixture's Run, which
 * builds an argv, captures both output streams and calls RunProgram with one of three small
 * entries. The entries copy the environment block, the import request and the terminal's state
 * into the global gSeen, since the host is stopped again by the time RunProgram returns. Tests
 * then compare gSeen, the status and the captured text. SetUp clears gSeen once per test, not per
 * Run, so a second Run in the same test overwrites what the first one left.
 */
#include "host/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/captured_output.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/terminal/terminal.h"
#include "host/test_folder.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// What the entry saw of its run.
struct Seen {
  bool ran = false;
  // Stays false when HostExitProgram unwinds out of ExitingEntry, as the statement that sets it
  // comes after that call.
  bool afterExit = false;
  EnvironmentBlock environment{};
  std::uint8_t request[kImportRequestSize]{};
  bool terminalOpen = false;
};
Seen gSeen;

// Has to copy everything while the run is still open: after RunProgram returns the terminal is
// closed and the host's state is emptied.
void RecordingEntry() {
  gSeen.ran = true;
  HostGetEnvironment(gSeen.environment);
  HostGetImportRequest(gSeen.request, static_cast<std::int16_t>(kImportRequestSize));
  gSeen.terminalOpen = terminal::TerminalIsOpen();
}
// Returns normally after showing a message, so a status of 1 can only come from the message having
// been shown.
void FailingEntry() {
  RecordingEntry();
  HostReportError(48, 8, "", "RECOUTER");
}
// Records first, so that a test can tell an entry that was cut short from one that never started.
void ExitingEntry() {
  RecordingEntry();
  HostExitProgram();
  gSeen.afterExit = true;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("startup_test_");
    fs::create_directories(root_ / "base");
    fs::create_directories(root_ / "data");
    base_ = (root_ / "base").string();
    data_ = (root_ / "data").string();
    // A variable left over from the shell or an earlier test would stand in for a missing option:
    // with SUITE_BASE set, the case that gives only CUSTEXP would run instead of ending with 2.
    for (const char* v : {"SUITE_BASE", "SUITE_DATA", "SUITE_TODAY", "SUITE_KEYS", "SUITE_SCREEN", "SUITE_IMPORT",
                          "SUITE_LAYOUT", "SUITE_FORMAT", "SUITE_EXCEPTIONS", "SUITE_NO_IMPORTED_MARK", "SUITE_EXPORT"})
      ::unsetenv(v);
    gSeen = Seen{};
  }
  void TearDown() override { fs::remove_all(root_); }

  // Takes args by value, so the program name can be put in front without changing the caller's
  // list. out_ and err_ hold the text of the latest run only; check them before calling Run again.
  int Run(std::string_view program, std::vector<std::string> args, ProgramEntry entry = RecordingEntry) {
    args.insert(args.begin(), std::string(program));
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so they are taken only after the insertion
    // above, which moves the strings. The closing null pointer is not counted in argc.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    host::CapturedOutput capturedErr(2), capturedOut(1);
    int status = RunProgram(static_cast<int>(args.size()), argv.data(), program, entry);
    out_ = capturedOut.Text();
    err_ = capturedErr.Text();
    return status;
  }
  // A complete JRNLIN command line. Tests replace values by index (1 base, 3 data, 9 layout, 11
  // format), so new options belong in extra, which goes at the end and shifts nothing.
  std::vector<std::string> Import(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--base", base_, "--data", data_, "--today", "2026-12-21",
                                     "--import", "GJ.DEL", "--layout", "GJ.LAY", "--format", "delimited",
                                     "--exceptions", "GJEXC"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Reads a length-prefixed string: the byte at offset is the length and the text follows it, so
  // CUSTEXP is a 7 and then seven characters.
  static std::string Field(const std::uint8_t* bytes, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(bytes + offset + 1), bytes[offset]);
  }

  fs::path root_;
  std::string base_, data_, out_, err_;
};

TEST_F(StartupTest, HelpListsEveryOptionWithItsVariable) {
  EXPECT_EQ(Run("JRNLIN", {"--help"}), 0);
  EXPECT_FALSE(gSeen.ran);
  for (const char* text : {"--base DIR", "SUITE_BASE", "--data", "SUITE_DATA", "--today", "--keys", "--screen",
                           "--import", "--layout", "--format", "--exceptions", "--no-imported-mark"})
    EXPECT_NE(out_.find(text), std::string::npos) << text;
  EXPECT_EQ(Run("RECOUTER", {"-h"}), 0);
  EXPECT_NE(out_.find("EXPORTNAME"), std::string::npos);
  EXPECT_EQ(out_.find("--import"), std::string::npos) << "import options are JRNLIN's only";
}

TEST_F(StartupTest, BadOptionsAreUsageErrorsNamingTheOption) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    // Text that the error output must contain, usually the option at fault.
    const char* named;
  };
  // Each case is meant to break one thing, so the named option shows which check refused it. The
  // long layout path cannot be saved by a relative form, as its last part alone is 60 characters
  // against a limit of 41.
  const std::vector<Case> cases = {
      {"RECOUTER", {"--base", base_, "--colour", "CUSTEXP"}, "--colour"},
      {"RECOUTER", {"--base", base_, "-x"}, "-x"},
      {"RECOUTER", {"--base"}, "--base"},
      {"RECOUTER", {"CUSTEXP"}, "--base"},
      {"RECOUTER", {"--base", base_, "--today", "2026-02-30", "CUSTEXP"}, "--today"},
      {"RECOUTER", {"--base", base_, "--today", "21/12/2026", "CUSTEXP"}, "--today"},
      {"RECOUTER", {"--base", base_, "CUSTOMEREXP"}, "CUSTOMEREXP"},
      {"RECOUTER", {"--base", base_, "../CUST"}, "../CUST"},
      {"RECOUTER", {"--base", base_, "A", "B"}, "more than one"},
      {"RECOUTER", {"--base", base_, "--import", "X"}, "--import"},
      {"JRNLIN", {"--base", base_, "--layout", "L", "--format", "fixed", "--exceptions", "E"}, "--import"},
      {"JRNLIN", {"--base", base_, "--import", "I", "--format", "fixed", "--exceptions", "E"}, "--layout"},
      {"JRNLIN", {"--base", base_, "--import", "I", "--layout", "L", "--exceptions", "E"}, "--format"},
      {"JRNLIN", {"--base", base_, "--import", "I", "--layout", "L", "--format", "fixed"}, "--exceptions"},
      {"JRNLIN", {"--base", base_, "--import", "I", "--layout", "L", "--format", "lotus", "--exceptions", "E"}, "--format"},
      {"JRNLIN", {"--base", base_, "--import", "I", "--layout", "L", "--format", "dif", "--exceptions", "TOOLONGNAME"},
       "--exceptions"},
      {"JRNLIN", {"--base", base_, "--import", "I", "--layout", "L", "--format", "dif", "--exceptions", "EXC.DEL"},
       "--exceptions"},
      {"JRNLIN", {"--base", base_, "--import", "I", "--layout", "/no/such/" + std::string(60, 'x'), "--format", "dif",
                  "--exceptions", "E"},
       "--layout"},
      {"JRNLIN", {"--base", base_, "--no-imported-mark=yes"}, "--no-imported-mark"},
      {"JRNLIN", {"--base", base_, "stray"}, "stray"},
      {"RECOUTER", {"--base", base_, "--keys", base_ + "/no-such-script", "CUSTEXP"}, "--keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Run(c.program, c.args), 2);
    EXPECT_FALSE(gSeen.ran);
    EXPECT_NE(err_.find(c.named), std::string::npos) << err_;
  }
  EXPECT_EQ(Run("RECOUTER", {"--base", (root_ / "missing").string(), "CUSTEXP"}), 2) << "a base that does not exist";
  EXPECT_FALSE(gSeen.ran);
}

TEST_F(StartupTest, ExportRunGetsItsEnvironment) {
  EXPECT_EQ(Run("RECOUTER", {"--base", base_, "--data", data_, "--today", "2026-12-21", "CUSTEXP"}), 0) << err_;
  ASSERT_TRUE(gSeen.ran);
  EXPECT_TRUE(gSeen.terminalOpen);
  EXPECT_EQ(Field(gSeen.environment.bytes, env::kExportName), "CUSTEXP");
  // The directory was given without a trailing slash; the environment block holds it with one.
  EXPECT_EQ(Field(gSeen.environment.bytes, env::kDataLocationB), data_ + "/");
  // Dates are day counts: 2026-12-21 is 46377 and 1987-12-31, used in the next test, is 32142,
  // which is 14235 days earlier.
  EXPECT_EQ(gSeen.environment.GetLong(env::kToday), 46377);
  EXPECT_FALSE(terminal::TerminalIsOpen()) << "closed after the run";
  EXPECT_TRUE(State().baseDir.empty()) << "the host is stopped after the run";
}

// Also covers the --name=value form. The variables set here outlast the test and are removed by
// the next SetUp.
TEST_F(StartupTest, EnvironmentVariablesStandInForOptions) {
  ::setenv("SUITE_BASE", base_.c_str(), 1);
  ::setenv("SUITE_TODAY", "1987-12-31", 1);
  EXPECT_EQ(Run("RECOUTER", {"--today=2026-12-21"}), 0) << err_;
  EXPECT_EQ(gSeen.environment.GetLong(env::kToday), 46377) << "the option wins over its variable";
  // Without an export name RECOUTER still starts its entry, unlike JRNLIN, which refuses to run
  // when a required option is missing.
  EXPECT_EQ(Run("RECOUTER", {}), 0) << err_;
  EXPECT_EQ(gSeen.environment.GetLong(env::kToday), 32142);
  EXPECT_EQ(Field(gSeen.environment.bytes, env::kExportName), "") << "no name: the program's own message says so";
  EXPECT_EQ(Field(gSeen.environment.bytes, env::kDataLocationB), "\\\\\\\\\\\\") << "no data set chosen";
}

TEST_F(StartupTest, ImportRequestFromTheOptions) {
  EXPECT_EQ(Run("JRNLIN", Import({"--no-imported-mark"})), 0) << err_;
  ASSERT_TRUE(gSeen.ran);
  EXPECT_EQ(Field(gSeen.request, importreq::kImportFileName), "GJ.DEL");
  EXPECT_EQ(Field(gSeen.request, importreq::kLayoutName), "GJ.LAY");
  EXPECT_EQ(Field(gSeen.request, importreq::kExceptionsName), "GJEXC");
  EXPECT_EQ(GetInt16(gSeen.request + importreq::kFormat), 1);
  EXPECT_EQ(gSeen.request[importreq::kNoImportedMark], 1);

  // With delimited as 1 above, these cover the four format codes; the capitals in DIF show that
  // case does not matter.
  const std::pair<const char*, int> formats[] = {{"fixed", 0}, {"DIF", 2}, {"worksheet", 3}};
  for (auto [name, code] : formats) {
    std::vector<std::string> args = Import();
    args[11] = name;  // the value of --format
    EXPECT_EQ(Run("JRNLIN", args), 0) << err_;
    EXPECT_EQ(GetInt16(gSeen.request + importreq::kFormat), code) << name;
    // The first run set this mark, so a 0 here shows that it does not carry over into a later run
    // in the same process.
    EXPECT_EQ(gSeen.request[importreq::kNoImportedMark], 0);
  }
}

TEST_F(StartupTest, LongPathsAreGivenRelativeToTheCurrentDirectory) {
  // Made absolute before the current directory changes, so it names the same folder afterwards.
  fs::path deep = fs::absolute(root_ / std::string(30, 'd'));
  fs::create_directories(deep);
  fs::path saved = fs::current_path();
  fs::current_path(root_);
  std::vector<std::string> args = Import();
  args[1] = "base";  // named from root_ now
  args[3] = "data";
  args[9] = (deep / "GJ.LAY").string();  // the value of --layout, over 41 characters
  int status = Run("JRNLIN", args);
  // The current directory belongs to the whole process, so it is put back before the checks and
  // before TearDown removes root_.
  fs::current_path(saved);
  EXPECT_EQ(status, 0) << err_;
  // Relative to root_ the path is 30 + 7 = 37 characters, which fits the 41 of the layout field.
  EXPECT_EQ(Field(gSeen.request, importreq::kLayoutName), std::string(30, 'd') + "/GJ.LAY");
}

TEST_F(StartupTest, ExitStatusTellsWhetherAnErrorWasShown) {
  EXPECT_EQ(Run("RECOUTER", {"--base", base_, "CUSTEXP"}, FailingEntry), 1);
  // The message number 48 is the first argument of HostReportError and prints after the slash; the
  // second, 8, prints before it.
  EXPECT_EQ(err_, "RECOUTER: RECOUTER: message 8/48\n") << "no message file in this base: the number, never silence";

  EXPECT_EQ(Run("JRNLIN", Import(), ExitingEntry), 0) << err_;
  EXPECT_TRUE(gSeen.ran);
  EXPECT_FALSE(gSeen.afterExit) << "HostExitProgram ends the entry";
  EXPECT_FALSE(terminal::TerminalIsOpen());
  EXPECT_TRUE(State().baseDir.empty());
}

}  // namespace
}  // namespace host
