// CSV as RFC 4180 writes it: fields separated by ',', a field in double quotes may hold
// ',', '"' (doubled) and line breaks; lines end in CRLF or LF.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace hostctl {

struct CsvReader {
  std::istream& in;
  int line = 0;       // the line the last record read started on
  int nextLine = 1;

  // A record longer than any data file's record could come from (4096 bytes of raw
  // fields as hex, every field quoted) is refused rather than read without end.
  static constexpr std::size_t kMaxRecordBytes = 1 << 20;

  explicit CsvReader(std::istream& input) : in(input) {}
  // Reads the next record into fields; false at the end of the input. A quote that is
  // never closed, text after a closing quote, or a record of more than kMaxRecordBytes
  // gives false with error set.
  bool Next(std::vector<std::string>& fields, std::string& error);
};

// Appends one field, quoted when it holds ',', '"', CR or LF.
void AppendCsvField(std::string& out, const std::string& field);

}  // namespace hostctl
