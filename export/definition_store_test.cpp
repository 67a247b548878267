// The export definition store: the records as stored, loading them back, and the
// definitions that must not load.
#include "export/definition_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "export/definition_builder.h"
#include "export/export_fixture.h"
#include "export/export_request.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/record_files.h"
#include "interchange/data_dictionary.h"

namespace recouter {
namespace {

using testing::DataSet;

// Tests the definition store on real files, with a fresh SALES data set and a running host for
// each test. Save writes a definition through WriteDefinition and hands back its raw records,
// which a test compares or alters and puts back with WriteRaw. Fresh then prepares an empty
// request for PortDefExists to fill. The table and request are shared members that Fresh replaces,
// so a reference from an earlier call is dead after the next one. The store calls need the host,
// which the last test stops only around its export run.
class DefinitionStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside MakeSales would only leave MakeSales; the wrapper makes it end SetUp
    // too.
    ASSERT_NO_FATAL_FAILURE(set.MakeSales());
    ASSERT_TRUE(host::StartHost("RECOUTER", set.base() + "/", set.data() + "/", 46377));
    Program().dataDirectory.assign(set.data() + "/");
  }
  void TearDown() override {
    interchange::ReleaseFieldTable(table);
    host::StopHost();
  }

  // Saves the definition of the choices; returns the stored records.
  std::vector<std::vector<std::uint8_t>> Save(const DefinitionChoices& choices) {
    std::string error;
    // EXPECT and not ASSERT, because the fatal form can only be used in functions that return
    // void.
    EXPECT_TRUE(WriteDefinition(choices, error)) << error;
    return ReadRaw(choices.fileName);
  }
  std::vector<std::vector<std::uint8_t>> ReadRaw(const std::string& name) {
    host::LString<80> path;
    EXPECT_TRUE(DefinitionPath(name, path));
    host::Handle h;
    host::Status s;
    host::HostOpenRecordFile(path.view(), h, s);
    EXPECT_EQ(s, 0);
    std::vector<std::vector<std::uint8_t>> records;
    // The first read that fails is taken as the end of the file, so the header's own counts are
    // not relied on.
    for (int n = 0;; ++n) {
      DefinitionRecord r;
      host::HostReadRecord(h, n, r.bytes, s);
      if (s != 0) break;
      // The length byte leaves itself out, hence the added 1.
      records.emplace_back(r.bytes, r.bytes + r.bytes[0] + 1);
    }
    host::HostCloseRecordFile(h, s);
    return records;
  }
  void WriteRaw(const std::string& name, const std::vector<std::vector<std::uint8_t>>& records) {
    host::LString<80> path;
    ASSERT_TRUE(DefinitionPath(name, path));
    host::Status s = 0;
    // The file may not exist yet, so the status of the delete is not checked; the one asserted is
    // that of the create.
    host::HostDeleteFile(path.view(), s);
    host::HostCreateRecordFile(path.view(), host::kVariableLength, s);
    ASSERT_EQ(s, 0);
    host::Handle h;
    host::HostOpenRecordFile(path.view(), h, s);
    // The bytes go in as given, so each record must start with a correct length byte. An empty
    // list leaves a file without records.
    for (const auto& r : records) host::HostAppendRecord(h, r, s);
    host::HostCloseRecordFile(h, s);
  }
  // A fresh request for SALES with its dictionary loaded, ready for PortDefExists.
  ExportRequest& Fresh() {
    // The old table is released before LoadDataDictionary fills the same variable again.
    interchange::ReleaseFieldTable(table);
    request = std::make_unique<ExportRequest>();
    ClearRequest(*request);
    request->FileName.assign("SALES");
    host::Status s = 0;
    interchange::LoadDataDictionary("SALES", interchange::kLeaveOutHidden, table, s);
    EXPECT_EQ(s, 0);
    // Comes after the load, since it ties the request to the fields just read.
    SetFields(*request, table);
    return *request;
  }
  int IndexOf(const char* field) {
    // table.last is the index of the last field, not a count, so it is included.
    for (int i = 0; i <= table.last; ++i)
      if (table[i].name.view() == field) return i;
    // The tests use the result directly as a subscript, so they must ask for names that SALES has.
    return -1;
  }

