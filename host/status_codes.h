// The status words the host hands back. DOS codes keep their DOS numbers; the host's own
// codes sit in a range DOS never used. Each has a text in the message file (set 0,
// message number 1000 + code), which HostReportError shows for a %S parameter.
#pragma once

#include "host/types.h"

namespace host::status {

inline constexpr Status kOk = 0;
// DOS codes
inline constexpr Status kFileNotFound = 2;
inline constexpr Status kPathNotFound = 3;
inline constexpr Status kTooManyOpenFiles = 4;
inline constexpr Status kAccessDenied = 5;
inline constexpr Status kInvalidHandle = 6;
inline constexpr Status kInvalidDrive = 15;
inline constexpr Status kNotSameDevice = 17;
inline constexpr Status kNoMoreFiles = 18;
inline constexpr Status kNotReady = 21;
// Conventions of the programs
inline constexpr Status kEndOfFile = 101;  // also: no such record, a field text that failed its check
inline constexpr Status kDiskFull = 104;
inline constexpr Status kNoImportOpen = 105;
inline constexpr Status kNotAWorksheet = 113;
inline constexpr Status kRecordTooLong = 1040;
// The host's own codes
inline constexpr Status kDuplicateKey = 2001;   // an add or rewrite would duplicate a unique key
inline constexpr Status kStoreCorrupt = 2002;   // the store's database is damaged or not ours
inline constexpr Status kBadName = 2003;        // a file name that is not a plain host name
inline constexpr Status kStoreBusy = 2004;      // another process holds the store
inline constexpr Status kNoTransaction = 2005;  // end or abandon without a begin
inline constexpr Status kNotKeyed = 2006;       // a keyed service on a file without keys
inline constexpr Status kNoCurrentRecord = 2007;  // rewrite or delete before a read
inline constexpr Status kBadRecordLength = 2008;  // a record of the wrong length for its file
inline constexpr Status kStoreError = 2009;     // any other failure of the store
inline constexpr Status kAmountOverflow = 2010; // an amount that does not fit its 10 bytes
inline constexpr Status kStoreOffline = 2011;   // the store's server cannot be reached or the connection was lost
inline constexpr Status kIsDirectory = 2012;    // a name to write a file to names a folder
inline constexpr Status kNotRegularFile = 2013; // a link, a FIFO or a device where a regular file must be
inline constexpr Status kIoError = 2014;        // the disk reported an I/O error (EIO)
inline constexpr Status kFileTooLarge = 2015;   // a file read whole is larger than any real one of its kind

}  // namespace host::status
