// The export writers: one export file at a time in one of the five interchange formats.
//
// Calling order: OpenExport; per record exactly fieldCount put operations in export order
// and then EndExportRecord (a record whose put failed is not ended); finally CloseExport,
// on every path. Every operation sets status: 0, a DOS code or 101/104 of the text file
// access, or one of the codes below.
//
// Output is collected in a write buffer, so EndExportRecord does not by itself put the
// record on disk; SyncExport does (a caller that commits something about the records
// written, such as their exported marks, syncs first), and CloseExport the rest.
//
// The file is written aside of its name (text_files.h, TextOpen) and put in place by
// CloseExport only when it is whole: its end written and everything synced. After a failed
// write or sync nothing is put in place, and the file that was at the name stays as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/types.h"

namespace interchange {

enum ExportFormat : std::uint8_t {
  kFixedField = 0,
  kDelimited = 1,
  kDif = 2,
  kQuillgrid4 = 3,
  kWorksheet123 = 4,
  kXlsx = 5,  // a workbook of typed cells (xlsx_writer.h)
  kCsv = 6,   // UTF-8 CSV with a header row (csv_writer.h)
};
inline constexpr std::uint8_t kLastExportFormat = kCsv;

inline constexpr int kMaxExportFields = 255;      // the worksheet column table holds 255 columns
inline constexpr int kExportRecordSize = 4096;    // one record (line or row of cells)
inline constexpr int kMaxExportFileName = 80;
inline constexpr std::int32_t kWorksheetRowLimit = 32767;  // rows 0..32766: a signed 16-bit count

// Status codes of the writers (beside 101 and 104 of the text file access).
inline constexpr host::Status kExportRecordTooLong = 1040;  // Fixed-Field/Delimited line over 4096 bytes
inline constexpr host::Status kWorksheetFull = 1041;        // a worksheet holds no more rows; the file stays valid
inline constexpr host::Status kTooManyExportFields = 1042;  // OpenExport with more than 255 fields (or fewer than 0)
inline constexpr host::Status kExportNotWholeYet = 1045;    // SyncExport of a workbook, whole only when closed

// Starts a new file for fileName (written aside; an existing name that is a link or a special
// file is refused with kNotRegularFile), writes the format's header and resets the writer.
// The Quillgrid4 header comes from "Blank.Qgd" in the host's base directory (message 68
// and the DOS status when it cannot be read, 101 when it is shorter than 2560 bytes).
// A format code above 6 is refused with status 1; a name of more than 80 characters
// with 3 (it is never cut).
void OpenExport(std::string_view fileName, std::int16_t fieldCount, std::uint8_t format, host::Status& status);

// The header row of the formats that have one (XLSX and CSV): the exported fields' names in
// the host's code page, in export order, right after OpenExport. The other formats have
// none and ignore it.
void PutExportHeader(std::span<const std::string_view> names, host::Status& status);

// width: the field's export length; the padded width in Fixed-Field (texts are cut at 80
// characters, the field is padded to its whole width, at most 255) and the column width of
// the worksheets, ignored elsewhere. A put beyond the field count is refused with
// kTooManyExportFields; the first put of a worksheet row past the row limit with
// kWorksheetFull; a Fixed-Field or Delimited field that would make the line pass 4096 bytes
// with kExportRecordTooLong (the field is left out; the caller abandons the record). A
// worksheet row whose cells pass 4096 bytes shows message 71 once and keeps the cells that
// fitted; the status stays 0.
void PutLongField(std::int32_t value, std::int16_t width, host::Status& status);
void PutShortField(std::int16_t value, std::int16_t width, host::Status& status);
// A time of day HHMMSS: in XLSX a time cell (hh:mm:ss), in CSV the text HH:MM:SS, in the
// other formats as PutLongField.
void PutTimeField(std::int32_t value, std::int16_t width, host::Status& status);
void PutLogicalField(std::int16_t value, std::int16_t width, host::Status& status);  // bit 0 = true
void PutTextField(std::string_view value, std::int16_t width, host::Status& status);  // at most 80 characters taken
void PutAmountField(const host::Amount& value, std::int16_t width, host::Status& status);
void PutNumberField(const host::Amount& value, std::int16_t width, host::Status& status);
void PutAccountField(const host::Account& value, std::int16_t width, host::Status& status);
// dayNumber 0 is no date; picture such as "mm/dd/yy" (at most 20 characters) for the text
// formats (the worksheets write real date cells).
void PutDateField(std::int32_t dayNumber, std::string_view picture, std::int16_t width, host::Status& status);
// A field that has no text form (raw-byte types): an empty text, so that later fields keep
// their columns.
void PutEmptyField(std::int16_t width, host::Status& status);

// One exported field of a record: where it starts in the record, its type code, the length
// of its descriptor (a text's capacity in characters) and its export length.
struct ExportColumn {
  std::int16_t offset;
  std::uint8_t type;
  std::int16_t fieldLength;
  std::int16_t width;
};
// Whether the open export takes a record's fields in one PutExportRecord (CSV, whose rows
// are built straight from the record) rather than one put a field.
bool ExportTakesRecords();
// All the fields of one record in export order, each written as the put of its type would
// write it; then EndExportRecord. Only when ExportTakesRecords (status 1 otherwise).
void PutExportRecord(const std::uint8_t* record, std::span<const ExportColumn> columns, std::string_view datePicture,
                     host::Status& status);

void EndExportRecord(host::Status& status);
// Puts everything ended so far in the file.
void FlushExport(host::Status& status);
// Puts everything ended so far in the file and on the disk (fdatasync): the records it
// counts survive a power cut. After a failed write it syncs the records kept.
void SyncExport(host::Status& status);
// Writes the trailer, completes the header, syncs the file and puts it in place (renamed
// onto its name, the folder synced); closed on every path. status is the first failure of
// these steps or the write failure that spoiled the export; on any failure the file is
// removed, the old file at the name stays, and ExportRecordsWritten is 0. A record whose
// fields were put but that was not ended is not written.
void CloseExport(host::Status& status);
// Closes the export without putting anything in place (the old file at the name stays).
void AbandonExport();

// The write failure that cut the file back (0: none), also once CloseExport has run.
host::Status ExportWriteFailure();

// Whether the export is a workbook, whose full sheet ends the writing but not the run: the
// records past its last row are counted as left out.
bool ExportIsWorkbook();

// Records ended without error since OpenExport (the true count, also past the DIF field);
// after a failed write, the whole records written before it; after a failed close, 0.
std::int32_t ExportRecordsWritten();

}  // namespace interchange
