// Exports that fail part way, inside the process: a full disk at many points of the target
// in every format, marking on and off. The target is put in place only whole: a failed run
// leaves the old file at the name as it was and marks nothing; marks commit only once the
// whole file is in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "export/definition_builder.h"
#include "export/export_fixture.h"
#include "export/mark_group.h"
#include "export/program_entry.h"
#include "export/transfer_loop.h"
#include "host/captured_output.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/record_files.h"
#include "host/store/faulty_backend.h"
#include "host/store/sqlite_backend.h"
#include "interchange/data_dictionary.h"
#include "interchange/export_writers.h"
#include "interchange/full_disk_fixture.h"
#include "interchange/import_reader.h"
#include "interchange/text_files.h"

namespace recouter {
namespace {

using testing::DataSet;
using testing::ReadFile;

constexpr int kRecords = 12;

std::string NameOf(int i) { return "R" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1); }

// The fields in export order with their output lengths, as the import layout names them too.
const std::vector<std::pair<std::string, int>> kFields = {{"Name", 12}, {"Amount", 10}, {"Sold", 8}, {"Qty", 6},
                                                           {"Count", 11}, {"Paid", 5},   {"Acct", 11}};


// The first words of message n (set 8), before its first parameter.
std::string MessageOpening(std::int16_t n) {
  host::LString<80> text;
  text.clear();
  host::HostMessageText(n, 8, "", "", text);
  std::string opening = text.str();
  return opening.substr(0, std::min<std::size_t>(opening.find('('), 16));
}

// The names of the records of a 1-2-3 worksheet, by walking its records: false when it does
// not begin with BOF, end with EOF exactly at its end, or holds a row that lacks cells.
bool WorksheetNames(const std::string& file, std::vector<std::string>& names, std::string& why) {
  names.clear();
  auto word = [&](std::size_t at) {
    return static_cast<int>(static_cast<std::uint8_t>(file[at]) | (static_cast<std::uint8_t>(file[at + 1]) << 8));
  };
  std::vector<int> cellsOfRow;
  std::size_t at = 0;
  bool first = true, ended = false;
  while (at + 4 <= file.size()) {
    int opcode = word(at), length = word(at + 2);
    if (at + 4 + static_cast<std::size_t>(length) > file.size()) break;
    if (first && opcode != 0x00) break;
    first = false;
    if (opcode == 0x01) {
      ended = at + 4 == file.size();
      at += 4;
      break;
    }
    if (opcode == 0x0D || opcode == 0x0E || opcode == 0x0F) {
      int column = word(at + 5), row = word(at + 7);
      if (static_cast<int>(cellsOfRow.size()) <= row) cellsOfRow.resize(static_cast<std::size_t>(row) + 1, 0);
      ++cellsOfRow[static_cast<std::size_t>(row)];
      if (opcode == 0x0F && column == 0) {
        if (static_cast<int>(names.size()) <= row) names.resize(static_cast<std::size_t>(row) + 1);
        names[static_cast<std::size_t>(row)] = file.substr(at + 10, static_cast<std::size_t>(length) - 7);
      }
    }
    at += 4 + static_cast<std::size_t>(length);
  }
  if (!ended) {
    why = "no EOF record at the end";
    return false;
  }
  for (int cells : cellsOfRow) {
    if (cells != static_cast<int>(kFields.size())) {
      why = "a row with " + std::to_string(cells) + " cells";
      return false;
    }
  }
  return true;
}

class FailedExport : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(set.MakeSales());
    std::ofstream csv(set.root() / "many.csv");
    csv << "Name,Amount,Sold,Qty,Count,Paid,Acct,xlpqMark\n";
    for (int i = 0; i < kRecords; ++i)
      csv << NameOf(i) << "," << i * 37 << ".25,2026-03-" << 10 + i << "," << i << "," << -i * 1000 << ","
          << (i % 2 ? "T" : "F") << ",1000-0" << i % 10 << "-000,F\n";
    csv.close();
    auto r = set.Ctl("load", "SALES " + testing::Quote((set.root() / "many.csv").string()));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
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
  void Choose(int format, bool mark, int sortKey = 0) {
    interchange::ReleaseFieldTable(table);
    DefinitionChoices c;
    c.fileName = "SALES";
    c.format = format;
    c.fields = kFields;
    c.markExported = mark;
    c.sortKey = sortKey;
    std::string error;
    ASSERT_TRUE(BuildRequest(c, *request, table, error)) << error;
  }
  std::string Export() {
    host::CapturedOutput captured(2);
    RunExport(*request);
    return captured.Text();
  }
  // The export marks of the records in physical order, 'T' or 'F' each.
  std::string Marks() {
    std::string marks;
    host::Handle h;
    host::Status s;
    host::HostOpenRecordFile(set.data() + "/SALES", h, s);
    EXPECT_EQ(s, 0);
    std::uint8_t record[interchange::kMaxDataRecordSize];
    for (std::int32_t n = 0;; ++n) {
      host::HostReadRecord(h, n, record, s);
      if (s != 0) break;
      marks += record[interchange::ExportMarkField().offset] ? 'T' : 'F';
    }
    host::HostCloseRecordFile(h, s);
    return marks;
  }
  void ClearMarks() {
    host::Handle h;
    host::Status s;
    host::HostOpenRecordFile(set.data() + "/SALES", h, s);
    ASSERT_EQ(s, 0);
    std::uint8_t record[interchange::kMaxDataRecordSize];
    for (std::int32_t n = 0;; ++n) {
      host::HostReadRecord(h, n, record, s);
      if (s != 0) break;
      record[interchange::ExportMarkField().offset] = 0;
      host::HostRewriteRecord(h, n, record, s);
      ASSERT_EQ(s, 0);
    }
    host::HostCloseRecordFile(h, s);
  }
  // The names of the records of the target through this project's reader (formats 0 to 3)
  // or the worksheet walk (1-2-3); false, with why, when it cannot be read as its format.
  bool ReadBack(int format, const std::string& path, std::vector<std::string>& names, std::string& why) {
    names.clear();
    if (format == 4) return WorksheetNames(ReadFile(path), names, why);
    if (format == 6 && ReadFile(path).empty()) return true;  // not even the header row fit: no rows
    std::string layout = (set.root() / "LAYOUT.TXT").string();
    std::ofstream out(layout, std::ios::binary);
    for (const auto& [name, length] : kFields) out << name << "," << length << "\r\n";
    out.close();
    std::int16_t count = 0;
    host::Status s;
    interchange::OpenImport(path, layout, "EXCEPT", static_cast<std::int16_t>(format), count, s);
    if (s != 0) {
      why = "the reader refuses it: " + std::to_string(s);
      interchange::CloseImport(s);
      return false;
    }
    for (;;) {
      interchange::ReadImportRecord(s);
      if (s != 0) break;
      host::LString<255> text{};
      interchange::GetImportText(255, text, 255, s);
      names.push_back(text.str());
    }
    host::Status closing;
    interchange::CloseImport(closing);
    if (s != host::status::kEndOfFile) {
      why = "the reader stops with " + std::to_string(s);
      return false;
    }
    return true;
  }
  DataSet set;
  interchange::FieldTable table;
  std::unique_ptr<ExportRequest> request;
};

