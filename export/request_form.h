// The export request form: one screen on which the user describes an export (which file,
// which format, where to, the field order, the sift criteria, marking, the date format,
// saving the definition), drawn and edited by the host's form services from the form
// descriptor below. After every field the program decides what the answer means, fills the
// ExportRequest, opens the dialogues that complete it (the list of files, the field order
// editor, the sift criteria screen, the sort key picker) and tells the form which fields
// apply.
#pragma once

#include <cstdint>
#include <string_view>

#include "export/export_request.h"
#include "host/forms.h"
#include "host/types.h"

namespace recouter {

// Field numbers of the form.
namespace formfield {
inline constexpr int kExportWhat = 0;
inline constexpr int kFormat = 1;
inline constexpr int kTarget = 2;
inline constexpr int kReorder = 3;
inline constexpr int kSift = 4;
inline constexpr int kMark = 5;
inline constexpr int kDateFormat = 6;
inline constexpr int kSave = 7;
inline constexpr int kFirstOrderLine = 8;
inline constexpr int kLastOrderLine = 15;
inline constexpr int kReady = 16;
inline constexpr int kWhereLine = 17;  // shown only: the whole path of a target given short
}  // namespace formfield

// Exit codes of the form and of its field edits.
namespace formcode {
inline constexpr std::int16_t kEnter = 0;
inline constexpr std::int16_t kUp = 1;
inline constexpr std::int16_t kDown = 2;
inline constexpr std::int16_t kEsc = 3;
inline constexpr std::int16_t kStay = 8;
inline constexpr std::int16_t kFirstField = 11;
inline constexpr std::int16_t kLastField = 12;
inline constexpr std::int16_t kExport = 19;
inline constexpr std::int16_t kSelectKey = 26;  // F9
}  // namespace formcode

// Message shown when the field order or the sift criteria are asked for before a file has
// been chosen (set 8).
inline constexpr std::int16_t kChooseFileFirst = 158;
// Messages of the target check (set 8).
inline constexpr std::int16_t kTargetTooLong = 163;
// The record order line of the physical order.
inline constexpr std::string_view kPhysicalOrderLine = "Physical order (as stored)";
// The line under the form after "To Where?" refused characters past its 40.
inline constexpr std::string_view kTargetCutLine =
    "To Where? holds 40 characters: what was typed or pasted past them was left out";

// The form's descriptor, its variables outside the request, and the state of one visit.
struct RequestFormState {
  host::FormPrompt prompts[10];
  host::FormField fields[18];
  host::FormBinding bindings[18];
  host::FormDescriptor descriptor;
  std::uint8_t reorder;                  // run the field order editor when leaving field 3
  std::uint8_t sift;                     // run the sift criteria screen when leaving field 4
  std::uint8_t ready;                    // "Ready to Export?"; false each time the form is entered
  std::uint8_t spare;                    // second binding of fields 7 and 16
  host::LString<40> orderLines[8];       // the fields of the current sort key, in key order
  host::LString<40> savedDescription;    // Description before the current field edit
  host::LString<80> lastConfirmedTarget; // the last target the user allowed to be replaced
  host::LString<40> typedText;           // "Export What?" in capitals, matched against the list
  host::LString<40> defaultTarget;       // what the form last put in "To Where?" by itself
  host::LString<80> whereLine;           // "Export file: PATH" when To Where? shows less than the path
  bool changed;                          // some field was accepted during this visit
  std::int16_t fieldIndex;               // the field being edited
};
RequestFormState& Form();

// Fills the descriptor, its texts, lists and bindings to request; Description := "*".
void BindRequestForm(ExportRequest& request);
// The form driver: exitCode 19 when the export is to run, 3 when the user leaves.
void RequestForm(ExportRequest& request, std::uint8_t& exitCode);

// Field 0: the file to export, from the export list (the list is shown when the text holds
// "*"). code: the exit code of the field edit. False (Description put back) when no file was
// chosen.
bool ChooseFile(ExportRequest& request, std::int16_t code);
// The first list entry that matches the typed text; code 0 when one was found, 3 when none
// matched (message 39), 34 when the list cannot be read.
void ValidateFile(std::string_view listPath, host::LString<80>& description, host::LString<80>& name,
                  std::int16_t& code);
// Whether a list entry is offered for the typed text: its description begins with the text
// (in any case) and its data file and file definition exist.
bool EntryMatches(std::string_view typedText, std::string_view description, std::string_view name);
// After a file was chosen: loads its dictionary, its saved definition and its key
// information, unless previousName names the same file (nothing changes then).
bool AfterFileChosen(ExportRequest& request, std::string_view previousName);
void ResetForNewFile(ExportRequest& request);

// The check of one field after an edit that ended with code; CheckAllFields checks every
// field as if accepted with Enter and stops on the first that fails.
bool DoScreen(ExportRequest& request, int index, std::int16_t code);
bool CheckAllFields(ExportRequest& request);

// The check of the target name: may an existing file be replaced, does its directory exist.
bool ToWhereIsHuman(const ExportRequest& request, std::string_view target);

// The field sets and F9, by the sort key, the export-mark field, the format and the dates.
void SetFieldSets(ExportRequest& request);
// The line under the form that names the whole path of the target when "To Where?" shows
// only part of it (a bare name, which lies in the data directory); empty otherwise.
void ShowWhereLine(const ExportRequest& request);
// The record order lines: the names of the fields of sortKey in key order, or the line of
// the physical order (sortKey 0).
void ShowRecordOrder(std::int16_t sortKey, const values::FieldDescriptor* fieldTable, std::int16_t lastField);
void PickSortKey(ExportRequest& request);

// Message 49 for a failure with a file: the host's text of status with text.
void Oops(host::Status status, std::string_view text);

}  // namespace recouter
