#include "export/request_form.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "export/export_fixture.h"
#include "export/transfer_loop.h"
#include "host/captured_output.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/terminal/headless_fixture.h"
#include "interchange/data_dictionary.h"

namespace recouter {
namespace {

namespace fs = std::filesystem;
using testing::DataSet;
using testing::Quote;

// The form on a data set with SALES (key 1 on Name, a date, an export mark) and PLAIN (no
// key, no date, no mark), offered by the export list SALESX.
class RequestFormTest : public host::terminal::HeadlessScreen {
 protected:
  void SetUp() override {
    data_.MakeSales();
    std::string plain = (data_.root() / "plain.def").string();
    std::ofstream(plain) << "field Item 1 10\nfield Qty 11 2\n";
    std::ofstream((data_.root() / "plain.csv").string()) << "Item,Qty\nNut,4\n";
    ASSERT_EQ(data_.Ctl("define", "PLAIN " + Quote(plain)).exitStatus, 0);
    ASSERT_EQ(data_.Ctl("load", "PLAIN " + Quote((data_.root() / "plain.csv").string())).exitStatus, 0);
    std::ofstream(data_.base() + "/SALESX.TXT", std::ios::binary)
        << "|Sales data|  SALES\r\n|Plain file|  PLAIN\r\n|Missing file|  NOSUCH\r\n";
    ASSERT_TRUE(host::StartHost("RECOUTER", data_.base(), data_.data(), host::DayNumberOf(2026, 12, 21)));
    ProgramState& program = Program();
    program.environment = host::State().environment;
    program.environment.Text(host::env::kExportName, 8).assign("SALESX");
    program.dataDirectory.assign(data_.data() + "/");
    ClearRequest(program.request);
    BindRequestForm(program.request);
  }
  void TearDown() override {
    interchange::FieldTable table = FieldsOf(Request());
    interchange::ReleaseFieldTable(table);
    host::terminal::CloseTerminal();
    host::StopHost();
  }
  // A request as the program starts with, the table of an earlier choice given back.
  void FreshRequest() {
    interchange::FieldTable table = FieldsOf(Request());
    interchange::ReleaseFieldTable(table);
    ClearRequest(Request());
    BindRequestForm(Request());
  }
  std::uint8_t Run(const std::string& keys) {
    Keys(keys);
    std::uint8_t exitCode = 0;
    RequestForm(Request(), exitCode);
    return exitCode;
  }
  DataSet data_;
};

TEST_F(RequestFormTest, TheFormAfterAFileWasChosenFromTheList) {
  EXPECT_EQ(Run("Enter Enter Enter Esc"), 3);
  ExportRequest& r = Request();
  EXPECT_EQ(r.FileName.view(), "SALES");
  EXPECT_EQ(r.SortKey, 1);
  std::string target = data_.data() + "/SALES.QGD";
  std::string expected =
      "\n\n\n"
      "                         * Export What? Sales data\n"
      "                         * What Format? Quillgrid4\n"
      "                              To Where? " + (target.size() <= 40 ? target : std::string("SALES.QGD")) + "\n"
      "                  Reorder Fields? (Y/N) Y\n"
      "                   Sift Criteria? (Y/N) N\n"
      "           Mark Exported Records? (Y/N) N\n"
      "\n"  // Quillgrid4 writes dates its own way: no date format
      "          Save Export Definition? (Y/N) N\n"
      "\n"
      "                             Export Record Order\n"
      "                  Name\n"
      "\n\n\n\n\n\n\n\n"
      "                     Ready to Export? (Y/N) N\n" +
      // Where a name shown alone goes, whole.
      (target.size() <= 40 ? std::string() : target.size() <= 67 ? "Export file: " + target : target) + "\n"
      "F9:Select Key Enter/\u2191\u2193/PgUp/PgDn:Field                                  Esc:Exit\n";
  EXPECT_EQ(host::terminal::ScreenText(), expected);
}

TEST_F(RequestFormTest, AFileWithoutKeysDatesOrMarkHasNoOrderLinesAndNoF9) {
  // "pl" matches Plain file directly, without the list (and Down accepts it as Enter does);
  // Right four times: 1-2-3, XLSX, UTF-8 CSV, Fixed-Field.
  Run("\"pl\" Down Right Right Right Right Enter Esc");
  ExportRequest& r = Request();
  EXPECT_EQ(r.FileName.view(), "PLAIN");
  EXPECT_EQ(r.SortKey, 0) << "physical order";
  EXPECT_EQ(r.Format, 0);
  EXPECT_EQ(Row(9), "") << "no export mark";
  EXPECT_EQ(Row(10), "") << "no date";
  EXPECT_EQ(Row(13), "                             Export Record Order");
  EXPECT_EQ(Row(14), "                  " + std::string(kPhysicalOrderLine)) << "the form says which order";
  EXPECT_EQ(Row(25), "Enter/\x18\x19/PgUp/PgDn:Field" + std::string(48, ' ') + "Esc:Exit") << "no F9";
}

// The key line names the keys of the field being edited.
TEST_F(RequestFormTest, TheKeyLineNamesTheKeysOfEachField) {
  struct Case {
    const char* keys;  // the script ends with the cursor on the field: its key line is the last drawn
    std::string line;
  } cases[] = {
      {"Enter Enter", "F9:Select Key Space/\x1B\x1A:Choose Enter/\x18\x19/PgUp/PgDn:Field"},
      {"Enter Enter Enter", "F9:Select Key Enter/\x18\x19/PgUp/PgDn:Field"},
      {"Enter Enter Enter Enter", "F9:Select Key Y/N/Space:Answer Enter/\x18\x19/PgUp/PgDn:Field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    FreshRequest();
    Run(c.keys);
    std::string keyLine = Row(25);  // the key line of the last key read
    EXPECT_EQ(keyLine.substr(0, c.line.size()), c.line);
    std::string rest = keyLine.substr(std::min(keyLine.size(), c.line.size()));
    EXPECT_TRUE(rest.find_first_not_of(' ') == std::string::npos || rest.ends_with(" Esc:Exit")) << keyLine;
  }
}

TEST_F(RequestFormTest, TheDateFormatIsAskedOnlyForFormatsThatUseIt) {
  Run("Enter Enter Left Left Enter Esc");  // Quillgrid4 to Delimited
  EXPECT_EQ(Request().Format, 1);
  EXPECT_EQ(Row(10), "                  * Export Date Format: mm/dd/yy");
}

TEST_F(RequestFormTest, EscInTheListOrTheSameFileAgainChangesNothing) {
  Run("Enter Enter Enter \"OUT.DEL\" Enter Esc");
  ExportRequest& r = Request();
  ASSERT_EQ(r.FileName.view(), "SALES");
  const values::FieldDescriptor* table = r.FieldTable;
  // Back to field 0: "*" and Esc in the list; then the description as it stands.
  Run("\"*\" Enter Esc Up Up Up Up Enter Esc");
  EXPECT_EQ(r.FileName.view(), "SALES");
  EXPECT_EQ(r.Description.view(), "Sales data");
  EXPECT_EQ(r.Target.view(), "OUT.DEL") << "the same file keeps its choices";
  EXPECT_EQ(r.FieldTable, table);
}

TEST_F(RequestFormTest, NoMatchingEntryOrAnEntryWithoutItsFileIsRefused) {
  int before = host::ErrorsShown();
  // "Missing file" names a data file that does not exist: no entry matches (message 39).
  Run("\"missing\" Enter Enter Esc");
  EXPECT_EQ(host::ErrorsShown() - before, 1);
  EXPECT_TRUE(Request().FileName.empty());
  EXPECT_EQ(Request().Description.view(), "*") << "put back";
  host::terminal::CloseTerminal();
  // "zz*": the list has nothing to offer (message 154).
  Run("\"zz*\" Enter Enter Esc");
  EXPECT_EQ(host::ErrorsShown() - before, 2);
}

TEST_F(RequestFormTest, TheEditorsAreRefusedUntilAFileIsChosen) {
  int before = host::ErrorsShown();
  // Up from field 0 (Esc in the list) goes round to Ready; Up again: Save, then Sift.
  Run("Up Esc Up Up \"Y\" Enter Enter Esc");
  EXPECT_EQ(host::ErrorsShown() - before, 1);
  EXPECT_EQ(host::terminal::KeysLeft(), 0);
}

TEST_F(RequestFormTest, AnExistingTargetIsConfirmedOnceAVisit) {
  std::string existing = data_.data() + "/OLD.QGD";
  std::ofstream(existing) << "old";
  // Field 2 accepted, confirmed with Y; back up (N first, so that Up does not open the
  // field order editor) and accepted again: no second question (it would take the Esc that
  // ends the script and keep the cursor on field 2).
  Run("Enter Enter Enter \"OLD.QGD\" Enter \"Y\" \"N\" Up Enter");
  EXPECT_EQ(Form().fieldIndex, formfield::kReorder);
  EXPECT_EQ(Row(6), "                              To Where? OLD.QGD");
}

TEST_F(RequestFormTest, ReadyWithoutFieldsStopsOnTheReorderField) {
  int before = host::ErrorsShown();
  // Up from field 1 to 0 and on to Ready; Y there: message 41 (a key acknowledges it), and
  // the cursor is on "Reorder Fields?" with Y.
  Run("Enter Enter Up Up \"Y\" Enter Enter");
  EXPECT_EQ(host::ErrorsShown() - before, 1);
  EXPECT_EQ(Form().fieldIndex, formfield::kReorder);
  EXPECT_EQ(Row(7), "                  Reorder Fields? (Y/N) Y");
}

// A name pasted into "To Where?" past its 40 characters keeps the 40 that fit, and the line
// under the form says that the rest was left out; a name that fits says nothing of the kind.
TEST_F(RequestFormTest, APastedNameCutToTheFieldIsShownUnderTheForm) {
  const std::string name = "customers-of-the-whole-year-2026-by-region.csv";  // 46 characters
  Run("Enter Enter Enter \"" + name + "\" Enter");
  EXPECT_EQ(Request().Target.view(), name.substr(0, 40));
  EXPECT_EQ(Row(24), std::string(kTargetCutLine));
  host::terminal::CloseTerminal();
  FreshRequest();
  Run("Enter Enter Enter \"" + name.substr(0, 40) + "\" Enter");
  EXPECT_EQ(Request().Target.view(), name.substr(0, 40));
  EXPECT_EQ(Row(24).find("left out"), std::string::npos) << Row(24);
}

TEST_F(RequestFormTest, EscAfterAnAcceptedFieldAsksFirst) {
  // N keeps the form, Y leaves it: each answered by its key alone.
  EXPECT_EQ(Run("Enter Enter Esc \"N\" Esc \"Y\""), 3);
  EXPECT_EQ(host::terminal::KeysLeft(), 0);
}

// A target that the export could not write is refused at the field, with one message that
// says why, and the cursor stays there.
TEST_F(RequestFormTest, TargetsThatCannotBeWrittenAreRefusedAtTheField) {
  fs::create_directories(data_.root() / "folder" / "inner");
  fs::create_directories(data_.root() / "locked");
  fs::permissions(data_.root() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // Paths from the current folder, so that they fit the field wherever the data set lies.
  const std::string in = data_.root().string() + "/";
  struct Case {
    std::string target;
    std::string says;
    bool skipAsRoot;  // the superuser writes into a read-only folder all the same
  } cases[] = {
      {"./" + in + "folder", "./" + in + "folder is a folder: give the name of a file", false},
      {in + "folder/inner/", in + "folder/inner/ is a folder", false},
      {in + "nosuch/OUT.DEL", "The directory of " + in + "nosuch/OUT.DEL does not exist", false},
      {in + "locked/OUT.DEL", in + "locked/OUT.DEL cannot be written: its folder or the file is read-only", true},
  };
  for (const Case& c : cases) {
    if (c.skipAsRoot && geteuid() == 0) continue;
    SCOPED_TRACE(c.target);
    host::terminal::CloseTerminal();
    FreshRequest();
    int before = host::ErrorsShown();
    host::CapturedOutput captured(2);
    Run("Enter Enter Enter \"" + c.target + "\" Enter Enter");
    std::string err = captured.Text();
    EXPECT_EQ(host::ErrorsShown() - before, 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(Form().fieldIndex, formfield::kTarget);
  }
  fs::permissions(data_.root() / "locked", fs::perms::owner_all);
}

// SALES in a data directory of the given name under a fresh data set, the form bound to it.
class RequestFormDataDirectoryTest : public ::testing::Test {
 protected:
  void Start(const std::string& folder) {
    data_ = (set_.root() / folder / "data").string();
    ASSERT_EQ(set_.Shell(Quote(testing::Hostctl()) + " init " + Quote(set_.base()) + " " + Quote(data_)).exitStatus, 0);
    std::string options = " --base " + Quote(set_.base()) + " --data " + Quote(data_);
    ASSERT_EQ(set_.Shell(Quote(testing::Hostctl()) + " define SALES " + Quote(testing::TestData("sales.def")) + options).exitStatus, 0);
    ASSERT_EQ(set_.Shell(Quote(testing::Hostctl()) + " load SALES " + Quote(testing::TestData("sales.csv")) + options).exitStatus, 0);
    std::ofstream(set_.base() + "/SALESX.TXT", std::ios::binary) << "|Sales data|  SALES\r\n";
    ASSERT_TRUE(host::StartHost("RECOUTER", set_.base(), data_, host::DayNumberOf(2026, 12, 21)));
    ProgramState& program = Program();
    program.environment = host::State().environment;
    program.environment.Text(host::env::kExportName, 8).assign("SALESX");
    program.dataDirectory.assign(data_ + "/");
    ClearRequest(program.request);
    BindRequestForm(program.request);
  }
  // The form run on keys; what it wrote to standard error.
  std::string Run(const std::string& keys) {
    host::terminal::TerminalOptions options;
    options.keysText = keys;
    host::terminal::OpenTerminal(options);
    host::CapturedOutput captured(2);
    std::uint8_t exitCode = 0;
    RequestForm(Request(), exitCode);
    return captured.Text();
  }
  void TearDown() override {
    interchange::FieldTable table = FieldsOf(Request());
    interchange::ReleaseFieldTable(table);
    host::terminal::CloseTerminal();
    host::StopHost();
  }
  DataSet set_;
  std::string data_;
};

// With a data directory too long for "To Where?" the field shows the file name alone (the
// same file: a bare name lies in the data directory) and a notice names the whole path.
TEST_F(RequestFormDataDirectoryTest, TheDefaultTargetIsShownAndNamedWhole) {
  // A folder that makes the whole path 60 characters where the temporary folder allows.
  const std::size_t around = set_.root().string().size() + std::string("//data/SALES.QGD").size();
  if (around + 1 > 80) GTEST_SKIP() << "the temporary folder leaves no room for the data directory";
  ASSERT_NO_FATAL_FAILURE(Start(std::string(around < 59 ? 60 - around : 1, 'd')));
  std::string whole = data_ + "/SALES.QGD";
  ASSERT_GT(whole.size(), 40u);
  std::ofstream(whole) << "an earlier export";
  // The file, the format, the target (the existing file: Y). Nothing waits for a key.
  std::string err = Run("Enter Enter Enter Enter \"Y\"");
  EXPECT_EQ(Request().Target.view(), "SALES.QGD");
  EXPECT_EQ(err, "") << "nothing to acknowledge";
  EXPECT_EQ(host::ErrorsShown(), 0);
  EXPECT_EQ(Form().lastConfirmedTarget.view(), whole) << "the replacement of the whole path was asked and allowed";
  std::string screen = host::terminal::ScreenText();
  EXPECT_NE(screen.find("To Where? SALES.QGD"), std::string::npos) << screen;
  std::string under = host::terminal::ScreenRow(24);
  under.erase(under.find_last_not_of(' ') + 1);
  EXPECT_EQ(under, whole.size() <= 67 ? "Export file: " + whole : whole) << "the line under the form names the whole path";

  // The replace question names the file whole, also when it needs lines of its own.
  for (const std::string& name : {whole, data_ + "/" + std::string(80 - data_.size() - 1, 'x')}) {
    std::string dump = (set_.root() / "screen.txt").string();
    host::terminal::TerminalOptions question;
    question.keysText = " ";
    question.screenFile = dump;
    host::terminal::OpenTerminal(question);
    std::uint8_t key = 0;
    ConfirmReplaceFile(name, key);
    std::string shown = testing::ReadFile(dump);  // the screen of the question's key read
    // Whole, or in lines of 78 characters.
    for (std::size_t at = 0; at < name.size(); at += 78)
      EXPECT_NE(shown.find(name.substr(at, 78)), std::string::npos) << shown;
    EXPECT_NE(shown.find("OK to replace file? (Y/N)"), std::string::npos) << shown;
    host::terminal::CloseTerminal();
  }
}

// A bare name whose path in the data directory is beyond 80 characters cannot be written at
// all: the message says so, names the path whole and how to give a shorter one, and the target
// is refused at the field.
TEST_F(RequestFormDataDirectoryTest, APathBeyondEightyCharactersIsRefusedWithItsWholeName) {
  // A data directory of 67 characters, the longest the host takes: its 8.3 names fit 80.
  std::string root = set_.root().string();
  ASSERT_NO_FATAL_FAILURE(Start(std::string(67 - root.size() - 6, 'x')));
  ASSERT_EQ(data_.size(), 67u);
  std::string whole = data_ + "/december-sales.QGD";
  std::string err = Run("Enter Enter Enter \"december-sales.QGD\" Enter Enter");
  EXPECT_NE(err.find("The export file would be " + whole + ", more than 80 characters: type a shorter path in To Where?"),
            std::string::npos)
      << err;
  EXPECT_EQ(Form().fieldIndex, formfield::kTarget) << "refused at the field";
}

}  // namespace
}  // namespace recouter
