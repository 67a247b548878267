// Export definitions made without the request form (hostctl expdef, the demo data set):
// the choices as plain values, checked against the data file's dictionary, turned into an
// export request and saved by the definition store, so they hold exactly the records an
// export saves.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/export_request.h"
#include "interchange/data_dictionary.h"

namespace recouter {

inline constexpr std::string_view kDatePictures[] = {"mm/dd/yy", "yyyymmdd", "mmddyy",   "dd/mm/yy",  "ddmmyy",
                                                     "yymmdd",   "mmddyyyy", "ddmmyyyy", "yyyy-mm-dd"};
// The date pictures in their order, each after the separator but the first.
std::string DatePictureList(std::string_view separator);

struct DefinitionChoices {
  std::string fileName;
  int format = kDefaultFormat;
  std::vector<std::pair<std::string, int>> fields;  // name and length; empty: every field
  std::string sifts[kSiftCount];
  int activeSift = 0;
  int sortKey = 0;
  std::string datePicture = std::string(kDefaultDatePicture);  // empty: ISO dates (XLSX and CSV only)
  bool markExported = false;
  std::string target;
};

// "0".."6" or fixed, delimited, dif, quillgrid4, 123, xlsx, csv (any case).
bool ParseFormatName(std::string_view text, int& format);
std::string_view FormatName(int format);

// The default output length of a field in the field order (the request's and the field
// order editor's): 3 for a one-byte number, an account's text width, else the field's
// length (kept within 1..255).
int DefaultFieldLength(const values::FieldDescriptor& field);

// Checks the choices against the dictionary of choices.fileName (loaded into table, which
// the caller releases) and fills request. False, with error naming the bad input, when any
// choice is not acceptable.
bool BuildRequest(const DefinitionChoices& choices, ExportRequest& request, interchange::FieldTable& table,
                  std::string& error);
// BuildRequest, then the definition written whole (replacing one that exists).
bool WriteDefinition(const DefinitionChoices& choices, std::string& error);

}  // namespace recouter
