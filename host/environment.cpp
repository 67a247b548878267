// The environment block and the import request: copies of what start-up put in the
// host's state.
#include "host/environment.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include "host/host_state.h"

namespace host {

void HostGetEnvironment(EnvironmentBlock& block) { block = State().environment; }

void HostPutEnvironment(const EnvironmentBlock& block) {
  // The programs write back only what they own; the host's own fields beyond them (account
  // part lengths, printer settings) stay as the data set's settings made them.
  std::memcpy(State().environment.bytes, block.bytes, env::kAccountPartLengths);
}

void HostGetImportRequest(std::uint8_t* request, std::int16_t size) {
  if (request == nullptr || size <= 0) return;
  auto n = static_cast<std::size_t>(size);
  std::size_t copied = std::min(n, kImportRequestSize);
  std::memcpy(request, State().importRequest, copied);
  if (n > copied) std::memset(request + copied, 0, n - copied);
}

void HostUserName(TextRef name) {
  const uid_t uid = ::geteuid();
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr) {
    name.assign(found->pw_name);
    return;
  }
  name.assign(std::to_string(uid));
}

}  // namespace host
