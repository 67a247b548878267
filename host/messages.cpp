// Numbered messages: the message file of the base directory, detail parameters, and the
// two ways a message reaches the user (the message window and one line on standard error).
#include "host/messages.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/bounded_read.h"
#include "host/code_page.h"
#include "host/host_state.h"
#include "host/terminal/terminal.h"

namespace host {
namespace {

constexpr const char* kMessageFileName = "MESSAGES.TXT";
constexpr int kStatusMessageBase = 1000;  // set 0, message 1000 + status: the meaning of a status

// The texts of the message file, read again when the file (or the base directory) changes.
struct MessageCatalog {
  std::string path;
  std::filesystem::file_time_type stamp{};
  bool present = false;
  std::map<std::pair<int, int>, std::string> texts;
};

MessageCatalog& Catalog() {
  static MessageCatalog catalog;
  return catalog;
}

// One line: "SET NUMBER TEXT"; blank lines and lines starting with '#' are comments.
bool ParseLine(const std::string& line, int& set, int& number, std::string& text) {
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  auto readNumber = [&](int& out) {
    std::size_t start = i;
    long v = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - start < 6) v = v * 10 + (line[i++] - '0');
    out = static_cast<int>(v);
    return i > start && (i == line.size() || line[i] == ' ' || line[i] == '\t');
  };
  skipBlanks();
  if (i == line.size() || line[i] == '#') return false;
  if (!readNumber(set)) return false;
  skipBlanks();
  if (!readNumber(number)) return false;
  skipBlanks();
  text = line.substr(i);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return true;
}

const MessageCatalog& LoadedCatalog() {
  MessageCatalog& catalog = Catalog();
  std::string path = State().baseDir + kMessageFileName;
  std::error_code ec;
  auto stamp = std::filesystem::last_write_time(path, ec);
  bool present = !ec;
  if (path == catalog.path && present == catalog.present && (!present || stamp == catalog.stamp)) return catalog;
  catalog = MessageCatalog{};
  catalog.path = path;
  catalog.present = present;
  catalog.stamp = stamp;
  if (!present) return catalog;
  std::string content, problem;
  if (ReadBoundedFile(path, kMessageFileLimit, content, problem) != BoundedRead::kRead) {
    // Messages are then shown by their numbers; say once why.
    std::cerr << ProgramName() << ": " << path << " " << problem << ": messages are shown by number\n" << std::flush;
    return catalog;
  }
  std::string text;
  int set = 0, number = 0;
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    if (ParseLine(content.substr(start, end - start), set, number, text)) catalog.texts[{set, number}] = text;
    start = end + 1;
  }
  return catalog;
}

const std::string* FindText(int set, int number) {
  const MessageCatalog& catalog = LoadedCatalog();
  auto it = catalog.texts.find({set, number});
  return it == catalog.texts.end() ? nullptr : &it->second;
}

std::vector<std::string> SplitDetail(std::string_view detail) {
  std::vector<std::string> params;
  std::size_t start = 0;
  while (true) {
    std::size_t at = detail.find(kDetailSeparator, start);
    params.emplace_back(detail.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return params;
}

// Parameter paramNo (1-based) of detail := value; missing parameters before it become empty.
void SetParameter(TextRef detail, std::int16_t paramNo, std::string_view value) {
  if (paramNo < 1) paramNo = 1;
  std::vector<std::string> params = SplitDetail(detail.view());
  if (params.size() < static_cast<std::size_t>(paramNo)) params.resize(static_cast<std::size_t>(paramNo));
  params[static_cast<std::size_t>(paramNo - 1)] = value;
  std::string joined;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) joined += kDetailSeparator;
    joined += params[i];
  }
  detail.assign(joined);
}

