// Building an export request from plain choices, for definitions made outside the form.
#include "export/definition_builder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "criteria/sift_program.h"
#include "export/definition_store.h"
#include "export/transfer_loop.h"
#include "host/conversions.h"
#include "host/environment.h"
#include "host/keyed_files.h"
#include "host/paths.h"
#include "interchange/export_writers.h"

namespace recouter {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 may have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Indexed by format number, so the order is part of the stored meaning: "fixed" is 0 and "csv" is
// 6. There must be an entry for every number up to kLastFormat, since the lookups below run that
// far.
constexpr std::string_view kFormatNames[] = {"fixed", "delimited", "dif", "quillgrid4", "123", "xlsx", "csv"};

// Asks the file's key information whether key exists. False always comes with error filled, in one
// wording when the keys cannot be read and another when the key is simply absent.
bool KeyIsDefined(std::string_view fileName, int key, std::string& error) {
  host::EnvironmentBlock environment;
  host::HostGetEnvironment(environment);
  host::LString<255> path;
  host::HostDataPath(fileName, environment, path);
  host::KeyInfo info{};
  host::Status status = 0;
  host::HostGetKeyInfo(path.view(), info, status);
  if (status != 0) {
    error = "sort key " + std::to_string(key) + ": the keys of data file " + std::string(fileName) +
            " cannot be read (status " + std::to_string(status) + ")";
    return false;
  }
  // The bits are counted from the high end of each byte: key 1 is byte 0 shifted by 6, key 7 is
  // byte 0 shifted by 0, and key 8 is byte 1 shifted by 7.
  bool defined = (info.bytes[key / 8] >> (7 - key % 8)) & 1;
  if (!defined) error = "sort key " + std::to_string(key) + " is not a key of data file " + std::string(fileName);
  return defined;
}

}  // namespace

// Accepts a name in any case or the number as plain digits, so "XLSX" and "5" both give 5, while
// "123" is matched as the name of format 4. On false, format keeps its old value.
bool ParseFormatName(std::string_view text, int& format) {
  std::string t = Lower(text);
  for (int f = 0; f <= kLastFormat; ++f) {
    if (t == kFormatNames[f] || t == std::to_string(f)) {
      format = f;
      return true;
    }
  }
  return false;
}

std::string_view FormatName(int format) {
  return format >= 0 && format <= kLastFormat ? kFormatNames[format] : std::string_view("unknown");
}

std::string DatePictureList(std::string_view separator) {
  std::string list;
  for (std::string_view picture : kDatePictures) {
    if (!list.empty()) list += separator;
    list += picture;
  }
  return list;
}

int DefaultFieldLength(const values::FieldDescriptor& field) {
  if (field.type == values::kByte) return 3;
  // An account takes its text's width, whatever length an older definition gave it.
  if (field.type == values::kGLAccount) return std::clamp(host::HostAccountTextWidth(), 1, 255);
  // Keeps the result within what the one-byte length of a field order entry can hold: a length of
  // 0 becomes 1, and 300 becomes 255.
  return std::clamp<int>(field.length, 1, 255);
}

