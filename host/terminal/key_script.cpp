/*
 * Turns the text of a key script into a flat list of key events. ParseKeyScript walks the text
 * once with one index: it gathers the events of a token, reads an optional repeat count, checks
 * the limits and only then appends to keys, so a refused token adds nothing. Names are looked up
 * through KeyNamed. ReadKeyScript only fetches the text; parsing it is a separate call.
 */
#include "host/terminal/key_script.h"

#include <unistd.h>

#include <cctype>
#include <charconv>

#include "host/bounded_read.h"

namespace host::terminal {
namespace {

struct NamedKey {
  const char* name;
  Key key;
};

// Names must be in lower case here, because KeyNamed lowers its argument and then compares
// exactly.
constexpr NamedKey kNames[] = {
    {"enter", Key::Enter},       {"return", Key::Enter},     {"esc", Key::Esc},
    {"escape", Key::Esc},        {"tab", Key::Tab},          {"backtab", Key::BackTab},
    {"shifttab", Key::BackTab},  {"backspace", Key::Backspace}, {"bs", Key::Backspace},
    {"ins", Key::Insert},        {"insert", Key::Insert},    {"del", Key::Delete},
    {"delete", Key::Delete},     {"up", Key::Up},            {"down", Key::Down},
    {"left", Key::Left},         {"right", Key::Right},      {"home", Key::Home},
    {"end", Key::End},           {"pgup", Key::PgUp},        {"pageup", Key::PgUp},
    {"pgdn", Key::PgDn},         {"pagedown", Key::PgDn},    {"ctrlhome", Key::CtrlHome},
    {"ctrlend", Key::CtrlEnd},   {"f1", Key::F1},            {"f2", Key::F2},
    {"f3", Key::F3},             {"f4", Key::F4},            {"f5", Key::F5},
    {"f6", Key::F6},             {"f7", Key::F7},            {"f8", Key::F8},
    {"f9", Key::F9},             {"f10", Key::F10},          {"interrupt", Key::Interrupt},
    {"break", Key::Interrupt},
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

}  // namespace

Key KeyNamed(std::string_view name) {
  std::string lower;
  // The cast matters: tolower is undefined for negative values other than EOF, which a plain char
  // above 0x7F may be.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const NamedKey& k : kNames)
    if (lower == k.name) return k.key;
  return Key::None;
}

bool ParseKeyScript(std::string_view script, std::vector<KeyEvent>& keys, std::string& error) {
  std::size_t i = 0;
  int line = 1;
  // Returns false so that a caller can end with return fail(...). It reads line by reference and
  // so reports the line reached.
  auto fail = [&](std::string_view token, const std::string& why) {
    // A token of a hostile script may be long: the message shows its start.
    std::string shown(token.substr(0, 40));
    if (token.size() > 40) shown += "...";
    error = "key script line " + std::to_string(line) + ": " + why + ": " + shown;
    return false;
  };
  while (i < script.size()) {
    char c = script[i];
    // Counting here is enough: a comment stops before its newline, and quoted text may not contain
    // one.
    if (c == '\n') ++line;
    if (IsSeparator(c)) {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < script.size() && script[i] != '\n') ++i;
      continue;
    }
    std::vector<KeyEvent> token;
    std::size_t start = i;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < script.size()) {
        char t = script[i++];
        if (t == '"') {
          closed = true;
          break;
        }
        // The character after a backslash is taken as it is, so \" does not close the text. A
        // backslash at the very end of the script stays itself, and the text is then unterminated.
        if (t == '\\' && i < script.size()) t = script[i++];
        // Tested after the escape, so a newline behind a backslash is refused too.
        if (t == '\n') return fail(script.substr(start, i - start), "unterminated text");
        token.push_back({Key::Char, static_cast<std::uint8_t>(t)});
      }
      if (!closed) return fail(script.substr(start), "unterminated text");
    } else {
      while (i < script.size() && !IsSeparator(script[i]) && script[i] != '*' && script[i] != '#') ++i;
      // A lone '*' is a character of its own ('#' always starts a comment: type it as "#").
      if (i == start) ++i;
      std::string_view word = script.substr(start, i - start);
      // Comes before the name lookup, so one character stands for itself, with its case kept.
      if (word.size() == 1) {
        token.push_back({Key::Char, static_cast<std::uint8_t>(word[0])});
      } else if (Key k = KeyNamed(word); k != Key::None) {
        token.push_back({k, 0});
      } else if (EqualsNoCase(word, "space")) {
        // Space is not in kNames because it needs a character as well as a key.
        token.push_back({Key::Char, ' '});
      } else {
        return fail(word, "unknown key name");
      }
    }
    int repeat = 1;
    // Without a digit behind it, '*' is left for the next round and becomes a character: "a*"
    // types a and *, while "**3" types three stars.
    if (i + 1 < script.size() && script[i] == '*' && std::isdigit(static_cast<unsigned char>(script[i + 1]))) {
      std::size_t digits = i + 1;
      while (digits < script.size() && std::isdigit(static_cast<unsigned char>(script[digits]))) ++digits;
      auto r = std::from_chars(script.data() + i + 1, script.data() + digits, repeat);
      // A number too large for int sets r.ec, so it gets the same message as 100001. A count of 0
      // is accepted and adds no keys.
      if (r.ec != std::errc() || repeat > 100000) return fail(script.substr(start, digits - start), "bad repeat count");
      i = digits;
    }
    // Checked before the insertion, so a large repeat costs no memory. Keys already in the list
    // count too.
    if (keys.size() + token.size() * static_cast<std::size_t>(repeat) > kMaxScriptKeys)
      return fail(script.substr(start, i - start), "more than " + std::to_string(kMaxScriptKeys) + " keys in the script");
    // The token repeats as a whole: "ab"*2 gives a, b, a, b.
    for (int n = 0; n < repeat; ++n) keys.insert(keys.end(), token.begin(), token.end());
  }
  return true;
}

bool ReadKeyScript(const std::string& source, std::string& script, std::string& error) {
  std::string problem;
  BoundedRead r = source == "-" ? ReadBoundedStream(STDIN_FILENO, kKeyScriptLimit, script, problem)
                                : ReadBoundedFile(source, kKeyScriptLimit, script, problem, true);
  if (r == BoundedRead::kRead) return true;
  // For a missing or failed read the problem follows "cannot be read: "; for other results it
  // completes the sentence itself.
  error = "the key script " + (source == "-" ? std::string("on standard input") : "\"" + source + "\"") + " " +
          (r == BoundedRead::kMissing || r == BoundedRead::kFailed ? "cannot be read: " + problem : problem);
  return false;
}

}  // namespace host::terminal
