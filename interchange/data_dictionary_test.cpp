/*
 * Checks that file definitions turn into the right field tables. The record builders make payloads
 * in memory, Define writes them as a real definition under a temporary base directory, and Load
 * reads that back through LoadDataDictionary. Most tests then compare the resulting names and
 * offsets as short "name@offset" strings. The fixture's one table is shared by the loads of a
 * test, so Load releases the old block first. The record conversion and the name helpers are
 * tested directly, without a host or files.
 */
#include "interchange/data_dictionary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/test_folder.h"
#include "interchange/definition_records.h"

namespace interchange {
namespace {

namespace fs = std::filesystem;

// One definition record: byte 0 the bytes that follow, byte 1 the record type, the payload.
struct Record {
  std::uint8_t type;
  std::vector<std::uint8_t> payload;
};

// Zero-filled at the full 148 bytes, so whatever a builder does not set reads as 0.
std::vector<std::uint8_t> Payload() { return std::vector<std::uint8_t>(fildef::kFieldPayloadSize, 0); }
// Writes the length byte at 12 and the text from 13 on. The name must be at most 40 characters,
// the capacity of the field, as nothing here cuts it.
void PutName(std::vector<std::uint8_t>& p, std::string_view name) {
  p[fildef::kName] = static_cast<std::uint8_t>(name.size());
  std::memcpy(p.data() + fildef::kName + 1, name.data(), name.size());
}

// For types 19 and 20 the decimals argument is the storage size, not a number of decimals. Passing
// kRepeatRecord as recordType gives a repeated field with the same payload layout.
Record Field(std::string_view name, std::uint8_t type, std::int16_t length = 0, std::int16_t decimals = 0,
             std::uint8_t recordType = fildef::kFieldRecord) {
  auto p = Payload();
  host::PutInt16(p.data() + fildef::kLength, length);
  PutName(p, name);
  p[fildef::kMarker] = 1;
  p[fildef::kKind] = 5;
  p[fildef::kTypeCode] = type;
  host::PutInt16(p.data() + fildef::kDecimals, decimals);
  return {recordType, p};
}

// A record of the older layout: a type-0 field when byte 54 is 1, else the type at 62 and
// its extra word at 64.
Record OldField(std::string_view name, std::int16_t length, std::uint8_t marker, std::uint8_t type, std::int16_t word) {
  auto p = Payload();
  host::PutInt16(p.data() + fildef::kLength, length);
  PutName(p, name);
  p[54] = marker;
  p[62] = type;
  host::PutInt16(p.data() + 64, word);
  return {fildef::kOldFieldRecord, p};
}

// The ten zero bytes carry no meaning: only the record type matters to the tests that use it.
Record Other(std::uint8_t type) { return {type, std::vector<std::uint8_t>(10, 0)}; }

class DataDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = host::test_folder::NewFolder("dd");
    fs::create_directories(root_ / "base" / "filedefs");
    fs::create_directories(root_ / "data");
    ASSERT_TRUE(host::StartHost("RECOUTER", (root_ / "base").string(), (root_ / "data").string(),
                                host::DayNumberOf(2026, 1, 15)));
  }
  // The table's block goes back to the allocator before the host is stopped, and the folder is
  // removed last.
  void TearDown() override {
    ReleaseFieldTable(table_);
    host::StopHost();
    fs::remove_all(root_);
  }
  // A failed ASSERT in here leaves only this helper, not the test that called it. The handle is
  // closed at the end, before a test loads the definition.
  void Define(const std::string& name, const std::vector<Record>& records) {
    std::string path = (root_ / "base" / "filedefs" / (name + ".FIL")).string();
    host::Status s;
    host::HostCreateRecordFile(path, host::kVariableLength, s);
    ASSERT_EQ(s, 0);
    host::Handle h;
    host::HostOpenRecordFile(path, h, s);
    ASSERT_EQ(s, 0);
    for (const Record& r : records) {
      // The leading count includes the type byte but not itself: a 148-byte payload gives 149. A
      // payload can therefore have at most 254 bytes.
      std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(r.payload.size() + 1), r.type};
      bytes.insert(bytes.end(), r.payload.begin(), r.payload.end());
      host::HostAppendRecord(h, bytes, s);
      ASSERT_EQ(s, 0);
    }
    host::HostCloseRecordFile(h, s);
  }
  // LoadDataDictionary empties the table without releasing its old block, so a second load in one
  // test would leak without the release here. The status starts at -1 so that a load that never
  // sets it cannot pass for a success.
  host::Status Load(const std::string& name, std::int16_t option = kLeaveOutHidden) {
    ReleaseFieldTable(table_);
    host::Status s = -1;
    LoadDataDictionary(name, option, table_, s);
    return s;
  }
  // "name@offset" for every descriptor.
  std::vector<std::string> Layout() const {
    std::vector<std::string> out;
    for (int i = 0; i <= table_.last; ++i) out.push_back(table_[i].name.str() + "@" + std::to_string(table_[i].offset));
    return out;
  }
  using Names = std::vector<std::string>;
  fs::path root_;
  FieldTable table_;
};

