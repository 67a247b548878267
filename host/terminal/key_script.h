// The key script language of the headless terminal (described in terminal.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/keys.h"

namespace host::terminal {

// The most keys a script may give, repeats counted: far more than any run reads, and little
// enough memory that a short script of repeats cannot ask for gigabytes.
inline constexpr std::size_t kMaxScriptKeys = 4'000'000;

// Appends the keys of script to keys. On a fault (an unknown key name, an unclosed quote,
// a bad repeat count, more than kMaxScriptKeys keys in all) returns false with error naming
// the line and the token; the keys before it are kept.
bool ParseKeyScript(std::string_view script, std::vector<KeyEvent>& keys, std::string& error);

// Reads the key script of a --keys option: a regular file, or standard input for "-", of
// at most host::kKeyScriptLimit bytes. False with error naming the script.
bool ReadKeyScript(const std::string& source, std::string& script, std::string& error);

// The key named name (any case), Key::None when there is none.
Key KeyNamed(std::string_view name);

}  // namespace host::terminal
