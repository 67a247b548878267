// hostctl expdef: writes or shows the export definition of a data file.
#include <cstdio>
#include <iostream>
#include <string>

#include "export/definition_builder.h"
#include "export/definition_store.h"
#include "host/record_files.h"
#include "host/types.h"
#include "hostctl/command_registry.h"
#include "interchange/export_writers.h"

namespace {

// Kept apart from the option list because a usage error prints only this part, while --help prints
// both.
constexpr const char* kSynopsis =
    "usage: hostctl expdef NAME [--format F] [--field NAME:LENGTH]... [--sift K TEXT]...\n"
    "                           [--active K] [--sort N] [--date PICTURE] [--mark] [--target FILE]\n"
    "       hostctl expdef NAME --show\n";
constexpr const char* kUsage =
    "Writes the export definition of data file NAME (filedefs/NAME.EXP), replacing one that\n"
    "exists, or shows it with --show.\n"
    "  --format F          0-6 or fixed, delimited, dif, quillgrid4, 123, xlsx, csv (default quillgrid4)\n"
    "  --field NAME:LENGTH a field to export with its output length, in output order; without\n"
    "                      any --field every field is exported with its default length\n"
    "  --sift K TEXT       sift criteria K (1-3)\n"
    "  --active K          the sift criteria that select the records (0: none, the default)\n"
    "  --sort N            the sort key of the record order (0: physical order, the default)\n"
    "  --date PICTURE      date picture: mm/dd/yy (default), yyyymmdd, mmddyy, dd/mm/yy,\n"
    "                      ddmmyy, yymmdd, mmddyyyy, ddmmyyyy; xlsx and csv without --date: YYYY-MM-DD\n"
    "  --mark              mark each exported record as exported\n"
    "  --target FILE       the target file (default: data directory, NAME and the format's\n"
    "                      extension)\n";

// Returns the exit code so that callers can write "return Fail(...)": 1 when the work itself
// fails, against 2 from Usage for a command line that cannot be understood.
int Fail(const std::string& message) {
  std::cerr << "hostctl expdef: " << message << "\n";
  return 1;
}

int Usage(const std::string& message) {
  std::cerr << "hostctl expdef: " << message << "\n" << kSynopsis << "(hostctl expdef --help tells more)\n";
  return 2;
}

// Accepts digits with an optional leading minus; a plus sign, blanks or a lone "-" are refused,
// and value is then left as it was. Only the form is checked, so callers that need a range, such
// as --sift, test it themselves.
bool ParseWhole(const std::string& text, int& value) {
  // Nine characters at most keep the number within int (999999999 is below 2147483647), so
  // std::stoi below cannot throw for its range.
  if (text.empty() || text.size() > 9) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (std::size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return false;
  value = std::stoi(text);
  return true;
}

// Puts a backslash before quotes and backslashes, so that the end of a shown text stays
// recognizable: a"b is printed as "a\"b".
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Stored texts start with a length byte. Capping it at max keeps a damaged length from reaching
// past the text's place in the record. The view points into the caller's buffer, so it must be
// used before the next record is read into that buffer.
std::string_view StoredText(const std::uint8_t* at, int max) {
  return {reinterpret_cast<const char*>(at + 1), static_cast<std::size_t>(std::min<int>(at[0], max))};
}

// Prints the records as they are stored, without the data dictionary.
int Show(const std::string& name) {
  host::LString<80> path;
  if (!recouter::DefinitionPath(name, path)) return Fail("\"" + name + "\" is not a plain data file name");
  host::Handle handle = host::kNoHandle;
  host::Status status = 0;
  host::HostOpenRecordFile(path.view(), handle, status);
  if (status != 0) return Fail("data file " + name + " has no export definition (" + std::string(path.view()) + ")");
  recouter::DefinitionRecord record;
  // Record 0 is the header, whose two counts locate the rest: field records come first, from
  // record 1, and sift records follow them. With 3 fields and 2 sifts, records 1 to 3 are fields
  // and records 4 and 5 are sifts.
  host::HostReadRecord(handle, 0, record.bytes, status);
  if (status != 0) {
    host::HostCloseRecordFile(handle, status);
    return Fail("the header of " + std::string(path.view()) + " cannot be read (status " + std::to_string(status) + ")");
  }
  namespace d = recouter::expdef;
  // The d:: offsets count from the third byte of the record; the header type is read from the byte
  // just before it.
  const std::uint8_t* data = record.bytes + 2;
  std::uint8_t type = record.bytes[1];
  int fields = host::GetInt16(data + d::kFieldCount);
  int sifts = host::GetInt16(data + d::kSiftCount);
  std::cout << "file " << StoredText(data + d::kFileName, 8) << "\n";
  std::cout << "header type " << int(type) << "\n";
  std::cout << "format " << int(data[d::kFormat]) << " " << recouter::FormatName(data[d::kFormat]) << "\n";
  // Only a header of type kHeader has a date picture of its own; for others mm/dd/yy is printed.
  // The target's place depends on the type in the same way.
  std::cout << "date " << (type == d::kHeader ? StoredText(data + d::kDateFormat, 20) : "mm/dd/yy") << "\n";
  std::cout << "sort " << host::GetInt16(data + d::kSortKey) << "\n";
  std::cout << "mark " << (data[d::kMark] ? "yes" : "no") << "\n";
  std::cout << "active " << host::GetInt16(data + d::kActiveSift) << "\n";
  std::cout << "target " << Quoted(StoredText(data + (type == d::kHeader ? d::kTarget : d::kOldTarget), 40)) << "\n";
  // An unreadable field or sift record is shown with a question mark and counted, and the listing
  // goes on. The count only decides the exit code at the end.
  int failures = 0;
  for (int k = 1; k <= fields; ++k) {
    host::HostReadRecord(handle, k, record.bytes, status);
    if (status != 0) {
      std::cout << "field ? (record " << k << " cannot be read)\n";
      ++failures;
      continue;
    }
    // A field record has its output length as a 16-bit number at byte 2 and its name, length byte
    // first, at byte 4. A sift record has its text at byte 2 already.
    std::cout << "field " << StoredText(record.bytes + 4, 40) << " " << host::GetInt16(record.bytes + 2) << "\n";
  }
  for (int k = 1; k <= sifts; ++k) {
    host::HostReadRecord(handle, fields + k, record.bytes, status);
    if (status != 0) {
      std::cout << "sift " << k << " ? (record cannot be read)\n";
      ++failures;
      continue;
    }
    std::cout << "sift " << k << " " << Quoted(StoredText(record.bytes + 2, 240)) << "\n";
  }
  host::HostCloseRecordFile(handle, status);
  return failures ? 1 : 0;
}

// Collects the options in choices first and acts only when all words have been read, so a bad
// option is reported before anything is written and the order of the options does not matter.
int RunExpdef(const hostctl::CommandArgs& args) {
  const auto& w = args.words;
  if (hostctl::WantsHelp(w)) {
    std::cout << kSynopsis << kUsage;
    return 0;
  }
  if (w.empty() || w[0].starts_with("--")) return Usage("the data file NAME is missing");
  recouter::DefinitionChoices choices;
  choices.fileName = w[0];
  bool show = false;
  bool dateGiven = false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::string& option = w[i];
    // Takes the word after the option and moves i onto it, so that the loop does not read it as an
    // option itself. The word is taken whatever it looks like, which lets -1 through as a number.
    // A null result means the command line ended.
    auto value = [&](const char* what) -> const std::string* {
      if (i + 1 >= w.size()) return nullptr;
      (void)what;
      return &w[++i];
    };
    if (option == "--show") {
      show = true;
    } else if (option == "--mark") {
      choices.markExported = true;
    } else if (option == "--format") {
      const std::string* v = value("format");
      if (!v) return Usage("--format needs a value");
      if (!recouter::ParseFormatName(*v, choices.format))
        return Usage("--format \"" + *v + "\" is not one of 0-6, fixed, delimited, dif, quillgrid4, 123, xlsx, csv");
    } else if (option == "--field") {
      const std::string* v = value("field");
      if (!v) return Usage("--field needs NAME:LENGTH");
      // The last colon separates the length, so a name may contain colons: A:B:10 is field A:B
      // with length 10. A colon in first place would leave the name empty and is refused.
      std::size_t colon = v->rfind(':');
      int length = 0;
      if (colon == std::string::npos || colon == 0 || !ParseWhole(v->substr(colon + 1), length))
        return Usage("--field \"" + *v + "\" is not NAME:LENGTH");
      choices.fields.emplace_back(v->substr(0, colon), length);
    } else if (option == "--sift") {
      // This option takes two words, so both are checked for here and skipped together below. A
      // second --sift with the same K replaces the first text.
      if (i + 2 >= w.size()) return Usage("--sift needs K and TEXT");
      int k = 0;
      if (!ParseWhole(w[i + 1], k) || k < 1 || k > 3) return Usage("--sift \"" + w[i + 1] + "\": K is not one of 1 to 3");
      choices.sifts[k - 1] = w[i + 2];
      i += 2;
    } else if (option == "--active" || option == "--sort") {
      const std::string* v = value("number");
      int n = 0;
      // Either number is checked for its form only and handed on to WriteDefinition with its sign.
      if (!v || !ParseWhole(*v, n)) return Usage(option + " needs a whole number");
      (option == "--active" ? choices.activeSift : choices.sortKey) = n;
    } else if (option == "--date") {
      const std::string* v = value("date");
      if (!v) return Usage("--date needs a picture");
      choices.datePicture = *v;
      dateGiven = true;
    } else if (option == "--target") {
      const std::string* v = value("target");
      if (!v) return Usage("--target needs a file name");
      choices.target = *v;
    } else {
      return Usage("unknown option \"" + option + "\"");
    }
  }
  if (show) {
    // Exactly two words, NAME and --show, are allowed; this also refuses options given before
    // --show, which would otherwise be ignored silently.
    if (w.size() != 2) return Usage("--show takes no other options");
    return Show(choices.fileName);
  }
  // Without --date the typed formats keep their dates in ISO form (YYYY-MM-DD).
  if (!dateGiven && choices.format >= interchange::kXlsx) choices.datePicture.clear();
  std::string error;
  if (!recouter::WriteDefinition(choices, error)) return Fail(error);
  return 0;
}

hostctl::CommandRegistrar expdefCommand{"expdef", "write (or --show) the export definition of a data file", RunExpdef};

}  // namespace
