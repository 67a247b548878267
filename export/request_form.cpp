// The export request form.
#include "export/request_form.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "criteria/criteria_editor.h"
#include "export/definition_builder.h"
#include "export/definition_store.h"
#include "export/field_order_editor.h"
#include "export/program_entry.h"
#include "export/transfer_loop.h"
#include "host/bounded_read.h"
#include "host/conversions.h"
#include "host/counted_text.h"
#include "host/keys.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/status_codes.h"
#include "host/windows.h"
#include "interchange/data_dictionary.h"
#include "interchange/key_info.h"
#include "interchange/pickers.h"
#include "interchange/prompts.h"
#include "interchange/sort_key_picker.h"
#include "interchange/text_files.h"

namespace recouter {

namespace {

// The place of a name here is the number the form stores in Format, because field 1 is bound as a
// choice index: Fixed-Field is 0, Quillgrid4 is 3, 1-2-3 is 4. SetFieldSets tests for 3 and 4, so
// moving a name changes what those tests mean.
constexpr std::string_view kFormats = "Fixed-Field,Delimited,DIF,Quillgrid4,1-2-3,XLSX,UTF-8 CSV";
constexpr std::uint8_t kF9Scan = 0x43;

// The form's function keys (F9 while the file has keys); the field keys are the host's.
constexpr host::ScreenKey kFormKeys[] = {
    {kF9Scan, formcode::kSelectKey, "F9:Select Key",
     "picks the order the records are exported in: a sort key of the file, or the physical order"},
};

// What F1 says of the form and of the field being edited, by field number.
constexpr std::string_view kFormHelp = "The export request: what to export, how and where. Esc leaves the form. ";
// Indexed by field number. The eight empty texts stand for the order lines, fields 8 to 15, and
// keep the text for Ready at index 16.
constexpr std::string_view kFieldHelp[formfield::kReady + 1] = {
    "Export What? names the data file: type the start of its description, or * and Enter for the list.",
    "What Format? is the kind of file written: Space or the arrows go through the formats.",
    "To Where? names the file written. A name alone goes to the data directory (the format's extension is "
    "added when none is typed); a path with a folder goes there; empty: the data file's name.",
    "Reorder Fields? Y opens the field order: which fields are exported, in which order, how long.",
    "Sift Criteria? Y opens the sift criteria: the conditions a record must meet to be exported.",
    "Mark Exported Records? Y marks every record exported (a sift on @Exported() can leave it out next time).",
    "Export Date Format is how dates are written: Space or the arrows go through the pictures.",
    "Save Export Definition? Y keeps these choices, so that the export can be repeated unattended.",
    "", "", "", "", "", "", "", "",
    "Ready to Export? Y and Enter start the export; N and Enter go back to the first field.",
};

using host::FormField;
using host::FormPrompt;

// The prompt holds a pointer to the text, not a copy, so the text must outlive the form; string
// literals do. The length goes into one byte, which limits a text to 255 characters.
constexpr FormPrompt Prompt(std::uint8_t column, std::uint8_t row, std::uint8_t flag1, std::uint8_t flag2,
                            std::string_view text) {
  return {column, row, flag1, flag2, static_cast<std::uint8_t>(text.size()), host::kFormPrompt, text.data()};
}

constexpr FormField Answer(std::uint8_t column, std::uint8_t row, std::uint8_t flag, std::uint8_t width,
                           std::uint8_t tag, std::uint8_t kind, std::string_view choices = {}) {
  return {column, row, flag, width, tag, host::kFormAnswer, kind, choices};
}

// The codes that go forward count as accepting an answer. Going up does not, so a user can walk
// back out of a field whose answer would be refused.
bool Accepting(std::int16_t code) {
  return code == formcode::kEnter || code == formcode::kDown || code == formcode::kLastField;
}

// The cast to unsigned char matters: toupper is undefined for a negative char, which a letter
// beyond ASCII can be.
std::string Capitals(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool PlainDataFileName(std::string_view name) {
  return host::IsPlainFileName(name) && name.find('.') == std::string_view::npos;
}

// LastField is the index of the last field, not a count, hence the <=. With -1 the loop does not
// run.
bool HasDateField(const ExportRequest& request) {
  if (!request.FieldTable) return false;
  for (int i = 0; i <= request.LastField; ++i)
    if (request.FieldTable[i].type == values::kDate) return true;
  return false;
}

// Tests the loaded field table rather than FileName, because the name is set before the dictionary
// is loaded and stays set when that load fails.
bool FileChosen(const ExportRequest& request) { return request.FieldTable != nullptr && request.LastField >= 0; }

// True means refused, with the message already shown; the caller must then not open its editor.
bool RefuseWithoutFile(const ExportRequest& request) {
  if (FileChosen(request)) return false;
  host::HostReportError(kChooseFileFirst, 8, "", "RequestForm");
  return true;
}

// The name the export will write: the target as typed, completed as the transfer loop
// completes it (an empty target is the default name, a bare name lies in the data directory).
bool CompletedTarget(const ExportRequest& request, std::string_view target, host::LString<80>& name) {
  name.assign(target);
  return DefaultTargetName(request, request.Format, name);
}

// The path the transfer loop would make of target, however long.
std::string WholeTarget(const ExportRequest& request, std::string_view target) {
  // Built as a std::string because its callers use it for paths that were found too long for the
  // 80 characters of a completed name.
  if (target.empty())
    return std::string(DataDirectory()) +
           Capitals(std::string(request.FileName.view()) + "." + std::string(DefaultExtension(request.Format)));
  // A colon, a slash or a backslash marks a path of the user's own, which stays as typed. OUT.DEL
  // gets the data directory in front, exports/OUT.DEL does not.
  return target.find_first_of(":\\/") == std::string_view::npos ? std::string(DataDirectory()) + std::string(target)
                                                                 : std::string(target);
}

// An empty target gets the default name. When the whole path does not fit the field, the
// field shows the file name alone, which the export completes with the data directory to the
// same path, and the line under the form names the whole path.
void FillDefaultTarget(ExportRequest& request) {
  // A target the form filled in itself follows the format; one the user typed stays.
  if (!request.Target.empty() && request.Target.view() != Form().defaultTarget.view()) return;
  // Both are emptied before the name is built. If it turns out too long they stay empty, and the
  // next call tries again instead of taking an old name for one the user typed.
  request.Target.clear();
  Form().defaultTarget.clear();
  host::LString<80> name;
  name.clear();
  if (!CompletedTarget(request, "", name)) {
    host::HostReportError(kTargetTooLong, 8, WholeTarget(request, ""), "ToWhereIsHuman");
  } else if (name.size() <= request.Target.kMax) {
    // The copy in defaultTarget is how a later call knows its own work: SALES.QGD put here is
    // replaced when the format changes, while OUT.DEL typed over it differs from the copy and
    // stays.
    request.Target.assign(name.view());
    Form().defaultTarget = request.Target;
  } else {
    // The completed default begins with the data directory, so cutting off that many characters
    // leaves the file name. With a directory of 51 characters and SALES.QGD the path has 60, more
    // than the field's 40, and the field shows SALES.QGD.
    request.Target.assign(name.view().substr(DataDirectory().size()));
    Form().defaultTarget = request.Target;
  }
  host::HostShowField(Form().descriptor, formfield::kTarget);
  ShowWhereLine(request);
}

}  // namespace

// One state shared by all the form's functions, zeroed and created on the first call. The
// descriptor points into its arrays, so it has to live on between calls.
RequestFormState& Form() {
  static RequestFormState state{};
  return state;
}

// Has to run before RequestForm, and with the same request: the bindings tie the fields to this
// object, and the driver reads the user's answers back from it.
void BindRequestForm(ExportRequest& request) {
  RequestFormState& f = Form();
  // Prompts 0 to 7 have the numbers of their fields, which SetFieldSets relies on when it names
  // prompt and field 5 or 6 together. The columns make the texts end at column 39: this one has 14
  // characters from column 26, and the answers start at 41.
  f.prompts[0] = Prompt(26, 4, 1, 1, "* Export What?");
  f.prompts[1] = Prompt(26, 5, 1, 1, "* What Format?");
  f.prompts[2] = Prompt(31, 6, 1, 1, "To Where?");
  f.prompts[3] = Prompt(19, 7, 1, 1, "Reorder Fields? (Y/N)");
  f.prompts[4] = Prompt(20, 8, 1, 1, "Sift Criteria? (Y/N)");
  f.prompts[5] = Prompt(12, 9, 0, 1, "Mark Exported Records? (Y/N)");
  f.prompts[6] = Prompt(19, 10, 0, 1, "* Export Date Format:");
  f.prompts[7] = Prompt(11, 11, 1, 1, "Save Export Definition? (Y/N)");
  f.prompts[8] = Prompt(30, 13, 0, 0, "Export Record Order");
  f.prompts[9] = Prompt(22, 23, 1, 1, "Ready to Export? (Y/N)");

  f.fields[0] = Answer(41, 4, 1, 40, 1, host::kFormText);
  f.fields[1] = Answer(41, 5, 1, 11, 3, host::kFormChoiceIndex, kFormats);
  f.fields[2] = Answer(41, 6, 1, 40, 2, host::kFormText);
  f.fields[3] = Answer(41, 7, 1, 1, 4, host::kFormYesNo);
  f.fields[4] = Answer(41, 8, 1, 1, 5, host::kFormYesNo);
  f.fields[5] = Answer(41, 9, 0, 1, 8, host::kFormYesNo);
  // Static because the field is given a view of the choices and the form is used long after this
  // function returns; a local string would be gone by then.
  static const std::string pictures = DatePictureList(",");
  f.fields[6] = Answer(41, 10, 0, 10, 15, host::kFormChoiceText, pictures);
  f.fields[7] = Answer(41, 11, 1, 1, 6, host::kFormYesNo);
  for (int i = 0; i < 8; ++i) {
    // Fields 8 to 15 on rows 14 to 21, one for each possible field of a key. They are display
    // only, so the cursor does not edit them.
    f.fields[formfield::kFirstOrderLine + i] =
        FormField{19, static_cast<std::uint8_t>(14 + i), 0, 41, 0, host::kFormDisplayOnly, host::kFormText, {}};
  }
  f.fields[16] = Answer(45, 23, 1, 1, 7, host::kFormFinalYesNo);
  f.fields[formfield::kWhereLine] = FormField{1, 24, 1, 80, 0, host::kFormDisplayOnly, host::kFormText, {}};

  // Binding i belongs to field i; the two arrays must be changed together.
  f.bindings[0] = host::BindText(request.Description);
  f.bindings[1] = host::BindByte(request.Format);
  f.bindings[2] = host::BindText(request.Target);
  f.bindings[3] = host::BindByte(f.reorder);
  f.bindings[4] = host::BindByte(f.sift);
  f.bindings[5] = host::BindByte(request.MarkExported);
  f.bindings[6] = host::BindText(request.DateFormat);
  f.bindings[7] = host::BindByte(request.SaveDefinition);
  f.bindings[7].second = &f.spare;
  for (int i = 0; i < 8; ++i) f.bindings[formfield::kFirstOrderLine + i] = host::BindText(f.orderLines[i]);
  f.bindings[16] = host::BindByte(f.ready);
  f.bindings[16].second = &f.spare;
  f.bindings[formfield::kWhereLine] = host::BindText(f.whereLine);

  // The 9 and kWhereLine (17) are the last indexes of arrays of 10 prompts and 18 fields, not
  // counts. A prompt or field added at the end needs the array size and this number raised.
  f.descriptor = host::FormDescriptor{9, f.prompts, formfield::kWhereLine, f.fields, f.bindings};
  for (auto& line : f.orderLines) line.clear();
  f.whereLine.clear();
  f.defaultTarget.clear();
  // With the star in place, Enter on the untouched first field opens the list of files.
  request.Description.assign("*");
  if (request.DateFormat.empty()) request.DateFormat.assign(kDefaultDatePicture);
}

void Oops(host::Status status, std::string_view text) {
  host::LString<255> detail;
  detail.clear();
  host::HostStatusText(status, 1, detail);
  host::HostAppendDetail(text, 2, detail);
  host::HostReportError(49, 8, detail.view(), "Oops");
}

// The typed text must already be in capitals, since only the description is converted here: PL
// matches "Plain file", pl would not. The lookups of the data file and its definition come last,
// for entries whose text and name have passed.
bool EntryMatches(std::string_view typedText, std::string_view description, std::string_view name) {
  // An empty text gets past this and the next test, so a lone star offers each entry whose files
  // exist.
  if (description.size() < typedText.size() && !typedText.empty()) return false;
  if (Capitals(description.substr(0, typedText.size())) != typedText) return false;
  if (!PlainDataFileName(name)) return false;
  if (!DataFileInStore(name)) return false;
  return FileDefinitionExists(name);
}

void ValidateFile(std::string_view listPath, host::LString<80>& description, host::LString<80>& name,
                  std::int16_t& code) {
  RequestFormState& f = Form();
  // Set first, so that a list that fails to open, or breaks off while being read, leaves this code
  // for ChooseFile without further steps.
  code = interchange::listkey::kListUnreadable;
  description.clear();
  name.clear();
  host::Handle handle = host::kNoHandle;
  host::Status status = 0;
  // A FIFO or a device is refused at once, and a list no real one reaches is not read through.
  interchange::TextOpenBounded(listPath, static_cast<std::int64_t>(host::kListFileLimit), handle, status);
  if (status != 0) {
    Oops(status, listPath);
    return;
  }
  std::string entryDescription, entryName;
  for (;;) {
    std::uint8_t room[256];
    host::TextRef line(room, 255);
    line.clear();
    interchange::TextReadLine(handle, 255, line, status);
    // Leaves the loop at the end of the list as well as on a read error; the status tells the two
    // apart after the loop.
    if (status != 0) break;
    if (!interchange::ParseListEntry(line.view(), entryDescription, entryName)) continue;
    if (EntryMatches(f.typedText.view(), entryDescription, entryName)) {
      description.assign(entryDescription);
      name.assign(entryName);
      code = 0;
      break;
    }
  }
  if (code != 0) {
    // Status 101 is treated as a list read through without a match. The code becomes kEsc so that
    // ChooseFile adds no second message; another status keeps kListUnreadable, and ChooseFile
    // reports the list as well.
    if (status == 101) {
      host::HostReportError(39, 8, f.typedText.view(), "ValidateFile");
      code = interchange::listkey::kEsc;
    } else {
      Oops(status, listPath);
    }
  }
  // Closing has a status of its own: a failure here is reported, but an entry already found still
  // counts.
  host::Status closing = 0;
  interchange::TextClose(handle, closing);
  if (closing != 0) Oops(closing, listPath);
}

bool ChooseFile(ExportRequest& request, std::int16_t /*code*/) {
  RequestFormState& f = Form();
  f.typedText.assign(request.Description.view());
  // EntryMatches compares with capitals, so both ways below depend on this step.
  host::HostUpperCase(40, f.typedText);
  host::LString<80> listPath;
  listPath.clear();
  // Preset for the case that BasePathOf fails: neither the list nor ValidateFile runs then, and
  // the switch reports the list as unreadable.
  std::int16_t pick = interchange::listkey::kListUnreadable;
  host::LString<80> description, name;
  description.clear();
  name.clear();
  if (BasePathOf(std::string(ExportName()) + ".TXT", listPath)) {
    std::int16_t star = host::HostTextPosition(f.typedText.view(), "*");
    if (star > 0) {
      // Keeps what stands before the star as the filter of the list: for PL* the star is at
      // position 3, the length becomes 2 and PL remains. Text after the star is ignored.
      f.typedText.len = static_cast<std::uint8_t>(star - 1);
      std::uint8_t exitKey = 0;
      std::string typed(f.typedText.view());
      interchange::PickTextEntry(listPath.view(), "Export What?", true, name, description, exitKey,
                                 [&typed](std::string_view d, std::string_view n) { return EntryMatches(typed, d, n); });
      pick = exitKey;
    } else {
      ValidateFile(listPath.view(), description, name, pick);
    }
  }
  bool ok = false;
  // Both ways end here with the same set of codes; the 0 of ValidateFile counts as Enter in the
  // list.
  switch (pick) {
    case interchange::listkey::kListUnreadable:
      host::HostReportError(40, 8, listPath.view(), "ChooseFile");
      break;
    case interchange::listkey::kNoEntry:
      host::HostReportError(154, 0, "Files To Export", "RECOSCUM");
      break;
    case interchange::listkey::kEnter:
      // The file name changes here and nowhere else in this function, so a refused or abandoned
      // choice leaves the earlier file and its table in force.
      request.FileName.assign(name.view());
      request.Description.assign(description.view());
      ok = true;
      break;
    default:  // Esc, or a key that chose nothing
      break;
  }
  if (!ok) {
    // The field edit has written the typed text into Description itself; this puts back the copy
    // that RequestForm took before the edit.
    request.Description = f.savedDescription;
    host::HostShowField(f.descriptor, formfield::kExportWhat);
  }
  return ok;
}

void ResetForNewFile(ExportRequest& request) {
  RequestFormState& f = Form();
  f.savedDescription = request.Description;
  request.Target.clear();
  f.defaultTarget.clear();
  f.whereLine.clear();
  request.ActiveSift = 0;  // "Sift Criteria?" answers for the new file, not the one before
  // The table is released before its pointer is dropped below; in the other order nothing could
  // reach it any more.
  if (request.FieldTable) {
    interchange::FieldTable table = FieldsOf(request);
    interchange::ReleaseFieldTable(table);
  }
  request.FieldTable = nullptr;
  // Together with the null table this makes FileChosen false. If the new dictionary then fails to
  // load, the form behaves as if no file had been chosen.
  request.LastField = -1;
  for (FieldOrderEntry& e : request.FieldOrder) e = {0, 0};
  for (auto& s : request.Sifts) s.clear();
  request.SortKey = 1;
  request.DateFormat.assign(kDefaultDatePicture);
}

bool AfterFileChosen(ExportRequest& request, std::string_view previousName) {
  RequestFormState& f = Form();
  host::HostShowField(f.descriptor, formfield::kExportWhat);
  // The name alone is not enough: after a failed load FileName already holds the new name, and
  // choosing that file again has to try the load again.
  if (FileChosen(request) && Capitals(previousName) == Capitals(request.FileName.view())) return true;

  const host::LString<40> description = request.Description;
  ResetForNewFile(request);
  interchange::FieldTable table;
  host::Status status = 0;
  interchange::LoadDataDictionary(request.FileName.view(), interchange::kLeaveOutHidden, table, status);
  if (status != 0) {
    Oops(status, description.view());
    return false;
  }
  SetFields(request, table);
  // Does more than answer whether a definition exists: the lines below read its ActiveSift and
  // SortKey from the request. It must therefore follow ResetForNewFile, which would wipe them, and
  // come before the key is checked.
  const bool definitionLoaded = PortDefExists(request);
  // Without a definition the field order is still empty, so the answer starts as Y and Enter on it
  // opens the field order editor.
  f.reorder = definitionLoaded ? 0 : 1;
  f.sift = request.ActiveSift != 0 ? 1 : 0;

  interchange::LoadKeyInfo(request.FileName.view(), table, status);
  if (status == 0) {
    // The sort key is the definition's (its physical order included) when that key exists;
    // a file without a definition starts on its first defined key, else the physical order.
    interchange::KeyMap map;
    interchange::BuildKeyMap(table, map);
    // Keys count from 1 and map entries from 0; a -1 in the first place of an entry marks a key
    // that is not defined. The range tests come first because they keep the index inside the map.
    // For a file without keys, the 1 set by ResetForNewFile fails here and SortKey ends as 0.
    bool defined = request.SortKey >= 1 && request.SortKey <= 8 && map.entry[request.SortKey - 1][0] != -1;
    bool physical = definitionLoaded && request.SortKey == 0;
    if (!defined && !physical) request.SortKey = interchange::NthDefinedKey(map, 1);
  } else {
    // Without key information the export falls back to the physical order, and no message is
    // shown.
    request.SortKey = 0;
  }
  ShowRecordOrder(request.SortKey, request.FieldTable, request.LastField);
  SetFieldSets(request);
  ShowWhereLine(request);
  host::HostRefreshForm(f.descriptor, 0);
  return true;
}

void ShowWhereLine(const ExportRequest& request) {
  RequestFormState& f = Form();
  f.whereLine.clear();
  host::LString<80> name;
  // The line stays empty when there is no target, when the completed path is too long, or when the
  // field already shows the whole path.
  if (!request.Target.empty() && CompletedTarget(request, request.Target.view(), name) &&
      name.view() != request.Target.view()) {
    constexpr std::string_view kLead = "Export file: ";
    // The lead takes 13 of the line's 80 characters, so a path of up to 67 is shown with it and
    // one of 68 to 80 stands alone.
    if (kLead.size() + name.size() <= f.whereLine.kMax) f.whereLine.assign(std::string(kLead) + name.str());
    else f.whereLine.assign(name.view());
  }
  host::HostShowField(f.descriptor, formfield::kWhereLine);
}

void ShowRecordOrder(std::int16_t sortKey, const values::FieldDescriptor* fieldTable, std::int16_t lastField) {
  RequestFormState& f = Form();
  // Cleared first, because a key of two fields shown after one of three would otherwise leave the
  // third name standing.
  for (auto& line : f.orderLines) line.clear();
  if (fieldTable == nullptr) return;
  if (sortKey == 0) {
    f.orderLines[0].assign(kPhysicalOrderLine);
    return;
  }
  if (sortKey < 1 || sortKey > 8) return;
  for (int i = 0; i <= lastField; ++i) {
    // keyPositions holds the field's place within each key, counted from 1. The loop runs in table
    // order, yet the names land in key order: a field at place 3 goes to orderLines[2]. Values
    // outside 1 to 8 are passed over.
    int p = fieldTable[i].keyPositions[sortKey - 1];
    if (p >= 1 && p <= 8) f.orderLines[p - 1].assign(fieldTable[i].name.view());
  }
}

void SetFieldSets(ExportRequest& request) {
  RequestFormState& f = Form();
  // The two sets gather what does not apply at the moment, setA by field number and setB by prompt
  // number. They are built from nothing on each call, so a field comes back once its reason is
  // gone.
  std::uint32_t setA = 0;
  std::uint16_t setB = 0;
  // F9 stays while the file has keys, also in the physical order, which the picker offers
  // as its first line.
  if (FileChosen(request) && interchange::FirstDefinedKey(FieldsOf(request)) != 0)
    host::HostDefineKeys(kFormKeys);
  else
    host::HostRemoveKey(kF9Scan);
  // The order lines say which order the export reads in, the physical one included.
  if (!FileChosen(request)) {
    setA = host::FieldSet({8, 9, 10, 11, 12, 13, 14, 15});
    setB = host::PromptSet({8});
  }
  if (!interchange::HasExportMarkField() || !FileChosen(request)) {
    setA |= host::FieldSet({5});
    setB |= host::PromptSet({5});
  }
  // 3 and 4 are Quillgrid4 and 1-2-3 in kFormats. For the other formats the date picture is asked
  // only if the file has a date field.
  if (request.Format == 3 || request.Format == 4 || !HasDateField(request)) {
    setA |= host::FieldSet({6});
    setB |= host::PromptSet({6});
  }
  host::HostRedrawKeyLine(2);
  host::HostSetFieldSets(f.descriptor, setA, setB);
}

void PickSortKey(ExportRequest& request) {
  RequestFormState& f = Form();
  if (!FileChosen(request)) return;
  // The picker works on request.SortKey directly; the calls after it bring the order lines, the
  // field sets and the screen into step with the new key.
  interchange::ChooseSortKey(FieldsOf(request), 10, request.Description.view(), request.SortKey);
  ShowRecordOrder(request.SortKey, request.FieldTable, request.LastField);
  SetFieldSets(request);
  host::HostRefreshForm(f.descriptor, 64);
}

bool ToWhereIsHuman(const ExportRequest& request, std::string_view target) {
  RequestFormState& f = Form();
  host::LString<80> name;
  if (!CompletedTarget(request, target, name)) {
    host::HostReportError(kTargetTooLong, 8, WholeTarget(request, target), "ToWhereIsHuman");
    return false;
  }
  // What would fail only when the export opens its file is refused here, once, plainly.
  const host::Status check = host::HostCheckWritePath(name.view());
  switch (check) {
    case host::status::kIsDirectory:
      host::HostReportError(msg::kTargetIsFolder, 8, name.view(), "ToWhereIsHuman");
      return false;
    case host::status::kAccessDenied:
      host::HostReportError(msg::kTargetReadOnly, 8, name.view(), "ToWhereIsHuman");
      return false;
    case host::status::kBadName:
      host::HostReportError(msg::kBadFileName, 8, name.view(), "ToWhereIsHuman");
      return false;
    case host::status::kNotRegularFile:
      host::HostReportError(msg::kTargetNotRegular, 8, name.view(), "ToWhereIsHuman");
      return false;
    case host::status::kPathNotFound:
      host::HostReportError(msg::kNoTargetDirectory, 8, name.view(), "ToWhereIsHuman");
      return false;
    case host::status::kInvalidDrive:
      // Shows the first character of what was typed, the drive letter, instead of the completed
      // path.
      host::HostReportError(151, 0, target.substr(0, 1), "ToWhereIsHuman");
      return false;
    case host::status::kOk:
      break;
    default: {
      host::LString<255> detail;
      detail.clear();
      host::HostStatusText(check, 1, detail);
      host::HostAppendDetail(name.view(), 2, detail);
      host::HostReportError(73, 8, detail.view(), "ToWhereIsHuman");
      return false;
    }
  }
  // Only the file of exactly that name is replaced (the disk tells case apart).
  if (!host::HostPathExists(name.view())) return true;
  // CheckAllFields runs this check again before the export, and without the remembered name the
  // user would be asked a second time. Completed paths are compared, so a bare name and its full
  // path count as the same file. A refusal clears the memory, and the question comes again.
  if (f.lastConfirmedTarget.view() == name.view()) return true;
  std::uint8_t key = 0;
  bool yes = ConfirmReplaceFile(name.view(), key);
  if (yes) f.lastConfirmedTarget = name;
  else f.lastConfirmedTarget.clear();
  return yes;
}

// The result says whether the answer may stand; RequestForm moves the cursor by it. Some cases
// also correct the answer on the way, so this is more than a test.
bool DoScreen(ExportRequest& request, int index, std::int16_t code) {
  RequestFormState& f = Form();
  switch (index) {
    case formfield::kExportWhat:
      if (Accepting(code) && !FileChosen(request)) {
        host::HostReportError(kChooseFileFirst, 8, "", "DoScreen");
        return false;
      }
      return true;
    case formfield::kFormat:
      if (Accepting(code)) {
        // Comes before ShowWhereLine, which describes the target as it stands after a default name
        // has followed the new format.
        FillDefaultTarget(request);
        ShowWhereLine(request);
        SetFieldSets(request);
      }
      return true;
    case formfield::kTarget:
      return Accepting(code) ? ToWhereIsHuman(request, request.Target.view()) : true;
    case formfield::kReorder: {
      bool ok = true;
      // Fails for N while no field is exported, and turns the answer to Y so that the next Enter
      // opens the editor. After a Y, RequestForm has already run the editor, so the else branch
      // accepts even an empty order; CheckAllFields catches that case later.
      if (ExportedFieldCount(request) == 0 && !f.reorder) {
        if (Accepting(code)) host::HostReportError(41, 8, "", "DoScreen");
        f.reorder = 1;
        ok = false;
      } else {
        // Y asks for one run of the editor. Back at N, passing through the field again does not
        // reopen it.
        f.reorder = 0;
      }
      host::HostShowField(f.descriptor, formfield::kReorder);
      return ok;
    }
    case formfield::kSift:
      // The range is tested first because it guards the lookup of the text. A Y that ended without
      // any criteria becomes N here.
      if (request.ActiveSift < 1 || request.ActiveSift > kSiftCount || SiftText(request, request.ActiveSift).empty())
        f.sift = 0;
      // N switches the sift off but leaves the stored criteria texts alone.
      if (!f.sift) request.ActiveSift = 0;
      host::HostShowField(f.descriptor, formfield::kSift);
      return true;
    default:
      return true;
  }
}

bool CheckAllFields(ExportRequest& request) {
  RequestFormState& f = Form();
  for (int index = 0; index <= formfield::kReady; ++index) {
    // An export needs fields whatever the Reorder answer says: with none in the order the
    // check of field 3 fails (message 41) and leaves the answer Y there.
    if (index == formfield::kReorder && ExportedFieldCount(request) == 0) f.reorder = 0;
    // Checking with Enter brings the side effects of accepting too: the check of field 1 fills an
    // emptied target before field 2 is checked. The order lines, 8 to 15, pass by the default
    // case.
    if (!DoScreen(request, index, formcode::kEnter)) {
      // Puts the cursor on the field that failed; RequestForm then stays there.
      f.fieldIndex = static_cast<std::int16_t>(index);
      return false;
    }
  }
  return true;
}

void RequestForm(ExportRequest& request, std::uint8_t& exitCode) {
  RequestFormState& f = Form();
  // These three start afresh on each visit. The other answers, such as reorder, sift and the
  // default target, carry over from the last one.
  f.ready = 0;
  f.changed = false;
  f.lastConfirmedTarget.clear();
  SetFieldSets(request);
  host::HostShowForm(f.descriptor);
  host::HostRedrawKeyLine(2);
  f.fieldIndex = 0;
  std::int16_t code = 0;
  do {
    // Both copies are taken before the edit: the edit overwrites Description and ChooseFile
    // overwrites FileName, while the old values are needed to undo a choice and to recognise the
    // same file.
    f.savedDescription = request.Description;
    const host::LString<8> previousName = request.FileName;
    if (f.fieldIndex >= 0 && f.fieldIndex <= formfield::kReady)
      host::HostSetScreenHelp(std::string(kFormHelp) + std::string(kFieldHelp[f.fieldIndex]));
    host::HostEditField(f.descriptor, f.fieldIndex, code);
    if (code == formcode::kEsc) {
      if (f.changed && !interchange::NoMoreKeys() && !interchange::AreYouSure()) code = formcode::kStay;
      // In a do-while loop this jumps to the condition below: kEsc ends the form, and the kStay
      // set above leads to another edit of the same field.
      continue;
    }
    bool ok = true;
    switch (f.fieldIndex) {
      case formfield::kExportWhat:
        ok = ChooseFile(request, code);
        if (ok) ok = AfterFileChosen(request, previousName.view());
        break;
      case formfield::kTarget:
        if (request.Target.empty()) FillDefaultTarget(request);
        ok = DoScreen(request, formfield::kTarget, code);
        ShowWhereLine(request);
        // A pasted name longer than the field loses its end with nothing but beeps: say so.
        if (host::HostFieldTextWasCut()) {
          // Replaces what ShowWhereLine has just written to the same line, so it has to come after
          // that call.
          f.whereLine.assign(kTargetCutLine);
          host::HostShowField(f.descriptor, formfield::kWhereLine);
        }
        break;
      case formfield::kReorder:
        if (f.reorder && RefuseWithoutFile(request)) {
          ok = false;
          break;
        }
        // Unlike the sift below, this does not ask how the field was left: with Y in place, going
        // up opens the editor as well.
        if (f.reorder) {
          FieldOrderEditor(request.Description.view(), request.FieldOrder, request.FieldTable, request.LastField);
        }
        ok = DoScreen(request, formfield::kReorder, code);
        break;
      case formfield::kSift:
        if (Accepting(code) && f.sift) {
          if (RefuseWithoutFile(request)) {
            ok = false;
            break;
          }
          criteria::EditSiftCriteria({request.FieldTable, request.LastField, request.ActiveSift, request.Sifts});
        }
        ok = DoScreen(request, formfield::kSift, code);
        break;
      case formfield::kReady:
        // Enter on N goes back to the first field. Enter on Y runs the full check: kExport ends
        // the loop, while kStay keeps the form open on the field CheckAllFields has selected.
        // Other ways out of the field keep their code.
        if (code == formcode::kEnter) code = f.ready ? (CheckAllFields(request) ? formcode::kExport : formcode::kStay)
                                                     : formcode::kFirstField;
        break;
      default:
        ok = DoScreen(request, f.fieldIndex, code);
        break;
    }
    // Counts a field that was passed, not a value that differs: a plain Enter is enough for Esc to
    // ask before leaving.
    if (ok) f.changed = true;
    // F9 arrives as the exit code of a field edit, so the case of the current field has already
    // run by now.
    if (code == formcode::kSelectKey) PickSortKey(request);
    // A refused answer holds the cursor on its field, except when the user goes up or back to the
    // first field.
    if (code == formcode::kUp || code == formcode::kFirstField || ok)
      host::HostNextField(f.descriptor, code, f.fieldIndex);
  } while (code != formcode::kEsc && code != formcode::kExport);
  exitCode = static_cast<std::uint8_t>(code);
}

}  // namespace recouter