std::vector<std::string> FirstNames(int k) {
  std::vector<std::string> names;
  for (int i = 0; i < k; ++i) names.push_back(NameOf(i));
  return names;
}

// The hidden names in the data directory: aside files left behind.
std::string Strays(const std::string& dir) {
  std::string strays;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name[0] == '.') strays += name + " ";
  }
  return strays;
}

// The disk fills up at many points of the target, in every format, marking on and off (and
// by key order): every run reports it and fails, leaves the old file at the target's name
// byte for byte as it was and no aside file beside it, and marks nothing.
TEST_F(FailedExport, AFullDiskLeavesTheOldTargetAndMarksNothing) {
  struct Run {
    int format;
    bool mark;
    int sortKey;  // the names' key order is their physical order
  };
  std::vector<Run> runs;
  for (int format = 0; format <= 4; ++format) runs.insert(runs.end(), {{format, false, 0}, {format, true, 0}});
  runs.insert(runs.end(), {{6, false, 0}, {6, true, 0}, {1, true, 1}, {4, true, 1}});
  for (const Run& run : runs) {
    const int format = run.format;
    SCOPED_TRACE("format " + std::to_string(format) + (run.mark ? " marked" : " unmarked") + " by key " +
                 std::to_string(run.sortKey));
    Choose(format, run.mark, run.sortKey);
    ClearMarks();
    ASSERT_EQ(Export(), "");
    const std::string path(LastRun().targetName.view());
    const std::int64_t whole = static_cast<std::int64_t>(ReadFile(path).size());
    std::vector<std::string> names;
    std::string why;
    ASSERT_TRUE(ReadBack(format, path, names, why)) << why;
    ASSERT_EQ(names, FirstNames(kRecords));

    // Room for none of it, for a few bytes, and for each fourteenth of the file.
    std::set<std::int64_t> rooms = {0, 1, 5, whole - 1};
    for (int j = 1; j < 14; ++j) rooms.insert(whole * j / 14 + j % 3);
    for (std::int64_t room : rooms) {
      SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(whole) + " bytes");
      ClearMarks();
      std::ofstream(path, std::ios::binary | std::ios::trunc) << "yesterday's export";
      interchange::SetTextWriteBudget(room);
      int before = host::ErrorsShown();
      std::string err = Export();
      interchange::SetTextWriteBudget(-1);
      EXPECT_GT(host::ErrorsShown(), before);  // the program's exit status is 1
      if (format != 3 || room >= 2560) {
        EXPECT_NE(err.find(MessageOpening(54)), std::string::npos) << err;
      }
      EXPECT_EQ(ReadFile(path), "yesterday's export");
      EXPECT_EQ(Strays(set.data()), "");
      EXPECT_EQ(Marks(), std::string(kRecords, 'F'));
    }
  }
}

