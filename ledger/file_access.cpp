/*
 * Resolves a ledger file name to a path, asking the host for its environment afresh on each call.
 */
#include "ledger/file_access.h"

#include "host/environment.h"
#include "host/paths.h"

namespace ledger {

std::string DataPathOf(std::string_view name) {
  host::EnvironmentBlock environment;
  host::HostGetEnvironment(environment);
  host::LString<80> path{};
  host::HostDataPath(name, environment, path);
  return path.str();
}

}  // namespace ledger
