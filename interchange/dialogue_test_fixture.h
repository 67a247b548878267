// For tests of the programs' dialogues: a headless screen over a fresh data set (base with
// the message file, empty data directory), the host started on it, and a shot of the
// screen taken each time a dialogue is about to close its window.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/terminal/headless_fixture.h"
#include "host/test_folder.h"
#include "interchange/pickers.h"
#include "values/field_types.h"

namespace interchange::testing {

class DialogueScreenTest : public host::terminal::HeadlessScreen {
 protected:
  // prefix tells the data sets of different test programs apart.
  explicit DialogueScreenTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    namespace fs = std::filesystem;
    root_ = host::test_folder::NewFolder(prefix_);
    fs::create_directories(root_ / "base");
    fs::create_directories(root_ / "data");
    fs::copy_file(std::string(std::getenv("SUITE_SOURCE_DIR")) + "/data/MESSAGES.TXT", root_ / "base" / "MESSAGES.TXT");
    ASSERT_TRUE(host::StartHost("RECOUTER", (root_ / "base").string(), (root_ / "data").string(),
                                host::DayNumberOf(2026, 12, 21)));
    SetDialogueObserver([this](std::string_view d) { shots_[std::string(d)] = host::terminal::ScreenText(); });
  }
  void TearDown() override {
    SetDialogueObserver({});
    host::terminal::CloseTerminal();
    host::StopHost();
    std::filesystem::remove_all(root_);
  }

  static values::FieldDescriptor Field(const char* name, std::uint8_t type, std::int16_t length) {
    values::FieldDescriptor f{};
    f.name.assign(name);
    f.type = type;
    f.length = length;
    return f;
  }
  // A screen row of a shot without trailing blanks.
  static std::string RowOf(const std::string& shot, int row) {
    std::size_t at = 0;
    for (int r = 1; r < row; ++r) at = shot.find('\n', at) + 1;
    std::string line = shot.substr(at, shot.find('\n', at) - at);
    return line.substr(0, line.find_last_not_of(' ') + 1);
  }

  std::filesystem::path root_;
  std::map<std::string, std::string> shots_;  // dialogue name -> its last screen

 private:
  std::string prefix_;
};

}  // namespace interchange::testing
