// Key services: function key definitions and the key line, the keyboard poll, choice keys.
#include "host/keys.h"

#include <cctype>
#include <string>
#include <time.h>

#include "host/terminal/screen.h"
#include "host/terminal/terminal.h"

namespace host {

using terminal::TheScreen;

namespace {

// Gives the place in the screen's key table, 0 for F1 (0x3B) to 9 for F10 (0x44), or -1 for other
// codes. Callers must test for -1 before indexing.
int FunctionIndex(std::uint8_t scanCode) { return scanCode >= 0x3B && scanCode <= 0x44 ? scanCode - 0x3B : -1; }

// Only sets a flag, so a run of definitions costs one redraw and not one for each key. A key line
// that was never drawn stays hidden.
void MarkKeyLineStale() {
  terminal::Screen& s = TheScreen();
  if (s.keyLineShown) s.keyLineStale = true;
}

// HostKeyPressed asks the terminal when this much time has passed since it last asked (a
// coarse clock read per call is all it costs otherwise).
constexpr long long kPollIntervalMs = 20;

// The monotonic clock does not jump when the system time is set, so the poll interval can't be
// stretched or cut by that.
long long CoarseMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// Relies on F1 to F10 standing together and in order in Key: F3 is 2 past F1 and gives 0x3D.
std::uint8_t ScanCodeOf(Key key) {
  int f = static_cast<int>(key) - static_cast<int>(Key::F1);
  return f >= 0 && f <= 9 ? static_cast<std::uint8_t>(0x3B + f) : 0;
}

void HostDefineKey(std::uint8_t scanCode, std::int16_t, std::string_view label, std::int16_t exitCode) {
  int f = FunctionIndex(scanCode);
  if (f < 0) return;
  terminal::KeyDefinition& k = TheScreen().keys[f];
  k.defined = true;
  k.exitCode = exitCode;
  k.label.assign(label.substr(0, 40));
  // Help left from an earlier definition would describe the wrong action. HostDefineKeys therefore
  // sets the help after this call, not before.
  k.help.clear();
  MarkKeyLineStale();
}

void HostDefineKeys(std::span<const ScreenKey> keys) {
  for (const ScreenKey& k : keys) {
    HostDefineKey(k.scanCode, 2, k.label, k.exitCode);
    int f = FunctionIndex(k.scanCode);
    if (f >= 0) TheScreen().keys[f].help.assign(k.help);
  }
}

void HostSetScreenHelp(std::string_view text) { TheScreen().help.assign(text); }

void HostRemoveKey(std::uint8_t scanCode) {
  int f = FunctionIndex(scanCode);
  if (f < 0) return;
  TheScreen().keys[f] = {};
  MarkKeyLineStale();
}

void HostRedrawKeyLine(std::int16_t mode) {
  TheScreen().keyLineMode = mode;
  terminal::DrawKeyLine();
}

void HostSetKeyHint(std::string_view hint) {
  terminal::Screen& s = TheScreen();
  // Setting the same hint again, as a loop may do, must not cause a redraw.
  if (s.keyHint == hint) return;
  s.keyHint.assign(hint);
  MarkKeyLineStale();
}

// The view points into the screen's own text, so copy it if it must outlive the next change of the
// hint.
std::string_view HostKeyHint() { return TheScreen().keyHint; }

struct OwnKeyLine::Kept {
  terminal::KeyTable keys;
  std::string hint;
  std::int16_t mode;
  bool shown;
};

OwnKeyLine::OwnKeyLine(std::string_view hint) {
  terminal::Screen& s = TheScreen();
  // The copy must be taken before the lines below overwrite the screen's keys, hint and mode.
  kept_.reset(new Kept{s.keys, s.keyHint, s.keyLineMode, s.keyLineShown});
  s.keys = {};
  s.keyHint.assign(hint);
  s.keyLineMode = 0;
  terminal::DrawKeyLine();
}

OwnKeyLine::~OwnKeyLine() {
  terminal::Screen& s = TheScreen();
  s.keys = kept_->keys;
  s.keyHint = kept_->hint;
  s.keyLineMode = kept_->mode;
  s.keyLineShown = kept_->shown;
  // DrawKeyLine takes what it shows from the screen, so everything is put back first. If no key
  // line was shown before, only the state is restored and nothing is drawn.
  if (kept_->shown) terminal::DrawKeyLine();
}

std::int16_t HostGetKeyLineMode() { return TheScreen().keyLineMode; }

std::int16_t HostKeyPressed() {
  if (terminal::TerminalIsHeadless()) {
    KeyEvent key;
    return terminal::PollKey(key) ? 3 : 0;
  }
  // Starting one interval below zero lets the first call ask the terminal whatever the clock
  // reads.
  static long long lastPoll = -kPollIntervalMs;
  long long now = CoarseMilliseconds();
  // A key that arrives within the interval is not lost: this call answers 0 and a later one finds
  // it.
  if (now - lastPoll < kPollIntervalMs) return 0;
  lastPoll = now;
  KeyEvent key;
  if (!terminal::PollKey(key)) return 0;
  return key.key == Key::Esc || key.key == Key::Interrupt ? 3 : 1;
}

std::int16_t HostReadChoiceKey(ChoiceKeyMap map, std::int16_t column, std::int16_t row, std::int16_t width) {
  std::vector<terminal::Cell> under;
  if (width > 0) {
    terminal::SaveCells(column, row, width, under);
    terminal::PaintAt(column, row, width, terminal::HighlightAttribute());
  }
  // A negative code means no match yet, so an entry with a negative code could never end the read.
  std::int16_t code = -1;
  while (code < 0) {
    KeyEvent key = terminal::ReadKey();
    // Done before the lookups, so a caller's own entry for Esc also answers an Interrupt.
    if (key.key == Key::Interrupt) key.key = Key::Esc;
    for (const ChoiceKey& c : map) {
      if (c.key != key.key) continue;
      if (c.key == Key::Char && std::toupper(c.ch) != std::toupper(key.ch)) continue;
      code = c.code;
      break;
    }
    // Reached only when the caller's map has no match, so the map can override a defined function
    // key, and both come before kListKeys.
    if (code < 0) code = static_cast<std::int16_t>(terminal::DefinedKeyCode(key));
    if (code < 0)
      for (const ChoiceKey& c : kListKeys)
        if (c.key == key.key) code = c.code;
    if (code < 0) terminal::Beep();
  }
  // Tests the same condition as above, since under holds saved cells only when width is positive.
  if (width > 0) terminal::RestoreCells(column, row, under);
  return code;
}

}  // namespace host
