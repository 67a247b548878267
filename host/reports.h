// Report services (0700h to 0717h): a report is built one line at a time (print services
// place values at columns of the current line, HostEndReportLine sends it) and goes where
// the environment block's report destination word (env::kReportDestination) says:
//  - 0 the screen: a viewer in the current window, shown when the report is closed; the user
//    scrolls it (Up, Down, PgUp, PgDn, Home, End) and leaves it with Esc;
//  - 1 the printer: a print file or a print command, from the host settings in the
//    environment block (env::kPrinterKind: 0 file, 1 command; env::kPrinterTarget: the path
//    or the command, which gets the report on its standard input when the report closes);
//    without a target, the print file PRINTER.PRN in the data directory;
//  - 2 and -1 (or the destination name "Disk"): a text file in the data directory named after
//    the report name given to HostOpenReport with the extension .RPT (replaced each time);
//  - 3 standard output (a report that must leave the data set as it is), written when the
//    report is closed; on a real terminal, which it would garble, the viewer instead.
// Lines end in CR LF; a page break is a form feed. After `pageLength` lines (0: no limit) a
// page ends by itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/types.h"

namespace host {

// 0711h: opens the report. name names a disk report (blanks and characters that cannot be in
// a file name are dropped; up to 8 characters are used). headingRows: on the screen, the rows
// of the window above the viewer that the program keeps for its own heading. pageLength: lines
// per page. option, reserved1, reserved2 and title are the caller's (kept, not printed).
// status: 0 when open, otherwise why not (5 a report already open, 3 no data directory, the
// DOS code of a file that cannot be created, 104 disk full); nothing is printed then.
void HostOpenReport(std::string_view name, std::int16_t option, std::int16_t headingRows, std::int16_t reserved1,
                    std::int16_t reserved2, std::int16_t pageLength, std::string_view title, Status& status);
// 0702h: the style of the lines that follow: 0 body, 2 heading (kept apart on the screen).
void HostReportMode(std::int16_t mode);
// 0703h: ends the current page (a form feed; on the screen a blank line).
void HostNewReportPage();
// 0709h: sends the current line (trailing blanks dropped) and starts a new blank one.
void HostEndReportLine();
// 070Ah: sends a line still being built, ends the report (the screen viewer is shown now,
// a print command run; a file is flushed, synced and closed). Does nothing when no report
// is open.
void HostCloseReport();
// The same with a status: 0 when every line of the report reached its destination, else
// the first failure (104 for a full disk). Once a write failed the report is incomplete:
// every later write and the close give that status too.
void HostNewReportPage(Status& status);
void HostEndReportLine(Status& status);
void HostCloseReport(Status& status);
// 070Fh: lines sent on the current page.
std::int16_t HostReportLineNumber();

// Placing values on the current line (columns 1-based, the line is up to 512 columns wide;
// text before column 1 or past the width is cut). Nothing happens while no report is open.
void HostPrintAt(std::string_view text, std::int16_t column);        // 0706h: text from column
void HostPrintCentred(std::string_view text, std::int16_t column);   // 0707h: text centred on column
void HostPrintRight(std::string_view text, std::int16_t column);     // 0705h: text ending at column
void HostPrintNumber(std::int32_t value, std::int16_t column);       // 0713h: decimal from column
void HostPrintNumberRight(std::int32_t value, std::int16_t column);  // 0712h: decimal ending at column
// 070Dh: amount ending at column, with its scale's decimals (HostAmountToText); mode 0 as it
// is, mode 1 with a blank for a zero amount.
void HostPrintAmount(const Amount& value, std::int16_t column, std::int16_t mode);
void HostPrintNumeric(const Amount& value, std::int16_t column);     // 070Bh: amount ending at column
void HostPrintLogical(std::uint8_t value, std::int16_t column);      // 0714h: "Y" or "N" at column
void HostPrintAccount(const Account& value, std::int16_t column);    // 0716h: HostAccountToText at column
void HostPrintDate(std::int32_t dayNumber, std::int16_t column);     // 0717h: HostDateToText at column

// Where a disk report of this name goes (for callers that tell the user, and tests).
std::string ReportFilePath(std::string_view name);

// Fault injection for tests: after `bytes` more bytes a report file's writes fail as on a
// full disk. A negative value switches it off.
void SetReportWriteBudgetForTesting(std::int64_t bytes);

// Whether a report sent to standard output (destination 3) is shown in the viewer instead:
// on a real terminal, which standard output would garble.
bool HostStandardOutputIsViewer();
// Where the last report opened goes, in words: "the screen", "the print file PATH", "the
// print command COMMAND", the disk file's path, or "standard output".
std::string HostLastReportPlace();

}  // namespace host
