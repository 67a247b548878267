#include "host/forms.h"

#include <gtest/gtest.h>

#include "host/keys.h"
#include "host/terminal/headless_fixture.h"
#include "host/types.h"
#include "host/windows.h"

namespace host {
namespace {

constexpr std::string_view kFormats = "Fixed-Field,Delimited,DIF,Quillgrid4,1-2-3";
constexpr std::string_view kDates = "mm/dd/yy,yyyymmdd,mmddyy,dd/mm/yy,ddmmyy,yymmdd,mmddyyyy,ddmmyyyy";

// A form in the shape of the export request: texts, yes/no answers, both choice kinds,
// display-only lines that the sets may take out, and a final yes/no.
struct RequestLikeForm {
  LString<40> description{}, target{};
  std::uint8_t format = 3, reorder = 0, mark = 0;
  LString<20> dateFormat{};
  LString<40> orderLine{};
  std::uint8_t ready = 0;

  FormPrompt prompts[5] = {
      {26, 4, 1, 1, 14, kFormPrompt, "* Export What?"},
      {26, 5, 1, 1, 14, kFormPrompt, "* What Format?"},
      {12, 9, 0, 1, 28, kFormPrompt, "Mark Exported Records? (Y/N)"},
      {30, 13, 0, 0, 19, kFormPrompt, "Export Record Order"},
      {22, 23, 1, 1, 22, kFormPrompt, "Ready to Export? (Y/N)"},
  };
  FormField fields[8] = {
      {41, 4, 1, 40, 1, kFormAnswer, kFormText, {}},
      {41, 5, 1, 11, 3, kFormAnswer, kFormChoiceIndex, kFormats},
      {41, 6, 1, 40, 2, kFormAnswer, kFormText, {}},
      {41, 7, 1, 1, 4, kFormAnswer, kFormYesNo, {}},
      {41, 9, 0, 1, 8, kFormAnswer, kFormYesNo, {}},
      {41, 10, 0, 10, 15, kFormAnswer, kFormChoiceText, kDates},
      {19, 14, 0, 41, 0, kFormDisplayOnly, kFormText, {}},
      {45, 23, 1, 1, 7, kFormAnswer, kFormFinalYesNo, {}},
  };
  FormBinding bindings[8];
  FormDescriptor form{4, prompts, 7, fields, bindings};

