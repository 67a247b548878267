// A fresh host (base and data directories in a folder of the test program's folder, named
// relative to it) for the reader's tests,
// with helpers to write the files an import reads.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/terminal/terminal.h"
#include "host/test_folder.h"
#include "interchange/import_reader.h"
#include "interchange/worksheet_template.h"

namespace interchange::testing {

class ImportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("rdr");
    std::filesystem::create_directories(root_ + "/base");
    std::filesystem::create_directories(root_ + "/data");
    auto bytes = WorksheetTemplateBytes();
    WriteFile(root_ + "/base/Blank.Qgd", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(host::StartHost("JRNLIN", root_ + "/base", root_ + "/data", host::DayNumberOf(2026, 12, 22)));
  }

  void TearDown() override {
    host::Status ignored;
    CloseImport(ignored);
    if (host::terminal::TerminalIsOpen()) host::terminal::CloseTerminal();
    host::StopHost();
    std::filesystem::remove_all(root_);
  }

  // A headless screen that answers key reads with the keys given; its dump goes to screen.txt.
  void OpenHeadlessScreen(std::string keys = "") {
    host::terminal::TerminalOptions options;
    options.headless = true;
    options.keysText = keys.empty() ? "Enter*20" : keys;
    options.screenFile = root_ + "/screen.txt";
    host::terminal::OpenTerminal(options);
  }
  std::string ScreenDump() const { return ReadFile(root_ + "/screen.txt"); }

  std::string Path(std::string_view name) const { return root_ + "/" + std::string(name); }
  std::string DataPath(std::string_view name) const { return root_ + "/data/" + std::string(name); }

  static void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Writes a layout file of the given lines (CR LF) and returns its path.
  std::string Layout(std::string_view text, std::string_view name = "LAYOUT.TXT") {
    std::string path = Path(name);
    WriteFile(path, text);
    return path;
  }

  // Opens an import of the given bytes with the given layout text, asserting success.
  std::int16_t Open(std::string_view importBytes, std::string_view layoutText, std::int16_t format,
                    std::string_view importName = "IMPORT.TXT") {
    std::string import = Path(importName);
    WriteFile(import, importBytes);
    std::int16_t count = -1;
    host::Status status = -1;
    OpenImport(import, Layout(layoutText), "EXCEPT", format, count, status);
    EXPECT_EQ(status, 0);
    return count;
  }

  std::string root_;
};

}  // namespace interchange::testing
