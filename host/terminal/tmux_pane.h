// For tests: a program run in a detached tmux pane of 80 x 25 on a private tmux server,
// so that a test sees on a real terminal what a user would see, and types at it.
#pragma once

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

namespace host::terminal {

inline bool TmuxInstalled() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The standard output of a shell command.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    pclose(p);
  }
  return out;
}

// A text quoted for the shell.
inline std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The first child of a process ("" when it has none): the program a pane's shell started.
inline std::string ChildOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/task/" + pid + "/children");
  std::string child;
  in >> child;
  return child;
}

// The processor time a process has used, in clock ticks (user and system), -1 when it is gone.
inline long CpuTicks(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the name: state (3), ..., utime (14), stime (15).
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stol(field);
    if (n == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Whether a process sleeps in a read of its standard input (the terminal): it has taken
// every key there was and waits for the next one.
inline bool SleepsInTerminalRead(const std::string& pid) {
  std::ifstream syscall("/proc/" + pid + "/syscall");
  std::string number, fd;
  if (!(syscall >> number >> fd)) return false;
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  std::getline(stat, line);
  std::size_t close = line.rfind(')');
  bool sleeping = close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
  return sleeping && number == "0" && fd == "0x0";
}

// Polls (up to ten seconds) until the process waits for a key; false when it ended first.
inline bool WaitsForAKey(const std::string& pid) {
  for (int i = 0; i < 400; ++i) {
    if (SleepsInTerminalRead(pid)) return true;
    if (!std::filesystem::exists("/proc/" + pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

class TmuxPane {
 public:
  // program: a shell command line, run in the pane.
  TmuxPane(const std::string& name, const std::string& program)
      : socket_((std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string()) {
    CommandOutput(Tmux("new-session -d -s t -x 80 -y 25 " + ShellQuoted(program)));
  }
  ~TmuxPane() {
    CommandOutput(Tmux("kill-server") + " 2>/dev/null");
    std::error_code ignored;
    std::filesystem::remove(socket_, ignored);
  }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string Capture() const { return CommandOutput(Tmux("capture-pane -p -t t")); }
  std::string Format(const std::string& format) const {
    return CommandOutput(Tmux("display -p -t t " + ShellQuoted(format)));
  }
  // Key names as tmux knows them (Enter, Down, F9).
  void Keys(const std::string& keys) const { CommandOutput(Tmux("send-keys -t t " + keys)); }
  // Text typed as it stands.
  void Type(const std::string& text) const { CommandOutput(Tmux("send-keys -t t -l " + ShellQuoted(text))); }
  // Keys in turn: key names, or "=text" typed as it stands.
  void Press(std::initializer_list<std::string> keys) const {
    for (const std::string& key : keys) {
      if (!key.empty() && key[0] == '=') Type(key.substr(1));
      else Keys(key);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }
  void Resize(int columns, int rows) const {
    CommandOutput(Tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows)));
  }
  // The process of the pane's shell.
  std::string ShellPid() const {
    std::string pid = Format("#{pane_pid}");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return pid;
  }
  // Waits (up to ten seconds) until the pane shows text.
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (Capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits (up to five seconds) until the pane no longer shows text.
  bool WaitGone(const std::string& text) const {
    for (int i = 0; i < 100; ++i) {
      if (Capture().find(text) == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string Tmux(const std::string& args) const { return "tmux -S " + ShellQuoted(socket_) + " " + args; }
  std::string socket_;
};

}  // namespace host::terminal
