// The one way the programs write a file on disk (export targets, totals, reports,
// exceptions files, settings).
//
// A file that is made anew is written aside: under an exclusive random name in its own
// folder, synced, and only then renamed onto its name and the folder synced, so the old
// file stays whole until the new one is, also across a crash. A file that collects lines
// (a print file, an exceptions file) is appended to in place; a failed sync cuts it back to
// what the last good sync put on the disk.
//
// An existing name that is not a regular file (a symbolic link, a FIFO, a device, a folder)
// is refused: nothing is ever written through a link or into a special file. A replaced
// file keeps its permission bits (and its owner where the process may keep them).
//
// A failed sync or close is final: after it the file is never put in place and its later
// syncs fail too (a sync that succeeds after a failed one proves nothing: the pages it
// would have written may have been dropped).
#pragma once

#include <sys/types.h>

#include <string>

#include "host/types.h"

namespace host {

struct OutputFile {
  int fd = -1;
  std::string path;        // the name the file is written to
  std::string aside;       // the temporary beside it while it is written aside; empty when appending
  bool replacing = false;  // an old file is there (its mode and owner below)
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  off_t syncedSize = 0;    // appending: the size the last good sync put on the disk
  bool broken = false;     // a sync or close failed
  int error = 0;           // the errno of the failure that broke it (0: none)
};

// Whether path may be written: kOk when nothing is there or a regular file is (exists
// tells which, mode its permission bits), kNotRegularFile for anything else, a DOS code
// when it cannot be looked at. Never follows a link at path.
Status CheckOutputName(const std::string& path, bool& exists, mode_t& mode);

// Opens a new file written aside of path (see above). status kNotRegularFile, 3 for a
// missing folder, 5 for one that cannot be written to, 104 for a full disk.
void OpenOutputAside(const std::string& path, OutputFile& out, Status& status);
// Syncs, closes and renames the file onto its name, then syncs the folder; on any failure
// the temporary is removed and the old file stays (status says why). The file is closed
// after it in every case.
void PutOutputInPlace(OutputFile& out, Status& status);
// Opens path for appending (made when missing, exclusively, so that nothing planted in the
// meantime is followed); a special file is refused without waiting for it.
void OpenOutputAppend(const std::string& path, OutputFile& out, Status& status);
// Puts what was written on the disk (fdatasync). Appending, a failure cuts the file back to
// its size at the last good sync.
void SyncOutput(OutputFile& out, Status& status);
// Closes the file. A file written aside that was not put in place is removed (the old one
// stays); an appended one is synced first. status is the first failure.
void CloseOutput(OutputFile& out, Status& status);

// A private folder (mode 0700) beside path, under an exclusive random name, for a library
// that writes a file and its own temporaries by name: nobody else can plant anything in it.
void MakeAsideFolder(const std::string& path, std::string& folder, Status& status);
// Syncs made (a file in an aside folder), gives it the permissions of the file at path (or
// those of a new file), renames it onto path and syncs path's folder.
void PutMadeFileInPlace(const std::string& made, const std::string& path, Status& status);
// Removes the aside folder and whatever is left in it.
void RemoveAsideFolder(const std::string& folder);

// The status of a failed system call on an output file: 104 a full disk (also quota and
// size limits), kIoError an I/O error, 3, 5 and so on as DOS gives them.
Status OutputStatusOfErrno(int err);

// The call every sync of an output file goes through (fdatasync), so that a test can make
// it fail as a failing disk does. nullptr: fdatasync.
using OutputSyncCall = int (*)(int fd);
void SetOutputSyncCall(OutputSyncCall call);
int SyncCall(int fd);

// The permissions a plainly created file gets (0666 less the umask).
mode_t PlainFileMode();

// Opens a file that is read whole or in order (a template, a list, an import, a layout):
// without waiting on a FIFO or a device, and only when it is a regular file of at most
// limit bytes (limit < 0: any size). fd -1 and status 2/3/5, kNotRegularFile or
// kFileTooLarge otherwise.
void OpenInputFile(const std::string& path, long long limit, int& fd, Status& status);

}  // namespace host
