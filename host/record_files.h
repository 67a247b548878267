// Record files (0500h to 0509h): records numbered from 0 in the order they were appended,
// of a fixed length or of variable length (record length -1 at creation). Every data file
// of the store is a record file; keyed files are record files with keys (keyed_files.h).
#pragma once

#include <span>
#include <string_view>

#include "host/types.h"

namespace host {

inline constexpr std::int16_t kVariableLength = -1;

// 0500h: opens an existing record file of the store; status 2 when there is none.
void HostOpenRecordFile(std::string_view path, Handle& handle, Status& status);
// 0508h: creates an empty record file (replacing nothing: status 5 when it exists).
void HostCreateRecordFile(std::string_view path, std::int16_t recordLength, Status& status);
// 0509h: deletes a file of the store and its records.
void HostDeleteFile(std::string_view path, Status& status);
// Renames a file of the store within its directory, replacing a file of the new name whole
// (its records go, the renamed file's records take its place) or, on any failure, changing
// neither. Status 5 while either file is open, 2 when fromPath does not exist, 17 when the
// two paths are not in the same directory, kBadName for a name that is not a plain host
// file name.
void HostRenameFile(std::string_view fromPath, std::string_view toPath, Status& status);
// 0507h
void HostCloseRecordFile(Handle handle, Status& status);
// 0502h: reads record recordNumber into buffer. A fixed-length record fills
// min(buffer, length) bytes; a variable-length record is copied and the rest of the
// buffer is zeroed. Status 101 beyond the last record. A deleted record number (records
// of keyed files can be deleted) reads as a zero-filled record with status 0, so that a
// physical read never ends early and record numbers keep their places.
void HostReadRecord(Handle handle, std::int32_t recordNumber, std::span<std::uint8_t> buffer, Status& status);
// The physical-order read of a data file: the record at recordNumber, or when that one was
// deleted the first live record after it; recordNumber is moved to the record read. Status
// 101 when no live record follows.
void HostReadLiveRecord(Handle handle, std::int32_t& recordNumber, std::span<std::uint8_t> buffer, Status& status);
// 0501h: appends a record (a fixed-length file takes exactly its record length).
void HostAppendRecord(Handle handle, std::span<const std::uint8_t> record, Status& status);
// 0503h: replaces record recordNumber.
void HostRewriteRecord(Handle handle, std::int32_t recordNumber, std::span<const std::uint8_t> record, Status& status);

// The number of records (deleted ones included) of an open file, for tools and tests.
std::int32_t HostRecordCount(Handle handle);

}  // namespace host
