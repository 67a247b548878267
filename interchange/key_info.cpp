// Sort key positions of the fields, from the host's key information of the data file.
#include "interchange/key_info.h"

#include "host/environment.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/status_codes.h"

namespace interchange {
namespace {

constexpr std::int16_t kNoFieldAtSegmentMessage = 70;
constexpr int kKeys = 8;
constexpr int kSegments = 8;

// Bits count from the top of each byte, starting with key 0: key 1 is bit 6 of byte 0, key 8 is
// bit 7 of byte 1.
bool KeyIsDefined(const host::KeyInfo& info, int key) {
  return (info.bytes[key / 8] >> (7 - key % 8)) & 1;
}

}  // namespace

int PostKeyInField(FieldTable& table, std::uint16_t segmentOffset, int keyNumber, int position,
                   std::string_view dataFilePath) {
  for (int i = 0; i <= table.last; ++i) {
    values::FieldDescriptor& d = table[i];
    // Compared as unsigned 16-bit values, so offsets above 32767 match even when held in a signed
    // field.
    if (static_cast<std::uint16_t>(d.offset) != segmentOffset) continue;
    d.keyPositions[keyNumber - 1] = static_cast<std::uint8_t>(d.keyPositions[keyNumber - 1] | position);
    return d.type == values::kGLAccount ? 3 : 0;  // the account's three parts follow as segments
  }
  host::LString<255> detail;
  detail.assign(dataFilePath);
  host::HostStatusText(keyNumber, 2, detail);
  host::HostStatusText(position, 3, detail);
  host::HostReportError(kNoFieldAtSegmentMessage, 8, detail.view(), "PostKeyInField");
  return 0;
}

// Positions are ORed in and never cleared here, so the table must arrive with them zero.
void LoadKeyInfo(std::string_view dataFileName, FieldTable& table, host::Status& status) {
  status = 0;
  if (!host::IsPlainFileName(dataFileName)) {
    status = host::status::kBadName;
    return;
  }
  host::EnvironmentBlock env;
  host::HostGetEnvironment(env);
  host::LString<255> path;
  host::HostDataPath(dataFileName, env, path);
  host::KeyInfo info{};
  host::HostGetKeyInfo(path.view(), info, status);
  if (status != 0) return;
  for (int key = 1; key <= kKeys; ++key) {
    if (!KeyIsDefined(info, key)) continue;
    int position = 1;
    for (int segment = 1; segment <= kSegments; ++segment) {
      // Each key has eight 4-byte slots after 6 leading bytes: key 2, segment 3 starts at 6 + 32 +
      // 8 = 46.
      const std::uint8_t* s = info.bytes + 6 + 32 * (key - 1) + 4 * (segment - 1);
      if (s[2] == 0) continue;
      int skip = PostKeyInField(table, static_cast<std::uint16_t>(host::GetInt16(s)), key, position, path.view());
      // An account at segment 1 returns 3, so the loop resumes at segment 5 while the position
      // only moves from 1 to 2.
      segment += skip;
      ++position;
    }
  }
}

}  // namespace interchange
