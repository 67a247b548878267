// The headless backend: keys come from a script, the screen goes to a text file.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

#include "host/output_file.h"
#include "host/terminal/backend.h"
#include "host/terminal/key_script.h"

namespace host::terminal {
namespace {

// next is the index of the first key not yet taken and does not pass keys.size().
struct Headless {
  std::vector<KeyEvent> keys;
  std::size_t next = 0;
  std::string screenFile;
};

Headless& State() {
  static Headless h;
  return h;
}

}  // namespace

bool HeadlessOpen(const TerminalOptions& options, std::string& error) {
  Headless& h = State();
  // ParseKeyScript appends, so keys of an earlier run must be cleared first.
  h = Headless{};
  h.screenFile = options.screenFile;
  std::string script = options.keysText;
  if (!options.keysScript.empty() && !ReadKeyScript(options.keysScript, script, error)) return false;
  return ParseKeyScript(script, h.keys, error);
}

void HeadlessClose() {
  // Must come before the reset, which empties screenFile and would turn the dump into a no-op.
  HeadlessDumpScreen();
  State() = Headless{};
}

KeyEvent HeadlessNextKey() {
  Headless& h = State();
  // A used-up script gives Esc on each further call, and next stays where it is.
  if (h.next >= h.keys.size()) return {Key::Esc, 0};
  return h.keys[h.next++];
}

// Takes an Interrupt only when it is the next key; one further back waits until those before it
// are read.
bool HeadlessTakeInterrupt() {
  Headless& h = State();
  if (h.next < h.keys.size() && h.keys[h.next].key == Key::Interrupt) {
    ++h.next;
    return true;
  }
  return false;
}

int HeadlessKeysLeft() {
  Headless& h = State();
  return static_cast<int>(h.keys.size() - h.next);
}

void HeadlessDumpScreen() {
  Headless& h = State();
  if (h.screenFile.empty()) return;
  // Written aside under an exclusive name and renamed, so a reader never sees half a screen
  // and nothing planted beside it is followed. Not synced: a screen is shown, not kept.
  OutputFile out;
  Status status = 0;
  OpenOutputAside(h.screenFile, out, status);
  if (status != 0) return;
  std::string text = ScreenText();
  bool written = true;
  for (std::size_t done = 0; done < text.size() && written;) {
    ssize_t n = ::write(out.fd, text.data() + done, text.size() - done);
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  ::close(out.fd);
  if (!written || std::rename(out.aside.c_str(), h.screenFile.c_str()) != 0) ::unlink(out.aside.c_str());
}

}  // namespace host::terminal
