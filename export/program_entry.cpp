// The entry of RECOUTER, the choice of its run mode, and the two modes.
#include "export/program_entry.h"

#include <string>

#include "export/definition_store.h"
#include "export/export_summary.h"
#include "export/request_form.h"
#include "export/transfer_loop.h"
#include "host/environment.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/windows.h"
#include "interchange/data_dictionary.h"

namespace recouter {
namespace {

constexpr std::string_view kSixBackslashes = "\\\\\\\\\\\\";
// Exit codes of RequestForm as InteractiveExport reads them: 19 runs the export and shows the form
// again, 3 ends the loop, and another value just shows the form again.
constexpr std::int16_t kFormExport = 19;
constexpr std::int16_t kFormLeft = 3;

}  // namespace

// The path is built in a 255-character buffer first, so that its length can be checked before it
// goes into the 80 characters of the result. On false, path keeps what it held.
bool BasePathOf(std::string_view name, host::LString<80>& path) {
  std::uint8_t room[256];
  host::TextRef full(room, 255);
  full.clear();
  host::HostBasePath(name, full);
  if (full.size() > 80 || full.size() == 255) return false;
  path.assign(full.view());
  return true;
}

// A path that is too long counts as a definition that does not exist; the caller gets no separate
// error for it.
bool FileDefinitionExists(std::string_view name) {
  host::LString<80> path;
  return BasePathOf("filedefs/" + std::string(name) + ".FIL", path) &&
         host::HostFileExists(path.view(), host::FileScope::kStoreOnly);
}

// Does nothing on status 0, so callers can pass on each host status without testing it first.
void ReportStatus(host::Status status, std::int16_t messageNo, std::string_view where) {
  if (status == 0) return;
  host::LString<80> text;
  text.clear();
  host::HostStatusText(status, 1, text);
  host::HostReportError(messageNo, 8, text.view(), where);
}

// A bad name and a failed search give false just as a missing file does; call FindDataFile where
// the reason matters.
bool DataFileInStore(std::string_view name) {
  host::LString<80> found;
  return FindDataFile(name, found) == 0;
}

host::Status FindDataFile(std::string_view name, host::LString<80>& path) {
  path.clear();
  // The search below appends ".*", so a name with its own dot is refused here. path was cleared
  // first and stays empty on every failure.
  if (!host::IsPlainFileName(name) || name.find('.') != std::string_view::npos) return host::status::kBadName;
  std::string directory(DataDirectory());
  host::LString<80> found;
  host::Status status = 0;
  host::HostFindFile(directory + std::string(name) + ".*", found, status, host::FileScope::kStoreOnly);
  if (status != 0) return status;
  // The found name comes without its directory, so the two lengths are added: a directory of 70
  // characters and a name of 12 make 82, which is refused.
  if (directory.size() + found.size() > 80) return host::status::kBadName;
  path.assign(directory + std::string(found.view()));
  return 0;
}

void RecouterEntry() {
  ProgramState& program = Program();
  host::HostSetAttribute(8);
  host::HostGetEnvironment(program.environment);
  // Six backslashes in the data location mean that no data set was chosen. This is tested before
  // the export name, so with both missing only this message appears.
  if (program.environment.TextView(host::env::kDataLocationB, 80) == kSixBackslashes) {
    host::HostReportError(msg::kNoDataSet, 0, "", "RECOUTER");
    return;
  }
  if (ExportName().empty()) {
    host::HostReportError(msg::kNoExportName, 8, "", "RECOUTER");
    return;
  }
  // The export name names files: it must be a plain name, never a path or a pattern.
  if (!host::IsPlainFileName(ExportName()) || ExportName().find('.') != std::string_view::npos) {
    host::HostReportError(msg::kBadFileName, 8, ExportName(), "RECOUTER");
    return;
  }
  ExportTheSucker();
}

void ExportTheSucker() {
  ProgramState& program = Program();
  host::HostScreenContext(0, "\\screens\\", "");
  host::HostScreenMode(2);

  std::uint8_t room[256];
  host::TextRef dataPath(room, 255);
  dataPath.clear();
  host::HostDataPath("", program.environment, dataPath);
  if (dataPath.size() > 80 || dataPath.size() == 255) {
    host::HostReportError(msg::kBadFileName, 8, dataPath.view(), "ExportTheSucker");
    return;
  }
  // Stored only after the length check, and before either run mode starts.
  program.dataDirectory.assign(dataPath.view());

  ClearRequest(program.request);

  host::LString<80> listPath, definitionPath;
  std::string name(ExportName());
  if (!BasePathOf(name + ".TXT", listPath) || !DefinitionPath(name, definitionPath)) {
    host::HostReportError(msg::kBadFileName, 8, name, "ExportTheSucker");
    return;
  }
  // The list is looked for on disk only, the definition in the store only. The order decides: a
  // readable list wins even if a definition exists, and a list path that is no readable file is
  // reported only when there is no definition to run.
  if (host::HostFileExists(listPath.view(), host::FileScope::kDiskOnly)) {
    InteractiveExport();
  } else if (host::HostFileExists(definitionPath.view(), host::FileScope::kStoreOnly)) {
    RunSilent();
  } else if (host::HostPathExists(listPath.view())) {
    // A list that is there but is no file to read (a FIFO, a device, a folder) is not missing.
    host::HostReportError(msg::kListUnreadable, 8, listPath.view(), "ExportTheSucker");
  } else {
    host::HostReportError(msg::kNothingToRun, 8, name, "ExportTheSucker");
  }
}

// The form is bound once and shown at least once. The same request goes into each pass and is not
// cleared here between exports.
void InteractiveExport() {
  ExportRequest& request = Request();
  Program().unattended = false;
  BindRequestForm(request);
  std::uint8_t exitCode = 0;
  do {
    host::HostScreenContext(0, "\\screens\\", "");
    host::HostScreenMode(2);
    RequestForm(request, exitCode);
    if (exitCode == kFormExport) DoExport(request);
  } while (exitCode != kFormLeft);
}

// Reads record 0 of the definition named by ExportName and takes the data file's name from it. The
// result is true only if open, read and close all succeeded.
bool GotScreenId(host::LString<8>& name) {
  name.clear();
  host::LString<80> path;
  host::Status status = 0;
  if (!DefinitionPath(ExportName(), path)) {
    host::HostReportError(msg::kBadFileName, 8, ExportName(), "GotScreenId");
    return false;
  }
  host::Handle handle = host::kNoHandle;
  host::HostOpenRecordFile(path.view(), handle, status);
  ReportStatus(status, msg::kDefinitionUnreadable, "GotScreenId");
  if (status != 0) return false;
  DefinitionRecord header;
  host::HostReadRecord(handle, 0, header.bytes, status);
  ReportStatus(status, msg::kDefinitionUnreadable, "GotScreenId");
  if (status == 0) {
    // Byte 2 is the length and the text starts at byte 3. A length of 5 takes bytes 3 to 7; a
    // length of 200 is cut to 8, the room in name.
    int n = std::min<int>(header.bytes[2], 8);
    name.assign(std::string_view(reinterpret_cast<const char*>(header.bytes + 3), static_cast<std::size_t>(n)));
  }
  // The close has its own status so that a good close cannot hide a failed read. A failed close
  // still makes the result false, although name is already filled.
  host::Status closing = 0;
  host::HostCloseRecordFile(handle, closing);
  ReportStatus(closing, msg::kDefinitionUnreadable, "GotScreenId");
  if (status == 0) status = closing;
  return status == 0;
}

// Two names are in play: ExportName finds the definition, while the name stored in its header
// finds the data file, its file definition and its fields. They may differ, so neither can stand
// in for the other.
void RunSilent() {
  ExportRequest& request = Request();
  Program().unattended = true;
  host::HostSilentStart();
  host::LString<8> storedName;
  if (!GotScreenId(storedName)) return;

  // The stored name chooses files: only a plain name of a data file of the store will do.
  if (!host::IsPlainFileName(storedName.view()) || storedName.view().find('.') != std::string_view::npos) {
    host::HostReportError(msg::kBadFileName, 8, storedName.view(), "RunSilent");
    return;
  }
  if (!DataFileInStore(storedName.view()) || !FileDefinitionExists(storedName.view())) {
    host::HostReportError(msg::kFilesMissing, 0, "files to export", "RECOUTER");
    return;
  }
  interchange::FieldTable table;
  host::Status status = 0;
  interchange::LoadDataDictionary(storedName.view(), interchange::kLeaveOutHidden, table, status);
  // The fields go into the request before PortDefExists is called on it. The load status is tested
  // just below, so a failed load ends in the message and never in an export.
  SetFields(request, table);
  request.FileName.assign(ExportName());
  if (status == 0 && PortDefExists(request)) {
    DoExport(request);
  } else {
    host::HostReportError(msg::kDefinitionNotLoaded, 8, ExportName(), "RunSilent");
  }
}

// Both run modes export through here. A definition is saved only after the run, and the summary
// comes last because it reads LastRun().
void DoExport(ExportRequest& request) {
  host::HostRunBegins();
  RunExport(request);
  if (request.SaveDefinition) PortSaved(request);
  ShowExportSummary(LastRun(), Program().unattended);
  host::HostRunEnds();
}

}  // namespace recouter
