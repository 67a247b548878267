// Program start-up: host::RunProgram is the main of each program. It reads the options
// (each with an environment-variable fallback), builds the environment block and the
// import request, opens the store and the terminal, calls the program's entry, closes
// everything and returns the exit status: 0 when no error message was shown, 1 when one
// was, 2 for bad options; a program may ask for another status of a run without an error
// message (HostSetCompletionStatus: JRNLIN's 3, some entries rejected and saved).
//
// Options: --base DIR (SUITE_BASE), --data DIR (SUITE_DATA), --today YYYY-MM-DD
// (SUITE_TODAY, default the system date), --keys SCRIPT (SUITE_KEYS) and --screen FILE
// (SUITE_SCREEN) for the headless terminal, --help; RECOUTER takes the export name as its
// one argument (SUITE_EXPORT); JRNLIN takes --import FILE --layout FILE
// --format fixed|delimited|dif|worksheet --exceptions NAME [--no-imported-mark]
// [--post-repeats] [--dry-run] (SUITE_IMPORT, SUITE_LAYOUT, SUITE_FORMAT, SUITE_EXCEPTIONS,
// SUITE_NO_IMPORTED_MARK, SUITE_POST_REPEATS, SUITE_DRY_RUN). A path too long for
// its field of the import request (80 characters for the import file, 41 for the layout) is
// stored relative to the current directory when that form fits, else refused.
#pragma once

#include <string_view>

namespace host {

using ProgramEntry = void (*)();

int RunProgram(int argc, char** argv, std::string_view programName, ProgramEntry entry);

// Ends the program from anywhere inside its entry (the ledger's CloseAndExit): unwinds to
// RunProgram, which closes everything as after a normal return.
[[noreturn]] void HostExitProgram();

// The exit status of the run when it shows no error message (default 0); one shown makes
// it 1 whatever this says.
void HostSetCompletionStatus(int status);

}  // namespace host
