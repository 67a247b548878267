// Paths and file tests (0801h, 0802h, 190Ah, 1908h, 1901h, 0800h).
//
// Host paths are texts of at most 80 characters; '\' and '/' both separate directories.
// A name starting with a drive letter ("C:") is an invalid drive (status 15). The file
// tests answer both for files of the store (record and keyed files) and for ordinary files
// on disk, with DOS wildcard rules ('*', '?', and NAME.* also matching NAME). The store is
// searched first, so a data file is found in the store even where an earlier export of the
// same name lies on disk beside it; FileScope narrows a search to one kind.
#pragma once

#include <string_view>

#include "host/environment.h"
#include "host/types.h"

namespace host {

// 0801h: the base directory (ending in '/') followed by name; cut at the capacity of path.
void HostBasePath(std::string_view name, TextRef path);
// 0802h: the data directory of the data-location fields, followed by name. With the
// six-backslash text in field B the result is that text followed by name.
void HostDataPath(std::string_view name, const EnvironmentBlock& env, TextRef path);
enum class FileScope {
  kStoreAndDisk,  // files of the store first, then ordinary files on disk
  kStoreOnly,     // record and keyed files only (data files, file definitions)
  kDiskOnly,      // ordinary files only (interchange files, layouts, list files)
};

// 190Ah: is there a file (of the store or on disk) matching the pattern?
bool HostFileExists(std::string_view pattern, FileScope scope = FileScope::kStoreAndDisk);
// 1908h: the name (without directory) of the first file matching the pattern: the first of
// the store in name order, else the first on disk in name order. Status 18 when none, 3
// when the directory does not exist, 15 for a drive letter.
void HostFindFile(std::string_view pattern, TextRef found, Status& status,
                  FileScope scope = FileScope::kStoreAndDisk);
// The host's own check before a program writes an ordinary file at path (nothing is
// written): 0 when a file can be made or replaced there; 3 when its directory does not
// exist; 5 when the directory, or the file already there, cannot be written to (also on a
// read-only file system); kIsDirectory when path names a folder; 15 for a drive letter;
// kBadName when the last part of path is not a file name of the disk (IsDiskFileName).
Status HostCheckWritePath(std::string_view path);
// Whether something already has exactly that path (the file a write there replaces).
bool HostPathExists(std::string_view path);
// 1901h: removes the ordinary file named (never a directory, never a file of the store).
void HostRemoveFile(std::string_view path, Status& status);
// 0800h: creates a new empty work file exclusively in the base directory and gives its
// name (without directory).
void HostWorkFileName(TextRef name, Status& status);

// Whether name is a plain host file name: 1 to 8 characters before an optional '.' and
// 1 to 3 characters after it, none of them a separator, wildcard, control character, blank
// or one of the other characters DOS refuses in names (" + , : ; < = > [ ] |).
// Every name that comes from outside is checked with it before it reaches a file.
bool IsPlainFileName(std::string_view name);
// Whether name can name an ordinary file the programs write (an export target): any name
// the disk takes, of any length up to 255 bytes and with any extension, but not "." or
// "..", and none of a separator, a wildcard of the file tests ('*', '?'), a control
// character, or a blank at either end (which nobody sees on the screen).
bool IsDiskFileName(std::string_view name);

}  // namespace host
