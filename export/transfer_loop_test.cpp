// The transfer loop inside the process: target names, failures of the target and of the
// data file in the middle of a run, and what they leave behind.
#include "export/transfer_loop.h"
#include "host/captured_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "export/definition_builder.h"
#include "export/export_fixture.h"
#include "export/program_entry.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/store/faulty_backend.h"
#include "host/store/sqlite_backend.h"
#include "interchange/full_disk_fixture.h"
#include "interchange/text_files.h"

namespace recouter {
namespace {

using testing::DataSet;
using testing::ReadFile;

// The words message n (set 8) begins with, before its first parameter.
std::string MessageOpening(std::int16_t n) {
  host::LString<80> text;
  text.clear();
  host::HostMessageText(n, 8, "", "", text);
  std::string opening = text.str();
  EXPECT_GE(opening.size(), 16u) << "message " << n << " has no text";
  return opening.substr(0, std::min<std::size_t>(opening.find('('), 16));
}

DefinitionChoices Sales(int format) {
  DefinitionChoices c;
  c.fileName = "SALES";
  c.format = format;
  return c;
}

class TransferLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(set.MakeSales());
    ASSERT_TRUE(host::StartHost("RECOUTER", set.base() + "/", set.data() + "/", 46377));
    Program().dataDirectory.assign(set.data() + "/");
    request = std::make_unique<ExportRequest>();
  }
  void TearDown() override {
    interchange::SetTextWriteBudget(-1);
    host::store::SetBackend(nullptr);
    interchange::ReleaseFieldTable(table);
    host::StopHost();
  }
  void Choose(const DefinitionChoices& choices) {
    std::string error;
    ASSERT_TRUE(BuildRequest(choices, *request, table, error)) << error;
  }
  // Runs the export with standard error captured; returns what was written there.
  std::string Export() {
    host::CapturedOutput captured(2);
    RunExport(*request);
    return captured.Text();
  }
  std::string Marks() {
    host::StopHost();
    std::string marks;
    auto rows = set.Dump("SALES");
    for (std::size_t i = 1; i < rows.size(); ++i) marks += rows[i].back();
    EXPECT_TRUE(host::StartHost("RECOUTER", set.base() + "/", set.data() + "/", 46377));
    return marks;
  }

  DataSet set;
  interchange::FieldTable table;
  std::unique_ptr<ExportRequest> request;
};

TEST_F(TransferLoop, TargetNamesAreCompletedNeverCut) {
  Choose(Sales(3));
  std::string dir = set.data() + "/";
  struct Case {
    const char* given;
    std::uint8_t format;
    std::string expected;
  } cases[] = {
      {"", 1, dir + "SALES.DEL"},
      {"", 4, dir + "SALES.WKS"},
      {"", 9, dir + "SALES.ASC"},
      {"out.txt", 0, dir + "out.txt"},
      {"/tmp/x.txt", 0, "/tmp/x.txt"},
      {"sub\\x.txt", 0, "sub\\x.txt"},
      {"A:X.TXT", 0, "A:X.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    host::LString<80> name;
    name.assign(c.given);
    ASSERT_TRUE(DefaultTargetName(*request, c.format, name));
    EXPECT_EQ(name.view(), c.expected);
  }
  // A bare name that cannot take the directory within 80 characters is refused, unchanged.
  host::LString<80> name;
  std::string longName(80 - dir.size() + 1, 'x');
  name.assign(longName);
  EXPECT_FALSE(DefaultTargetName(*request, 0, name));
  EXPECT_EQ(name.view(), longName);
}

TEST_F(TransferLoop, CountsAndTargetOfACompleteRun) {
  Choose(Sales(1));
  std::string err = Export();
  EXPECT_EQ(err, "");
  EXPECT_EQ(LastRun().readCount, 3);
  EXPECT_EQ(LastRun().selectedCount, 3);
  EXPECT_EQ(LastRun().targetName.view(), set.data() + "/SALES.DEL");
  EXPECT_TRUE(request->Target.empty());  // the completed name is not stored back
}

// A target the disk cannot take whole: message 54 is shown, no file is put in place, and
// no record is marked.
TEST_F(TransferLoop, DiskFullPutsNoFileInPlaceAndMarksNothing) {
  DefinitionChoices c = Sales(1);
  c.markExported = true;
  Choose(c);
  const std::string firstLine = "\"Gamma\",1000.00,12/31/87,0,0,T,\"0000-00-000\"\r\n";
  interchange::SetTextWriteBudget(static_cast<std::int64_t>(firstLine.size()) + 10);
  int before = host::ErrorsShown();
  std::string err = Export();
  interchange::SetTextWriteBudget(-1);
  EXPECT_GT(host::ErrorsShown(), before);
  EXPECT_NE(err.find(MessageOpening(54)), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(std::string(LastRun().targetName.view())));
  EXPECT_EQ(LastRun().status, 104);
  EXPECT_EQ(Marks(), "FFF");
}

// A mark that cannot be written back stops the run after its record: the record stays in
// the file, unmarked (an unmarked record is exported again, a marked one never).
TEST_F(TransferLoop, AFailedMarkStopsTheRun) {
  DefinitionChoices c = Sales(1);
  c.markExported = true;
  Choose(c);
  host::store::FaultyBackend faulty(host::store::SqliteBackend());
  faulty.failWriteAt = 1;
  host::store::SetBackend(&faulty);
  std::string err = Export();
  host::store::SetBackend(nullptr);
  EXPECT_NE(err.find("MarkRecordExported"), std::string::npos) << err;
  EXPECT_NE(err.find(MessageOpening(53)), std::string::npos) << err;
  EXPECT_EQ(LastRun().readCount, 1);
  EXPECT_EQ(ReadFile(LastRun().targetName.view()), "\"Gamma\",1000.00,12/31/87,0,0,T,\"0000-00-000\"\r\n\x1a");
  EXPECT_EQ(Marks(), "FFF");
}

// A target that is created but whose header cannot be written (here: no worksheet template
// in the base directory) is still closed: the run leaves no file open behind it.
TEST_F(TransferLoop, ATargetWhoseHeaderFailsIsClosed) {
  auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  Choose(Sales(1));
  Export();  // the store has opened what it keeps open
  interchange::ReleaseFieldTable(table);
  Choose(Sales(3));
  std::filesystem::remove(set.base() + "/Blank.Qgd");
  auto before = openFiles();
  std::string err = Export();
  EXPECT_NE(err.find("OpenTargetFile"), std::string::npos) << err;
  EXPECT_NE(LastRun().status, 0);
  EXPECT_EQ(LastRun().readCount, 0);
  EXPECT_EQ(openFiles(), before);
}

// Criteria that do not compile (or no compiler at all): message 52, nothing read or exported.
TEST_F(TransferLoop, AnActiveCriterionThatDoesNotCompileExportsNothing) {
  Choose(Sales(1));
  request->Sifts[0].assign("Qty >");
  request->ActiveSift = 1;
  std::string err = Export();
  EXPECT_NE(err.find("PortData"), std::string::npos) << err;
  EXPECT_NE(err.find(MessageOpening(52)), std::string::npos) << err;
  EXPECT_EQ(LastRun().readCount, 0);
  EXPECT_EQ(ReadFile(LastRun().targetName.view()), "\x1a");
}

}  // namespace
}  // namespace recouter
