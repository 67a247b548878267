/*
 * Reads CSV records character by character and quotes fields so that they read back unchanged. The
 * stream and nextLine carry the position from one call of Next to the next.
 */
#include "hostctl/csv.h"

namespace hostctl {

bool CsvReader::Next(std::vector<std::string>& fields, std::string& error) {
  fields.clear();
  error.clear();
  line = nextLine;
  int c = in.get();
  // A final line break therefore adds no record, while an empty line is a record of one empty
  // field.
  if (c == EOF) return false;
  std::string field;
  bool quoted = false, wasQuoted = false;
  for (std::size_t taken = 1;; c = in.get(), ++taken) {
    if (taken > kMaxRecordBytes) {
      error = "a record longer than " + std::to_string(kMaxRecordBytes) + " bytes";
      return false;
    }
    if (quoted) {
      if (c == EOF) {
        error = "a quoted field is never closed";
        return false;
      }
      if (c == '"') {
        if (in.peek() == '"') {
          in.get();
          field += '"';
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++nextLine;
        field += static_cast<char>(c);
      }
      continue;
    }
    if (c == ',' ) {
      // A moved-from string has no specified content, so it is cleared before reuse.
      fields.push_back(std::move(field));
      field.clear();
      wasQuoted = false;
    } else if (c == '\n' || c == EOF) {
      if (c == '\n') ++nextLine;
      // Drops a bare CR left at the end of the input; a CR inside quotes is data and stays.
      if (!field.empty() && field.back() == '\r' && !wasQuoted) field.pop_back();
      fields.push_back(std::move(field));
      return true;
    } else if (c == '\r' && in.peek() == '\n') {
      // CRLF: the LF ends the record
    } else if (c == '"' && field.empty() && !wasQuoted) {
      // Quotes count only at a field's start, so 5" stays plain text.
      quoted = wasQuoted = true;
    } else if (wasQuoted) {
      error = "text after the closing quote of a field";
      return false;
    } else {
      field += static_cast<char>(c);
    }
  }
}

// Writes a"b as "a""b". Separators are the caller's business.
void AppendCsvField(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace hostctl
