// Numbered messages (0B00h to 0B04h).
//
// Message texts of sets 0, 1 and 8 live in the message file MESSAGES.TXT of the base
// directory: one message a line, "set number text", where the text may hold %1 %2 %3 for
// the detail parameters and %S1 %S2 %S3 for a parameter that is a status code (shown as
// the number followed by its meaning). A detail text holds its parameters separated by
// the byte 0x1F; HostStatusText and HostAppendDetail set parameter k.
#pragma once

#include <string_view>

#include "host/types.h"

namespace host {

inline constexpr char kDetailSeparator = '\x1F';

// 0B02h: shows message messageNo of messageSet with its parameters filled from detail and
// the routine name, in a message window (waiting for a key) and as one line on standard
// error: "RECOUTER: ExportTheSucker: <text>". Marks the run as having shown an error
// (exit status 1).
void HostReportError(std::int16_t messageNo, std::int16_t messageSet, std::string_view detail, std::string_view routine);
// 0B04h: parameter paramNo of detail := the decimal text of value (a status or a number).
void HostStatusText(std::int32_t value, std::int16_t paramNo, TextRef detail);
// 0B03h: parameter paramNo of detail := text.
void HostAppendDetail(std::string_view text, std::int16_t paramNo, TextRef detail);
// 0B01h: the text of the message with its parameters filled (no routine name).
void HostMessageText(std::int16_t messageNo, std::int16_t messageSet, std::string_view detail,
                     std::string_view routine, TextRef text);
// 0B00h: a one-line notice, acknowledged with a key.
void HostNotice(std::string_view text);
// A line of the run's outcome for standard output (what an unattended run has done): written
// at once, or, while a real terminal is drawn on standard output, once it is restored.
void HostWriteOutput(std::string_view line);


// The meaning of a status code ("file not found"), from the message file.
std::string StatusMeaning(Status status);
// How many error messages HostReportError has shown in this run.
int ErrorsShown();

}  // namespace host
