// Fuzzes the store's trust in its catalog and schema: the input rewrites the catalog row of
// a keyed file (its record length, stored as any SQL type, and its keys) and may add a
// schema object of its own, behind the host's back. The host then opens, writes and reads
// the file: a store with a foreign object is refused, and a damaged catalog is refused or
// read within the record.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/fuzz_support.h"
#include "host/keyed_files.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/store/store.h"

namespace {

using host::fuzzing::Require;

std::vector<std::uint8_t> g_keys;  // the file's own keys column

sqlite3* Direct() {
  sqlite3* db = nullptr;
  Require(sqlite3_open((host::fuzzing::Data() + "STORE.DB").c_str(), &db) == SQLITE_OK);
  sqlite3_busy_timeout(db, 1000);
  return db;
}

void Exec(sqlite3* db, const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

std::string Quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host::fuzzing::StartDataSet("JRNLIN");
  host::KeyDefinitions keys{};
  keys.key[0].segmentCount = 2;
  keys.key[0].segments[0] = {0, 9, host::SegmentType::kText};
  keys.key[0].segments[1] = {10, 4, host::SegmentType::kInt32};
  keys.key[1].segmentCount = 1;
  keys.key[1].unique = true;
  keys.key[1].segments[0] = {14, 10, host::SegmentType::kAmount};
  host::Status s = 0;
  host::CreateKeyedFile(host::fuzzing::Data() + "F.DAT", 34, keys, s);
  Require(s == 0);
  host::store::CloseStore();
  sqlite3* db = Direct();
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT keys FROM catalog WHERE name = 'F.DAT'", -1, &q, nullptr);
  Require(sqlite3_step(q) == SQLITE_ROW);
  auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(q, 0));
  g_keys.assign(blob, blob + sqlite3_column_bytes(q, 0));
  sqlite3_finalize(q);
  sqlite3_close(db);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::uint8_t how = data[0];
  const std::uint8_t* rest = data + 1;
  std::size_t left = size - 1;

  sqlite3* db = Direct();
  sqlite3_stmt* u = nullptr;
  sqlite3_prepare_v2(db, "UPDATE catalog SET record_length = ?1, keys = ?2 WHERE name = 'F.DAT'", -1, &u, nullptr);
  std::size_t lengthBytes = std::min<std::size_t>(left, 4);
  std::int64_t number = 0;
  for (std::size_t i = 0; i < lengthBytes; ++i) number |= static_cast<std::int64_t>(rest[i]) << (8 * i);
  switch (how & 3) {
    case 0: sqlite3_bind_int64(u, 1, static_cast<std::int16_t>(number)); break;
    case 1: sqlite3_bind_int64(u, 1, static_cast<std::int32_t>(number)); break;
    case 2: sqlite3_bind_text(u, 1, reinterpret_cast<const char*>(rest), static_cast<int>(lengthBytes), SQLITE_TRANSIENT); break;
    default: sqlite3_bind_double(u, 1, static_cast<double>(number) / 7.0); break;
  }
  rest += lengthBytes;
  left -= lengthBytes;
  std::vector<std::uint8_t> keys = g_keys;
  if (how & 4) {
    // The input's bytes over the file's own keys (a shorter or longer column when it says so).
    std::size_t n = std::min(left, keys.size());
    std::copy(rest, rest + n, keys.begin());
    if (how & 8) keys.resize(n);
    rest += n;
    left -= n;
  }
  sqlite3_bind_blob(u, 2, keys.data(), static_cast<int>(keys.size()), SQLITE_TRANSIENT);
  sqlite3_step(u);
  sqlite3_finalize(u);

  std::string name(reinterpret_cast<const char*>(rest), left);
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  if (name.empty()) name = "x";
  const std::string objects[] = {"", "CREATE VIEW " + Quoted(name) + " AS SELECT 1",
                                 "CREATE TRIGGER " + Quoted(name) + " BEFORE DELETE ON catalog BEGIN SELECT 1; END",
                                 "CREATE TABLE " + Quoted(name) + " (a)",
                                 "CREATE INDEX " + Quoted(name) + " ON store_info (value)"};
  int object = (how >> 4) % 5;
  bool foreign = object != 0 && sqlite3_exec(db, objects[object].c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);

  host::Handle h = host::kNoHandle;
  host::Status s = 0;
  host::HostOpenKeyedFile(host::fuzzing::Data() + "F.DAT", 1 + ((how >> 7) & 1), 1, h, s);
  if (foreign) Require(s == host::status::kStoreCorrupt);
  if (s == 0) {
    std::uint8_t record[64] = {4, 'A', 'B', 'C', 'D'};
    for (int i = 0; i < 3; ++i) {
      record[10] = static_cast<std::uint8_t>(i);
      host::HostAddKeyed(h, std::span(record, 34), s);
    }
    std::uint8_t buffer[64] = {};
    host::HostReadKeyed(h, std::span(buffer, 34), host::kReadFirst, s);
    while (s == 0) host::HostReadKeyed(h, std::span(buffer, 34), host::kReadNext, s);
    host::HostReadKeyed(h, std::span(buffer, 34), host::kReadAtOrAfter, s);
    host::HostCloseKeyedFile(h, s);
  }
  host::KeyInfo info;
  host::HostGetKeyInfo(host::fuzzing::Data() + "F.DAT", info, s);
  std::vector<host::store::FileEntry> files;
  host::store::ListStoreFiles(host::fuzzing::Data(), files);
  host::store::CloseStore();

  // Back to the file's own catalog row and schema, and no records.
  db = Direct();
  if (foreign) {
    const char* kinds[] = {"", "VIEW", "TRIGGER", "TABLE", "INDEX"};
    Exec(db, std::string("DROP ") + kinds[object] + " " + Quoted(name));
  }
  sqlite3_prepare_v2(db, "UPDATE catalog SET record_length = 34, keys = ?1 WHERE name = 'F.DAT'", -1, &u, nullptr);
  sqlite3_bind_blob(u, 1, g_keys.data(), static_cast<int>(g_keys.size()), SQLITE_STATIC);
  sqlite3_step(u);
  sqlite3_finalize(u);
  sqlite3_stmt* t = nullptr;
  sqlite3_prepare_v2(db, "SELECT table_name FROM catalog WHERE name = 'F.DAT'", -1, &t, nullptr);
  if (sqlite3_step(t) == SQLITE_ROW)
    Exec(db, "DELETE FROM " + std::string(reinterpret_cast<const char*>(sqlite3_column_text(t, 0))));
  sqlite3_finalize(t);
  sqlite3_close(db);
  return 0;
}
