// Exports that fail part way, inside the process: a full disk at many points of the target
// in every format, marking on and off, and a power cut at every point where what survives
// one changes. After either, the target holds whole records only, readable as its format,
// and the marked records are exactly (full disk) or at most (power cut) the records whole in it.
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

bool HaveSsconvert() { return std::system("command -v ssconvert >/dev/null 2>&1") == 0; }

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
    interchange::SetTextSyncObserver(nullptr);
    SetMarksPerGroupForTesting(0);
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
  // The first column of the file as the spreadsheet reader shows it.
  // A Delimited file is read as comma-separated text; its final Ctrl-Z shows as a last row.
  std::vector<std::string> SpreadsheetNames(int format, const std::string& path, bool& opened) {
    std::string csv = (set.root() / "sheet.csv").string();
    std::string command = std::string("ssconvert ") + (format == 1 ? "-I Gnumeric_stf:stf_csvtab " : "") +
                          "--export-type=Gnumeric_stf:stf_csv '" + path + "' '" + csv + "' >/dev/null 2>&1";
    opened = std::system(command.c_str()) == 0;
    std::vector<std::string> names;
    std::ifstream in(csv);
    for (std::string line; std::getline(in, line);) {
      std::string first = line.substr(0, line.find(','));
      if (first.size() >= 2 && first.front() == '"') first = first.substr(1, first.size() - 2);
      names.push_back(first);
    }
    if (format == 1 && !names.empty() && names.back() == "\x1a") names.pop_back();
    std::remove(csv.c_str());
    return names;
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

// The disk fills up at many points of the target, in every format, marking on and off (and
// by key order): every run reports it and fails; the target then holds exactly its first k
// records, readable as its format by this project's reader and by the spreadsheet reader
// where it reads the format (or, when not even its end fit, the run says so with message
// 159), and with marking exactly those k records are marked.
TEST_F(FailedExport, AFullDiskLeavesWholeRecordsOfTheFormatAndTheirMarksOnly) {
  const bool ssconvert = HaveSsconvert();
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
    const bool mark = run.mark;
    {
      SCOPED_TRACE("format " + std::to_string(format) + (mark ? " marked" : " unmarked") + " by key " +
                   std::to_string(run.sortKey));
      Choose(format, mark, run.sortKey);
      SetMarksPerGroupForTesting(5);  // a commit inside the run, as well as at its end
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
      int sheetChecks = 0;
      for (std::int64_t room : rooms) {
        SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(whole) + " bytes");
        ClearMarks();
        interchange::SetTextWriteBudget(room);
        int before = host::ErrorsShown();
        std::string err = Export();
        interchange::SetTextWriteBudget(-1);
        EXPECT_GT(host::ErrorsShown(), before);  // the program's exit status is 1
        std::string file = ReadFile(path);
        EXPECT_LE(static_cast<std::int64_t>(file.size()), room);
        if (format == 3 && room < 2560) {
          // Not even the worksheet's header fit: nothing of it is left to read.
          EXPECT_NE(err.find(MessageOpening(54)), std::string::npos) << err;
          EXPECT_EQ(Marks(), std::string(kRecords, 'F'));
          continue;
        }
        int kept = interchange::ExportRecordsWritten();
        EXPECT_EQ(Marks(), std::string(mark ? kept : 0, 'T') + std::string(kRecords - (mark ? kept : 0), 'F'));
        bool incomplete = err.find(MessageOpening(159)) != std::string::npos;
        if (incomplete && format >= 2) continue;  // its whole records, without the end its format needs
        ASSERT_TRUE(ReadBack(format, path, names, why)) << why << "\n" << err;
        EXPECT_EQ(names, FirstNames(kept)) << err;
        if (ssconvert && mark && run.sortKey == 0 && (format == 1 || format == 2 || format == 4) &&
            sheetChecks++ % 3 == 0) {
          bool opened = false;
          std::vector<std::string> shown = SpreadsheetNames(format, path, opened);
          EXPECT_TRUE(opened);
          if (shown == std::vector<std::string>{""}) shown.clear();  // an empty sheet
          EXPECT_EQ(shown, FirstNames(kept));
        }
      }
    }
  }
}

// What a power cut keeps: of the target what was synced last, of the marks what was
// committed last. The model takes both at every sync and after every commit, the only
// points where either changes, and checks that every mark kept names a record whole in the
// target kept, in runs that end normally and in runs that the disk stops.
std::string g_durable;          // the target as its last sync left it on the disk
std::string g_durableMarks;     // the marks as the last commit left them
std::vector<std::string> g_violations;
int g_syncs = 0, g_commits = 0;

