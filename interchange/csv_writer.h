// The UTF-8 CSV export: a header row of the field names, then one row a record, fields
// separated by commas and rows ended by CR LF, no end-of-text byte. A field holding a
// comma, a quote or a line break is quoted, its quotes doubled. Texts are converted from
// the host's code page; a text a spreadsheet would take for a formula (starting with =, +,
// -, @, tab or CR) gets an apostrophe in front, so it is shown and never run. Every text is
// quoted, so that a reader that takes quoted fields as texts keeps "00123" a text. Numbers are
// written with their decimals, logicals as TRUE and FALSE, dates by the export's picture or,
// without one, as YYYY-MM-DD; an empty date is an empty field.
//
// The export writers (export_writers.h) hand every call of a CSV export to these.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/types.h"
#include "interchange/export_writers.h"

namespace interchange::csv {

void Open(std::string_view fileName, std::int16_t fieldCount, host::Status& status);
void HeaderRow(std::span<const std::string> names, host::Status& status);  // names in UTF-8
void PutText(std::string_view codePageText, host::Status& status);
void PutWhole(std::int64_t value, host::Status& status);
void PutAmount(const host::Amount& value, host::Status& status);
void PutLogical(bool value, host::Status& status);
void PutDate(std::int32_t dayNumber, std::string_view picture, host::Status& status);
void PutEmpty(host::Status& status);
// A time of day HHMMSS as HH:MM:SS; a value that is no time of day as its number.
void PutTime(std::int32_t hhmmss, host::Status& status);
// The fields of one record, in the order of columns, each as its call above writes it (a
// text's length byte is taken only up to the field's length): one call a row instead of
// one a field. EndRow ends it.
void PutRecord(const std::uint8_t* record, std::span<const ExportColumn> columns, std::string_view datePicture,
               host::Status& status);
void EndRow(host::Status& status);
void Flush(host::Status& status);
// Writes the rows ended so far and puts the file on the disk (fdatasync).
void Sync(host::Status& status);
// The records whole in the file (a failed write cuts the file back to its whole rows).
std::int32_t RowsKept();
// Writes the rest, syncs and closes.
void Close(host::Status& status);
// Drops the file: nothing is put in place.
void Abandon();

// Whether a text needs the formula guard: it starts with = + - @ tab or CR, or with
// apostrophes before one of these (so that taking the guard off gives it back whole).
bool StartsLikeAFormula(std::string_view text);

// Appends one field's text to a row: quoted when it must be (or always); guard puts the
// apostrophe in front of a formula-like text.
void AppendField(std::string& row, std::string_view utf8, bool guard, bool alwaysQuote);

}  // namespace interchange::csv
