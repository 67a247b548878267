/*
 * Checks the layout rules at two levels: single lines go straight to the parser and the
 * classifier, whole layout files go through the reader. The file tests follow a caller's order:
 * open with a layout, then match names or read a record, then take its fields in turn. The reader
 * keeps one global state, which OpenImport resets at its start.
 */
#include "interchange/import_layout.h"

#include "interchange/import_test_fixture.h"

namespace interchange {
namespace {

// One line and what parsing it must leave behind. A bad line still has an expected name, since the
// name is stored before the width is looked at.
struct LineCase {
  const char* line;
  bool good;
  const char* name;
  int width;
  const char* picture;  // nullptr: the line gives none
};

TEST(ImportLayoutLine, ParsesFieldsAndRefusesBadLines) {
  const LineCase cases[] = {
      {"Date, 8, DD.MM.YYYY ; day of entry", true, "DATE", 8, "DD.MM.YYYY"},
      {"account,15", true, "ACCOUNT", 15, nullptr},
      {"\t amount ,\t12 ", true, "AMOUNT", 12, nullptr},
      {"posted,10,mm/dd/yy,anything, more", true, "POSTED", 10, "MM/DD/YY"},
      {"ref,6,", true, "REF", 6, nullptr},  // an empty picture is no picture
      {"x,0", true, "X", 0, nullptr},
      {"w,4096", true, "W", 4096, nullptr},
      {"abcdefghijklmnopqrstuvwxyz0123456789EXTRA,3", true, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 3, nullptr},
      {"d,8,yymmdd", true, "D", 8, "YYMMDD"},
      // bad lines
      {"name", false, "NAME", 0, nullptr},        // no width
      {"name,", false, "NAME", 0, nullptr},       // empty width
      {"name, ;8", false, "NAME", 0, nullptr},    // the width is in the comment
      {"name,8x", false, "NAME", 0, nullptr},
      {"name,-1", false, "NAME", 0, nullptr},
      {"name,4097", false, "NAME", 0, nullptr},   // wider than a record
      {"name,99999999999", false, "NAME", 0, nullptr},
      {",8", false, "", 0, nullptr},              // no name
      {"d,8,MM/DD", false, "D", 0, nullptr},      // no year
      {"d,8,MM/D/YY", false, "D", 0, nullptr},    // one D
      {"d,8,MMDDYYY", false, "D", 0, nullptr},    // three Y
      {"d,8,MMM/DD/YY", false, "D", 0, nullptr},  // three M
      {"d,30,MM/DD/YYYY..............", false, "D", 0, nullptr},  // longer than 20
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    LayoutEntry entry{};
    // This text is no valid picture, so any write by the parser shows, on refused lines too.
    std::string picture = "unchanged";
    bool hasPicture = false;
    EXPECT_EQ(ParseLayoutLine(c.line, entry, picture, hasPicture), c.good);
    EXPECT_EQ(entry.name.view(), c.name);
    // LayoutEntry is packed; the unary plus makes a temporary int, so that the macro binds no
    // reference to a misaligned member.
    EXPECT_EQ(+entry.width, c.width);
    EXPECT_EQ(+entry.code, 0);
    EXPECT_EQ(hasPicture, c.picture != nullptr);
    EXPECT_EQ(picture, c.picture ? c.picture : "unchanged");
  }
}

TEST(ImportLayoutLine, CommentsAndBlankLinesAreNoFieldLines) {
  for (const char* line : {"", "   ", "\t", "; comment", "   ; indented comment", " ;", ";a,1"})
    EXPECT_FALSE(IsLayoutFieldLine(line)) << '"' << line << '"';
  // "," and "bad" do not parse, yet they count as field lines: that way the reader reports them
  // instead of skipping them.
  for (const char* line : {"a,1", " a ; comment", ",", "bad"}) EXPECT_TRUE(IsLayoutFieldLine(line)) << line;
}

using BuildLayout = testing::ImportFixture;

TEST_F(BuildLayout, CountsOnlyFieldLinesAndTakesTheLastPicture) {
  std::int16_t count = Open("", "; journal import layout\r\n"
                                "\r\n"
                                "   ; indented comment\r\n"
                                "Folio, 2\r\n"
                                "   \r\n"
                                "Date, 8, MM/DD/YYYY\r\n"
                                "\tRef,6 ; reference\r\n"
                                "Due,8,dd.mm.yy\r\n",
                           kImportFixedField);
  EXPECT_EQ(count, 4);
  // Codes follow the caller's list, not the file: Folio, Date, Ref and Due get 3, 2, 1 and 4.
  // Looking the names up by code therefore returns them in list order.
  MatchImportFields("ref,date,folio,due");
  host::LString<40> name{};
  const char* expected[] = {"REF", "DATE", "FOLIO", "DUE"};
  for (int code = 1; code <= 4; ++code) {
    ImportFieldName(name, static_cast<std::int16_t>(code));
    EXPECT_EQ(name.view(), expected[code - 1]);
  }
}

TEST_F(BuildLayout, TheLastPictureGivenIsThePictureOfEveryDate) {
  // Folio takes "SE" and Date the next eight characters, "31.12.26". Date's own MM.DD.YY would
  // make 31 the month and fail; the day is read only because the picture of the last line, D,
  // holds for the whole layout.
  Open("SE31.12.26\r\n", "Folio,2\r\nDate,8,MM.DD.YY\r\nX,1,MMDDYYYY\r\nD,8,dd.mm.yy\r\n", kImportFixedField);
  host::Status status;
  ReadImportRecord(status);
  ASSERT_EQ(status, 0);
  // Without this the date getter would be handed "SE", whose length does not match the picture.
  SkipImportField();
  std::int32_t day = -1;
  GetImportDate(day, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(day, host::DayNumberOf(2026, 12, 31));
}

TEST_F(BuildLayout, WithoutAPictureDatesAreMonthDayYear) {
  Open("12/31/87\r\n", "Date,8\r\n", kImportFixedField);
  host::Status status;
  ReadImportRecord(status);
  std::int32_t day = -1;
  GetImportDate(day, status);
  EXPECT_EQ(status, 0);
  // The two-digit year 87 is expected in 1987, while 26 in the test above falls in 2026.
  EXPECT_EQ(day, host::DayNumberOf(1987, 12, 31));
}

TEST_F(BuildLayout, ABadLineShowsTheWindowAndAbortsTheImport) {
  // BuildFT draws a window for the bad line, so the screen is set up first.
  OpenHeadlessScreen();
  // The offending line is long enough to show beside the notice that covers the window's middle.
  std::string layout = Layout("Folio,2\r\n; fine\r\nMisfit without any width " + std::string(60, 'x') + "\r\nRef,6\r\n");
  host::Status status = -1;
  BuildFT(layout, status);
  EXPECT_EQ(status, 101);
  // The dump taken when the notice waited for its key shows the window over the screen.
  std::string screen = ScreenDump();
  EXPECT_NE(screen.find("Bad field table description record"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Misfit with"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Import request will be aborted"), std::string::npos) << screen;

  // Through OpenImport the layout's message follows, and nothing stays open.
  WriteFile(Path("IMPORT.TXT"), "x\r\n");
  int errorsBefore = host::ErrorsShown();
  std::int16_t count = -1;
  // The delimited format has no header to pass over, so the import opens and the layout is what
  // fails.
  OpenImport(Path("IMPORT.TXT"), layout, "EXCEPT", kImportDelimited, count, status);
  EXPECT_EQ(status, 101);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(host::ErrorsShown(), errorsBefore + 1);  // message 67
  ReadImportRecord(status);
  // The failed open closed the import again, so reading reports that none is open.
  EXPECT_EQ(status, 105);
}

TEST_F(BuildLayout, MissingOrEmptyLayoutIsRefused) {
  // The import file must exist, because it is opened before the layout and would otherwise cause
  // the failure itself.
  WriteFile(Path("IMPORT.TXT"), "x\r\n");
  for (std::string_view layoutText : {std::string_view("; only a comment\r\n\r\n"), std::string_view()}) {
    std::int16_t count = -1;
    host::Status status = 0;
    // The empty text stands for a layout file that is never written: its open fails with 2, which
    // is passed on. The comment-only file opens but has no field line, which gives 101.
    std::string layout = layoutText.empty() ? Path("NOLAYOUT.TXT") : Layout(layoutText);
    int errorsBefore = host::ErrorsShown();
    OpenImport(Path("IMPORT.TXT"), layout, "EXCEPT", kImportFixedField, count, status);
    EXPECT_EQ(status, layoutText.empty() ? 2 : 101);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(host::ErrorsShown(), errorsBefore + 1);
  }
}

}  // namespace
}  // namespace interchange
