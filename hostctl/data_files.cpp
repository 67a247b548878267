/*
 * Turns CSV text into a data file and back, both steered by the field definition that
 * ReadDefinition supplies for the name. A load matches the header row to fields, then inside one
 * transaction replaces the file and appends a record for each row; an error on the way closes the
 * handle and abandons the transaction. A dump opens the file, walks the record numbers from 0 to
 * the end and prints each live record in definition order. The two command handlers at the bottom
 * check their arguments, call these functions and turn the result into an exit code: 0 for
 * success, 1 for a failure, 2 for wrong usage.
 */
#include "hostctl/data_files.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host_state.h"
#include "host/keyed_files.h"
#include "host/messages.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/store/store.h"
#include "host/transactions.h"
#include "hostctl/command_registry.h"
#include "hostctl/csv.h"
#include "hostctl/definitions.h"
#include "hostctl/field_text.h"

namespace hostctl {

namespace {

// The parenthesised meaning is added only when StatusMeaning has a text, so a code without one
// prints as its bare number, such as "status 7".
std::string StatusText(host::Status s) {
  std::string meaning = host::StatusMeaning(s);
  return "status " + std::to_string(s) + (meaning.empty() ? "" : " (" + meaning + ")");
}

// The two parts are joined with no separator between them, so dataDir must already end in one.
std::string DataPath(std::string_view name) { return host::State().dataDir + std::string(name); }

// Both load and dump ask this first, because an empty dataDir would turn DataPath into a bare name
// relative to the working directory.
bool NeedDataDirectory(std::string& error) {
  if (host::State().dataDir.empty()) {
    error = "no data directory: give --data DIR or set SUITE_DATA";
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The header row: every column names a field of def, no field twice. Column c holds the
// field columnField[c]; fieldColumn[f] is the column of field f, or -1.
bool MatchHeader(const FileDefinition& def, const std::vector<std::string>& cells, std::string_view name,
                 std::vector<int>& columnField, std::vector<int>& fieldColumn, std::string& problem) {
  // For fields A, B, C and the header "C,A", columnField becomes {2, 0} and fieldColumn becomes
  // {1, -1, 0}. The first gives the expected width of a row, the second finds the cell for a
  // field.
  columnField.clear();
  fieldColumn.assign(def.fields.size(), -1);
  std::unordered_map<std::string, int> fieldNamed;  // the last field of a name, as before
  // When two fields fold to the same name the later index overwrites the earlier one, so a column
  // of that name fills the later field.
  for (std::size_t f = 0; f < def.fields.size(); ++f)
    fieldNamed[host::store::FoldName(def.fields[f].name)] = static_cast<int>(f);
  for (std::size_t c = 0; c < cells.size(); ++c) {
    // Cells are folded just as the field names were, so the header is matched by folded name and
    // not byte for byte.
    auto named = fieldNamed.find(host::store::FoldName(cells[c]));
    int found = named == fieldNamed.end() ? -1 : named->second;
    if (found < 0) {
      problem = "the column \"" + cells[c] + "\" is no field of " + std::string(name);
      return false;
    }
    // A value of 0 or more means an earlier column already claimed this field; without this test
    // the later column would silently win.
    if (fieldColumn[found] >= 0) {
      problem = "the field " + cells[c] + " has two columns";
      return false;
    }
    fieldColumn[found] = static_cast<int>(c);
    columnField.push_back(found);
  }
  return true;
}

// The data file made anew and empty (keyed when def has keys), open in h.
bool RecreateDataFile(const FileDefinition& def, const std::string& path, host::Handle& h, std::string& problem) {
  host::Status s;
  host::store::FileEntry existing;
  // The old file is deleted only if the store has one, so a first load is no error. LoadDataFile
  // calls this inside its transaction, which makes the deletion part of what an abandon undoes.
  if (host::store::FindStoreFile(path, existing) == host::status::kOk) {
    host::HostDeleteFile(path, s);
    // The comma expression first sets problem and then yields false as the return value; the later
    // checks use the same form.
    if (s != host::status::kOk) return problem = path + ": cannot replace it: " + StatusText(s), false;
  }
  // A definition without keys gets a plain record file; otherwise StoreKeysOf supplies the key
  // segments, which rely on the offsets ReadDefinition has laid out.
  if (def.keys.empty())
    host::HostCreateRecordFile(path, static_cast<std::int16_t>(def.recordLength), s);
  else
    host::CreateKeyedFile(path, static_cast<std::int16_t>(def.recordLength), StoreKeysOf(def), s);
  if (s != host::status::kOk) return problem = path + ": cannot create it: " + StatusText(s), false;
  // The new file's non-unique key indexes are built once at the end: inserting every key
  // into its index record by record grows slower than the records as the file grows.
  s = host::store::DeferKeyIndexes(path);
  if (s != host::status::kOk) return problem = path + ": cannot prepare it: " + StatusText(s), false;
  // The open comes after the index deferral, so the deferral is in place before the first record
  // can be appended through h.
  host::HostOpenRecordFile(path, h, s);
  if (s != host::status::kOk) return problem = path + ": cannot open it: " + StatusText(s), false;
  return true;
}

}  // namespace

// The definition and the header are checked before the transaction begins, so a missing definition
// or an unknown column is reported without touching the existing data file. Rows are then
// converted and written one at a time, so the whole CSV is never held in memory here.
bool LoadDataFile(std::string_view name, std::istream& csv, std::string_view source, long& count,
                  std::string& error) {
  count = 0;
  if (!NeedDataDirectory(error)) return false;
  FileDefinition def;
  if (!ReadDefinition(name, def, error)) return false;

  CsvReader reader(csv);
  std::vector<std::string> cells;
  std::string problem;
  auto at = [&](int line) { return std::string(source) + ", line " + std::to_string(line); };
  // Next returns false both for an empty input and for malformed CSV; an empty problem tells that
  // the input simply had no row.
  if (!reader.Next(cells, problem)) {
    error = problem.empty() ? std::string(source) + ": no header row of field names" : at(reader.line) + ": " + problem;
    return false;
  }
  // A spreadsheet may start its UTF-8 CSV with a byte order mark.
  if (!cells.empty() && cells[0].rfind("\xEF\xBB\xBF", 0) == 0) cells[0].erase(0, 3);
  std::vector<int> columnField, fieldColumn;
  if (!MatchHeader(def, cells, name, columnField, fieldColumn, problem)) {
    error = at(reader.line) + ": " + problem;
    return false;
  }

  std::string path = DataPath(name);
  host::Status s;
  // The transaction must begin before RecreateDataFile deletes the old file, or a bad row further
  // down could not bring that file back.
  host::HostBeginTransaction(s);
  if (s != host::status::kOk) {
    error = path + ": cannot begin a transaction: " + StatusText(s);
    return false;
  }
  // kNoHandle marks that nothing is open yet, so fail knows whether there is a file to close.
  host::Handle h = host::kNoHandle;
  // Closes the file first, then abandons the transaction. The statuses of both go into a throwaway
  // variable, since the error worth reporting is the one passed in.
  auto fail = [&](const std::string& what) {
    host::Status ignored;
    if (h != host::kNoHandle) host::HostCloseRecordFile(h, ignored);
    host::HostAbandonTransaction(ignored);
    error = what;
    return false;
  };

  if (!RecreateDataFile(def, path, h, problem)) return fail(problem);

  // One buffer serves every row. Its length is at least 1, because ReadDefinition refuses a
  // definition whose record would be empty.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(def.recordLength));
  // Descriptor 2 is standard error, where the counts go; when it is redirected to a file or a pipe
  // no progress text is written.
  const bool progress = ::isatty(2);  // a count on a long load, for a person watching
  while (reader.Next(cells, problem)) {
    // A blank line arrives as a single empty cell. With a one-column header that is also how a row
    // with an empty value looks, so there it is kept and loaded as a record.
    if (cells.size() == 1 && cells[0].empty() && columnField.size() != 1) continue;  // a blank line
    if (cells.size() != columnField.size())
      return fail(at(reader.line) + ": " + std::to_string(cells.size()) + " fields where the header has " +
                  std::to_string(columnField.size()));
    // The buffer still holds the previous row, so it is zeroed to keep bytes that no field writes,
    // such as gaps between fields, from carrying over.
    std::fill(record.begin(), record.end(), 0);
    // The loop runs over the definition's fields and not over the columns, so a field left out of
    // the header is converted too, from an empty text.
    for (std::size_t f = 0; f < def.fields.size(); ++f) {
      const std::string empty;
      const std::string& text = fieldColumn[f] < 0 ? empty : cells[static_cast<std::size_t>(fieldColumn[f])];
      if (!TextToField(def.fields[f], text, record, problem))
        return fail(at(reader.line) + ", field " + def.fields[f].name + ": " + problem);
    }
    host::HostAppendRecord(h, record, s);
    // Unique keys are checked as each record is appended, which lets the message name the row that
    // repeats a value. Only the non-unique indexes are deferred.
    if (s == host::status::kDuplicateKey)
      return fail(at(reader.line) + ": a second record with the same value of a unique key");
    if (s != host::status::kOk) return fail(at(reader.line) + ": cannot write the record: " + StatusText(s));
    ++count;
    // The carriage return makes each count overwrite the last one on the same terminal line.
    if (progress && count % 100000 == 0) std::cerr << "\r" << name << ": " << count << " records" << std::flush;
  }
  // Ends the progress line, and only when at least one count was printed, which first happens at
  // 100000 records.
  if (progress && count >= 100000) std::cerr << "\n";
  // The row loop also stops on malformed CSV, which leaves its text in problem. Without this test
  // a file broken halfway would be committed as a short load.
  if (!problem.empty()) return fail(at(reader.line) + ": " + problem);
  host::HostCloseRecordFile(h, s);
  h = host::kNoHandle;
  host::HostEndTransaction(s);
  if (s != host::status::kOk) {
    error = path + ": the load could not be committed: " + StatusText(s);
    return false;
  }
  return true;
}

// Rows go to out as they are read, so after a failed read the header and the earlier rows have
// already been written; the caller must look at the result, not at the output alone.
bool DumpDataFile(std::string_view name, std::ostream& out, std::string& error) {
  if (!NeedDataDirectory(error)) return false;
  FileDefinition def;
  if (!ReadDefinition(name, def, error)) return false;
  std::string path = DataPath(name);
  host::Handle h;
  host::Status s;
  host::HostOpenRecordFile(path, h, s);
  if (s != host::status::kOk) {
    error = path + ": cannot open the data file: " + StatusText(s);
    return false;
  }
  host::store::OpenFile* file = host::store::FileOf(h);
  std::string line;
  for (std::size_t f = 0; f < def.fields.size(); ++f) {
    if (f) line += ',';
    AppendCsvField(line, def.fields[f].name);
  }
  out << line << '\n';
  std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max(def.recordLength, 1)));
  // Record numbers start at 0 and the loop has no upper bound of its own: it ends at the first
  // status other than kOk.
  for (std::int32_t n = 0;; ++n) {
    bool deleted = false;
    s = host::store::ReadByNumber(*file, n, record, &deleted);
    if (s != host::status::kOk) break;
    // A deleted record still takes up a number, so it is stepped over and does not end the dump.
    if (deleted) continue;
    line.clear();
    for (std::size_t f = 0; f < def.fields.size(); ++f) {
      if (f) line += ',';
      AppendCsvField(line, FieldToText(def.fields[f], record));
    }
    out << line << '\n';
  }
  // The close gets its own status variable because s still holds the reason the loop ended, which
  // is tested next.
  host::Status closeStatus;
  host::HostCloseRecordFile(h, closeStatus);
  // Running off the end is the normal way out; another status means the dump is incomplete.
  if (s != host::status::kEndOfFile) {
    error = path + ": a read failed: " + StatusText(s);
    return false;
  }
  // Flushing first brings buffered write errors, such as a full disk, into the stream state before
  // it is tested.
  out.flush();
  if (!out) {
    error = "the output cannot be written";
    return false;
  }
  return true;
}

namespace {

int RunLoad(const CommandArgs& args) {
  if (WantsHelp(args.words)) {
    std::cout << "usage: hostctl load NAME CSV\n"
                 "Creates or replaces the data file NAME of the data directory from the CSV file CSV: a header\n"
                 "row of field names, then one record a row. Dates YYYY-MM-DD (empty: no date), times HH:MM:SS,\n"
                 "amounts as decimal text, logicals T or F, accounts as their parts joined by '-' (1000-01-000),\n"
                 "raw-byte fields (types 19 to 21) as hexadecimal digits, texts as they are; fields left out of\n"
                 "the header are zero. The file is UTF-8; texts are kept in the data set's code page (437, or\n"
                 "858 with \"code_page = 858\" in HOST.INI), and a character it lacks is refused. A bad row\n"
                 "changes nothing.\n";
    return 0;
  }
  if (args.words.size() != 2) {
    std::cerr << "hostctl load: give the data file name and the CSV file: hostctl load NAME CSV\n";
    return 2;
  }
  if (!IsDataFileName(args.words[0])) {
    std::cerr << "hostctl load: \"" << args.words[0] << "\" is not a data file name (1 to 8 characters, no extension)\n";
    return 2;
  }
  // Only a regular file is loaded: a device or a pipe would be read without end.
  std::error_code ec;
  // A path that does not exist passes this test and is reported by the open below as unreadable.
  if (std::filesystem::exists(args.words[1], ec) && !std::filesystem::is_regular_file(args.words[1], ec)) {
    std::cerr << "hostctl load: " << args.words[1] << ": is not a regular file\n";
    return 1;
  }
  // Binary mode hands the CSV reader the bytes as they are, without line-end translation.
  std::ifstream in(args.words[1], std::ios::binary);
  if (!in) {
    std::cerr << "hostctl load: " << args.words[1] << ": cannot be read\n";
    return 1;
  }
  // Needs no initial value, since LoadDataFile sets it to 0 before anything can fail.
  long count;
  std::string error;
  if (!LoadDataFile(args.words[0], in, args.words[1], count, error)) {
    std::cerr << "hostctl load: " << error << "\n";
    return 1;
  }
  std::cout << args.words[0] << ": " << count << " records loaded\n";
  return 0;
}

int RunDump(const CommandArgs& args) {
  if (WantsHelp(args.words)) {
    std::cout << "usage: hostctl dump NAME\n"
                 "Writes every record of the data file NAME as CSV on standard output, in physical order,\n"
                 "after a header row of the field names, in the forms \"hostctl load\" reads, in UTF-8.\n";
    return 0;
  }
  if (args.words.size() != 1) {
    std::cerr << "hostctl dump: give the data file name: hostctl dump NAME\n";
    return 2;
  }
  if (!IsDataFileName(args.words[0])) {
    std::cerr << "hostctl dump: \"" << args.words[0] << "\" is not a data file name (1 to 8 characters, no extension)\n";
    return 2;
  }
  std::string error;
  if (!DumpDataFile(args.words[0], std::cout, error)) {
    std::cerr << "hostctl dump: " << error << "\n";
    return 1;
  }
  return 0;
}

const CommandRegistrar kLoad{"load", "make a data file from CSV: load NAME CSV", RunLoad};
const CommandRegistrar kDump{"dump", "print a data file as CSV: dump NAME", RunDump};

}  // namespace

}  // namespace hostctl
