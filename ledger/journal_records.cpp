// The journal files: naming, handle bookkeeping and the record operations.
#include "ledger/journal_records.h"

#include <cctype>
#include <span>
#include <string>

#include "host/counted_text.h"
#include "host/environment.h"
#include "host/keyed_files.h"
#include "host/paths.h"
#include "host/status_codes.h"
#include "ledger/file_access.h"

namespace ledger {

namespace {

// The open files of one journal. Key 1 and key 2 have separate handles, so each keeps its own read
// position. The paths are kept because the key 2 handles are opened only at their first use.
struct JournalFiles {
  host::Handle headerByKey1 = host::kNoHandle;
  host::Handle headerByKey2 = host::kNoHandle;
  host::Handle detailByKey1 = host::kNoHandle;
  host::Handle detailByKey2 = host::kNoHandle;
  host::Handle textByKey1 = host::kNoHandle;
  host::LString<80> headerPath{};
  host::LString<80> detailPath{};
  host::LString<80> textPath{};
};

// Index 1 "GJ", index 2 "SE"; 0 is unused.
JournalFiles& Files(int index) {
  // Built at the first call and kept until the program ends, with every handle starting as
  // kNoHandle; all the functions below share these entries.
  static JournalFiles journals[3];
  return journals[index];
}

// The journal of name, or nullptr (and status kBadName) when the name is no journal.
JournalFiles* JournalOf(std::string_view name, host::Status& status) {
  int index = JournalIndex(name);
  if (index == 0) {
    status = host::status::kBadName;
    return nullptr;
  }
  return &Files(index);
}

void BuildPath(std::string_view journal, std::string_view suffix, const host::EnvironmentBlock& environment,
               host::LString<80>& path) {
  host::LString<80> name{};
  host::HostAppendText(name, journal);
  host::HostAppendText(name, suffix);
  // Drops the path of an earlier call before the host fills in the new one; "GJ" and "header" give
  // the file name "GJheader".
  path.clear();
  host::HostDataPath(name.view(), environment, path);
}

// The files are named by the journal's canonical code, whatever case the caller used.
void BuildPaths(std::string_view name, JournalFiles& j) {
  // Everything but index 1 becomes "SE", so the name must already have passed JournalOf.
  std::string_view code = JournalIndex(name) == 1 ? "GJ" : "SE";
  host::EnvironmentBlock environment;
  host::HostGetEnvironment(environment);
  BuildPath(code, "header", environment, j.headerPath);
  BuildPath(code, "detail", environment, j.detailPath);
  BuildPath(code, "text", environment, j.textPath);
}

// Leaves status unchanged when the handle is set, so callers go on with the status they had.
bool HandleOpen(host::Handle handle, host::Status& status) {
  if (handle != host::kNoHandle) return true;
  status = host::status::kInvalidHandle;
  return false;
}

void Open(const host::LString<80>& path, std::int16_t key, std::int16_t mode, host::Handle& handle,
          host::Status& status) {
  host::HostOpenKeyedFile(path.view(), key, mode, handle, status);
  // A failed open must leave kNoHandle, since the other functions judge by the handle alone
  // whether a file is open.
  if (status != 0) handle = host::kNoHandle;
}

template <typename Record>
void ReadThrough(host::Handle handle, Record& record, std::int16_t mode, host::Status& status) {
  // A file that is not open gives kInvalidHandle, and record is left as it was.
  if (!HandleOpen(handle, status)) return;
  host::HostReadKeyed(handle, BytesOf(record), mode, status);
}

template <typename Record>
void AddThrough(host::Handle handle, const Record& record, host::Status& status) {
  if (!HandleOpen(handle, status)) return;
  host::HostAddKeyed(handle, ConstBytesOf(record), status);
}

// Deletes every record of the detail or text file whose key begins with transaction t.
template <typename Record>
void DeleteLines(host::Handle handle, std::int32_t t, host::Status& status) {
  Record record{};
  record.TransactionNumber = t;
  record.LineNumber = 0;
  ReadThrough(handle, record, host::kReadAtOrAfter, status);
  while (status == 0 && record.TransactionNumber == t) {
    host::HostDeleteKeyed(handle, status);
    // The next record is read only after a successful delete, so a failed delete ends the loop
    // with its status intact.
    if (status == 0) ReadThrough(handle, record, host::kReadNext, status);
  }
  // Running off the end of the file is normal when t has no lines or is the last transaction
  // there, so it counts as success.
  if (status == host::status::kEndOfFile) status = 0;
}

}  // namespace

int JournalIndex(std::string_view name) {
  std::string upper(name);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold. Only letter case is evened out: "gj" gives 1, while "GJ " with a blank
  // gives 0.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "GJ") return 1;
  if (upper == "SE") return 2;
  return 0;
}

void OpenJournal(std::int16_t mode, std::string_view name, host::Status& status) {
  status = 0;
  JournalFiles* j = JournalOf(name, status);
  // With the header file already open the call ends here, so a different mode takes effect only
  // after CloseJournal.
  if (!j || j->headerByKey1 != host::kNoHandle) return;
  BuildPaths(name, *j);
  Open(j->headerPath, 1, mode, j->headerByKey1, status);
  if (status == 0) Open(j->detailPath, 1, mode, j->detailByKey1, status);
  if (status == 0) Open(j->textPath, 1, mode, j->textByKey1, status);
}

void CloseJournal(std::string_view name, host::Status& status) {
  status = 0;
  JournalFiles* j = JournalOf(name, status);
  if (!j) return;
  // Includes the key 2 handles, which the key 2 reads open on their own and OpenJournal does not
  // know of.
  for (host::Handle* h : {&j->headerByKey1, &j->headerByKey2, &j->detailByKey1, &j->detailByKey2, &j->textByKey1}) {
    if (*h == host::kNoHandle) continue;
    host::HostCloseKeyedFile(*h, status);
    *h = host::kNoHandle;
  }
}

void PutHeader(const JournalHeader& record, std::string_view name, host::Status& status) {
  // For a name that is no journal the pointer is null and nothing is added; status then holds
  // kBadName from JournalOf.
  if (JournalFiles* j = JournalOf(name, status)) AddThrough(j->headerByKey1, record, status);
}
void PutDetail(const JournalDetail& record, std::string_view name, host::Status& status) {
  if (JournalFiles* j = JournalOf(name, status)) AddThrough(j->detailByKey1, record, status);
}
void PutText(const JournalText& record, std::string_view name, host::Status& status) {
  if (JournalFiles* j = JournalOf(name, status)) AddThrough(j->textByKey1, record, status);
}

void ReadHeader(JournalHeader& record, std::int16_t mode, std::string_view name, host::Status& status) {
  // record carries the key in and the data out: for an exact read the caller sets
  // TransactionNumber first.
  if (JournalFiles* j = JournalOf(name, status)) ReadThrough(j->headerByKey1, record, mode, status);
}
void ReadDetail(JournalDetail& record, std::int16_t mode, std::string_view name, host::Status& status) {
  if (JournalFiles* j = JournalOf(name, status)) ReadThrough(j->detailByKey1, record, mode, status);
}
void ReadText(JournalText& record, std::int16_t mode, std::string_view name, host::Status& status) {
  if (JournalFiles* j = JournalOf(name, status)) ReadThrough(j->textByKey1, record, mode, status);
}

void ReadHeaderByKey2(JournalHeader& record, std::int16_t mode, std::string_view name, host::Status& status) {
  JournalFiles* j = JournalOf(name, status);
  if (!j) return;
  // JournalOf leaves status alone on success, so without this a value left over from the caller's
  // last operation would block the open and the read below.
  status = 0;
  // Works without OpenJournal: the paths are built here if needed, and the file is opened on key 2
  // with mode 1, whatever mode the journal was opened in. Reading here does not move the key 1
  // position.
  if (j->headerPath.empty()) BuildPaths(name, *j);
  if (j->headerByKey2 == host::kNoHandle) Open(j->headerPath, 2, 1, j->headerByKey2, status);
  if (status == 0) ReadThrough(j->headerByKey2, record, mode, status);
}

void ReadDetailByKey2(JournalDetail& record, std::int16_t mode, std::string_view name, host::Status& status) {
  JournalFiles* j = JournalOf(name, status);
  if (!j) return;
  status = 0;
  if (j->detailPath.empty()) BuildPaths(name, *j);
  // The handle stays open between calls, so next reads can go on from the last one until
  // CloseJournal.
  if (j->detailByKey2 == host::kNoHandle) Open(j->detailPath, 2, 1, j->detailByKey2, status);
  if (status == 0) ReadThrough(j->detailByKey2, record, mode, status);
}

void UpdateHeader(const JournalHeader& record, std::string_view name, host::Status& status) {
  JournalFiles* j = JournalOf(name, status);
  if (!j || !HandleOpen(j->headerByKey1, status)) return;
  // Unlike UpdateImportRun, this does not read the record first. The caller must have just read it
  // with ReadHeader; a read through ReadHeaderByKey2 uses another handle and does not place this
  // one.
  host::HostRewriteKeyed(j->headerByKey1, ConstBytesOf(record), status);
}

void DeleteJournalEntry(std::int32_t transactionNumber, std::string_view name, host::Status& status) {
  JournalFiles* j = JournalOf(name, status);
  if (!j) return;
  JournalHeader header{};
  header.TransactionNumber = transactionNumber;
  // Finds the header and places the handle on it for the delete. If there is no such header, its
  // status is returned and no detail or text is touched.
  ReadThrough(j->headerByKey1, header, host::kReadExact, status);
  if (status != 0) return;
  host::HostDeleteKeyed(j->headerByKey1, status);
  if (status != 0) return;
  // Details go before texts, and each step runs only if the one before succeeded, so status names
  // the first failure.
  DeleteLines<JournalDetail>(j->detailByKey1, transactionNumber, status);
  if (status != 0) return;
  DeleteLines<JournalText>(j->textByKey1, transactionNumber, status);
}

}  // namespace ledger