namespace {

// The data file: a plain name with a usable file definition, whose fields fill table.
bool TakeDataFile(const DefinitionChoices& choices, ExportRequest& request, interchange::FieldTable& table,
                  std::string& error) {
  const std::string& name = choices.fileName;
  // The dot is refused separately because the name serves as the stem of the definition file, to
  // which .FIL is added.
  if (!host::IsPlainFileName(name) || name.find('.') != std::string::npos) {
    error = "\"" + name + "\" is not a plain data file name (1 to 8 characters, no directory, extension or wildcard)";
    return false;
  }
  host::Status status = 0;
  interchange::LoadDataDictionary(name, interchange::kLeaveOutHidden, table, status);
  if (status != 0) {
    error = "data file " + name + " has no usable file definition (filedefs/" + name + ".FIL, status " +
            std::to_string(status) + ")";
    return false;
  }
  request.FileName.assign(name);
  SetFields(request, table);
  return true;
}

// The field order: every field at its default length, or the fields named, in their order.
bool TakeFieldOrder(const DefinitionChoices& choices, const interchange::FieldTable& table, ExportRequest& request,
                    std::string& error) {
  if (choices.fields.empty()) {
    // Orders count from 1, because an order of 0 marks a field that is not exported. Without a
    // list of names, fields past the limit are left out rather than refused.
    for (int i = 0; i <= table.last && i < interchange::kMaxExportFields; ++i) {
      request.FieldOrder[i] = {static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(DefaultFieldLength(table[i]))};
    }
  } else {
    if (choices.fields.size() > static_cast<std::size_t>(interchange::kMaxExportFields)) {
      error = "at most 255 fields can be exported";
      return false;
    }
    // FieldOrder is indexed by the field's place in the table, and the position goes into the
    // entry. Naming table field 4 and then field 0 gives entry 4 order 1 and entry 0 order 2.
    int position = 1;
    for (const auto& [fieldName, length] : choices.fields) {
      int found = -1;
      for (int i = 0; i <= table.last; ++i) {
        // The comparison is exact, so upper and lower case count.
        if (table[i].name.view() == fieldName) {
          found = i;
          break;
        }
      }
      if (found < 0) {
        error = "field \"" + fieldName + "\" is not a field of " + choices.fileName;
        return false;
      }
      // A nonzero order means an earlier name in the list took this field; this relies on the
      // request having been cleared first.
      if (request.FieldOrder[found].Order != 0) {
        error = "field \"" + fieldName + "\" is given twice";
        return false;
      }
      // Checked before the narrowing to one byte, where 256 would turn into 0.
      if (length < 1 || length > 255) {
        error = "field \"" + fieldName + "\": length " + std::to_string(length) + " is not within 1 to 255";
        return false;
      }
      request.FieldOrder[found] = {static_cast<std::uint8_t>(position++), static_cast<std::uint8_t>(length)};
    }
  }

  return true;
}

// The three criteria and the active one; each criterion given must compile.
bool TakeSiftCriteria(const DefinitionChoices& choices, ExportRequest& request, std::string& error) {
  for (int k = 1; k <= kSiftCount; ++k) {
    const std::string& text = choices.sifts[k - 1];
    if (text.size() > 240) {
      error = "sift criteria " + std::to_string(k) + " is longer than 240 characters";
      return false;
    }
    SiftText(request, k).assign(text);
  }
  if (choices.activeSift < 0 || choices.activeSift > kSiftCount) {
    error = "active sift criteria " + std::to_string(choices.activeSift) + " is not one of 0 to 3";
    return false;
  }
  // Active criterion 0 means none; testing for it first also keeps the index from becoming -1.
  if (choices.activeSift != 0 && choices.sifts[choices.activeSift - 1].empty()) {
    error = "active sift criteria " + std::to_string(choices.activeSift) + " has no text (give it with --sift)";
    return false;
  }
  request.ActiveSift = static_cast<std::int16_t>(choices.activeSift);
  // A criterion is stored only when it compiles, so that a replayed export can run it.
  for (int k = 1; k <= kSiftCount; ++k) {
    if (choices.sifts[k - 1].empty()) continue;
    // The compile only binds operands to addresses in this buffer and nothing is evaluated here,
    // so its contents do not matter.
    static std::uint8_t record[kDataRecordSize];
    criteria::SiftProgram program;
    host::Status compiled = 0;
    criteria::CompileSift(FieldsOf(request).descriptors(), choices.sifts[k - 1], record, program, compiled);
    // Only the status is wanted, so the program is released whether or not it compiled, and before
    // the next criterion binds its own constants.
    criteria::ReleaseSift(program);
    if (compiled != 0) {
      error = "sift criteria " + std::to_string(k) + " \"" + choices.sifts[k - 1] + "\" does not compile (error " +
              std::to_string(compiled) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

// Fills request step by step and stops at the first choice that fails, with error saying why;
// request is then only partly filled. The caller releases table in either case.
bool BuildRequest(const DefinitionChoices& choices, ExportRequest& request, interchange::FieldTable& table,
                  std::string& error) {
  ClearRequest(request);
  if (!TakeDataFile(choices, request, table, error)) return false;
  if (choices.format < 0 || choices.format > kLastFormat) {
    error = "format " + std::to_string(choices.format) + " is not one of 0 to 6";
    return false;
  }
  request.Format = static_cast<std::uint8_t>(choices.format);

  // Both steps need the data file's fields, the criteria through the request itself, so they must
  // follow TakeDataFile.
  if (!TakeFieldOrder(choices, table, request, error) || !TakeSiftCriteria(choices, request, error)) return false;

  const std::string& name = choices.fileName;
  // 0 means no sort key. The range is settled before KeyIsDefined uses the number to pick a byte
  // and a bit.
  if (choices.sortKey < 0 || choices.sortKey > 8) {
    error = "sort key " + std::to_string(choices.sortKey) + " is not one of 0 to 8";
    return false;
  }
  if (choices.sortKey != 0 && !KeyIsDefined(name, choices.sortKey, error)) return false;
  request.SortKey = static_cast<std::int16_t>(choices.sortKey);

  // The typed formats write their dates in ISO form when the definition names no picture.
  bool isoDates = choices.datePicture.empty() && request.Format >= interchange::kXlsx;
  // A picture that is given must be in the list for every format; only an empty one can skip the
  // search, and it is then stored empty.
  if (!isoDates &&
      std::find(std::begin(kDatePictures), std::end(kDatePictures), choices.datePicture) == std::end(kDatePictures)) {
    error = "date picture \"" + choices.datePicture + "\" is not one of " + DatePictureList(", ");
    return false;
  }
  request.DateFormat.assign(choices.datePicture);

  if (choices.markExported && !MarkFieldIsMarkable()) {
    error = "data file " + name + " has no export-mark field that can be marked";
    return false;
  }
  request.MarkExported = choices.markExported ? 1 : 0;

  if (choices.target.size() > 40) {
    error = "target \"" + choices.target + "\" is longer than 40 characters";
    return false;
  }
  request.Target.assign(choices.target);
  return true;
}

// Saves only a request that was built completely, so a refused choice leaves any existing
// definition untouched.
bool WriteDefinition(const DefinitionChoices& choices, std::string& error) {
  auto request = std::make_unique<ExportRequest>();
  interchange::FieldTable table;
  bool ok = BuildRequest(choices, *request, table, error);
  if (ok) {
    host::Status status = 0;
    SaveDefinitionFile(*request, false, status);
    if (status != 0) {
      error = "the export definition of " + choices.fileName + " could not be written (status " +
              std::to_string(status) + ")";
      ok = false;
    }
  }
  // Reached on success and on every failure, since a failed build may already have loaded the
  // fields.
  interchange::ReleaseFieldTable(table);
  return ok;
}

}  // namespace recouter