TEST_F(DataDictionaryTest, LayoutRuleOffsets) {
  struct Case {
    const char* name;
    std::vector<Record> records;
    Names layout;
  };
  // In the first case the text of 30 takes 31 bytes with its length byte, rounded up to 32. Flag
  // then sits at 32, and Amount moves from 33 to the even offset 34. In the raw case sizes 3, 5, 3
  // and 2 take 4, 6, 4 and 2 bytes, which puts X at 16.
  const Case cases[] = {
      {"text rounds up, single bytes are not aligned",
       {Field("Name", 1, 30), Field("Flag", 6), Field("Amount", 2, 0, 2)},
       {"Name@0", "Flag@32", "Amount@34"}},
      {"byte after byte, then even again",
       {Field("F1", 6), Field("F2", 6), Field("Count", 11), Field("B", 9), Field("Long", 0), Field("Acct", 8),
        Field("Day", 3)},
       {"F1@0", "F2@1", "Count@2", "B@4", "Long@6", "Acct@10", "Day@16"}},
      {"raw types 19 and 20 take the decimals word, 21 and 22 their length",
       {Field("R19", 19, 99, 3), Field("R20", 20, 1, 5), Field("R21", 21, 3), Field("R22", 22, 2), Field("X", 6)},
       {"R19@0", "R20@4", "R21@10", "R22@14", "X@16"}},
      {"records of other types are not fields",
       {Other(1), Field("A", 11), Other(3), Other(4), Other(6), Field("B", 11), Other(8)},
       {"A@0", "B@2"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own definition, F0, F1 and so on.
    std::string file = std::string("F").append(std::to_string(n++));
    Define(file, c.records);
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(Layout(), c.layout);
  }
  // The table still holds the last case here; its key positions must start out as 0.
  EXPECT_EQ(table_.fields[0].keyPositions[0], 0);
}

TEST_F(DataDictionaryTest, DescriptorsCarryTypeLengthAndDecimalsOfAmountsOnly) {
  // Name is given 7 decimals and Raw a storage size of 4 on purpose: neither may show up as
  // decimals in the descriptor.
  Define("CUST", {Field("Name", 1, 30, 7), Field("Amount", 2, 0, 2), Field("Qty", 5, 0, 3), Field("Raw", 19, 0, 4)});
  ASSERT_EQ(Load("CUST"), 0);
  ASSERT_EQ(table_.count(), 4);
  EXPECT_EQ(table_[0].type, 1);
  EXPECT_EQ(table_[0].length, 30);
  EXPECT_EQ(table_[0].decimals, 0);
  EXPECT_EQ(table_[1].decimals, 2);
  EXPECT_EQ(table_[2].decimals, 3);
  EXPECT_EQ(table_[3].decimals, 0);
}

TEST_F(DataDictionaryTest, ExportMarkAndHiddenFields) {
  // Name takes 10 bytes, so the mark lies at 10 and fills one byte. The two hidden type 11 fields
  // follow at the even offsets 12 and 14, and Last comes at 16 whether or not they are listed.
  Define("MARKED", {Field("Name", 1, 9), Field("xlpqFlag", 6), Field("XLPQTemp", 11), Field("XlpQMixed", 11),
                    Field("Last", 0)});
  ASSERT_EQ(Load("MARKED", kLeaveOutHidden), 0);
  // Hidden fields and the mark take their places in the record but have no descriptors.
  EXPECT_EQ(Layout(), (Names{"Name@0", "Last@16"}));
  ASSERT_TRUE(HasExportMarkField());
  EXPECT_EQ(ExportMarkField().name.str(), "xlpqFlag");
  EXPECT_EQ(ExportMarkField().type, 6);
  EXPECT_EQ(ExportMarkField().offset, 10);

  // Without the option the hidden fields are listed; the mark never is.
  ASSERT_EQ(Load("MARKED", 0), 0);
  EXPECT_EQ(Layout(), (Names{"Name@0", "XLPQTemp@12", "XlpQMixed@14", "Last@16"}));
  EXPECT_TRUE(HasExportMarkField());

  Define("PLAIN", {Field("Name", 1, 9)});
  ASSERT_EQ(Load("PLAIN"), 0);
  EXPECT_FALSE(HasExportMarkField());  // every load sets the mark anew
}

TEST_F(DataDictionaryTest, RepeatedFieldsTakeTypeLengthAndDecimalsOfTheirBase) {
  // The repeat records hold type 0 and length 0 themselves, so the expected sizes can only come
  // from the base fields.
  Define("REPEAT", {Field("Name", 1, 9), Field("Amt1", 2, 0, 2), Field("Raw1", 19, 0, 6),
                    Field("Amt12", 0, 0, 0, fildef::kRepeatRecord), Field("Raw2", 0, 0, 0, fildef::kRepeatRecord),
                    Field("Other", 0, 0, 0, fildef::kRepeatRecord), Field("End", 6)});
  ASSERT_EQ(Load("REPEAT"), 0);
  // Amt12 is an amount like Amt1, Raw2 six raw bytes like Raw1, Other (no base) is like
  // the first field: a 9-character text.
  EXPECT_EQ(Layout(), (Names{"Name@0", "Amt1@10", "Raw1@20", "Amt12@26", "Raw2@36", "Other@42", "End@52"}));
  EXPECT_EQ(table_[3].type, 2);
  EXPECT_EQ(table_[3].decimals, 2);
  EXPECT_EQ(table_[5].type, 1);
  EXPECT_EQ(table_[5].length, 9);
}

TEST_F(DataDictionaryTest, OlderFieldRecordsAreConverted) {
  // Count has type 9 at byte 62, but its marker of 1 takes precedence and makes it type 0, four
  // bytes long, hence Price at 4.
  Define("OLD", {OldField("Count", 0, 1, 9, 0), OldField("Price", 0, 0, 2, 2), OldField("Code", 4, 0, 1, 0)});
  ASSERT_EQ(Load("OLD"), 0);
  EXPECT_EQ(Layout(), (Names{"Count@0", "Price@4", "Code@14"}));
  EXPECT_EQ(table_[0].type, 0);  // marker 1: a 32-bit whole number
  EXPECT_EQ(table_[1].type, 2);
  EXPECT_EQ(table_[1].decimals, 2);
  EXPECT_EQ(table_[2].type, 1);
  EXPECT_EQ(table_[2].length, 4);
}

TEST_F(DataDictionaryTest, Refusals) {
  std::vector<Record> many;
  // One-byte fields keep the record at 257 bytes, so only the field count can cause the refusal.
  for (int i = 0; i < 257; ++i) many.push_back(Field(std::string("F").append(std::to_string(i)), 6));
  Define("MANY", many);
  EXPECT_EQ(Load("MANY"), kDictionaryTooLarge);
  EXPECT_EQ(table_.fields, nullptr);
  EXPECT_EQ(table_.last, -1);
  many.pop_back();
  Define("ENOUGH", many);
  EXPECT_EQ(Load("ENOUGH"), 0);
  EXPECT_EQ(table_.count(), 256);

  std::vector<Record> wide;
  for (int i = 0; i < 16; ++i) wide.push_back(Field(std::string("T").append(std::to_string(i)), 1, 255));  // 16 x 256 = 4096
  Define("FULL", wide);
  EXPECT_EQ(Load("FULL"), 0);
  // The record is exactly full at 4096 bytes, so a single further byte must be refused.
  wide.push_back(Field("OneMore", 6));
  Define("WIDE", wide);
  EXPECT_EQ(Load("WIDE"), kDictionaryTooLarge);
  EXPECT_FALSE(HasExportMarkField());

  EXPECT_EQ(Load("NOSUCH"), 2);
  // A name with a path or an extension is refused as a name, even though CUST may not exist
  // either.
  EXPECT_EQ(Load("../CUST"), host::status::kBadName);
  EXPECT_EQ(Load("CUST.FIL"), host::status::kBadName);
}

TEST(ConvertFieldRecordTest, OlderLayoutIntoTheCurrentOne) {
  std::uint8_t old[148] = {};
  // Bytes 1 to 148 are all different and none is 0, so a byte copied to the wrong place shows. The
  // 0xEE fill below lies outside that range and reveals bytes left unwritten.
  for (int i = 0; i < 148; ++i) old[i] = static_cast<std::uint8_t>(i + 1);
  std::uint8_t out[148];
  struct Case {
    std::uint8_t marker;
    std::uint8_t type;
    int wordAt;  // where the word at old offset 64 lands
    int wordBytes;
  };
  // The word at old offset 64 lands by type: four bytes at 144 for type 12, two at 142 for type
  // 13, and two at 140 for type 2.
  for (Case c : {Case{0, 12, 144, 4}, Case{0, 13, 142, 2}, Case{0, 2, 140, 2}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    old[54] = c.marker;
    old[62] = c.type;
    std::memset(out, 0xEE, sizeof out);
    ConvertFieldRecord(old, out);
    EXPECT_EQ(std::memcmp(out, old, 54), 0);
    EXPECT_EQ(out[54], 1);
    EXPECT_EQ(out[55], 5);
    EXPECT_EQ(std::memcmp(out + 56, old + 56, 6), 0);
    EXPECT_EQ(out[62], 0);
    EXPECT_EQ(out[138], c.type);
    EXPECT_EQ(std::memcmp(out + c.wordAt, old + 64, static_cast<std::size_t>(c.wordBytes)), 0);
  }
  // With marker 1 the 81 bytes from 56 to 136 go over unchanged. The last pass left type 2 at 138,
  // so the 0 expected there must have been written by this conversion.
  old[54] = 1;
  ConvertFieldRecord(old, out);
  EXPECT_EQ(out[55], 4);
  EXPECT_EQ(std::memcmp(out + 56, old + 56, 81), 0);
  EXPECT_EQ(out[138], 0);
  EXPECT_EQ(out[137], 0);
}

TEST(FieldNamesTest, BaseNamesAndHiddenNames) {
  EXPECT_EQ(BaseFieldName("Amt12"), "Amt");
  EXPECT_EQ(BaseFieldName("Amt"), "Amt");
  EXPECT_EQ(BaseFieldName("42"), "");
  // Only the digits at the end go; the 1 inside the name stays.
  EXPECT_EQ(BaseFieldName("A1b2"), "A1b");
  EXPECT_TRUE(IsHiddenFieldName("xLpQ"));
  EXPECT_FALSE(IsHiddenFieldName("XLP"));
  EXPECT_TRUE(IsExportMarkName("xlpqDone"));
  EXPECT_FALSE(IsExportMarkName("XLPQDone"));
}

}  // namespace
}  // namespace interchange
