// The digest against the published test vectors, at the padding boundaries too.
#include "host/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

std::string HexOf(const std::string& text) {
  return DigestHex(DigestOf({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

TEST(Digest, KnownVectors) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexOf(c.input), c.hex) << c.input.size() << " bytes";
}

TEST(Digest, EveryLengthAroundABlockDiffers) {
  std::string previous;
  for (int n = 50; n <= 130; ++n) {
    std::string hex = HexOf(std::string(static_cast<std::size_t>(n), 'x'));
    EXPECT_NE(hex, previous) << n;
    previous = hex;
  }
}

}  // namespace
}  // namespace host
