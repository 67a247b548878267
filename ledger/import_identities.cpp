// The GJimport file: opening (and creating in an older data set), looking up and adding.
#include "ledger/import_identities.h"

#include <cstring>

#include "host/keyed_files.h"
#include "host/paths.h"
#include "host/status_codes.h"
#include "ledger/file_access.h"
#include "ledger/ledger_layouts.h"

namespace ledger {

namespace {

// Keeps the import identities behind one open handle that every function here shares.
// OpenImportIdentities must come first: lookups and additions report an invalid handle without it,
// while closing an unopened file succeeds. A lookup puts the digest and occurrence into a blank
// record, whose bytes serve the host both as the key and as the place for the result.
host::Handle identities = host::kNoHandle;

}  // namespace

void OpenImportIdentities(bool create, host::Status& status) {
  status = 0;
  if (identities != host::kNoHandle) return;
  const std::string path = DataPathOf(kImportIdentityFileName);
  if (!host::HostFileExists(path, host::FileScope::kStoreOnly)) {
    if (!create) {
      status = host::status::kFileNotFound;
      return;
    }
    host::KeyDefinitions keys;
    const FileLayout* layout = LedgerFileLayout(kImportIdentityFileName);
    // Record length and keys come from the shared layout; without them no file is created.
    if (layout == nullptr || !KeyDefinitionsOf(*layout, keys)) {
      status = host::status::kStoreError;
      return;
    }
    host::CreateKeyedFile(path, layout->recordLength, keys, status);
    if (status != 0) return;
  }
  host::HostOpenKeyedFile(path, 1, 1, identities, status);
  // The other functions take any handle but kNoHandle as open, and a later open would return at
  // once with status 0.
  if (status != 0) identities = host::kNoHandle;
}

void CloseImportIdentities(host::Status& status) {
  status = 0;
  if (identities == host::kNoHandle) return;
  host::HostCloseKeyedFile(identities, status);
  identities = host::kNoHandle;
}

void FindImportIdentity(const host::Digest& digest, std::int32_t occurrence, ImportIdentity& found,
                        host::Status& status) {
  if (identities == host::kNoHandle) {
    status = host::status::kInvalidHandle;
    return;
  }
  // Only the key fields are set, so after a failed read found is not an identity; go by status.
  found = ImportIdentity{};
  std::memcpy(found.RecordDigest, digest.data(), digest.size());
  found.Occurrence = occurrence;
  host::HostReadKeyed(identities, BytesOf(found), host::kReadExact, status);
}

void FindFirstImportIdentity(std::span<const IdentityKey> keys, ImportIdentity& found, int& which,
                             host::Status& status) {
  which = -1;
  found = ImportIdentity{};
  if (identities == host::kNoHandle) {
    status = host::status::kInvalidHandle;
    return;
  }
  std::vector<ImportIdentity> asked(keys.size());
  std::vector<std::span<std::uint8_t>> records;
  // The spans point into asked, which therefore has its full size beforehand and must not grow
  // before the read.
  records.reserve(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::memcpy(asked[k].RecordDigest, keys[k].digest.data(), keys[k].digest.size());
    asked[k].Occurrence = keys[k].occurrence;
    records.push_back(BytesOf(asked[k]));
  }
  host::HostReadKeyedFirstOf(identities, records, which, status);
  // Records were added in the order of keys, so which indexes both: a hit on the second key gives
  // 1.
  if (status == 0) found = asked[static_cast<std::size_t>(which)];
}

void FindImportIdentities(const host::Digest& digest, std::int32_t occurrence, std::vector<ImportIdentity>& found,
                          host::Status& status) {
  found.clear();
  ImportIdentity identity{};
  FindImportIdentity(digest, occurrence, identity, status);
  // Duplicates follow each other on key 1. If occurrence 1 was posted twice, both are collected
  // and a record of occurrence 2 ends the loop.
  while (status == 0 && std::memcmp(identity.RecordDigest, digest.data(), digest.size()) == 0 &&
         identity.Occurrence == occurrence) {
    found.push_back(identity);
    host::HostReadKeyed(identities, BytesOf(identity), host::kReadNext, status);
  }
  // Running into another key or the end of the file is the normal finish. Other errors are passed
  // on, with found holding what was read so far.
  if (status == 0 || status == host::status::kEndOfFile) status = 0;
}

void PutImportIdentity(const ImportIdentity& identity, host::Status& status) {
  if (identities == host::kNoHandle) {
    status = host::status::kInvalidHandle;
    return;
  }
  host::HostAddKeyed(identities, ConstBytesOf(identity), status);
}

}  // namespace ledger
