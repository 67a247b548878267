#include "interchange/csv_writer.h"

#include <cstring>

#include "values/value_format.h"
#include "host/amounts.h"
#include "host/code_page.h"
#include "host/status_codes.h"
#include "interchange/text_files.h"
#include "interchange/typed_values.h"

namespace interchange::csv {
namespace {

namespace st = host::status;

constexpr std::size_t kFlushAt = std::size_t{256} << 10;

struct CsvState {
  host::Handle handle = host::kNoHandle;
  bool spoiled = false;   // a write failed: only the close is left
  std::string out;        // whole rows not yet written
  std::size_t rowStart = 0;  // where the row being built begins in out
  bool firstField = true;
  std::string text;       // scratch for conversions
};

CsvState g;

void Write(host::Status& status) {
  status = st::kOk;
  if (g.spoiled) {
    status = st::kDiskFull;
    return;
  }
  if (g.rowStart == 0) return;
  TextWrite(g.handle, std::span(reinterpret_cast<const std::uint8_t*>(g.out.data()), g.rowStart), status);
  if (status != st::kOk) {
    g.spoiled = true;
    return;
  }
  g.out.erase(0, g.rowStart);
  g.rowStart = 0;
}

void Separate() {
  if (!g.firstField) g.out += ',';
  g.firstField = false;
}

bool Ready(host::Status& status) {
  status = g.handle == host::kNoHandle ? st::kInvalidHandle : (g.spoiled ? st::kDiskFull : st::kOk);
  return status == st::kOk;
}

}  // namespace

void AppendField(std::string& row, std::string_view utf8, bool guard, bool alwaysQuote) {
  bool formula = guard && !utf8.empty() && std::strchr("=+-@\t\r", utf8[0]) != nullptr;
  bool quote = alwaysQuote || formula || utf8.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote) {
    row.append(utf8);
    return;
  }
  row += '"';
  if (formula) row += '\'';
  for (char c : utf8) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

void Open(std::string_view fileName, std::int16_t, host::Status& status) {
  if (g.handle != host::kNoHandle) {
    host::Status ignored;
    TextClose(g.handle, ignored);
  }
  g = CsvState{};
  g.out.reserve(kFlushAt + 4096);
  TextOpen(fileName, kTextCreate, g.handle, status);
  if (status != st::kOk) g.handle = host::kNoHandle;
}

void HeaderRow(std::span<const std::string> names, host::Status& status) {
  if (!Ready(status)) return;
  for (const std::string& name : names) {
    Separate();
    AppendField(g.out, name, true, false);
  }
  EndRow(status);
}

void PutText(std::string_view codePageText, host::Status& status) {
  if (!Ready(status)) return;
  Separate();
  host::CodePageToUtf8(host::ActiveCodePage(), codePageText, g.text);
  if (!g.text.empty()) AppendField(g.out, g.text, true, true);
}

void PutWhole(std::int64_t value, host::Status& status) {
  if (!Ready(status)) return;
  Separate();
  g.out += std::to_string(value);
}

void PutAmount(const host::Amount& value, host::Status& status) {
  if (!Ready(status)) return;
  Separate();
  host::LString<40> text;
  host::HostAmountToText(value, text);
  g.out.append(text.view());
}

void PutLogical(bool value, host::Status& status) {
  if (!Ready(status)) return;
  Separate();
  g.out += value ? "TRUE" : "FALSE";
}

void PutDate(std::int32_t dayNumber, std::string_view picture, host::Status& status) {
  if (!Ready(status)) return;
  Separate();
  if (dayNumber == 0) return;
  if (picture.empty()) {
    g.out += IsoDateText(dayNumber);
    return;
  }
  host::LString<80> text;
  values::FormatDateByPicture(dayNumber, picture, text);
  AppendField(g.out, text.view(), true, false);
}

void PutEmpty(host::Status& status) {
  if (!Ready(status)) return;
  Separate();
}

void EndRow(host::Status& status) {
  if (!Ready(status)) return;
  g.out += "\r\n";
  g.rowStart = g.out.size();
  g.firstField = true;
  if (g.rowStart >= kFlushAt) Write(status);
}

void Flush(host::Status& status) {
  if (!Ready(status)) return;
  Write(status);
}

void Close(host::Status& status) {
  status = st::kOk;
  if (g.handle == host::kNoHandle) return;
  g.out.resize(g.rowStart);  // a row that was not ended is left out
  if (!g.spoiled) Write(status);
  host::Status closeStatus;
  TextClose(g.handle, closeStatus);
  if (status == st::kOk) status = closeStatus;
  g.handle = host::kNoHandle;
}

}  // namespace interchange::csv