void CheckDurable(const char* event) {
  std::set<std::string> lines;
  for (std::size_t at = 0; at < g_durable.size();) {
    std::size_t end = g_durable.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.insert(g_durable.substr(at, g_durable.find(',', at) - at));
    at = end + 2;
  }
  for (int i = 0; i < static_cast<int>(g_durableMarks.size()); ++i) {
    if (g_durableMarks[static_cast<std::size_t>(i)] == 'T' && !lines.count("\"" + NameOf(i) + "\""))
      g_violations.push_back(std::string(event) + ": " + NameOf(i) + " marked but not whole on the disk");
  }
}

void AfterSync(host::Handle handle) {
  ++g_syncs;
  g_durable.assign(static_cast<std::size_t>(::lseek(handle, 0, SEEK_END)), '\0');
  if (!g_durable.empty()) {
    EXPECT_EQ(::pread(handle, g_durable.data(), g_durable.size(), 0), static_cast<ssize_t>(g_durable.size()));
  }
  CheckDurable("sync");
}

TEST_F(FailedExport, APowerCutNeverKeepsAMarkAheadOfTheFile) {
  host::store::FaultyBackend observed(host::store::SqliteBackend());
  struct Context {
    FailedExport* test;
    host::store::FaultyBackend* backend;
  } context{this, &observed};
  observed.afterCommit = [](void* c) {
    auto* ctx = static_cast<Context*>(c);
    ++g_commits;
    host::store::SetBackend(nullptr);  // the reads of the check are no part of the run
    g_durableMarks = ctx->test->Marks();
    host::store::SetBackend(ctx->backend);
    CheckDurable("commit");
  };
  observed.afterCommitContext = &context;
  Choose(1, true);
  const std::int64_t rooms[] = {-1, 30, 100, 250, 400};
  for (int group : {1, 3, 7}) {
    for (std::int64_t room : rooms) {
      SCOPED_TRACE("groups of " + std::to_string(group) + ", room " + std::to_string(room));
      ClearMarks();
      SetMarksPerGroupForTesting(group);
      g_durable.clear();
      g_durableMarks = std::string(kRecords, 'F');
      g_violations.clear();
      g_syncs = g_commits = 0;
      host::store::SetBackend(&observed);
      interchange::SetTextSyncObserver(AfterSync);
      interchange::SetTextWriteBudget(room);
      Export();
      interchange::SetTextWriteBudget(-1);
      interchange::SetTextSyncObserver(nullptr);
      host::store::SetBackend(nullptr);
      EXPECT_EQ(g_violations, std::vector<std::string>{});
      EXPECT_GT(g_syncs, 0);
      if (room < 0) {
        EXPECT_GE(g_commits, kRecords / group);
        EXPECT_EQ(Marks(), std::string(kRecords, 'T'));
      }
    }
  }
}

// A workbook is whole only once it is closed and put in place: its marks commit after that,
// never before.
TEST_F(FailedExport, AWorkbookIsMarkedOnlyOnceItIsInPlace) {
  host::store::FaultyBackend observed(host::store::SqliteBackend());
  struct Context {
    FailedExport* test;
    host::store::FaultyBackend* backend;
    std::string path;
    int commitsWithMarks = 0;
  } context{this, &observed, set.data() + "/SALES.XLSX", 0};
  observed.afterCommit = [](void* c) {
    auto* ctx = static_cast<Context*>(c);
    host::store::SetBackend(nullptr);
    std::string marks = ctx->test->Marks();
    host::store::SetBackend(ctx->backend);
    if (marks.find('T') == std::string::npos) return;
    ++ctx->commitsWithMarks;
    // Whole: the file at the target's name ends with a zip's end of central directory
    // (a name that is only there, or a workbook still being written, has none).
    std::string bytes = testing::ReadFile(ctx->path);
    std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    EXPECT_TRUE(end != std::string::npos && end + 22 <= bytes.size() && bytes.size() - end <= 22 + 65535)
        << "marks committed before the workbook is whole and in place (" << bytes.size() << " bytes)";
  };
  observed.afterCommitContext = &context;
  Choose(5, true);
  SetMarksPerGroupForTesting(2);
  ClearMarks();
  std::filesystem::remove(context.path);
  host::store::SetBackend(&observed);
  std::string err = Export();
  host::store::SetBackend(nullptr);
  EXPECT_EQ(err, "");
  EXPECT_EQ(context.commitsWithMarks, 1);
  EXPECT_EQ(Marks(), std::string(kRecords, 'T'));
}

}  // namespace
}  // namespace recouter