  RequestLikeForm() {
    description.assign("*");
    dateFormat.assign("mm/dd/yy");
    orderLine.assign("CUSTNO");
    bindings[0] = BindText(description);
    bindings[1] = BindByte(format);
    bindings[2] = BindText(target);
    bindings[3] = BindByte(reorder);
    bindings[4] = BindByte(mark);
    bindings[5] = BindText(dateFormat);
    bindings[6] = BindText(orderLine);
    bindings[7] = BindByte(ready);
    bindings[7].second = &spare;
  }
  std::uint8_t spare = 0;
};

using FormTest = terminal::HeadlessScreen;

TEST_F(FormTest, EveryKindEditsItsVariableAndEndsWithTheKeysCode) {
  struct Case {
    int field;
    const char* keys;
    std::int16_t code;
    std::string value;  // the variable afterwards
  } cases[] = {
      {0, "\"cust\" Enter", 0, "cust"},                 // the first character replaces the text
      {0, "End \"X\" Left Backspace \"Y\" Down", 2, "YX"},
      {0, "Home Del \"AB\" Up", 1, "AB"},               // after a cursor key characters are inserted
      {0, "\"zz\" Esc", 3, "*"},                         // Esc puts the value back
      {2, "\"OUT.QGD\" PgDn", 12, "OUT.QGD"},
      {2, "\"OUT\" PgUp", 11, "OUT"},
      {1, "Right Right Enter", 0, "0"},                  // from Quillgrid4 over 1-2-3 back to the first
      {1, "\"d\" \"d\" Tab", 2, "2"},                  // a letter: the next entry with it (DIF)
      {1, "Right Esc", 3, "3"},
      {3, "\"y\" Down", 2, "1"},
      {3, "\"Y\" \"n\" Enter", 0, "0"},
      {3, "Space BackTab", 1, "1"},
      {5, "\"y\" PgUp", 11, "yyyymmdd"},
      {5, "Left Left Enter", 0, "mmddyyyy"},
      {7, "x \"Y\" Enter", 0, "1"},                      // keys that mean nothing are ignored
      {7, "\"y\" F9", 26, "1"},                          // a defined key ends the edit with its code
      {0, "\"ab\" F9", 26, "ab"},
      {0, "F3 Enter", 0, "*"},                           // an undefined function key is ignored
  };
  for (const Case& c : cases) {
    RequestLikeForm f;
    Keys(c.keys);
    HostDefineKey(0x43, 2, "F9:Select Key", 26);
    HostShowForm(f.form);
    std::int16_t code = -1;
    HostEditField(f.form, static_cast<std::int16_t>(c.field), code);
    EXPECT_EQ(code, c.code) << c.keys;
    std::string value;
    switch (c.field) {
      case 0: value = f.description.str(); break;
      case 1: value = std::to_string(f.format); break;
      case 2: value = f.target.str(); break;
      case 3: value = std::to_string(f.reorder); break;
      case 5: value = f.dateFormat.str(); break;
      case 7: value = std::to_string(f.ready); break;
    }
    EXPECT_EQ(value, c.value) << c.keys;
    EXPECT_EQ(terminal::KeysLeft(), 0) << c.keys;
    terminal::CloseTerminal();
  }
}

TEST_F(FormTest, FormShowsVariablesAndLeavesOutWhatTheSetsTakeOut) {
  RequestLikeForm f;
  f.target.assign("C:OUT");
  f.mark = 1;
  Keys("");
  HostShowForm(f.form);
  EXPECT_EQ(Row(4), std::string(25, ' ') + "* Export What?" + std::string(1, ' ') + "*");
  EXPECT_EQ(Row(5).substr(40), "Quillgrid4");
  EXPECT_EQ(Row(9), std::string(11, ' ') + "Mark Exported Records? (Y/N)" + std::string(1, ' ') + "Y");
  EXPECT_EQ(Row(14), std::string(18, ' ') + "CUSTNO");

  // Field 4 (mark) and the order line out, their prompts too; field 5 in set A but its
  // prompt is not in set B.
  HostSetFieldSets(f.form, FieldSet({4, 5, 6}), PromptSet({2, 3}));
  EXPECT_EQ(Row(9), "");
  EXPECT_EQ(Row(13), "");
  EXPECT_EQ(Row(14), "");
  EXPECT_EQ(Row(10), "");
  EXPECT_FALSE(HostFieldIsActive(f.form, 4));
  EXPECT_TRUE(HostFieldIsActive(f.form, 3));

  HostSetFieldSets(f.form, 0, 0);
  EXPECT_EQ(Row(9).substr(40), "Y");
  EXPECT_EQ(Row(13), std::string(29, ' ') + "Export Record Order");
  f.orderLine.assign("NAME");
  HostRefreshForm(f.form, 64);
  EXPECT_EQ(Row(14), std::string(18, ' ') + "NAME");
}

TEST_F(FormTest, NextFieldSkipsFieldsTheSetsTakeOutAndDisplayOnlyFields) {
  RequestLikeForm f;
  Keys("");
  HostShowForm(f.form);
  HostSetFieldSets(f.form, FieldSet({4, 5, 6, 3}), 0);  // 3 has flag 1: the sets cannot take it out
  struct Step {
    std::int16_t from, code, to;
  } steps[] = {
      {3, 0, 7},   // 4 and 5 out, 6 display only
      {3, 2, 7},   {7, 1, 3},   {7, 0, 0},   // after the last comes the first
      {0, 1, 7},   {2, 11, 0},  {2, 12, 7},  {2, 8, 2},  {2, 26, 2}, {2, 3, 2},
  };
  for (const Step& s : steps) {
    std::int16_t index = s.from;
    HostNextField(f.form, s.code, index);
    EXPECT_EQ(index, s.to) << "from " << s.from << " with " << s.code;
  }
  // A field that is out is never edited: it ends at once and moves on, its variable as it was.
  std::int16_t code = -1;
  HostEditField(f.form, 4, code);
  EXPECT_EQ(code, 2);
  HostEditField(f.form, 6, code);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(f.orderLine.str(), "CUSTNO");
}

TEST_F(FormTest, ADriverWalksTheFormWithTheScript) {
  // What a program's form loop does: edit, then move by the code, until Esc.
  RequestLikeForm f;
  Keys("\"CUSTOMER\" Enter Right Enter \"X.SDF\" Enter \"Y\" Enter \"Y\" Enter Up Up Esc");
  HostShowForm(f.form);
  HostSetFieldSets(f.form, FieldSet({4, 5, 6}), 0);
  std::int16_t index = 0, code = 0;
  std::vector<int> visited;
  do {
    visited.push_back(index);
    HostEditField(f.form, index, code);
    HostNextField(f.form, code, index);
  } while (code != 3);
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 7, 0, 7, 3}));
  EXPECT_EQ(f.description.str(), "CUSTOMER");
  EXPECT_EQ(f.format, 4);
  EXPECT_EQ(f.target.str(), "X.SDF");
  EXPECT_EQ(f.reorder, 1);
  EXPECT_EQ(f.ready, 1);
}

}  // namespace
}  // namespace host
