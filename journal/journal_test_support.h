// Fixtures of JRNLIN's in-process tests: a small ledger in a fresh data set, import files
// and layouts written beside it, the import request set as the start-up options would set
// it, one posting run, and the journal and summary records read back.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/host_state.h"
#include "host/messages.h"
#include "host/store/faulty_backend.h"
#include "host/store/sqlite_backend.h"
#include "host/terminal/terminal.h"
#include "host/types.h"
#include "journal/exception_report.h"
#include "journal/journal_entry.h"
#include "ledger/journal_records.h"
#include "ledger/ledger_files.h"
#include "ledger/ledger_setup.h"
#include "ledger/ledger_status.h"
#include "ledger/ledger_test_support.h"

namespace jrnlin::testing {

using ledger::testing::Acct;
using ledger::testing::MakeAccount;

// The ledger's calendar: 2025 to 2027 by months, periods 101..136; January to May 2026
// closed, so the current period is 118 (June 2026) and 124 (December 2026) the last open one.
inline constexpr std::int16_t kCurrentPeriod = 118;
inline constexpr std::int16_t kDecember2026 = 124;

inline std::vector<ledger::BalanceRecord> SmallChart() {
  return {MakeAccount(Acct(1000), "Cash", 1),          MakeAccount(Acct(1100), "Receivables", 1),
          MakeAccount(Acct(1590), "Old van", 1, 1),     MakeAccount(Acct(2000), "Payables", 2),
          MakeAccount(Acct(3900), "Earnings", 3),       MakeAccount(Acct(3999), "Contra", 3),
          MakeAccount(Acct(5000), "Rent", 8),           MakeAccount(Acct(9000), "Heading", 11)};
}

// Redirects standard error into a string for the life of the object.
class CapturedStderr {
 public:
  CapturedStderr() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedStderr() { std::cerr.rdbuf(old_); }
  std::string str() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The layout of the Delimited test records: Source, Folio, AutoReverse, Remark1, GLPeriod,
// then account and amount of lines 1, 2 and 3.
inline constexpr const char* kSmallLayout =
    "Source,8\r\nFolio,4\r\nAutoReverse,1\r\nRemark1,40\r\nGLPeriod,2\r\n"
    "GLAcct1,11\r\nAmt1,12\r\nGLAcct2,11\r\nAmt2,12\r\nGLAcct3,11\r\nAmt3,12\r\n";

class JournalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ds_.ok);
    // The shipped message texts, so that messages read as users see them.
    const char* source = std::getenv("SUITE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    WriteFile(ds_.base + "MESSAGES.TXT", ReadFile(std::string(source) + "/data/MESSAGES.TXT"));
    ResetProgram();
  }
  void TearDown() override {
    if (host::terminal::TerminalIsOpen()) host::terminal::CloseTerminal();
    ResetProgram();
  }

  // Creates the ledger (status with GJ at 7, calendar, chart).
  void MakeLedger(const ledger::FiscalCalendar& calendar = ledger::testing::MakeCalendar(2025, 12, 5),
                  std::vector<ledger::BalanceRecord> chart = SmallChart()) {
    ledger::LedgerStatus status = ledger::testing::MakeStatus();
    status.NextTransactionNumber = 700;
    status.NextEntryNumber = 40;
    host::Status s = 0;
    ledger::CreateLedgerFiles(status, calendar, chart, s);
    ASSERT_EQ(s, 0);
  }

  std::string Root() const { return ds_.root.string(); }
  std::string ImportPath() const { return Root() + "/IMPORT.DEL"; }
  std::string DataFile(std::string_view name) const { return ds_.data + std::string(name); }

  // Writes the import file and its layout and sets the request for them.
  void Request(std::string_view records, std::string_view layout = kSmallLayout, std::string_view exceptions = "EXCEPT",
               std::int16_t format = 1, bool noImportedMark = false) {
    WriteFile(ImportPath(), records);
    WriteFile(Root() + "/IMPORT.LAY", layout);
    std::uint8_t* r = host::State().importRequest;
    std::memset(r, 0, host::kImportRequestSize);
    r[host::importreq::kNoImportedMark] = noImportedMark ? 1 : 0;
    host::TextRef(r + host::importreq::kImportFileName, 80).assign(ImportPath());
    host::PutInt16(r + host::importreq::kFormat, format);
    host::TextRef(r + host::importreq::kExceptionsName, 9).assign(exceptions);
    host::TextRef(r + host::importreq::kLayoutName, 41).assign(Root() + "/IMPORT.LAY");
  }

