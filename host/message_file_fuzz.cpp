// Fuzzes the message file: the input is MESSAGES.TXT, read as the first message of a run
// reads it, and messages with every kind of parameter are composed from it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/fuzz_support.h"
#include "host/host_state.h"
#include "host/messages.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("JRNLIN");
  std::filesystem::create_directories(host::fuzzing::Root() + "/other/");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The catalog is read again when its path changes: the two base folders take turns.
  static bool other = false;
  other = !other;
  std::string base = other ? host::fuzzing::Root() + "/other/" : host::fuzzing::Base();
  host::State().baseDir = base;
  host::fuzzing::WriteInput(base + "MESSAGES.TXT", data, size);

  host::LString<255> parameters{};
  host::HostStatusText(2002, 1, parameters);
  host::HostAppendDetail("LAYOUT.LAY", 2, parameters);
  host::HostStatusText(-32768, 3, parameters);
  const int messages[][2] = {{8, 67}, {0, 3002}, {0, 1002}, {1, 267}, {0, 0}, {99, 32767}};
  for (const auto& m : messages) {
    host::LString<255> text{};
    host::HostMessageText(static_cast<std::int16_t>(m[1]), static_cast<std::int16_t>(m[0]), parameters.view(), "Routine",
                          text);
    host::fuzzing::Require(text.view().size() <= 255);
  }
  host::StatusMeaning(2002);
  return 0;
}
