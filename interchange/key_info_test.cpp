/*
 * Creates a real keyed file with chosen key definitions, lets LoadKeyInfo read them back and
 * compares the key positions it leaves in four hand-built descriptors. SetUp starts the host on a
 * new folder, which both the file creation and the loading depend on, and points the field table
 * at the fixture's own array, so the tests read the results there. The second test covers names
 * for which no key information can be had.
 */
#include "interchange/key_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/keyed_files.h"
#include "host/messages.h"
#include "host/test_folder.h"

namespace interchange {
namespace {

namespace fs = std::filesystem;
using host::SegmentType;

class KeyInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("ki");
    fs::create_directories(root_ / "base");
    fs::create_directories(root_ / "data");
    ASSERT_TRUE(host::StartHost("RECOUTER", (root_ / "base").string(), (root_ / "data").string(),
                                host::DayNumberOf(2026, 1, 15)));
    // Customer text(10) at 0, Account at 12, Date at 18, Invoice (32-bit) at 22.
    const char* names[] = {"Customer", "Account", "Date", "Invoice"};
    const std::uint8_t types[] = {1, 8, 3, 0};
    const std::int16_t offsets[] = {0, 12, 18, 22};
    for (int i = 0; i < 4; ++i) {
      // Zeroes the key positions as well: positions are ORed in, so leftovers would mix with the
      // new ones.
      fields_[i] = values::FieldDescriptor{};
      fields_[i].name.assign(names[i]);
      fields_[i].type = types[i];
      fields_[i].offset = offsets[i];
    }
    table_.fields = fields_.data();
    // The index of the final descriptor, not the number of descriptors.
    table_.last = 3;
  }
  void TearDown() override {
    host::StopHost();
    fs::remove_all(root_);
  }
  static host::KeyDefinition Key(std::initializer_list<host::KeySegment> segments) {
    host::KeyDefinition k{};
    for (const host::KeySegment& s : segments) k.segments[k.segmentCount++] = s;
    return k;
  }
  std::array<values::FieldDescriptor, 4> fields_;
  FieldTable table_;
  fs::path root_;
};

TEST_F(KeyInfoTest, PositionsOfEveryFieldInEveryKey) {
  const host::KeySegment customer{0, 11, SegmentType::kText}, account{12, 6, SegmentType::kAccount},
      date{18, 4, SegmentType::kInt32}, invoice{22, 4, SegmentType::kInt32}, nothing{7, 1, SegmentType::kInt8};
  host::KeyDefinitions keys{};
  keys.key[0] = Key({account, date});             // the account takes four segments of the key
  keys.key[1] = Key({customer, date, invoice});
  keys.key[2] = Key({nothing, invoice});          // no field at offset 7: message 70, position goes on
  keys.key[7] = Key({invoice});                   // key 8 sits in the second byte of the key set
  host::Status s;
  host::CreateKeyedFile((root_ / "data" / "SALES").string(), 26, keys, s);
  ASSERT_EQ(s, 0);

  int before = host::ErrorsShown();
  LoadKeyInfo("SALES", table_, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(host::ErrorsShown() - before, 1);
  using Positions = std::array<int, 8>;
  auto positions = [&](int i) {
    Positions p;
    for (int k = 0; k < 8; ++k) p[k] = fields_[i].keyPositions[k];
    return p;
  };
  EXPECT_EQ(positions(0), (Positions{0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(positions(1), (Positions{1, 0, 0, 0, 0, 0, 0, 0}));
  // The account counts as one position although it fills four segments, so the date is second in
  // key 1, not fifth.
  EXPECT_EQ(positions(2), (Positions{2, 2, 0, 0, 0, 0, 0, 0}));
  // The unmatched segment at offset 7 still uses up position 1 of key 3, which makes the invoice
  // second there.
  EXPECT_EQ(positions(3), (Positions{0, 3, 2, 0, 0, 0, 0, 1}));
}

TEST_F(KeyInfoTest, NoKeyInformationLeavesTheDescriptorsAlone) {
  host::Status s;
  LoadKeyInfo("NOSUCH", table_, s);
  EXPECT_NE(s, 0);
  LoadKeyInfo("../SALES", table_, s);
  EXPECT_EQ(s, 2003);
  // SetUp left the positions at zero, so any other value would come from a failed load.
  for (const values::FieldDescriptor& d : fields_)
    for (std::uint8_t p : d.keyPositions) EXPECT_EQ(p, 0);
}

}  // namespace
}  // namespace interchange
