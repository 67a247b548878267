// The screen's cost in a long loop, in one run: what an export does per record (one
// HostKeyPressed and one count line "Selected: " n " of " m of two texts and two numbers at
// the cursor), beside a bare loop that formats the same count line into a buffer. The goal
// is at most 3 times the bare loop, so that the screen never shows in an export's profile.
//
//   screen_bench [--calls N]
// On a terminal it measures the ncursesw backend (drawing deferred to key reads and to the
// keyboard poll every few milliseconds); otherwise the headless one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/keys.h"
#include "host/terminal/terminal.h"
#include "host/windows.h"

namespace {

volatile unsigned gSink;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double BareLoop(int calls) {
  char line[81];
  unsigned sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    int read = i + 1, selected = (i + 1) / 2;
    int n = std::snprintf(line, sizeof line, "Selected: %4d of %4d", selected, read);
    sink += static_cast<unsigned>(line[n - 1]);
  }
  double t = Seconds(std::chrono::steady_clock::now() - start);
  gSink = sink;
  return t;
}

double ScreenLoop(int calls, int& escapes) {
  escapes = 0;
  host::HostGotoXY(1, 24);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    int read = i + 1, selected = (i + 1) / 2;
    host::HostLineStart();
    host::HostWriteText(1, "Selected: ");
    host::HostWriteNumber(1, 4, selected);
    host::HostWriteText(1, " of ");
    host::HostWriteNumber(1, 4, read);
    if (host::HostKeyPressed() == 3) ++escapes;
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 1000000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
      calls = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: screen_bench [--calls N]\n");
      return 2;
    }
  }
  host::terminal::OpenTerminal({});
  bool headless = host::terminal::TerminalIsHeadless();
  // Warm up both, then take the better of three runs of each.
  BareLoop(calls / 10);
  int escapes;
  ScreenLoop(calls / 10, escapes);
  double bare = 1e9, screen = 1e9;
  for (int run = 0; run < 3; ++run) {
    bare = std::min(bare, BareLoop(calls));
    screen = std::min(screen, ScreenLoop(calls, escapes));
  }
  std::string last = host::terminal::ScreenRow(24);
  host::terminal::CloseTerminal();
  while (!last.empty() && last.back() == ' ') last.pop_back();
  std::printf("backend: %s, %d calls\n", headless ? "headless" : "ncursesw", calls);
  std::printf("bare loop (snprintf of the count line):          %8.1f ms  %6.1f ns/call\n", bare * 1e3,
              bare * 1e9 / calls);
  std::printf("screen (count line + HostKeyPressed per record): %8.1f ms  %6.1f ns/call\n", screen * 1e3,
              screen * 1e9 / calls);
  std::printf("ratio screen / bare: %.2f (goal: at most 3)\n", screen / bare);
  std::printf("last count line: \"%s\"\n", last.c_str());
  return 0;
}
