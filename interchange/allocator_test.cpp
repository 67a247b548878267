#include "interchange/allocator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>

#include "host/host_state.h"
#include "host/messages.h"
#include "host/test_folder.h"

namespace interchange {
namespace {

namespace fs = std::filesystem;

class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("al");
    fs::create_directories(root_);
    ASSERT_TRUE(host::StartHost("RECOUTER", root_.string(), "", 0));
  }
  void TearDown() override {
    host::StopHost();
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(AllocatorTest, BlocksAreZeroFilledAndFailuresNamed) {
  // Later counts are compared with this one, so errors shown earlier in the process do not matter.
  int before = host::ErrorsShown();
  EXPECT_EQ(Allocate(0, "BuildFT"), nullptr);  // no block, no message
  EXPECT_EQ(host::ErrorsShown(), before);

  auto* block = static_cast<unsigned char*>(Allocate(1000, "BuildFT"));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(block[i], 0);
  Release(block);

  EXPECT_EQ(Allocate(kLargestBlock + 1, "Push"), nullptr);
  EXPECT_EQ(host::ErrorsShown(), before + 1);

  BlockArray table;
  AllocateArray(table, "LoadDataDictionary", 256, 56);
  ASSERT_NE(table.block, nullptr);
  // last is an index, not a count: 256 entries end at 255.
  EXPECT_EQ(table.last, 255);
  ReleaseArray(table);
  EXPECT_EQ(table.block, nullptr);

  // A count times size that would wrap is refused, not allocated short.
  AllocateArray(table, "FakeToken", std::numeric_limits<std::int32_t>::max(),
                std::numeric_limits<std::size_t>::max() / 2);
  EXPECT_EQ(table.block, nullptr);
  EXPECT_EQ(table.last, -1);
  EXPECT_EQ(host::ErrorsShown(), before + 2);
  // A count of 0 behaves like Allocate(0): no block and no message.
  AllocateArray(table, "FakeToken", 0, 82);
  EXPECT_EQ(table.block, nullptr);
  EXPECT_EQ(host::ErrorsShown(), before + 2);
}

}  // namespace
}  // namespace interchange
