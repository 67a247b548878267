// Fuzzes the description that "hostctl define" reads: a description that parses lays out
// inside the record, and its definition written to the store reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/fuzz_support.h"
#include "host/store/key_encoding.h"
#include "hostctl/definitions.h"
#include "interchange/data_dictionary.h"

// Sets up a data set once for the process; each input then writes its definition into it under the
// name FUZZ, replacing the last.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("HOSTCTL");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using host::fuzzing::Require;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  hostctl::FileDefinition def;
  std::string error;
  // A refused description must come with a message, since that text is all the user of the command
  // gets to see.
  if (!hostctl::ParseDefinitionText(text, "fuzz.def", def, error)) {
    Require(!error.empty());
    return 0;
  }
  Require(def.recordLength >= 1 && def.recordLength <= interchange::kMaxDataRecordSize);
  host::KeyDefinitions keys = hostctl::StoreKeysOf(def);
  // StoreKeysOf leaves unused key numbers with no segments, so only numbers that have some are
  // held against the record length.
  for (const host::KeyDefinition& key : keys.key)
    Require(key.segmentCount == 0 || host::store::KeyFitsRecord(key, def.recordLength));

  if (!hostctl::WriteDefinition("FUZZ", def, error)) return 0;  // e.g. a name the record cannot hold
  hostctl::FileDefinition back;
  Require(hostctl::ReadDefinition("FUZZ", back, error));
  // The description text is not compared, because ReadDefinition does not load it.
  Require(back.recordLength == def.recordLength && back.fields.size() == def.fields.size() &&
          back.keys.size() == def.keys.size());
  // Offsets are not stored but laid out again on reading, so comparing them checks that both paths
  // reach the same layout.
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const auto &a = def.fields[i], &b = back.fields[i];
    Require(a.name == b.name && a.type == b.type && a.length == b.length && a.decimals == b.decimals &&
            a.offset == b.offset);
  }
  // Both sides are sorted by key number, so equal positions hold the same key.
  for (std::size_t i = 0; i < def.keys.size(); ++i)
    Require(def.keys[i].number == back.keys[i].number && def.keys[i].unique == back.keys[i].unique &&
            def.keys[i].fields == back.keys[i].fields);
  return 0;
}
