// Escape sequences a terminal sends for its keys, for the keys the terminal description in
// TERM does not list (a TERM that does not match the terminal, common over ssh and inside
// terminal multiplexers). ncurses hands such a sequence over as Esc followed by its other
// characters; the backend reads them whole, so that only a lone Esc is Esc.
#pragma once

#include <string_view>

#include "host/keys.h"

namespace host::terminal {

// How far the characters after an Esc go.
enum class SequenceState {
  kMore,      // a sequence has begun and is not complete yet
  kComplete,  // rest is one whole sequence
};

// Whether rest (the characters after Esc, at least one) is a whole sequence: CSI ("[",
// parameters, a final character), an X10 mouse report ("[M" and three bytes), SS3 ("O" and
// one character), or Esc with one other character (Alt and a key). An SGR mouse report
// ("[<" parameters, 'M' or 'm') is a CSI sequence; mouse reports name no key.
SequenceState SequenceAfterEsc(std::string_view rest);

// The key of a whole sequence (the characters after Esc); Key::None for one that is not a
// key of the host (it is dropped).
KeyEvent KeyOfSequence(std::string_view rest);

}  // namespace host::terminal
