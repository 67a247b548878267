/*
 * Builds a FileDefinition from either of two sources, a text description or the records of a
 * stored definition, and writes one back to the store. Both sources go through the same stages:
 * collect the fields, resolve and check the keys against them, sort the keys by number, then lay
 * out the fields. Field limits come from the shared helpers LengthRange, IsSized and IsScaled, so
 * the two paths accept the same ranges. Keys refer to fields by index, so the order of the fields
 * must not change once keys are resolved. StoreKeysOf needs a definition that has been laid out.
 */
#include "hostctl/definitions.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include "host/host_state.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/record_files.h"
#include "host/status_codes.h"
#include "host/store/store.h"
#include "interchange/data_dictionary.h"
#include "interchange/definition_records.h"
#include "values/field_types.h"

namespace hostctl {

namespace {

namespace fd = interchange::fildef;

// Field names are compared in this form, so the parser treats two names as the same field when the
// store's folding makes them equal.
std::string Folded(std::string_view s) { return host::store::FoldName(s); }

// Accepts a word only if all of it is a decimal number within low to high: "12x" converts to 12
// but uses 2 of its 3 characters and is refused. value may be overwritten even when the result is
// false.
bool ParseNumber(const std::string& word, long low, long high, long& value) {
  if (word.empty()) return false;
  std::size_t used = 0;
  // stol throws for a word that is no number and for one too large for a long; both count as a
  // refusal.
  try {
    value = std::stol(word, &used, 10);
  } catch (...) {
    return false;
  }
  return used == word.size() && value >= low && value <= high;
}

std::string StatusText(host::Status s) {
  std::string meaning = host::StatusMeaning(s);
  return "status " + std::to_string(s) + (meaning.empty() ? "" : " (" + meaning + ")");
}

// Keys count an account field as four segments (the field and its three parts).
int SegmentSlots(const FileDefinition& def, const KeyFields& key) {
  // Two account fields make 8 and just fit the limit of 8 the callers apply; one more text field
  // makes 9 and is refused. The indexes must already be known to be in range.
  int n = 0;
  for (int f : key.fields) n += def.fields[f].type == values::kGLAccount ? 4 : 1;
  return n;
}

// The lengths a field of a type may have (a known type): texts and raw bytes at least 1,
// raw bytes up to a record's worth, everything else up to 255.
void LengthRange(const values::FieldKind& kind, long& low, long& high) {
  // A length of 0 is allowed only for kinds that are neither text nor raw bytes.
  bool text = kind.value == values::ValueKind::kText;
  bool raw = kind.size == values::SizeRule::kLength;
  low = (text || raw) ? 1 : 0;
  high = raw ? 4096 : 255;
}

// Types 19 and 20 take their storage size from the decimals word; 2 and 5 their decimals.
bool IsSized(const values::FieldKind& kind) { return kind.size == values::SizeRule::kDecimalsWord; }
bool IsScaled(const values::FieldKind& kind) {
  return kind.value == values::ValueKind::kDollar || kind.value == values::ValueKind::kNumericAmount;
}

// What is wrong with a field read back from a stored definition ("" when nothing): the
// same rules as a description line.
std::string FieldProblem(const FieldDefinition& f) {
  // The type comes from a stored byte and can be up to 255, so an unknown code must be caught
  // before kind is used.
  const values::FieldKind* kind = values::KindOf(f.type);
  if (kind == nullptr) return "the type " + std::to_string(f.type) + " is not a type code 0 to 22";
  long low, high;
  LengthRange(*kind, low, high);
  if (f.length < low || f.length > high)
    return "the length " + std::to_string(f.length) + " is not from " + std::to_string(low) + " to " +
           std::to_string(high);
  // The decimals word is checked only for the types that use it; for other types a stored value is
  // not looked at. For sized types it becomes the field's size in the layout, so a zero or
  // negative one must not get through.
  if (IsSized(*kind) && (f.decimals < 1 || f.decimals > 4096))
    return "the storage size " + std::to_string(f.decimals) + " is not from 1 to 4096";
  if (IsScaled(*kind) && (f.decimals < 0 || f.decimals > 18))
    return "the decimals " + std::to_string(f.decimals) + " are not from 0 to 18";
  return "";
}

}  // namespace

// A dot is refused on top of the plain-name test, because the name stands without an extension and
// DefinitionPath adds ".FIL" itself.
bool IsDataFileName(std::string_view name) {
  return host::IsPlainFileName(name) && name.find('.') == std::string_view::npos;
}

// baseDir is joined as it stands, so it must already end in a separator.
std::string DefinitionPath(std::string_view name) {
  return host::State().baseDir + "filedefs/" + std::string(name) + ".FIL";
}

// Sets size and offset of each field and the record length from the type, length and decimals.
// NextFieldOffset gives the field's place and moves running past it, so the final value is the
// length of the record. It must run again after a change to the fields, and the fields must have
// been checked first.
void LayOutFields(FileDefinition& def) {
  int running = 0;
  for (FieldDefinition& f : def.fields) {
    // Types 19 and 20 carry their storage size in decimals; for the others it follows from the
    // type and the length.
    f.size = (f.type == 19 || f.type == 20) ? f.decimals : values::FieldStorageSize(f.type, f.length);
    f.offset = values::NextFieldOffset(running, f.size);
  }
  def.recordLength = running;
}

namespace {

// A key line whose field names are looked up once every field is known.
struct PendingKey {
  KeyFields key;
  // Names as written in the key line; ResolveKeyFields turns them into the indexes in key.fields.
  std::vector<std::string> names;
  // Kept for messages: an unknown name is found only after the last line has been read.
  int line;
};

// The fields of a definition by folded name, so that a definition of tens of thousands of
// fields is checked in linear time.
using FieldIndex = std::unordered_map<std::string, int>;

// "field NAME TYPE LENGTH [DECIMALS]": the field joins def (and names); false with the problem.
bool ParseFieldLine(const std::vector<std::string>& w, FileDefinition& def, FieldIndex& names, std::string& problem) {
  auto fail = [&](const std::string& what) {
    problem = what;
    return false;
  };
  if (w.size() < 4 || w.size() > 5) return fail("expected \"field NAME TYPE LENGTH [DECIMALS]\"");
  FieldDefinition f;
  f.name = w[1];
  if (f.name.size() > 40) return fail("the field name " + f.name + " is longer than 40 characters");
  // The index stored is the place the field will get when it is pushed at the end. A name left
  // behind by a later refusal does no harm, since the parse stops there.
  if (!names.emplace(Folded(f.name), static_cast<int>(def.fields.size())).second)
    return fail("the field " + f.name + " is defined twice");
  long type, length, decimals = 0;
  if (!ParseNumber(w[2], 0, 22, type)) return fail("the type of " + f.name + " is not a type code 0 to 22: " + w[2]);
  f.type = static_cast<std::uint8_t>(type);
  // The pointer is used without a null test because the code has just been limited to 0 to 22.
  const values::FieldKind& kind = *values::KindOf(f.type);
  long lowLength, highLength;
  LengthRange(kind, lowLength, highLength);
  if (!ParseNumber(w[3], lowLength, highLength, length))
    return fail("the length of " + f.name + " is not a number from " + std::to_string(lowLength) + " to " +
                std::to_string(highLength) + ": " + w[3]);
  f.length = static_cast<std::int16_t>(length);
  bool sized = IsSized(kind);
  bool scaled = IsScaled(kind);
  // A fifth word is a storage size for types 19 and 20 and a number of decimals for types 2 and 5.
  // On another type it is refused, not ignored.
  if (w.size() == 5) {
    if (!sized && !scaled) return fail("decimals apply only to types 2 and 5 (and the size to 19 and 20), not to " + f.name);
    if (!ParseNumber(w[4], sized ? 1 : 0, sized ? 4096 : 18, decimals))
      return fail(std::string(sized ? "the storage size" : "the decimals") + " of " + f.name + " is out of range: " + w[4]);
  } else if (sized) {
    // A scaled type may leave the word out and gets 0 decimals, but a storage size has no usable
    // default because it must be at least 1.
    return fail("types 19 and 20 need their storage size in the DECIMALS column (" + f.name + ")");
  }
  f.decimals = static_cast<std::int16_t>(decimals);
  def.fields.push_back(f);
  return true;
}

// "key N FIELD,FIELD... [unique]": the key joins pending; false with the problem.
bool ParseKeyLine(const std::vector<std::string>& w, int lineNo, std::vector<PendingKey>& pending,
                  std::string& problem) {
  auto fail = [&](const std::string& what) {
    problem = what;
    return false;
  };
  // The field list may hold blanks: "key 2 Name, Code" is "key 2 Name,Code".
  bool unique = w.size() >= 4 && w.back() == "unique";
  // "unique" counts as the option only from the fourth word on, so "key 1 unique" is a key on a
  // field named unique.
  std::string list;
  for (std::size_t i = 2; i < w.size() - (unique ? 1 : 0); ++i) {
    // A comma is put between two words only if neither side has one: "Name," and "Code" join to
    // "Name,Code", and so do "Name" and "Code".
    if (!list.empty() && list.back() != ',' && w[i].front() != ',') list += ',';
    list += w[i];
  }
  if (w.size() < 3 || list.empty()) return fail("expected \"key N FIELD,FIELD... [unique]\"");
  PendingKey p;
  long number;
  // The range matters beyond this line, since StoreKeysOf uses the number less one as an index.
  if (!ParseNumber(w[1], 1, 8, number)) return fail("the key number is not 1 to 8: " + w[1]);
  p.key.number = static_cast<int>(number);
  p.key.unique = unique;
  for (const auto& k : pending)
    if (k.key.number == p.key.number) return fail("key " + w[1] + " is defined twice");
  std::stringstream names(list);
  for (std::string n; std::getline(names, n, ',');) {
    // Catches doubled commas: "A,,B" splits into "A", an empty name and "B".
    if (n.empty()) return fail("an empty field name in the key");
    p.names.push_back(n);
  }
  // Limits the names only. Account fields count for more, but their types are not known until
  // ResolveKeyFields.
  if (p.names.empty() || p.names.size() > 8) return fail("a key has 1 to 8 fields");
  p.line = lineNo;
  pending.push_back(p);
  return true;
}

// The key's field names as indexes into def's fields; false with the problem.
bool ResolveKeyFields(const FileDefinition& def, const FieldIndex& names, PendingKey& p, std::string& problem) {
  // Appends to p.key.fields in the order the names were written, which becomes the order of the
  // key's segments.
  for (const auto& n : p.names) {
    auto it = names.find(Folded(n));
    if (it == names.end()) {
      problem = "the key field " + n + " is not a field of the file";
      return false;
    }
    p.key.fields.push_back(it->second);
  }
  // Comes after the loop because the count needs the type of every field in the key.
  if (SegmentSlots(def, p.key) > 8) {
    problem = "the key takes more than 8 segments (an account field takes 4)";
    return false;
  }
  return true;
}

}  // namespace

bool ParseDefinitionText(std::string_view text, std::string_view source, FileDefinition& def, std::string& error) {
  // Drops whatever the caller's def held, so a failed parse leaves only what this text gave.
  def = FileDefinition{};
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  std::string problem;
  // Reads lineNo when it is called, so the message names the line being worked on at that moment.
  auto fail = [&](const std::string& what) {
    error = std::string(source) + ", line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  std::vector<PendingKey> pending;
  FieldIndex names;
  while (std::getline(in, line)) {
    ++lineNo;
    // Cuts the line at the first '#', in a description as well. Without a '#', find gives npos and
    // substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Blank lines and lines with only a comment have no words left and are passed over, though
    // they still count in lineNo.
    if (w.empty()) continue;
    if (w[0] == "description") {
      // The text is taken from the line and not from the words, so that blanks inside it survive;
      // 11 is the length of the word "description".
      std::size_t at = line.find("description") + 11;
      std::string d = line.substr(at);
      d.erase(0, d.find_first_not_of(" \t"));
      // Also takes off the carriage return of a CRLF line. For a text of blanks only,
      // find_last_not_of gives npos, which plus 1 is 0, so the description becomes empty.
      d.erase(d.find_last_not_of(" \t\r") + 1);
      if (d.size() > 40) return fail("the description is longer than 40 characters");
      def.description = d;
    } else if (w[0] == "field") {
      if (!ParseFieldLine(w, def, names, problem)) return fail(problem);
    } else if (w[0] == "key") {
      if (!ParseKeyLine(w, lineNo, pending, problem)) return fail(problem);
    } else {
      return fail("unknown line \"" + w[0] + "\": expected description, field or key");
    }
  }
  if (def.fields.empty()) {
    error = std::string(source) + ": no field lines";
    return false;
  }
  // Keys are resolved only now, so a key line may stand above the field lines it names.
  for (auto& p : pending) {
    // Sets the line number back to that of the key, so that fail does not name the last line of
    // the text.
    lineNo = p.line;
    if (!ResolveKeyFields(def, names, p, problem)) return fail(problem);
    def.keys.push_back(p.key);
  }
  std::sort(def.keys.begin(), def.keys.end(), [](const KeyFields& a, const KeyFields& b) { return a.number < b.number; });
  LayOutFields(def);
  // Checked last because the record length exists only after the layout.
  if (def.recordLength > interchange::kMaxDataRecordSize) {
    error = std::string(source) + ": the record takes " + std::to_string(def.recordLength) + " bytes, more than " +
            std::to_string(interchange::kMaxDataRecordSize);
    return false;
  }
  return true;
}

// Translates the keys into the store's form, where the place in the array is the key number: key 3
// goes to index 2. Numbers the definition does not use keep a segment count of 0. Every key number
// must be 1 to 8 and the fields must be laid out.
host::KeyDefinitions StoreKeysOf(const FileDefinition& def) {
  host::KeyDefinitions keys{};
  for (const KeyFields& k : def.keys) {
    host::KeyDefinition& key = keys.key[k.number - 1];
    key.unique = k.unique;
    for (int index : k.fields) {
      const FieldDefinition& f = def.fields[index];
      // Each field adds one segment with its full size. An account field is a single segment here
      // too, although SegmentSlots counts it as four.
      key.segments[key.segmentCount++] = host::KeySegment{
          static_cast<std::uint16_t>(f.offset), static_cast<std::uint16_t>(f.size), values::KeySegmentType(f.type)};
    }
  }
  return keys;
}

// Replaces the stored definition within one transaction: delete the old file, create the new one,
// then append one header record, the fields in order and the keys. Offsets are not written, since
// ReadDefinition works them out again. Any failure before the commit abandons the transaction,
// which takes back the deletion as well.
bool WriteDefinition(std::string_view name, const FileDefinition& def, std::string& error) {
  if (!IsDataFileName(name)) {
    error = "\"" + std::string(name) + "\" is not a data file name (1 to 8 characters, no extension)";
    return false;
  }
  std::string path = DefinitionPath(name);
  std::string dir = host::State().baseDir + "filedefs";
  host::store::DatabaseId db;
  host::Status s = host::store::DatabaseOf(dir, true, db);
  if (s != host::status::kOk) {
    error = dir + ": " + StatusText(s) + " (has the data set been made with \"hostctl init\"?)";
    return false;
  }
  s = host::store::BeginTransaction(db);
  // Abandoning does not assign s, so the message still shows the status of the step that failed.
  auto failWith = [&](const std::string& what) {
    host::store::AbandonTransaction(db);
    error = path + ": " + what + ": " + StatusText(s);
    return false;
  };
  if (s != host::status::kOk) return failWith("cannot begin");

  host::store::FileEntry existing;
  // A missing old file is the normal case for a new definition, so only a deletion that was tried
  // can fail here.
  if (host::store::FindStoreFile(path, existing) == host::status::kOk) {
    host::HostDeleteFile(path, s);
    if (s != host::status::kOk) return failWith("cannot replace it");
  }
  host::HostCreateRecordFile(path, host::kVariableLength, s);
  if (s != host::status::kOk) return failWith("cannot create it");
  host::Handle h;
  host::HostOpenRecordFile(path, h, s);
  if (s != host::status::kOk) return failWith("cannot open it");

  // Writes one record as a length byte, a type byte and the payload. The length counts the type
  // byte but not itself: the 41-byte header payload makes a 43-byte record that starts with 42.
  // ReadDefinition takes the 1 off again. A payload must stay within 254 bytes to fit the length
  // byte.
  auto append = [&](std::uint8_t type, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> record(2 + payload.size());
    record[0] = static_cast<std::uint8_t>(1 + payload.size());
    record[1] = type;
    std::copy(payload.begin(), payload.end(), record.begin() + 2);
    host::HostAppendRecord(h, record, s);
    return s == host::status::kOk;
  };
  bool ok = true;
  {
    // The file's own name stands in for a missing description.
    std::string d = def.description.empty() ? std::string(name) : def.description;
    // One length byte and up to 40 characters, padded with zeros.
    std::vector<std::uint8_t> payload(41, 0);
    payload[0] = static_cast<std::uint8_t>(std::min<std::size_t>(d.size(), 40));
    std::memcpy(payload.data() + 1, d.data(), payload[0]);
    ok = append(fd::kHeaderRecord, payload);
  }
  for (const FieldDefinition& f : def.fields) {
    // After a failed append nothing more is written, so s keeps the status of that failure for the
    // message.
    if (!ok) break;
    std::vector<std::uint8_t> p(fd::kFieldPayloadSize, 0);
    host::PutInt16(p.data() + fd::kLength, f.length);
    // The name is stored as a length byte followed by at most 40 characters, the limit
    // ParseFieldLine sets.
    p[fd::kName] = static_cast<std::uint8_t>(std::min<std::size_t>(f.name.size(), 40));
    std::memcpy(p.data() + fd::kName + 1, f.name.data(), p[fd::kName]);
    p[fd::kMarker] = 1;
    p[fd::kKind] = 5;
    p[fd::kTypeCode] = f.type;
    host::PutInt16(p.data() + fd::kDecimals, f.decimals);
    ok = append(fd::kFieldRecord, p);
  }
  for (const KeyFields& k : def.keys) {
    if (!ok) break;
    // Key payloads vary in size: the fixed part is followed by two bytes for each field index.
    std::vector<std::uint8_t> p(fd::kKeyFields + 2 * k.fields.size(), 0);
    p[fd::kKeyNumber] = static_cast<std::uint8_t>(k.number);
    p[fd::kKeyUnique] = k.unique ? 1 : 0;
    p[fd::kKeyFieldCount] = static_cast<std::uint8_t>(k.fields.size());
    for (std::size_t i = 0; i < k.fields.size(); ++i)
      host::PutInt16(p.data() + fd::kKeyFields + 2 * i, static_cast<std::int16_t>(k.fields[i]));
    ok = append(fd::kKeyRecord, p);
  }
  host::Status closeStatus;
  // The file is closed whether or not the writes worked, and before the transaction ends either
  // way. The separate status keeps s intact for failWith.
  host::HostCloseRecordFile(h, closeStatus);
  if (!ok) return failWith("cannot write it");
  s = host::store::EndTransaction(db);
  if (s != host::status::kOk) {
    error = path + ": cannot commit: " + StatusText(s);
    return false;
  }
  return true;
}

// Rebuilds a definition from its stored records in one pass and checks it only afterwards. Offsets
// and record length are computed anew, and the description is left empty because header records
// are skipped. On failure def may hold part of the definition and must not be used.
bool ReadDefinition(std::string_view name, FileDefinition& def, std::string& error) {
  def = FileDefinition{};
  if (!IsDataFileName(name)) {
    error = "\"" + std::string(name) + "\" is not a data file name (1 to 8 characters, no extension)";
    return false;
  }
  std::string path = DefinitionPath(name);
  host::Handle h;
  host::Status s;
  host::HostOpenRecordFile(path, h, s);
  if (s != host::status::kOk) {
    error = path + ": no file definition (" + StatusText(s) + "); write one with \"hostctl define\"";
    return false;
  }
  // Large enough for any length byte: 255 means 254 payload bytes starting at index 2, which end
  // at 256.
  std::vector<std::uint8_t> record(258);
  // Key records are set aside with their record numbers, because their field indexes can be
  // checked only once the number of fields is known.
  std::vector<std::pair<int, std::vector<std::uint8_t>>> keyRecords;
  std::vector<std::int32_t> fieldRecords;  // the record number of each field, for messages
  for (std::int32_t n = 0;; ++n) {
    // Clears the previous record, so that a shorter one is not read together with leftover bytes.
    std::fill(record.begin(), record.end(), 0);
    host::HostReadRecord(h, n, record, s);
    if (s != host::status::kOk) break;
    std::uint8_t type = record[1];
    // The length byte counts the type byte, so the payload is one shorter. A length of 0 gives an
    // empty payload and not a wrapped-around size.
    std::span<const std::uint8_t> payload(record.data() + 2, record[0] > 0 ? record[0] - 1u : 0u);
    // Starts as zeros, so a payload shorter than the full field layout leaves the missing parts
    // zero.
    std::uint8_t current[fd::kFieldPayloadSize] = {};
    // Old field records are converted to the current layout, so the code below has a single form
    // to decode.
    if (type == fd::kOldFieldRecord) {
      interchange::ConvertFieldRecord(payload, std::span<std::uint8_t, fd::kFieldPayloadSize>(current));
    } else if (type == fd::kFieldRecord || type == fd::kRepeatRecord) {
      std::memcpy(current, payload.data(), std::min<std::size_t>(payload.size(), sizeof current));
    } else if (type == fd::kKeyRecord) {
      keyRecords.emplace_back(n, std::vector<std::uint8_t>(payload.begin(), payload.end()));
      continue;
    } else {
      continue;
    }
    FieldDefinition f;
    // The stored length byte could claim up to 255 characters, so it is held to the 40 the name
    // may have.
    f.name.assign(reinterpret_cast<const char*>(current + fd::kName + 1), std::min<int>(current[fd::kName], 40));
    f.type = current[fd::kTypeCode];
    f.length = host::GetInt16(current + fd::kLength);
    f.decimals = host::GetInt16(current + fd::kDecimals);
    // A repeated field stores its own name but takes type, length and decimals from the first
    // earlier field with the same base name, or from the first field of the file if none matches.
    if (type == fd::kRepeatRecord) {
      if (def.fields.empty()) {
        error = path + ", record " + std::to_string(n) + ": a repeated field before any field";
        host::HostCloseRecordFile(h, s);
        return false;
      }
      const FieldDefinition* from = &def.fields[0];
      for (const auto& e : def.fields)
        if (interchange::BaseFieldName(e.name) == interchange::BaseFieldName(f.name)) {
          from = &e;
          break;
        }
      f.type = from->type;
      f.length = from->length;
      f.decimals = from->decimals;
    }
    def.fields.push_back(f);
    fieldRecords.push_back(n);
  }
  // From here on only the collected data is used, so the error returns below have no file to
  // close.
  host::HostCloseRecordFile(h, s);
  // A stored definition is checked as a description is: the store may have been changed
  // behind hostctl, and every length and offset below comes from it.
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    std::string problem = FieldProblem(def.fields[i]);
    if (!problem.empty()) {
      error = path + ", record " + std::to_string(fieldRecords[i]) + ": the definition of " + def.fields[i].name +
              " is not valid: " + problem;
      return false;
    }
  }
  // Nine places let the key numbers 1 to 8 be used as indexes directly.
  bool keyNumbersSeen[9] = {};
  for (const auto& [n, p] : keyRecords) {
    KeyFields k;
    // The size is tested first so that p[0] to p[2] exist. The last test covers the index list: a
    // key of 2 fields needs 3 + 2 * 2 = 7 bytes.
    bool good = p.size() >= 3 && p[0] >= 1 && p[0] <= 8 && p[2] >= 1 && p[2] <= 8 && p.size() >= 3u + 2u * p[2];
    if (good) {
      k.number = p[0];
      k.unique = p[1] != 0;
      for (int i = 0; i < p[2]; ++i) {
        int index = host::GetInt16(p.data() + 3 + 2 * i);
        // The index is a signed 16-bit value, so a negative one has to be refused as well as one
        // past the last field.
        if (index < 0 || index >= static_cast<int>(def.fields.size())) good = false;
        k.fields.push_back(index);
      }
    }
    if (!good) {
      error = path + ", record " + std::to_string(n) + ": a key record that names no fields of the file";
      return false;
    }
    if (keyNumbersSeen[k.number]) {
      error = path + ", record " + std::to_string(n) + ": key " + std::to_string(k.number) + " is defined twice";
      return false;
    }
    keyNumbersSeen[k.number] = true;
    // Has to follow the range check, since SegmentSlots uses the indexes to look up field types.
    if (SegmentSlots(def, k) > 8) {
      error = path + ", record " + std::to_string(n) + ": key " + std::to_string(k.number) +
              " takes more than 8 segments (an account field takes 4)";
      return false;
    }
    def.keys.push_back(k);
  }
  if (def.fields.empty()) {
    error = path + ": the definition has no fields";
    return false;
  }
  // Stored records may hold the keys in any order; sorting gives the same order
  // ParseDefinitionText produces.
  std::sort(def.keys.begin(), def.keys.end(), [](const KeyFields& a, const KeyFields& b) { return a.number < b.number; });
  LayOutFields(def);
  // A length below 1 is possible when the fields take no storage, and LoadDataFile relies on its
  // being refused when it sizes its buffer.
  if (def.recordLength < 1 || def.recordLength > interchange::kMaxDataRecordSize) {
    error = path + ": the fields take " + std::to_string(def.recordLength) + " bytes, not 1 to " +
            std::to_string(interchange::kMaxDataRecordSize);
    return false;
  }
  return true;
}

}  // namespace hostctl