  DataSet set;
  interchange::FieldTable table;
  std::unique_ptr<ExportRequest> request;
};

TEST_F(DefinitionStore, RecordsAreLaidOutAndLoadBack) {
  DefinitionChoices c;
  c.fileName = "SALES";
  c.format = 0;
  c.fields = {{"Amount", 10}, {"Name", 5}};
  c.sortKey = 1;
  c.markExported = true;
  c.datePicture = "yyyymmdd";
  auto records = Save(c);
  ASSERT_EQ(records.size(), 3u);
  const auto& h = records[0];
  // One type byte, 42 data bytes before the target and the target's zero count byte make 44.
  EXPECT_EQ(h[0], 44);  // empty target
  EXPECT_EQ(h[1], expdef::kHeader);
  EXPECT_EQ(std::string(h.begin() + 2, h.begin() + 8), "\x05SALES");
  EXPECT_EQ(host::GetInt16(&h[2 + expdef::kFieldCount]), 2);
  EXPECT_EQ(host::GetInt16(&h[2 + expdef::kSiftCount]), 0);
  EXPECT_EQ(h[2 + expdef::kFormat], 0);
  EXPECT_EQ(h[2 + expdef::kMark], 1);
  EXPECT_EQ(host::GetInt16(&h[2 + expdef::kSortKey]), 1);
  EXPECT_EQ(std::string(h.begin() + 2 + expdef::kDateFormat, h.begin() + 2 + expdef::kDateFormat + 9), "\x08yyyymmdd");
  // Bytes after the picture's text are 0.
  for (int i = expdef::kDateFormat + 9; i < expdef::kTarget; ++i) EXPECT_EQ(h[2 + i], 0) << i;
  // The length 10 is the type byte, two bytes of output length, the count byte and six letters.
  // The output length is stored low byte first, as 10, 0.
  EXPECT_EQ(records[1], (std::vector<std::uint8_t>{10, 1, 10, 0, 6, 'A', 'm', 'o', 'u', 'n', 't'}));
  EXPECT_EQ(records[2], (std::vector<std::uint8_t>{8, 1, 5, 0, 4, 'N', 'a', 'm', 'e'}));

  ExportRequest& r = Fresh();
  ASSERT_TRUE(PortDefExists(r));
  EXPECT_EQ(r.Format, 0);
  EXPECT_EQ(r.SortKey, 1);
  EXPECT_EQ(r.MarkExported, 1);
  EXPECT_EQ(r.DateFormat.view(), "yyyymmdd");
  EXPECT_EQ(r.FieldOrder[IndexOf("Amount")].Order, 1);
  EXPECT_EQ(r.FieldOrder[IndexOf("Amount")].Length, 10);
  EXPECT_EQ(r.FieldOrder[IndexOf("Name")].Order, 2);
  EXPECT_EQ(r.FieldOrder[IndexOf("Name")].Length, 5);
  // Fields left out of the choices keep position 0 and are not counted.
  EXPECT_EQ(ExportedFieldCount(r), 2);
  EXPECT_EQ(r.SaveDefinition, 0);  // never stored: a replayed definition does not save itself
}

TEST_F(DefinitionStore, SiftsKeepTheirNumbersAndTheTargetEndsTheHeader) {
  DefinitionChoices c;
  c.fileName = "SALES";
  // Index 1 is sift 2. Leaving sift 1 empty shows that a gap is stored and not closed.
  c.sifts[1] = "Qty > 0";
  c.activeSift = 2;
  c.target = "OUT.WKS";
  auto records = Save(c);
  ASSERT_EQ(records.size(), 1u + 7u + 2u);  // every field, then sifts 1 (empty) and 2
  // The seven characters of OUT.WKS are added to the 44 of a header with an empty target.
  EXPECT_EQ(records[0][0], 44 + 7);
  EXPECT_EQ(std::string(records[0].begin() + 2 + expdef::kTarget, records[0].end()), "\x07OUT.WKS");
  // The record of the empty sift 1 holds only its type and a zero count. It comes after the header
  // and seven fields, so its number is 8.
  EXPECT_EQ(records[8], (std::vector<std::uint8_t>{2, 2, 0}));
  EXPECT_EQ(records[9][0], 2 + 7);

  ExportRequest& r = Fresh();
  ASSERT_TRUE(PortDefExists(r));
  EXPECT_TRUE(r.Sifts[0].empty());
  EXPECT_EQ(r.Sifts[1].view(), "Qty > 0");
  EXPECT_EQ(r.ActiveSift, 2);
  EXPECT_EQ(r.Target.view(), "OUT.WKS");
  // The choices set neither format nor picture, so this and the next check show the defaults
  // passing through the file.
  EXPECT_EQ(r.Format, 3);
  EXPECT_EQ(r.DateFormat.view(), "mm/dd/yy");
}