// "2 (file not found)" for a parameter that holds a status code.
std::string StatusParameter(const std::string& param) {
  std::size_t i = 0;
  while (i < param.size() && param[i] == ' ') ++i;
  bool negative = i < param.size() && param[i] == '-';
  std::size_t digits = negative ? i + 1 : i;
  if (digits >= param.size() || digits + 6 < param.size()) return param;
  for (std::size_t k = digits; k < param.size(); ++k)
    if (param[k] < '0' || param[k] > '9') return param;
  int value = std::stoi(param);
  std::string meaning = StatusMeaning(static_cast<Status>(value));
  return meaning.empty() ? param : param + " (" + meaning + ")";
}

// The message text with %1..%9, %S1..%S9 and %R filled; parameters the text does not use
// are added at its end, so that no detail is ever lost.
std::string Fill(const std::string& pattern, const std::vector<std::string>& params, std::string_view routine) {
  std::vector<bool> used(params.size(), false);
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      out += c;
      continue;
    }
    char next = pattern[i + 1];
    bool status = (next == 'S' || next == 's') && i + 2 < pattern.size() && pattern[i + 2] >= '1' && pattern[i + 2] <= '9';
    char digit = status ? pattern[i + 2] : next;
    if (digit >= '1' && digit <= '9') {
      std::size_t k = static_cast<std::size_t>(digit - '1');
      if (k < params.size()) {
        used[k] = true;
        out += status ? StatusParameter(params[k]) : params[k];
      }
      i += status ? 2 : 1;
    } else if (next == 'R') {
      out += routine;
      ++i;
    } else if (next == '%') {
      out += '%';
      ++i;
    } else {
      out += c;
    }
  }
  for (std::size_t k = 0; k < params.size(); ++k)
    if (!used[k] && !params[k].empty()) out += " [" + params[k] + "]";
  return out;
}

std::string ComposeMessage(std::int16_t messageNo, std::int16_t messageSet, std::string_view detail,
                           std::string_view routine) {
  std::vector<std::string> params = SplitDetail(detail);
  if (const std::string* text = FindText(messageSet, messageNo)) return Fill(*text, params, routine);
  // No text for it (no message file, or an old one): the number and every parameter.
  return Fill("message " + std::to_string(messageSet) + "/" + std::to_string(messageNo), params, routine);
}


void WriteStandardError(std::string_view routine, std::string_view text) {
  std::string line = ProgramName() + ": ";
  if (!routine.empty()) line.append(routine).append(": ");
  line.append(text);
  line += '\n';
  // Details may hold texts of the data files: the terminal's side speaks UTF-8.
  std::cerr << ToUtf8(line) << std::flush;
}

}  // namespace

void HostReportError(std::int16_t messageNo, std::int16_t messageSet, std::string_view detail, std::string_view routine) {
  std::string text = ComposeMessage(messageNo, messageSet, detail, routine);
  ++State().errorsShown;
  if (!terminal::MessagesSeenOnScreen()) WriteStandardError(routine, text);
  if (terminal::TerminalIsOpen()) terminal::ShowMessageWindow(text, routine);
}

void HostStatusText(std::int32_t value, std::int16_t paramNo, TextRef detail) {
  SetParameter(detail, paramNo, std::to_string(value));
}

void HostAppendDetail(std::string_view text, std::int16_t paramNo, TextRef detail) { SetParameter(detail, paramNo, text); }

void HostMessageText(std::int16_t messageNo, std::int16_t messageSet, std::string_view detail, std::string_view routine,
                     TextRef text) {
  text.assign(ComposeMessage(messageNo, messageSet, detail, routine));
}

void HostNotice(std::string_view text) {
  if (!terminal::MessagesSeenOnScreen()) WriteStandardError({}, text);
  if (terminal::TerminalIsOpen()) terminal::ShowMessageWindow(text, {});
}

void HostWriteOutput(std::string_view line) {
  if (terminal::TerminalIsOpen() && !terminal::TerminalIsHeadless()) {
    State().heldOutput.append(line).append("\n");
    return;
  }
  std::cout << line << "\n" << std::flush;
}

std::string StatusMeaning(Status status) {
  const std::string* text = FindText(0, kStatusMessageBase + status);
  return text ? *text : std::string();
}

int ErrorsShown() { return State().errorsShown; }

}  // namespace host
