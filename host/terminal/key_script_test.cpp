/*
 * Checks ParseKeyScript on scripts that parse, scripts with a fault and scripts around the key
 * limit. Key lists are compared as text made by Describe, which keeps a mismatch readable. The
 * fault tests look at the message and also at how many keys remain, since the keys before a fault
 * are part of the contract.
 */
#include "host/terminal/key_script.h"

#include <gtest/gtest.h>

namespace host::terminal {
namespace {

// A character is shown in quotes and another key as its enum number, so the character '5' and a
// key numbered 5 stay distinct.
std::string Describe(const std::vector<KeyEvent>& keys) {
  std::string out;
  for (const KeyEvent& k : keys) {
    if (!out.empty()) out += ' ';
    if (k.key == Key::Char)
      out += std::string("'") + static_cast<char>(k.ch) + "'";
    else
      out += std::to_string(static_cast<int>(k.key));
  }
  return out;
}

// Uses Describe as well, so expected and actual lists are formatted alike.
std::string Expect(std::initializer_list<KeyEvent> keys) { return Describe(std::vector<KeyEvent>(keys)); }

TEST(KeyScript, TokensGiveTheirKeys) {
  struct Case {
    const char* script;
    std::string keys;
  } cases[] = {
      {"Enter esc F9 f10 Down,Up PgUp PgDn Home End Tab Left Right",
       Expect({{Key::Enter}, {Key::Esc}, {Key::F9}, {Key::F10}, {Key::Down}, {Key::Up}, {Key::PgUp}, {Key::PgDn},
               {Key::Home}, {Key::End}, {Key::Tab}, {Key::Left}, {Key::Right}})},
      {"\"a b\" Y", Expect({{Key::Char, 'a'}, {Key::Char, ' '}, {Key::Char, 'b'}, {Key::Char, 'Y'}})},
      {"\"say \\\"hi\\\"\"", Expect({{Key::Char, 's'}, {Key::Char, 'a'}, {Key::Char, 'y'}, {Key::Char, ' '},
                                     {Key::Char, '"'}, {Key::Char, 'h'}, {Key::Char, 'i'}, {Key::Char, '"'}})},
      {"Down*3 \"ab\"*2", Expect({{Key::Down}, {Key::Down}, {Key::Down}, {Key::Char, 'a'}, {Key::Char, 'b'},
                                  {Key::Char, 'a'}, {Key::Char, 'b'}})},
      {"# a comment line\nEnter # and the rest of a line\n* Space", Expect({{Key::Enter}, {Key::Char, '*'}, {Key::Char, ' '}})},
      {"Interrupt Break", Expect({{Key::Interrupt}, {Key::Interrupt}})},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Made anew for each row, because ParseKeyScript appends to what is there.
    std::vector<KeyEvent> keys;
    std::string error;
    EXPECT_TRUE(ParseKeyScript(c.script, keys, error)) << c.script << ": " << error;
    EXPECT_EQ(Describe(keys), c.keys) << c.script;
  }
}

TEST(KeyScript, FaultsNameTheLineAndKeepTheKeysBefore) {
  struct Case {
    const char* script;
    const char* error;
    std::size_t keysKept;
  } cases[] = {
      {"Enter\nEnterr Esc", "key script line 2: unknown key name: Enterr", 1},
      {"Up \"open", "key script line 1: unterminated text: \"open", 1},
      {"\"a\nb\"", "key script line 1: unterminated text", 0},
      {"Up x*100001", "key script line 1: bad repeat count", 1},
  };
  for (const Case& c : cases) {
    std::vector<KeyEvent> keys;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(c.script, keys, error)) << c.script;
    // rfind with position 0 gives 0 only if the message begins with the expected text. The third
    // row relies on this: it leaves out the token, which contains a newline.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    // In the last row Up is kept and x is not, as the bad count is found before x is appended.
    EXPECT_EQ(keys.size(), c.keysKept) << c.script;
  }
}

// Repeats are counted against the cap before any key is made: exactly kMaxScriptKeys keys
// are taken, one more is refused at the token that asks for it.
TEST(KeyScript, TheNumberOfKeysIsCapped) {
  std::string full;
  // 4000000 / 100000 gives 40 lines, each with the largest count allowed.
  for (std::size_t n = 0; n < kMaxScriptKeys / 100000; ++n) full += "x*100000\n";
  std::vector<KeyEvent> keys;
  std::string error;
  EXPECT_TRUE(ParseKeyScript(full, keys, error)) << error;
  EXPECT_EQ(keys.size(), kMaxScriptKeys);
  keys.clear();
  EXPECT_FALSE(ParseKeyScript(full + "Enter", keys, error));
  EXPECT_NE(error.find("line " + std::to_string(kMaxScriptKeys / 100000 + 1) + ": more than"), std::string::npos)
      << error;
  EXPECT_EQ(keys.size(), kMaxScriptKeys);
  keys.clear();
  // The count alone is valid, but 2000 characters times 100000 would be 200 million keys.
  EXPECT_FALSE(ParseKeyScript("\"" + std::string(2000, 'x') + "\"*100000", keys, error));
  EXPECT_TRUE(keys.empty()) << "nothing of the token is made";
  EXPECT_LT(error.size(), 120u) << "the token is shown by its start: " << error;
}

}  // namespace
}  // namespace host::terminal