TEST_F(DefinitionStore, AMissingFieldIsReportedAndTheOthersCloseUp) {
  DefinitionChoices c;
  c.fileName = "SALES";
  c.fields = {{"Name", 12}, {"Qty", 5}, {"Paid", 1}};
  auto records = Save(c);
  // Record 2 is the second field. Its name starts at byte 5, after the length, the type, two bytes
  // of output length and the count.
  records[2][5] = 'X';  // "Qty" becomes "Xty", a name the dictionary lacks
  WriteRaw("SALES", records);

  ExportRequest& r = Fresh();
  int before = host::ErrorsShown();
  ::testing::internal::CaptureStderr();
  // A missing field is reported but does not make the load fail.
  ASSERT_TRUE(PortDefExists(r));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(host::ErrorsShown(), before + 1);
  EXPECT_NE(err.find("LoadOrder"), std::string::npos) << err;
  EXPECT_EQ(r.FieldOrder[IndexOf("Name")].Order, 1);
  // Paid was stored third and moves up to 2, because the unknown name takes no position.
  EXPECT_EQ(r.FieldOrder[IndexOf("Paid")].Order, 2);
  EXPECT_EQ(r.FieldOrder[IndexOf("Qty")].Order, 0);
}

TEST_F(DefinitionStore, AnOlderHeaderLoadsWithTheDefaultPicture) {
  // Type 0: the same fields at 0..19 and the target at 20, no date picture.
  std::vector<std::uint8_t> header(2 + 21 + 3, 0);
  header[1] = expdef::kOldHeader;
  std::memcpy(&header[2], "\x05SALES", 6);
  host::PutInt16(&header[2 + expdef::kFieldCount], 1);
  header[2 + expdef::kFormat] = 1;
  // The literal is split because A is a hex digit, and "\x03A.B" would read it as part of the
  // escape. The four bytes are the count and the text.
  std::memcpy(&header[2 + expdef::kOldTarget], "\x03" "A.B", 4);
  // The header has 26 bytes, so its length byte is 25.
  header[0] = static_cast<std::uint8_t>(header.size() - 1);
  WriteRaw("SALES", {header, {8, 1, 7, 0, 4, 'N', 'a', 'm', 'e'}});

  ExportRequest& r = Fresh();
  ASSERT_TRUE(PortDefExists(r));
  EXPECT_EQ(r.DateFormat.view(), "mm/dd/yy");
  EXPECT_EQ(r.Target.view(), "A.B");
  EXPECT_EQ(r.Format, 1);
  EXPECT_EQ(r.FieldOrder[IndexOf("Name")].Length, 7);
}

