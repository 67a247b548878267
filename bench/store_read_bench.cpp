// Reading every record of a keyed file through the host, beside a bare sqlite3_step loop
// over the same table in the same run: by record number, and in the order of key 1.
//
//   store_read_bench [RECORDS [DIR]]     (default 1000000 records, a fresh folder in /tmp)
//
// Each way is timed three times; the best time counts. The bare loops copy each record
// into a buffer as the host does, so both sides do the same useful work.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "host/host_state.h"
#include "host/keyed_files.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/store/sqlite_backend.h"
#include "host/transactions.h"

namespace {

constexpr int kRecordLength = 100;  // int32 code at 0 (key 1), LSTRING(30) name at 4 (key 2), the rest data

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

template <class F>
double Best(F run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    long n = run();
    double t = Seconds(start);
    if (n <= 0) {
      std::fprintf(stderr, "a read loop read nothing\n");
      std::exit(1);
    }
    best = std::min(best, t);
  }
  return best;
}

bool Make(const std::string& path, long records) {
  host::KeyDefinitions keys{};
  keys.key[0].segmentCount = 1;
  keys.key[0].segments[0] = {0, 4, host::SegmentType::kInt32};
  keys.key[1].segmentCount = 1;
  keys.key[1].segments[0] = {4, 31, host::SegmentType::kText};
  host::Status s;
  host::CreateKeyedFile(path, kRecordLength, keys, s);
  if (s != 0) return false;
  host::Handle h;
  host::HostOpenKeyedFile(path, 1, 1, h, s);
  std::vector<std::int32_t> codes(static_cast<std::size_t>(records));
  std::iota(codes.begin(), codes.end(), 0);
  std::shuffle(codes.begin(), codes.end(), std::mt19937(42));  // key order is not record order
  host::HostBeginTransaction(s);
  std::vector<std::uint8_t> r(kRecordLength);
  for (long i = 0; i < records && s == 0; ++i) {
    std::fill(r.begin(), r.end(), static_cast<std::uint8_t>(i));
    host::PutInt32(r.data(), codes[static_cast<std::size_t>(i)]);
    int n = std::snprintf(reinterpret_cast<char*>(r.data() + 5), 30, "customer %08d", codes[static_cast<std::size_t>(i)] % 50000);
    r[4] = static_cast<std::uint8_t>(n);
    host::HostAddKeyed(h, r, s);
  }
  if (s == 0) s = host::HostEndTransaction();
  host::Status ignored;
  host::HostCloseKeyedFile(h, ignored);
  return s == 0;
}

// The bare loop: one statement stepped to its end, each record copied out.
long BareLoop(sqlite3* db, const char* sql, std::uint8_t* buffer) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return -1;
  long n = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    int size = std::min(sqlite3_column_bytes(s, 0), kRecordLength);
    std::memcpy(buffer, sqlite3_column_blob(s, 0), static_cast<std::size_t>(size));
    ++n;
  }
  sqlite3_finalize(s);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::string root;
  if (argc > 2) {
    root = argv[2];
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "storebenchXXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  std::filesystem::create_directories(root + "/base");
  std::filesystem::create_directories(root + "/data");
  if (!host::StartHost("BENCH", root + "/base", root + "/data", 46377)) return 1;
  std::string path = root + "/data/BENCH";

  auto start = Clock::now();
  if (!Make(path, records)) {
    std::fprintf(stderr, "the benchmark file could not be made\n");
    return 1;
  }
  std::printf("made %ld records of %d bytes in %.1f s\n", records, kRecordLength, Seconds(start));

  sqlite3* db = nullptr;
  if (sqlite3_open_v2((root + "/data/" + host::store::kStoreFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK)
    return 1;
  std::uint8_t buffer[kRecordLength];

  double bareNumber = Best([&] { return BareLoop(db, "SELECT data FROM t1 ORDER BY recno", buffer); });
  double hostNumber = Best([&] {
    host::Handle h;
    host::Status s;
    host::HostOpenRecordFile(path, h, s);
    long n = 0;
    for (std::int32_t i = 0;; ++i) {
      host::HostReadRecord(h, i, buffer, s);
      if (s != 0) break;
      ++n;
    }
    host::HostCloseRecordFile(h, s);
    return n == records ? n : -1;
  });
  double bareKey = Best([&] { return BareLoop(db, "SELECT data FROM t1 ORDER BY k1, recno", buffer); });
  double hostKey = Best([&] {
    host::Handle h;
    host::Status s;
    host::HostOpenKeyedFile(path, 1, 1, h, s);
    long n = 0;
    std::int32_t last = -1;
    for (host::HostReadKeyed(h, buffer, host::kReadFirst, s); s == 0; host::HostReadKeyed(h, buffer, host::kReadNext, s)) {
      std::int32_t code = host::GetInt32(buffer);
      if (code <= last) return -1L;  // not in key order
      last = code;
      ++n;
    }
    host::HostCloseKeyedFile(h, s);
    return n == records ? n : -1;
  });
  sqlite3_close(db);

  auto line = [&](const char* what, double bare, double hosted) {
    std::printf("%-18s bare loop %8.0f records/s   host %8.0f records/s   ratio %.2f\n", what, records / bare,
                records / hosted, hosted / bare);
  };
  line("by record number", bareNumber, hostNumber);
  line("by key 1", bareKey, hostKey);
  host::StopHost();
  if (argc <= 2) std::filesystem::remove_all(root);
  return 0;
}
