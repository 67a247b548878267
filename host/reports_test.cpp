/*
 * Sends reports through the report services and compares the result with the exact text expected,
 * in the written files or on the rows of a headless screen. A test sets the destination words in
 * the environment block, opens a report, places values on the current line, sends lines and
 * closes; only then is the output read back. The environment block, the data directory and the
 * open report are state shared by the whole process, so the fixture prepares them before a test
 * and resets them after it.
 */
#include "host/reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/conversions.h"
#include "host/environment.h"
#include "host/host_state.h"
#include "host/terminal/headless_fixture.h"
#include "host/windows.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class ReportTest : public terminal::HeadlessScreen {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side, and tests within a run, out of
    // each other's directories.
    dir_ = fs::path(::testing::TempDir()) / ("reports_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    // The slash at the end is needed: file names are appended to dataDir as it stands, as the
    // ReportFilePath check further down shows.
    State().dataDir = (dir_ / "data").string() + "/";
    std::memset(State().environment.bytes, 0, kEnvironmentSize);
  }
  void TearDown() override {
    // A test that stopped at a failed ASSERT may leave its report open. It is closed while the
    // terminal still exists, since closing a screen report shows the viewer, and before its
    // directory is removed.
    HostCloseReport();
    terminal::HeadlessScreen::TearDown();
    fs::remove_all(dir_);
    State() = HostState{};
  }
  void Destination(std::int16_t where, std::string_view name = "") {
    State().environment.PutWord(env::kReportDestination, where);
    State().environment.Text(env::kDestinationName, 6).assign(name);
  }
  void Printer(std::int16_t kind, std::string_view target) {
    State().environment.PutWord(env::kPrinterKind, kind);
    State().environment.Text(env::kPrinterTarget, 80).assign(target);
  }
  // Binary mode keeps CR LF and form feeds as they were written. A file that cannot be opened also
  // gives an empty string.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(ReportTest, DiskReportPlacesValuesAtTheirColumns) {
  Destination(-1, "Disk");
  Status status = -1;
  HostOpenReport("EXCEPT", 0, 3, 0, 0, 66, "", status);
  ASSERT_EQ(status, 0);
  HostPrintAt("Date", 1);
  // Five characters centred on column 10 cover columns 8 to 12; "12:00" ending at column 20 covers
  // 16 to 20.
  HostPrintCentred("Title", 10);
  HostPrintRight("12:00", 20);
  HostEndReportLine();
  EXPECT_EQ(HostReportLineNumber(), 1);
  HostPrintNumberRight(-42, 5);
  HostPrintNumber(7, 7);
  // 123456 with two decimals prints as 1234.56, seven characters that end at column 17 and so
  // start at column 11.
  HostPrintAmount(Amount{2, 123456}, 17, 0);
  HostPrintLogical(1, 19);
  HostPrintAccount(Account{{1000, 1, 0}}, 21);
  HostPrintDate(DayNumberOf(2026, 3, 9), 33);
  HostEndReportLine();
  HostPrintAmount(Amount{2, 0}, 10, 1);  // a zero amount left blank
  HostPrintAt("   ", 3);                  // trailing blanks are dropped
  HostEndReportLine();
  HostPrintAt("^7", 254);                 // the line is wide enough for markers at column 255
  // Only columns 511 and 512 are left on the line, so "cu" is printed and the "t" is cut.
  HostPrintAt("cut", 511);
  HostEndReportLine();
  HostCloseReport();
  EXPECT_EQ(Read(dir_ / "data" / "EXCEPT.RPT"),
            "Date   Title   12:00\r\n"
            "  -42 7   1234.56 Y 1000-01-000 03/09/26\r\n"
            "\r\n" +
                std::string(253, ' ') + "^7" + std::string(255, ' ') + "cu\r\n");
}

TEST_F(ReportTest, PagesEndAfterThePageLengthAndOnRequest) {
  Destination(2);
  Status status;
  HostOpenReport("PAGES", 0, 3, 0, 0, 2, "", status);
  ASSERT_EQ(status, 0);
  for (const char* line : {"a", "b", "c"}) {
    HostPrintAt(line, 1);
    HostEndReportLine();
  }
  EXPECT_EQ(HostReportLineNumber(), 1);
  HostNewReportPage();
  HostNewReportPage();  // an empty page is not ended again
  HostPrintAt("d", 1);
  HostCloseReport();  // the line being built is sent
  EXPECT_EQ(Read(dir_ / "data" / "PAGES.RPT"), "a\r\nb\r\n\fc\r\n\fd\r\n");
}