TEST_F(DefinitionStore, OutOfRangeDefinitionsDoNotLoad) {
  DefinitionChoices c;
  c.fileName = "SALES";
  auto good = Save(c);
  // The offset counts in the header's data, and -1 stands for the type byte in front of it.
  struct Case {
    const char* what;
    int offset;
    std::uint8_t value;
  } cases[] = {
      {"four sifts", expdef::kSiftCount, 4},
      {"active sift 4", expdef::kActiveSift, 4},
      {"format 7", expdef::kFormat, 7},
      {"another file's name", expdef::kFileName + 1, 'T'},
      {"unknown header type", -1, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case starts from the good records again, so exactly one byte differs from a definition
    // that loads.
    auto records = good;
    // For the two-byte values this changes the low byte, and the high byte stays 0. The name case
    // turns SALES into TALES.
    records[0][k.offset < 0 ? 1 : 2 + k.offset] = k.value;
    WriteRaw("SALES", records);
    ExportRequest& r = Fresh();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(PortDefExists(r));
    ::testing::internal::GetCapturedStderr();
    // The header is refused before LoadOrder runs, so no field has been given a position.
    EXPECT_EQ(ExportedFieldCount(r), 0);
  }
}

TEST_F(DefinitionStore, ASaveReplacesTheWholeDefinition) {
  DefinitionChoices c;
  c.fileName = "SALES";
  // This first save stores a header and all seven fields. The second has one field, so any record
  // left from the first would show in the count.
  Save(c);
  c.fields = {{"Name", 3}};
  auto records = Save(c);
  EXPECT_EQ(records.size(), 2u);
  // Nothing is left beside it.
  EXPECT_FALSE(host::HostFileExists(set.base() + "/filedefs/SALES.EX~"));
}

TEST_F(DefinitionStore, BadChoicesAreRefusedByName) {
  // Starts from choices that are valid for SALES and applies one change, so a refusal can only
  // come from that change.
  auto sales = [](auto change) {
    DefinitionChoices c;
    c.fileName = "SALES";
    change(c);
    return c;
  };
  struct Case {
    const char* what;
    DefinitionChoices choices;
    // Text that must appear in the error, so a refusal for some other reason does not pass.
    const char* named;
  } cases[] = {
      {"unknown field", sales([](auto& c) { c.fields = {{"Nope", 3}}; }), "Nope"},
      {"length 0", sales([](auto& c) { c.fields = {{"Name", 0}}; }), "Name"},
      {"field twice", sales([](auto& c) { c.fields = {{"Name", 3}, {"Name", 4}}; }), "twice"},
      {"sort key 2", sales([](auto& c) { c.sortKey = 2; }), "sort key 2"},
      {"bad picture", sales([](auto& c) { c.datePicture = "dd.mm.yy"; }), "dd.mm.yy"},
      {"active without text", sales([](auto& c) { c.activeSift = 1; }), "active"},
      {"not a plain name", sales([](auto& c) { c.fileName = "../SALES"; }), "../SALES"},
      {"no definition", sales([](auto& c) { c.fileName = "NOSUCH"; }), "NOSUCH"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::string error;
    EXPECT_FALSE(WriteDefinition(k.choices, error));
    EXPECT_NE(error.find(k.named), std::string::npos) << error;
  }
  // SetUp makes no definition, so a file here would mean that one of the refused choices was
  // written after all.
  EXPECT_FALSE(host::HostFileExists(set.base() + "/filedefs/SALES.EXP"));
}

// The unattended run: a definition that does not load ends with message 46, one whose
// header cannot be read with message 50; both with exit status 1 and no export written.
TEST_F(DefinitionStore, UnattendedRunsOfUnloadableDefinitions) {
  DefinitionChoices c;
  c.fileName = "SALES";
  c.format = 1;
  auto good = Save(c);
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> records;
    const char* routine;
  } cases[] = {
      {"format 9 (46)", good, "RunSilent"},
      {"no header record (50)", {}, "GotScreenId"},
  };
  // Only the copy in the first case is changed. The second case has no records, so reading its
  // header fails.
  cases[0].records[0][2 + expdef::kFormat] = 9;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WriteRaw("SALES", k.records);
    // WriteRaw needs the host, so it is stopped only now, for the export run, and started again
    // right after for the next case and TearDown.
    host::StopHost();
    testing::RunResult r = set.Export("SALES");
    ASSERT_TRUE(host::StartHost("RECOUTER", set.base() + "/", set.data() + "/", 46377));
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    // The routine named in the message tells the two failures apart, since both end with exit
    // status 1.
    EXPECT_NE(r.err.find(std::string("RECOUTER: ") + k.routine + ":"), std::string::npos) << r.err;
    EXPECT_FALSE(testing::fs::exists(set.data() + "/SALES.DEL"));
  }
}

}  // namespace
}  // namespace recouter