  // A headless screen with the given keys, its dump in screen.txt.
  void Screen(const std::string& keys = " ") {
    host::terminal::TerminalOptions options;
    options.headless = true;
    options.keysText = keys;
    options.screenFile = Root() + "/screen.txt";
    host::terminal::OpenTerminal(options);
  }
  std::string ScreenDump() const { return ReadFile(Root() + "/screen.txt"); }

  // One run of the program body, its standard error kept.
  void Run() {
    CapturedStderr err;
    JrnlInMain();
    stderr_ = err.str();
  }

  // body in a child process that dies by SIGKILL just before its killAtWrite-th write to
  // the store (never when 0), as a crash would; the child's output is dropped. The parent's
  // host is started again afterwards, with the same import request. Gives the exit status
  // body returned, -1 when the child was killed, 128 + the signal when another signal ended
  // it; writes gets the writes of a child that was not killed.
  template <typename Body>
  int InKilledChild(int killAtWrite, Body body, int* writes = nullptr) {
    std::uint8_t request[host::kImportRequestSize];
    std::memcpy(request, host::State().importRequest, sizeof request);
    const std::string count = Root() + "/writes.txt";
    host::StopHost();
    pid_t child = ::fork();
    if (child == 0) {
      ledger::ResetLedgerLibrary();
      if (!host::StartHost("JRNLIN", ds_.base, ds_.data, host::DayNumberOf(2026, 12, 22))) ::_exit(9);
      std::memcpy(host::State().importRequest, request, sizeof request);
      host::store::FaultyBackend killer(host::store::SqliteBackend());
      killer.killAtWrite = killAtWrite;
      host::store::SetBackend(&killer);
      std::cerr.setstate(std::ios::failbit);
      std::cout.setstate(std::ios::failbit);
      const int exitStatus = body();
      WriteFile(count, std::to_string(killer.writes));
      ::_exit(exitStatus);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ledger::ResetLedgerLibrary();
    EXPECT_TRUE(host::StartHost("LEDGERTEST", ds_.base, ds_.data, host::DayNumberOf(2026, 12, 22)));
    std::memcpy(host::State().importRequest, request, sizeof request);
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? -1 : 128 + WTERMSIG(status);
    if (writes != nullptr) *writes = std::atoi(ReadFile(count).c_str());
    return WEXITSTATUS(status);
  }

  // One posting run of the request as it stands in a killed child (InKilledChild), on a
  // headless screen that takes one key: 1 when it showed an error, else the run's
  // completion status.
  int RunKilledAt(int killAtWrite, int* writes = nullptr) {
    return InKilledChild(
        killAtWrite,
        [] {
          host::terminal::TerminalOptions options;
          options.headless = true;
          options.keysText = " ";
          host::terminal::OpenTerminal(options);
          ResetProgram();
          JrnlInMain();
          host::terminal::CloseTerminal();
          return host::ErrorsShown() > 0 ? 1 : static_cast<int>(host::State().completionStatus);
        },
        writes);
  }

  // The records of the journal files, read through a fresh open.
  template <typename Record, typename Reader>
  std::vector<Record> ReadAll(Reader read) {
    host::Status s = 0;
    ledger::OpenJournal(1, "GJ", s);
    EXPECT_EQ(s, 0);
    std::vector<Record> all;
    Record r{};
    for (read(r, 3, "GJ", s); s == 0; read(r, 1, "GJ", s)) all.push_back(r);
    ledger::CloseJournal("GJ", s);
    return all;
  }
  std::vector<ledger::JournalHeader> Headers() { return ReadAll<ledger::JournalHeader>(ledger::ReadHeader); }
  std::vector<ledger::JournalDetail> Details() { return ReadAll<ledger::JournalDetail>(ledger::ReadDetail); }
  std::vector<ledger::JournalText> Texts() { return ReadAll<ledger::JournalText>(ledger::ReadText); }

  ledger::LedgerStatus StatusRecord() {
    ledger::LedgerStatus st{};
    host::Status s = 0;
    ledger::ReadGLStatus(st, s);
    EXPECT_EQ(s, 0);
    ledger::CloseGLStatus(s);
    return st;
  }

  ledger::testing::TempDataSet ds_;
  std::string stderr_;
};

}  // namespace jrnlin::testing
