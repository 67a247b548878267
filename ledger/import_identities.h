// The import identities of the general journal: for every entry posted from an import file,
// which record of which file it came from, so that no record is ever posted twice by
// accident (a re-run after a crash or a failure, the same file imported again, two files
// that overlap).
//
// File GJimport, a keyed file of the data directory beside GJheader, GJdetail and GJtext,
// with its file definition (ledger_layouts.h), so that hostctl dump and RECOUTER show it.
// One record (130 bytes) per posted entry:
//
//   offset  field              type               meaning
//   0       RecordDigest       raw, 32 bytes      SHA-256 of the entry's values in their
//                                                 canonical form (IdentityKind 1), or of the
//                                                 record's raw bytes (kind 0: its lines each
//                                                 ended by CR LF, as older runs recorded it)
//   32      Occurrence         long               1 for the first entry of this digest in its
//                                                 import file, k for the k-th (the k-th copy
//                                                 of an identical entry is another entry)
//   36      TransactionNumber  long               the transaction the entry was posted as
//   40      RunDate            date               the day of the run that posted it
//   44      RunTime            time (HHMMSS)      the time of day that run started
//   48      ImportFile         LSTRING(80)        the import file's name as the request gave it
//   129     IdentityKind       byte               what RecordDigest digests: 0 the record's raw
//                                                 bytes (identities recorded before entries
//                                                 were known by their values), 1 the entry's
//                                                 values (entry_identity.h of the journal);
//                                                 the pad byte of ImportFile in the file's
//                                                 definition, so older records hold 0
//
// Key 1: RecordDigest, Occurrence (duplicates kept: a record posted again on purpose adds
// an identity). Key 2: TransactionNumber, unique.
//
// A run looks an entry up by its values first and then by its raw bytes, so that a data set
// whose entries were recorded by their bytes does not post them again. Both digests are
// SHA-256 of different texts: one never stands for the other.
//
// The identity is added inside the entry's own unit (transactions.h), after its journal
// records and before the unit ends: the entry and its identity are durable together or not
// at all, so an entry lost with an uncommitted group is posted by the next run, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/digest.h"
#include "host/types.h"

namespace ledger {

inline constexpr const char* kImportIdentityFileName = "GJimport";

#pragma pack(push, 1)
struct ImportIdentity {
  std::uint8_t RecordDigest[32];   // 0  \ key 1
  std::int32_t Occurrence;         // 32 /
  std::int32_t TransactionNumber;  // 36: key 2
  std::int32_t RunDate;            // 40: day number
  std::int32_t RunTime;            // 44: HHMMSS
  host::LString<80> ImportFile;    // 48
  std::uint8_t IdentityKind;       // 129
};

enum ImportIdentityKind : std::uint8_t { kIdentityOfBytes = 0, kIdentityOfValues = 1 };
#pragma pack(pop)
static_assert(sizeof(ImportIdentity) == 130);
static_assert(offsetof(ImportIdentity, Occurrence) == 32);
static_assert(offsetof(ImportIdentity, TransactionNumber) == 36);
static_assert(offsetof(ImportIdentity, RunDate) == 40);
static_assert(offsetof(ImportIdentity, RunTime) == 44);
static_assert(offsetof(ImportIdentity, ImportFile) == 48);
static_assert(offsetof(ImportIdentity, IdentityKind) == 129);

// Opens GJimport on key 1 for reading and writing. A data set whose ledger was set up
// before the file existed gets it, empty, now when create is set; else status 2.
void OpenImportIdentities(bool create, host::Status& status);
void CloseImportIdentities(host::Status& status);
// The first identity of digest and occurrence: status 0 when found, 101 when none.
void FindImportIdentity(const host::Digest& digest, std::int32_t occurrence, ImportIdentity& found,
                        host::Status& status);
// The key of an identity: a digest and its occurrence.
struct IdentityKey {
  host::Digest digest;
  std::int32_t occurrence = 0;
};
// The first identity of the first of keys that has one (which: its index), in one read:
// status 0 when found, 101 when none has any.
void FindFirstImportIdentity(std::span<const IdentityKey> keys, ImportIdentity& found, int& which,
                             host::Status& status);
// Every identity of digest and occurrence (a record posted again on purpose has several),
// in the order they were added; status 0 also when there is none.
void FindImportIdentities(const host::Digest& digest, std::int32_t occurrence, std::vector<ImportIdentity>& found,
                          host::Status& status);
void PutImportIdentity(const ImportIdentity& identity, host::Status& status);

}  // namespace ledger