// Marks commit only once the whole target is in place, in every format: at every commit
// that holds marks, the file at the target's name reads back with every record.
TEST_F(FailedExport, MarksCommitOnlyOnceTheWholeTargetIsInPlace) {
  host::store::FaultyBackend observed(host::store::SqliteBackend());
  struct Context {
    FailedExport* test;
    host::store::FaultyBackend* backend;
    int format = 0;
    std::string path;
    int commitsWithMarks = 0;
  } context{this, &observed, 0, {}, 0};
  observed.afterCommit = [](void* c) {
    auto* ctx = static_cast<Context*>(c);
    host::store::SetBackend(nullptr);  // the reads of the check are no part of the run
    std::string marks = ctx->test->Marks();
    if (marks.find('T') != std::string::npos) {
      ++ctx->commitsWithMarks;
      if (ctx->format == 5) {
        EXPECT_EQ(ReadFile(ctx->path).substr(0, 2), "PK") << "marks committed before the workbook is in place";
      } else {
        std::vector<std::string> names;
        std::string why;
        EXPECT_TRUE(ctx->test->ReadBack(ctx->format, ctx->path, names, why)) << why;
        EXPECT_EQ(names, FirstNames(kRecords)) << "marks committed before the whole file is in place";
      }
    }
    host::store::SetBackend(ctx->backend);
  };
  observed.afterCommitContext = &context;
  for (int format : {0, 1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(format);
    Choose(format, true);
    ClearMarks();
    context.format = format;
    context.path = set.data() + "/SALES." + std::string(DefaultExtension(static_cast<std::uint8_t>(format)));
    context.commitsWithMarks = 0;
    std::ofstream(context.path, std::ios::binary | std::ios::trunc) << "old";
    host::store::SetBackend(&observed);
    std::string err = Export();
    host::store::SetBackend(nullptr);
    EXPECT_EQ(err, "");
    EXPECT_EQ(context.commitsWithMarks, 1);
    EXPECT_EQ(Marks(), std::string(kRecords, 'T'));
  }
}

}  // namespace
}  // namespace recouter
