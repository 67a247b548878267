// The key script language of the headless terminal (described in terminal.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/keys.h"

namespace host::terminal {

// Appends the keys of script to keys. On a fault returns false with error naming the line
// and the token; the keys before it are kept.
bool ParseKeyScript(std::string_view script, std::vector<KeyEvent>& keys, std::string& error);

// The key named name (any case), Key::None when there is none.
Key KeyNamed(std::string_view name);

}  // namespace host::terminal
