// Fuzzes the key script language: any script either parses to at most kMaxScriptKeys keys
// or is refused with a message naming its line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/fuzz_support.h"
#include "host/terminal/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using host::fuzzing::Require;
  std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<host::KeyEvent> keys;
  std::string error;
  if (host::terminal::ParseKeyScript(script, keys, error)) {
    Require(error.empty());
  } else {
    Require(error.rfind("key script line ", 0) == 0 && error.size() < 200);
  }
  Require(keys.size() <= host::terminal::kMaxScriptKeys);
  for (const host::KeyEvent& k : keys) Require(k.key != host::Key::None);
  host::terminal::KeyNamed(script.substr(0, 16));
  return 0;
}
