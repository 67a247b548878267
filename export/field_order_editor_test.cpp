/*
 * Runs the editor and the listing from typed keys and checks what they leave behind. A test queues
 * a string of keys, the dialogue reads them until one closes it, and the result is then read from
 * the order array, from the screen kept under the dialogue's name, or from the print file. The
 * editor changes the array in place, so a second run in the same test goes on from the first. A
 * key string therefore has to include the keys that close the dialogue.
 */
#include "export/field_order_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "host/captured_output.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/terminal/headless_fixture.h"
#include "interchange/dialogue_test_fixture.h"
#include "interchange/pickers.h"

namespace recouter {
namespace {

namespace fs = std::filesystem;

// The four types each show a different name: 1 Text, 9 Numeric, 3 Date, 2 Dollar. order_ has all
// kFieldOrderEntries entries because the editor copies and renumbers that many, even with four
// fields.
class FieldOrderTest : public interchange::testing::DialogueScreenTest {
 protected:
  FieldOrderTest() : DialogueScreenTest("fo") {}
  void SetUp() override {
    DialogueScreenTest::SetUp();
    fields_[0] = Field("Alpha", 1, 12);
    fields_[1] = Field("Beta", 9, 1);
    fields_[2] = Field("Gamma", 3, 8);
    fields_[3] = Field("Delta", 2, 10);
    for (auto& e : order_) e = {0, 0};
  }
  void Edit(const std::string& keys, int lastField = 3) {
    Keys(keys);
    FieldOrderEditor("Sales", order_, fields_, static_cast<std::int16_t>(lastField));
  }
  std::string Orders() const {
    std::string s;
    for (int i = 0; i < 4; ++i) s += std::to_string(order_[i].Order) + ":" + std::to_string(order_[i].Length) + " ";
    return s;
  }
  // With 66 lines, a page breaks only once the line number passes 58, so the short listings here
  // stay on one page.
  void Report(std::int16_t destination) {
    host::State().environment.PutWord(host::env::kReportDestination, destination);
    host::State().environment.PutWord(host::env::kPageLength, 66);
  }
  std::string PrintFile() const {
    std::ifstream in(root_ / "data" / "PRINTER.PRN", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  values::FieldDescriptor fields_[4];
  FieldOrderEntry order_[kFieldOrderEntries];
};

// Moving Delta from 4 to 2 shifts Beta and Gamma to 3 and 4; moving Beta from 2 to 4 takes Gamma
// and Delta down to 2 and 3. Together they cover both directions of ReOrder.
TEST_F(FieldOrderTest, SelectingRemovingAndMovingKeepTheOrderWithoutGaps) {
  struct Case {
    const char* keys;
    const char* orders;
  } cases[] = {
      // A, B, C chosen, then B removed: C closes the gap; a one-byte number gets length 3.
      {"Enter Down Enter Down Enter Up F4 F10", "1:12 0:0 2:8 0:0 "},
      {"Enter Down Enter F10", "1:12 2:3 0:0 0:0 "},
      // Position 4 to 2, and 2 to 4.
      {"F9 End F5 \"2\" Enter F10", "1:12 3:3 4:8 2:10 "},
      {"F9 Down Left \"4\" Enter F10", "1:12 4:3 2:8 3:10 "},
      {"F9 F9 F10", "0:0 0:0 0:0 0:0 "},                  // Select All, then Delete All
      {"F9 Down F6 \"40\" Enter F10", "1:12 2:40 3:8 4:10 "},
      {"F9 Down Right \"40\" Esc F10", "1:12 2:3 3:8 4:10 "},  // Esc keeps the length
      {"Enter Enter F4 F4 F10", "0:0 0:0 0:0 0:0 "},      // a second Enter or F4 only beeps
  };
  for (const Case& c : cases) {
    // Edit starts from what the last case left, so the order is emptied first.
    for (auto& e : order_) e = {0, 0};
    Edit(c.keys);
    EXPECT_EQ(Orders(), c.orders) << c.keys;
    host::terminal::CloseTerminal();
  }
}

TEST_F(FieldOrderTest, ThePageShowsOrderNameLengthAndType) {
  Edit("Enter Down Down Enter F10");
  std::string shot = shots_["FieldOrderEditor"];
  // Window row 1 is screen row 4. Beta and Delta are not in the order, so their order and length
  // cells are blank while name and type still show.
  EXPECT_EQ(RowOf(shot, 4), "Order    Field Name                                   Length   Field Type");
  EXPECT_EQ(RowOf(shot, 5), "   1     Alpha                                         12      Text");
  EXPECT_EQ(RowOf(shot, 6), "         Beta                                                  Numeric");
  EXPECT_EQ(RowOf(shot, 7), "   2     Gamma                                          8      Date");
  EXPECT_EQ(RowOf(shot, 8), "         Delta                                                 Dollar");
  EXPECT_EQ(RowOf(shot, 25),
            "F4:Del F5:Order F6:Len F7:Print F8:Add F9:Select All F10:Save \u2191\u2193:Move Esc:Back");
}

TEST_F(FieldOrderTest, F9ReadsDeleteAllWhileEveryFieldIsExported) {
  Edit("F9 F10");
  EXPECT_NE(RowOf(shots_["FieldOrderEditor"], 25).find("F9:Delete All"), std::string::npos);
  // The order is complete when this run starts, so F9 already means Delete All; pressing it
  // empties the order and the label changes back.
  Edit("F9 F10");
  EXPECT_NE(RowOf(shots_["FieldOrderEditor"], 25).find("F9:Select All"), std::string::npos);
  EXPECT_EQ(Orders(), "0:0 0:0 0:0 0:0 ");
}

TEST_F(FieldOrderTest, EscAsksOnlyWhenTheOrderDiffersFromWhatItWas) {
  // Unchanged: Esc ends at once (the key after it is not read).
  Edit("Esc \"x\"");
  EXPECT_EQ(host::terminal::KeysLeft(), 1);
  host::terminal::CloseTerminal();

  // One field added and another removed: the counts cancel out, the order still differs.
  order_[0] = {1, 12};
  // Beta joins at 2, then Alpha leaves and Beta moves up to 1. One field is chosen, as at the
  // start, so only a comparison of the contents shows the change.
  Edit("Down Enter Up F4 Esc \"Y\"");
  EXPECT_EQ(Orders(), "1:12 0:0 0:0 0:0 ") << "Y puts the order back";
  host::terminal::CloseTerminal();

  Edit("Down Enter Esc \"N\" F10");
  EXPECT_EQ(Orders(), "1:12 2:3 0:0 0:0 ") << "N goes on editing";
}

TEST_F(FieldOrderTest, APositionOrLengthOutOfRangeIsAskedAgain) {
  // Only the difference is checked at the end, so messages counted earlier do not matter.
  int before = host::ErrorsShown();
  // 9 is beyond the two positions: message 34 (acknowledged with a key), then Esc keeps
  // the position; length 0 gives message 35, then 7 is taken.
  Edit("F9 F9 Enter Down Enter F5 \"9\" Enter Enter Esc F6 \"0\" Enter Enter \"7\" Enter F10");
  EXPECT_EQ(Orders(), "1:12 2:7 0:0 0:0 ");
  EXPECT_EQ(host::ErrorsShown() - before, 2);
}

TEST_F(FieldOrderTest, ManyFieldsScrollAPageAtATime) {
  values::FieldDescriptor many[30];
  for (int i = 0; i < 30; ++i) {
    many[i] = values::FieldDescriptor{};
    many[i].name.assign(std::string("F").append(std::to_string(i)));
    many[i].type = 0;
    many[i].length = 9;
  }
  // PgDn puts field 10 at the top, 12 steps down reach field 22, and End goes to field 29, which
  // is already on that page.
  Keys("PgDn Enter Down*12 Enter End Enter F10");
  FieldOrderEditor("Many", order_, many, 29);
  std::string shot = shots_["FieldOrderEditor"];
  EXPECT_EQ(RowOf(shot, 5).substr(0, 12), "   1     F10") << "the last page starts at 29 - 19";
  EXPECT_EQ(order_[10].Order, 1);  // PgDn kept the first row: field 10 (the last page)
  EXPECT_EQ(order_[22].Order, 2);
  EXPECT_EQ(order_[29].Order, 3);
}

TEST_F(FieldOrderTest, F7SendsTheListingToThePrintFile) {
  Report(1);
  std::string said;
  {
    host::CapturedOutput captured(2);
    Edit("Down Down Enter Home Enter F7 Enter F10");  // Gamma first, then Alpha; a key for the notice
    said = captured.Text();
  }
  EXPECT_EQ(Orders(), "2:12 0:0 1:8 0:0 ");
  EXPECT_NE(said.find("The field order was printed to the print file "), std::string::npos) << said;
  // Gamma comes before Alpha because the lines follow the positions, not the field table.
  EXPECT_EQ(PrintFile(),
            "Date 12/21/26              Export Field Order                      Page 1\r\n"
            "                                  Sales\r\n"
            "\r\n"
            "Field Name                                Length   Field Type\r\n"
            "---------------------------------------------------------------------------\r\n"
            "Gamma                                     8        Date\r\n"
            "Alpha                                     12       Text\r\n"
            "\f");
}

TEST_F(FieldOrderTest, TheListingStopsWhenEscIsPressedWhileItPrints) {
  Report(1);
  order_[0] = {1, 12};
  // The key is waiting before the listing starts. The headings are printed ahead of the loop that
  // looks for it, so they appear and Alpha does not.
  Keys("Interrupt");
  PrintFieldOrder("Sales", 3, fields_, order_, 1);
  std::string printed = PrintFile();
  EXPECT_NE(printed.find("Export Field Order"), std::string::npos);
  EXPECT_EQ(printed.find("Alpha"), std::string::npos) << printed;
}

TEST_F(FieldOrderTest, F7ShowsTheListingInTheScreenViewer) {
  Report(0);
  // Esc closes the listing and F10 the editor. The listing's window starts at screen row 1, so its
  // rows match the screen: headings on 5, first field on 7.
  Edit("Enter Down Down Enter F7 Esc F10");
  std::string shot = shots_["PrintFieldOrder"];
  EXPECT_EQ(RowOf(shot, 2), "Date 12/21/26                 Export Field Order");
  EXPECT_EQ(RowOf(shot, 3), "                                     Sales");
  EXPECT_EQ(RowOf(shot, 5), "Field Name                                Length   Field Type");
  EXPECT_EQ(RowOf(shot, 7), "Alpha                                     12       Text");
  EXPECT_EQ(RowOf(shot, 8), "Gamma                                     8        Date");
  EXPECT_EQ(Orders(), "1:12 0:0 2:8 0:0 ") << "the listing changes nothing";
}

}  // namespace
}  // namespace recouter
