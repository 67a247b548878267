#include "export/request_form.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "export/export_fixture.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/terminal/headless_fixture.h"
#include "interchange/data_dictionary.h"

namespace recouter {
namespace {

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
      "                              To Where?" + (target.size() <= 40 ? " " + target : std::string()) + "\n"
      "                  Reorder Fields? (Y/N) Y\n"
      "                   Sift Criteria? (Y/N) N\n"
      "           Mark Exported Records? (Y/N) N\n"
      "\n"  // Quillgrid4 writes dates its own way: no date format
      "          Save Export Definition? (Y/N) N\n"
      "\n"
      "                             Export Record Order\n"
      "                  Name\n"
      "\n\n\n\n\n\n\n\n"
      "                     Ready to Export? (Y/N) N\n"
      "\n"
      "F9:Select Key                                                           Esc:Exit\n";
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
  EXPECT_EQ(Row(13), "") << "no record order";
  EXPECT_EQ(Row(25), std::string(72, ' ') + "Esc:Exit");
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
  Run("Enter Enter Enter \"OLD.QGD\" Enter \"Y\" Enter \"N\" Up Enter");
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

TEST_F(RequestFormTest, EscAfterAnAcceptedFieldAsksFirst) {
  // N keeps the form (the next Enter moves on), Y leaves it.
  EXPECT_EQ(Run("Enter Enter Esc \"N\" Enter Esc \"Y\" Enter"), 3);
  EXPECT_EQ(host::terminal::KeysLeft(), 0);
}

}  // namespace
}  // namespace recouter
