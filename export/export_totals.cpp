// The control totals of an export: sums of the values as written, the totals file beside
// the target, the control line.
#include "export/export_totals.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "export/program_entry.h"
#include "host/amounts.h"
#include "host/conversions.h"
#include "host/decimal_digits.h"
#include "host/messages.h"
#include "host/output_file.h"
#include "host/paths.h"
#include "host/status_codes.h"
#include "interchange/text_files.h"
#include "values/field_types.h"

namespace recouter {
namespace {

// The longest text of each kind outside Fixed-Field, where a value is cut to it.
constexpr std::size_t kLongTextMax = 11;
// Six characters hold "-32768" and the eleven above hold "-2147483648", so these limits never cut
// a whole number of their size.
constexpr std::size_t kShortTextMax = 6;
constexpr std::size_t kAmountTextMax = 21;
// Caps a Fixed-Field text at 80 characters even when the field order gives a width of up to 255.
constexpr std::size_t kFixedTextMax = 80;

// A type code that KindOf does not know counts as raw, which IsTotalledType refuses, so such a
// field simply gets no total.
values::ValueKind KindOfType(std::uint8_t type) {
  const values::FieldKind* kind = values::KindOf(type);
  return kind ? kind->value : values::ValueKind::kRaw;
}
bool IsAmountType(std::uint8_t type) {
  values::ValueKind kind = KindOfType(type);
  return kind == values::ValueKind::kDollar || kind == values::ValueKind::kNumericAmount;
}
bool IsShortType(std::uint8_t type) {
  values::ValueKind kind = KindOfType(type);
  return kind == values::ValueKind::kInt16 || kind == values::ValueKind::kByte;
}

// The name goes into the Format line of the totals file, which the tests compare byte for byte.
std::string_view FormatName(std::uint8_t format) {
  switch (format) {
    case interchange::kFixedField: return "Fixed-Field";
    case interchange::kDelimited: return "Delimited";
    case interchange::kDif: return "DIF";
    case interchange::kQuillgrid4: return "Quillgrid4";
    case interchange::kWorksheet123: return "1-2-3";
    case interchange::kXlsx: return "XLSX";
    case interchange::kCsv: return "CSV";
    default: return "unknown";
  }
}

// The value's text as the writers render it, before any cutting.
std::string FullText(std::uint8_t type, const std::uint8_t* field) {
  host::LString<48> text{};
  if (IsAmountType(type)) {
    host::Amount amount;
    // Copied instead of cast, because a field's offset in the record need not be aligned for
    // host::Amount.
    std::memcpy(&amount, field, sizeof amount);
    host::HostAmountToText(amount, text);
  } else if (KindOfType(type) == values::ValueKind::kByte) {
    // Tested ahead of IsShortType, which also accepts bytes: GetInt16 would take in the byte after
    // the field.
    host::HostLongToText(field[0], text);
  } else if (IsShortType(type)) {
    host::HostLongToText(host::GetInt16(field), text);
  } else {
    host::HostLongToText(host::GetInt32(field), text);
  }
  return text.str();
}

// The amount a written number text stands for: "12345" of a cut "12345.67" is 12345, a
// cut that leaves "123." is 123, and one that leaves only a sign (or nothing) is 0.
host::Amount AmountOfText(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  host::Amount amount{};
  if (text.empty() || text == "-") return amount;
  host::HostTextToAmount(text, amount);
  return amount;
}

std::string AmountText(const host::Amount& amount) {
  host::LString<48> text{};
  host::HostAmountToText(amount, text);
  return text.str();
}

// The control line and the totals file both use this, so a field that overflowed reads "overflow"
// in each, not the last sum that still fitted.
std::string TotalText(const FieldTotal& total) { return total.overflow ? "overflow" : AmountText(total.sum); }

using host::DigitCount;
using host::kPowersOfTen;

// The Fixed-Field value worked out from the number itself, not from its text formatted and
// read back: the text is a sign, the whole digits (at least one), and for an amount a '.'
// with its scale's decimals; the field keeps its leading characters. Cut inside the whole
// digits the value is those digits; cut inside the decimals it keeps the decimals left
// (a cut just after the '.' keeps none); a cut that leaves no digit is 0. False for an
// amount whose scale the writers render otherwise (below 0 or above 18).
bool FixedFieldValue(std::uint8_t type, const std::uint8_t* field, std::int16_t width, host::Amount& value) {
  std::int64_t v = 0;
  int scale = 0;
  if (IsAmountType(type)) {
    host::Amount a;
    std::memcpy(&a, field, sizeof a);
    if (a.scale < 0 || a.scale > 18) return false;
    v = a.value;
    scale = a.scale;
  } else {
    values::ValueKind kind = KindOfType(type);
    v = kind == values::ValueKind::kByte ? field[0]
        : kind == values::ValueKind::kInt16 ? host::GetInt16(field)
                                            : host::GetInt32(field);
  }
  const int keep = std::min<int>(std::clamp<int>(width, 0, 255), static_cast<int>(kFixedTextMax));
  const bool negative = v < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const int sign = negative ? 1 : 0;
  const int digits = DigitCount(magnitude);
  const int wholeDigits = std::max(digits - scale, 1);
  const int length = sign + wholeDigits + (scale > 0 ? 1 + scale : 0);
  value = host::Amount{};
  if (keep >= length) {
    value.scale = static_cast<std::int16_t>(scale);
    value.value = v;
    return true;
  }
  const int kept = keep - sign;  // characters after the sign
  if (kept <= 0) return true;
  std::uint64_t left;
  if (kept <= wholeDigits) {
    left = magnitude / kPowersOfTen[scale] / kPowersOfTen[wholeDigits - kept];
  } else {
    int decimals = kept - wholeDigits - 1;
    left = magnitude / kPowersOfTen[scale - decimals];
    value.scale = static_cast<std::int16_t>(decimals);
  }
  value.value = negative ? -static_cast<std::int64_t>(left) : static_cast<std::int64_t>(left);
  return true;
}

}  // namespace

// One object serves the whole program. ExportSummaryLines reads its complete flag, so
// FinishExportTotals has to run before the closing message is built.
ExportTotals& CurrentTotals() {
  static ExportTotals totals;
  return totals;
}

bool IsTotalledType(std::uint8_t type) {
  // The kinds are listed without a default so that a compiler can warn when a new one is added;
  // the return below covers values outside the list.
  switch (KindOfType(type)) {
    case values::ValueKind::kInt32:
    case values::ValueKind::kInt16:
    case values::ValueKind::kByte:
    case values::ValueKind::kDollar:
    case values::ValueKind::kNumericAmount: return true;
    case values::ValueKind::kDayNumber:
    case values::ValueKind::kTimeOfDay:
    case values::ValueKind::kLogical:
    case values::ValueKind::kAccount:
    case values::ValueKind::kText:
    case values::ValueKind::kRawSized:
    case values::ValueKind::kRaw:
    case values::ValueKind::kRawText: return false;
  }
  return false;
}

host::Amount WrittenValue(std::uint8_t format, std::uint8_t type, const std::uint8_t* field, std::int16_t width) {
  if (format != interchange::kFixedField) {
    // Outside Fixed-Field every whole number and every amount of up to 18 places is written
    // whole (its text has at most 21 characters): the value is the field's own.
    host::Amount value{};
    if (IsAmountType(type)) {
      std::memcpy(&value, field, sizeof value);
      if (value.scale >= 0 && value.scale <= 18) return value;
    } else {
      values::ValueKind kind = KindOfType(type);
      value.value = kind == values::ValueKind::kByte    ? field[0]
                    : kind == values::ValueKind::kInt16 ? host::GetInt16(field)
                                                        : host::GetInt32(field);
      return value;
    }
  }
  if (format == interchange::kFixedField) {
    host::Amount value;
    if (FixedFieldValue(type, field, width, value)) return value;
  }
  std::string text = FullText(type, field);
  std::size_t keep = text.size();
  switch (format) {
    case interchange::kFixedField:
      // Cut to the width before it is justified: the leading characters stay.
      keep = std::min<std::size_t>(static_cast<std::size_t>(std::clamp<int>(width, 0, 255)), kFixedTextMax);
      break;
    case interchange::kDelimited:
    case interchange::kDif:
      keep = IsAmountType(type) ? kAmountTextMax : IsShortType(type) ? kShortTextMax : kLongTextMax;
      break;
    default:
      // The worksheets, XLSX and CSV hold the number itself, from the whole value.
      break;
  }
  return AmountOfText(std::string_view(text).substr(0, keep));
}

void BeginExportTotals(const ExportRequest& request, std::string_view target, ExportTotals& totals) {
  totals.dataFile.assign(request.FileName.view());
  totals.target.assign(target);
  totals.format = request.Format;
  totals.records = 0;
  totals.fieldCount = 0;
  int exported = ExportedFieldCount(request);
  for (int k = 1; k <= exported && totals.fieldCount < interchange::kMaxExportFields; ++k) {
    int i = FieldAtPosition(request, k);
    if (i < 0 || !request.FieldTable || i > request.LastField) break;
    const values::FieldDescriptor& d = request.FieldTable[i];
    if (!IsTotalledType(d.type)) continue;
    FieldTotal& t = totals.fields[totals.fieldCount++];
    t.name.assign(d.name.view());
    t.type = d.type;
    t.kind = KindOfType(d.type);
    t.offset = d.offset;
    t.width = request.FieldOrder[i].Length;
    t.sum = host::Amount{};
    t.sum.scale = IsAmountType(d.type) ? std::max<std::int16_t>(d.decimals, 0) : 0;
    t.overflow = false;
  }
}

namespace {

// Outside Fixed-Field a whole number, and an amount of the sum's own scale, is written whole
// (as WrittenValue says): its value is read straight from the field into *value, and false
// sends every other case the general way.
[[gnu::always_inline]] inline bool OwnValue(const FieldTotal& t, const std::uint8_t* field, std::int64_t* value) {
  using enum values::ValueKind;
  switch (t.kind) {
    case kInt32: *value = host::GetInt32(field); return true;
    case kInt16: *value = host::GetInt16(field); return true;
    case kByte: *value = field[0]; return true;
    case kDollar: case kNumericAmount: {
      host::Amount a;
      std::memcpy(&a, field, sizeof a);
      if (a.scale != t.sum.scale || a.scale < 0 || a.scale > 18) return false;
      *value = a.value;
      return true;
    }
    default: return false;
  }
}

}  // namespace

void AddRecordToTotals(const std::uint8_t* record, ExportTotals& totals) {
  ++totals.records;
  const bool asStored = totals.format != interchange::kFixedField;
  for (int k = 0; k < totals.fieldCount; ++k) {
    FieldTotal& t = totals.fields[k];
    if (t.overflow) continue;
    std::int64_t own;
    if (asStored && OwnValue(t, record + t.offset, &own)) {
      std::int64_t added;
      if (__builtin_add_overflow(t.sum.value, own, &added)) t.overflow = true;
      else t.sum.value = added;
      continue;
    }
    host::Amount value = WrittenValue(totals.format, t.type, record + t.offset, t.width);
    if (value.scale == t.sum.scale) {
      // The usual case, a value of the sum's own scale, is one addition.
      std::int64_t added;
      if (__builtin_add_overflow(t.sum.value, value.value, &added)) t.overflow = true;
      else t.sum.value = added;
      continue;
    }
    host::Amount sum;
    host::HostAmountArith(host::kAmountAdd, t.sum, value, sum);
    if (host::HostOverflow()) t.overflow = true;
    else t.sum = sum;
  }
}

std::string TotalsControlLine(const ExportTotals& totals) {
  std::string line = "Records: " + std::to_string(totals.records);
  for (int k = 0; k < totals.fieldCount; ++k) {
    const FieldTotal& t = totals.fields[k];
    line += ", " + t.name.str() + ": " + TotalText(t);
  }
  return line;
}

std::string TotalsFileName(std::string_view target) {
  std::size_t directoryEnd = target.find_last_of("\\/:");
  std::size_t nameStart = directoryEnd == std::string_view::npos ? 0 : directoryEnd + 1;
  std::size_t dot = target.rfind('.');
  std::string name(target);
  // A dot counts only after the first character of the file name: the one in "/d.x/SALES" belongs
  // to the directory, and "/d/.csv" becomes "/d/.csv.TOT".
  if (dot != std::string_view::npos && dot > nameStart) name.resize(dot);
  name += ".TOT";
  // An export whose own target is NAME.TOT keeps it: its totals go to NAME.TOT.TOT.
  if (name == target) name += ".TOT";
  return name;
}

namespace {

void ReportTotalsFailure(const std::string& name, host::Status status) {
  host::LString<120> detail{};
  host::HostAppendDetail(name, 1, detail);
  host::HostStatusText(status, 2, detail);
  host::HostReportError(msg::kTotalsNotWritten, 8, detail.view(), "FinishExportTotals");
}

}  // namespace

void WriteTotalsAside(const ExportTotals& totals, host::Handle& handle, host::Status& status) {
  std::string name = TotalsFileName(totals.target.view());
  handle = host::kNoHandle;
  status = 0;
  interchange::TextOpen(name, interchange::kTextCreate, handle, status);
  auto line = [&](const std::string& text) {
    if (status == 0) interchange::TextWriteString(handle, text, status);  // the line with its CR LF
  };
  line("Data file: " + totals.dataFile.str());
  line("Target: " + totals.target.str());
  line("Format: " + std::string(FormatName(totals.format)));
  line("Records: " + std::to_string(totals.records));
  for (int k = 0; k < totals.fieldCount; ++k)
    line("Field " + totals.fields[k].name.str() + ": " + TotalText(totals.fields[k]));
  // Synced now, so that putting it in place after the target needs no more room.
  if (status == 0) interchange::TextSync(handle, status);
  if (status != 0) {
    if (handle != host::kNoHandle) {
      host::Status ignored = 0;
      interchange::TextClose(handle, ignored);
    }
    handle = host::kNoHandle;
    ReportTotalsFailure(name, status);
  }
}

void FinishExportTotals(ExportTotals& totals, bool complete, host::Handle aside) {
  totals.complete = complete;
  std::string name = TotalsFileName(totals.target.view());
  host::Status status = 0;
  if (complete && aside != host::kNoHandle) {
    interchange::TextPutInPlace(aside, status);
    if (status == 0) return;
    ReportTotalsFailure(name, status);
  } else if (aside != host::kNoHandle) {
    interchange::TextClose(aside, status);
  }
  // No totals file describes a target that is not the one the last run made.
  host::Status ignored = 0;
  bool exists = false;
  mode_t mode = 0;
  if (host::CheckOutputName(name, exists, mode) == 0 && exists) host::HostRemoveFile(name, ignored);
}

}  // namespace recouter
