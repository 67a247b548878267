// The transfer loop: one export from the data file to the target file. The target is
// created through the writer of the chosen format, the records are read in physical order
// or by a sort key, the active sift criteria select them, a selected record is optionally
// marked as exported, and its fields go to the writer in output order. The bottom line of
// the screen counts "Selected: n of m" while it runs.
#pragma once

#include <cstdint>
#include <string_view>

#include "criteria/sift_program.h"
#include "export/export_request.h"
#include "export/mark_group.h"
#include "host/types.h"
#include "interchange/data_dictionary.h"

namespace recouter {

inline constexpr int kDataRecordSize = interchange::kMaxDataRecordSize;
// Records read without a selection before a unit of work without marks is ended. Units of
// work are held only while marks are written: a run that marks nothing writes nothing. A
// unit with marks is a mark group (mark_group.h).
inline constexpr int kReadsPerUnit = 20;

// State of one run of RunExport.
struct TransferRun {
  std::uint8_t record[kDataRecordSize];  // the record last read; the criteria's operands point into it
  host::Status status;                    // last host or writer call; 0 = good
  host::Handle handle;                    // data file; -1 while not open
  bool physical;                          // SortKey 0: read by record number
  bool marking;                           // marks are written in this run (MarkExported and a markable field)
  std::int16_t fieldCount;                // FieldOrder entries with Order not 0
  std::int32_t readCount;                 // records read (also the next record number)
  std::int32_t selectedCount;             // records selected
  criteria::SiftProgram sift;             // the compiled active criteria (lastToken 0: none)
  std::int32_t sinceCommit;               // reads since the unit of work began (0: no unit open)
  MarkGroup marks;                        // the marks waiting for the target's sync
  bool exported;                          // the exported flag of the current record
  bool sheetFull;                         // the workbook's sheet holds no more rows
  std::int32_t leftOut;                   // selected records the full sheet could not take
  host::LString<80> targetName;           // the completed target name
};

// The run of the last RunExport (for the tests and the count line).
const TransferRun& LastRun();

// The whole run; its outcome is reported by messages.
void RunExport(ExportRequest& request);

// Completes a target name: an empty name becomes data directory + FileName + "." + the
// format's extension in capitals; a bare file name (no ':', '\' or '/') gets the data
// directory in front; any other name stays as it is. False, name unchanged, when the
// completed name would not fit into 80 characters (a name is never cut).
bool DefaultTargetName(const ExportRequest& request, std::uint8_t format, host::LString<80>& name);
// The default extension of a format ("SDF", "DEL", "DIF", "QGD", "WKS"; "ASC" for others).
std::string_view DefaultExtension(std::uint8_t format);

// The "replace file?" window; key receives the key code that ended the answer.
bool ConfirmReplaceFile(std::string_view name, std::uint8_t& key);

// The steps of the run, in RunExport's order.
void InitTransfer(TransferRun& run, const ExportRequest& request);
void OpenTargetFile(TransferRun& run, const ExportRequest& request);
void OpenFile(TransferRun& run, const ExportRequest& request);
void PortData(TransferRun& run, ExportRequest& request, std::int16_t activeSift);
void CloseFile(TransferRun& run);

// The steps of one record.
void GetDataRecord(TransferRun& run);
bool Selected(TransferRun& run);
// Marks the record in the buffer and rewrites it in the open mark group; false (status
// set, message 53 shown) when the rewrite failed.
bool MarkRecordExported(TransferRun& run, const ExportRequest& request);
void PutRecordFields(TransferRun& run, const ExportRequest& request);
void TransferData(TransferRun& run, const std::uint8_t* field, std::uint8_t type, std::int16_t length,
                  std::string_view datePicture);
// The count line "Selected: n of m" at the line start. The loop draws it after reads and
// selections as often as the user can see a change (ShowCountsNow), and always at its end.
void ShowCounts(const TransferRun& run);
void ShowCountsNow(const TransferRun& run, bool always);

// The exported flag of a record by the data file's export-mark field.
bool RecordIsExported(const std::uint8_t* record);
// Whether marking changes the export-mark field's type at all (types 0, 6, 11, 12, 13, 16, 17, 18).
bool MarkFieldIsMarkable();

}  // namespace recouter
