/*
 * Checks the two escape sequence functions against tables of literal text, with one loop for each
 * table. The first table pins down where a sequence stops and the second which key it names. Some
 * texts stand in both, such as "[M !!", which is complete and yet names no key.
 */
#include "host/terminal/escape_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace host::terminal {
namespace {

TEST(EscapeSequence, KnowsWhereASequenceEnds) {
  // "[M !" holds two of the three report bytes and so still waits. In "[M`A~" the A and the ~ are
  // report data, though either would end an ordinary CSI sequence.
  struct Case {
    const char* rest;
    SequenceState state;
  } cases[] = {
      {"[", SequenceState::kMore},      {"[4", SequenceState::kMore},      {"[1;5", SequenceState::kMore},
      {"[4~", SequenceState::kComplete}, {"[A", SequenceState::kComplete}, {"O", SequenceState::kMore},
      {"OF", SequenceState::kComplete}, {"x", SequenceState::kComplete},  {"[4\x01", SequenceState::kComplete},
      // Mouse reports are read whole: SGR to its final letter, X10 three bytes after "[M".
      {"[<64;10", SequenceState::kMore},  {"[<64;10;10M", SequenceState::kComplete},
      {"[<0;5;5m", SequenceState::kComplete}, {"[M", SequenceState::kMore}, {"[M !", SequenceState::kMore},
      {"[M !!", SequenceState::kComplete}, {"[M`A~", SequenceState::kComplete},
  };
  // EXPECT_EQ goes on after a mismatch, and the streamed text tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(SequenceAfterEsc(c.rest), c.state) << c.rest;
}

TEST(EscapeSequence, TheKeysOfCommonTerminalsAndNothingForTheRest) {
  // The None rows probe the edges: "[16~" is the gap between F5 and F6, "[23~" lies past F10,
  // "[200~" exceeds the number limit, and "[1;2;3A" has a third field, although a plain "[A" is
  // Up.
  struct Case {
    const char* rest;
    Key key;
  } cases[] = {
      {"[4~", Key::End},    {"[1~", Key::Home},     {"[7~", Key::Home},   {"[8~", Key::End},
      {"[H", Key::Home},    {"[F", Key::End},       {"OH", Key::Home},    {"OF", Key::End},
      {"[5~", Key::PgUp},   {"[6~", Key::PgDn},     {"[2~", Key::Insert}, {"[3~", Key::Delete},
      {"[A", Key::Up},      {"OB", Key::Down},      {"[C", Key::Right},   {"[1;2D", Key::Left},
      {"[Z", Key::BackTab}, {"[1;5H", Key::CtrlHome}, {"[1;5F", Key::CtrlEnd},
      {"OP", Key::F1},      {"OS", Key::F4},        {"[11~", Key::F1},    {"[15~", Key::F5},
      {"[17~", Key::F6},    {"[21~", Key::F10},
      // Not keys of the host: dropped whole.
      {"[23~", Key::None},  {"[16~", Key::None},    {"[200~", Key::None}, {"[?1;2c", Key::None},
      {"[M !!", Key::None}, {"[<64;10;10M", Key::None}, {"[<0;1;1m", Key::None}, {"[M`5A", Key::None},
      {"[M", Key::None},    {"x", Key::None},       {"[", Key::None},     {"[1;2;3A", Key::None},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyOfSequence(c.rest).key, c.key) << c.rest;
}

}  // namespace
}  // namespace host::terminal
