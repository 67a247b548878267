/*
 * Checks how programs write their fields back into the shared environment block, and how an import
 * request is copied into a caller's buffer. Both tests fill the one state that State() returns and
 * reset what they filled at the end, so that a later test doesn't find their values.
 */
#include "host/environment.h"

#include <gtest/gtest.h>

#include "host/host_state.h"

namespace host {
namespace {

TEST(Environment, ProgramsWriteBackOnlyTheirOwnFields) {
  HostState& state = State();
  state.environment.PutWord(env::kAccountPartLengths, 5);
  state.environment.PutLong(env::kToday, 46377);

  EnvironmentBlock block;
  HostGetEnvironment(block);
  EXPECT_EQ(block.GetLong(env::kToday), 46377);
  block.PutWord(env::kReportDestination, -1);       // JRNLIN sends its report to disk
  block.PutWord(env::kAccountPartLengths, 9);      // never the program's to change
  HostPutEnvironment(block);
  EXPECT_EQ(state.environment.GetWord(env::kReportDestination), -1);
  EXPECT_EQ(state.environment.GetWord(env::kAccountPartLengths), 5);
  state.environment = EnvironmentBlock{};
}

TEST(Environment, ImportRequestFillsExactlyTheSizeAsked) {
  HostState& state = State();
  for (std::size_t i = 0; i < kImportRequestSize; ++i) state.importRequest[i] = static_cast<std::uint8_t>(i + 1);
  std::uint8_t request[200];
  // The request bytes run from 1 to 146, so 0xEE can't come from a copy or a zero fill: a byte
  // that still holds it was not written.
  std::fill(std::begin(request), std::end(request), 0xEE);
  HostGetImportRequest(request, 10);
  EXPECT_EQ(request[9], 10);
  EXPECT_EQ(request[10], 0xEE) << "nothing beyond the size asked";
  HostGetImportRequest(request, 150);
  EXPECT_EQ(request[145], 146);
  EXPECT_EQ(request[146], 0) << "beyond the request: zeros";
  EXPECT_EQ(request[150], 0xEE);
  std::fill(std::begin(state.importRequest), std::end(state.importRequest), 0);
}

}  // namespace
}  // namespace host