TEST_F(ReportTest, DiskReportNameCannotLeaveTheDataDirectory) {
  Destination(-1, "Disk");
  Status status;
  HostOpenReport("../../x y", 0, 3, 0, 0, 66, "", status);
  ASSERT_EQ(status, 0);
  HostPrintAt("inside", 1);
  HostCloseReport();
  EXPECT_EQ(Read(dir_ / "data" / "xy.RPT"), "inside\r\n");
  EXPECT_EQ(ReportFilePath("a/b\\c"), State().dataDir + "abc.RPT");
}

TEST_F(ReportTest, PrinterIsAPrintFileThatCollectsReportsOrACommand) {
  Destination(1);
  Printer(0, "LISTING.PRN");
  for (const char* text : {"first", "second"}) {
    Status status;
    HostOpenReport("RECOUTER", 0, 6, 0, 0, 60, "", status);
    ASSERT_EQ(status, 0);
    HostPrintAt(text, 1);
    HostEndReportLine();
    HostCloseReport();
  }
  // Closing a report ends its last page in the print file, so the second report starts on a new
  // page after the first instead of replacing it.
  EXPECT_EQ(Read(dir_ / "data" / "LISTING.PRN"), "first\r\n\fsecond\r\n\f");

  fs::path out = dir_ / "piped.txt";
  // The command text is short (80 characters at most): it finds its file through the environment.
  ::setenv("REPORT_PIPE_OUT", out.c_str(), 1);
  Printer(1, "cat > \"$REPORT_PIPE_OUT\"");
  Status status;
  HostOpenReport("RECOUTER", 0, 6, 0, 0, 60, "", status);
  ASSERT_EQ(status, 0);
  HostPrintAt("to the command", 3);
  HostCloseReport();
  EXPECT_EQ(Read(out), "  to the command\r\n");
}

TEST_F(ReportTest, ReportThatCannotStartSaysWhy) {
  Destination(2);
  Status status = -1;
  State().dataDir = (dir_ / "missing").string() + "/";
  HostOpenReport("X", 0, 3, 0, 0, 66, "", status);
  EXPECT_EQ(status, 3);
  HostPrintAt("dropped", 1);  // lines of a report that is not open go nowhere
  HostEndReportLine();
  State().dataDir = (dir_ / "data").string() + "/";
  HostOpenReport("X", 0, 3, 0, 0, 66, "", status);
  EXPECT_EQ(status, 0);
  Status second = -1;
  HostOpenReport("Y", 0, 3, 0, 0, 66, "", second);
  // The refused open leaves report X as it was; the close below ends X.
  EXPECT_NE(second, 0);
  HostCloseReport();
  EXPECT_EQ(Read(dir_ / "data" / "X.RPT"), "");
}

TEST_F(ReportTest, ScreenViewerShowsLinesBelowTheHeadingAndScrolls) {
  Destination(0);
  std::string dump = (dir_ / "screen.txt").string();
  terminal::TerminalOptions options;
  options.keysText = "PgDn";  // then the script runs out: Esc leaves the viewer
  options.screenFile = dump;
  terminal::OpenTerminal(options);
  HostOpenTextWindow(1, 1, 80, 25, 1, 0);
  HostGotoXY(31, 2);
  HostWriteText(1, "Export Field Order");
  Status status;
  HostOpenReport("RECOUTER", 0, 6, 0, 0, 60, "", status);
  ASSERT_EQ(status, 0);
  for (int i = 1; i <= 30; ++i) {
    HostPrintAt("FIELD" + std::to_string(i), 1);
    HostPrintNumber(i, 43);
    HostEndReportLine();
  }
  EXPECT_EQ(Row(7), "") << "nothing is shown before the report closes";
  HostCloseReport();
  // After PgDn the window's rows 7..24 show lines 13..30, the heading stays, and the last
  // row is the viewer's key line.
  EXPECT_EQ(Row(2), std::string(30, ' ') + "Export Field Order");
  EXPECT_EQ(Row(7), "FIELD13" + std::string(35, ' ') + "13");
  EXPECT_EQ(Row(24), "FIELD30" + std::string(35, ' ') + "30");
  EXPECT_EQ(Row(25), "\x18\x19/PgUp/PgDn/Home/End:Scroll Esc/Enter:Leave");
  EXPECT_EQ(terminal::KeysLeft(), 0);
}

}  // namespace
}  // namespace host
