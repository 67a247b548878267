// The control totals of an export: the real recouter writes NAME.TOT and prints the control
// line; the sums are checked against the target file read back independently (the
// interchange reader for the formats it reads, the worksheet's own cells for 1-2-3).
#include "export/export_totals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "host/amounts.h"
#include "host/conversions.h"
#include "host/host_state.h"
#include "host/status_codes.h"
#include "interchange/import_reader.h"
#include "values/field_types.h"

namespace recouter {
namespace {

using testing::DataSet;
using testing::Quote;
using testing::ReadFile;
using testing::RunResult;

// Count is cut to two characters in Fixed-Field: 100 is written "10".
constexpr const char* kFields = "--field Name:12 --field Amount:6 --field Qty:5 --field Count:2 --field Sold:8";
// Must agree with the names and widths in kFields, because the reader takes the record layout from
// this text.
constexpr const char* kLayout = "Name,12\r\nAmount,6\r\nQty,5\r\nCount,2\r\nSold,8\r\n";
// In the order of the names given to MatchImportFields, so that field code 1 is entry 0, code 2
// entry 1 and code 3 entry 2.
const char* const kTotalled[] = {"Amount", "Qty", "Count"};

// "Key: value" lines of a totals file.
std::map<std::string, std::string> TotalsFile(const std::string& path) {
  std::map<std::string, std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    // getline splits at the LF only, so the CR of each CR LF is still at the end of the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Split at the first ": ", so "Field Amount: 1010.75" is stored under "Field Amount", and a
    // value that contains a colon stays whole.
    std::size_t colon = line.find(": ");
    if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return lines;
}

// The function of the same name in export_totals.cpp sits in an unnamed namespace and cannot be
// called from here.
std::string AmountText(const host::Amount& a) {
  host::LString<48> text{};
  host::HostAmountToText(a, text);
  return text.str();
}

// Records and field sums of an export file as the interchange reader reads it.
void ReadBackWithReader(const DataSet& set, const std::string& file, std::int16_t format, std::int32_t& records,
                        std::map<std::string, std::string>& sums) {
  // The reader runs inside the test process, so it needs a host of its own, stopped again below.
  // The day is the one DataSet::Export passes as --today.
  ASSERT_TRUE(host::StartHost("JRNLIN", set.base() + "/", set.data() + "/", host::DayNumberOf(2026, 12, 21)));
  const std::string layout = set.root().string() + "/read.lay";
  { std::ofstream(layout, std::ios::binary) << kLayout; }
  std::int16_t fieldCount = 0;
  host::Status status = 0;
  // The layout was written through a temporary stream, so it is already flushed and closed when
  // the reader opens it.
  interchange::OpenImport(file, layout, "READBACK", format, fieldCount, status);
  ASSERT_EQ(status, 0);
  // A name's place in this list is the code CurrentFieldCode returns for it. Name and Sold are not
  // listed and take the SkipImportField branch.
  interchange::MatchImportFields("Amount,Qty,Count");
  // Indexed by field code, so entry 0 is unused. Entry 1, for Amount, starts at scale 2 and the
  // whole-number fields at scale 0.
  host::Amount total[4] = {{2, 0}, {0, 0}, {0, 0}, {0, 0}};
  records = 0;
  for (interchange::ReadImportRecord(status); status == 0; interchange::ReadImportRecord(status)) {
    ++records;
    // Fields come from the reader one after another, so even an unwanted one has to be skipped for
    // the next to be reached.
    for (int i = 0; i < fieldCount; ++i) {
      std::int16_t code = interchange::CurrentFieldCode();
      host::Amount value{};
      host::Status fieldStatus = 0;
      if (code == 1) {
        interchange::GetImportAmount(value, 2, fieldStatus);
      } else if (code > 1) {
        std::int32_t n = 0;
        interchange::GetImportLong(n, fieldStatus);
        // Converted to an amount so that one addition below serves all three fields.
        host::HostLongToAmount(n, value);
      } else {
        interchange::SkipImportField();
      }
      EXPECT_EQ(fieldStatus, 0) << "record " << records << " field " << i;
      if (code > 0) host::HostAmountArith(host::kAmountAdd, total[code], value, total[code]);
    }
  }
  // The loop ends on any status other than 0; this tells a normal end from a read error, and must
  // come before CloseImport overwrites status.
  EXPECT_EQ(status, host::status::kEndOfFile);
  interchange::CloseImport(status);
  host::StopHost();
  for (int code = 1; code <= 3; ++code) sums[kTotalled[code - 1]] = AmountText(total[code]);
}

// Records and column sums of a 1-2-3 worksheet from its cells: NUMBER (0x0E) and INTEGER
// (0x0D) records, by column; a row is a record.
void ReadBack123(const std::string& file, std::int32_t& records, std::map<std::string, std::string>& sums) {
  std::string bytes = ReadFile(file);
  // Words are stored low byte first. Each char passes through uint8_t because a negative one would
  // otherwise fill the high bits with ones.
  auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8); };
  std::map<int, double> columns;
  int lastRow = -1;
  // Each record is a two-byte opcode, a two-byte body length and the body; fewer than four bytes
  // left cannot start another.
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    std::uint16_t opcode = word(at), length = word(at + 2);
    const std::size_t body = at + 4;
    if (opcode == 0x0D || opcode == 0x0E) {
      // The body of a cell starts with a format byte, then holds the column at 1, the row at 3 and
      // the value at 5.
      int column = word(body + 1), row = word(body + 3);
      lastRow = std::max(lastRow, row);
      if (opcode == 0x0D) {
        // word returns an unsigned number, so the cast restores the sign: 0xFFFF counts as -1, not
        // 65535.
        columns[column] += static_cast<std::int16_t>(word(body + 5));
      } else {
        double v;
        // The eight bytes are a double at an unaligned place in the string, hence the copy.
        std::memcpy(&v, bytes.data() + body + 5, 8);
        columns[column] += v;
      }
    }
    // Steps over the body by its stored length, which also passes records of other kinds.
    at = body + length;
  }
  // Rows count from 0, so the highest row plus one is the number of records; with no number cells,
  // -1 gives 0.
  records = lastRow + 1;
  char text[64];
  // Columns follow the order of kFields with Name as column 0. Two decimals match the text of
  // Amount in the totals file.
  std::snprintf(text, sizeof text, "%.2f", columns[1]);
  sums["Amount"] = text;
  std::snprintf(text, sizeof text, "%.0f", columns[2]);
  sums["Qty"] = text;
  std::snprintf(text, sizeof text, "%.0f", columns[3]);
  sums["Count"] = text;
}

class ExportTotalsRun : public ::testing::Test {
 protected:
  // gtest does not run the test body after a fatal failure in SetUp, so no test works on a
  // half-made data set.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(set.MakeSales()); }
  DataSet set;
};

TEST_F(ExportTotalsRun, TotalsFileEqualsTheSumsReadBackFromTheTargetInEveryFormat) {
  struct Case {
    const char* format;
    const char* target;
    std::int16_t readerFormat;  // -1: read the worksheet's cells
    const char* formatName;
    // The whole values add up to 95. Fixed-Field writes 100 as "10", which is 90 less, and so its
    // total is 5.
    const char* count;          // the Count total as written
  } cases[] = {
      {"fixed", "SALES.SDF", interchange::kImportFixedField, "Fixed-Field", "5"},
      {"delimited", "SALES.DEL", interchange::kImportDelimited, "Delimited", "95"},
      {"dif", "SALES.DIF", interchange::kImportDif, "DIF", "95"},
      {"quillgrid4", "SALES.QGD", interchange::kImportQuillgrid4, "Quillgrid4", "95"},
      {"123", "SALES.WKS", -1, "1-2-3", "95"},
      {"xlsx", "SALES.XLSX", interchange::kImportXlsx, "XLSX", "95"},
      {"csv", "SALES.CSV", interchange::kImportCsv, "CSV", "95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(set.Ctl("expdef", std::string("SALES --format ") + c.format + " " + kFields).exitStatus, 0);
    RunResult r = set.Export("SALES");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string target = set.data() + "/" + c.target;
    // The targets differ only in their extension, so each turn overwrites the SALES.TOT of the one
    // before; the Format line compared below shows that the file is from this turn.
    std::string totalsPath = target.substr(0, target.rfind('.')) + ".TOT";
    std::map<std::string, std::string> tot = TotalsFile(totalsPath);
    // Comparing the whole file also fixes the order of the lines and their CR LF, and shows that
    // Name and Sold have no line.
    EXPECT_EQ(ReadFile(totalsPath), "Data file: SALES\r\nTarget: " + target + "\r\nFormat: " + c.formatName +
                                        "\r\nRecords: 3\r\nField Amount: 1010.75\r\nField Qty: 1\r\nField Count: " +
                                        c.count + "\r\n")
        << "texts and dates have no total";

    // The same control line in the closing message on standard output.
    EXPECT_NE(r.out.find("Control totals: Records: 3, Amount: 1010.75, Qty: 1, Count: " + std::string(c.count) + "\n"),
              std::string::npos)
        << r.out;

    std::int32_t records = 0;
    std::map<std::string, std::string> sums;
    if (c.readerFormat >= 0) {
      // An ASSERT inside the helper returns only from the helper; without this wrapper the test
      // would go on and compare missing sums.
      ASSERT_NO_FATAL_FAILURE(ReadBackWithReader(set, target, c.readerFormat, records, sums));
    } else {
      ReadBack123(target, records, sums);
    }
    EXPECT_EQ(std::to_string(records), tot["Records"]);
    // Both sides are compared as text, so the number of decimals has to agree as well as the
    // value.
    for (const char* field : kTotalled) EXPECT_EQ(sums[field], tot[std::string("Field ") + field]) << field;
  }
}

TEST_F(ExportTotalsRun, AFailedExportLeavesNoTotalsOfAnEarlierOne) {
  ASSERT_EQ(set.Ctl("expdef", "SALES --format delimited").exitStatus, 0);
  ASSERT_EQ(set.Export("SALES").exitStatus, 0);
  const std::string totals = set.data() + "/SALES.TOT";
  // Shows that the first export did leave a totals file; otherwise its absence at the end would
  // prove nothing.
  ASSERT_TRUE(testing::fs::exists(totals));
  // The target cannot be created: a directory stands in its place.
  testing::fs::remove(set.data() + "/SALES.DEL");
  // The file of the first export had to go first, since a directory cannot be created under a name
  // already taken by a file.
  testing::fs::create_directory(set.data() + "/SALES.DEL");
  RunResult r = set.Export("SALES");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_FALSE(testing::fs::exists(totals));
  // A failed run prints neither the closing message nor a control line on standard output.
  EXPECT_EQ(r.out, "");
}

// The value of a number as the file holds it, format by format.
TEST(WrittenValue, FixedFieldCutsFromTheRightOtherFormatsKeepTheWholeValue) {
  // The scale comes first: amount(2, 123456) is 1234.56 and amount(4, 10) is 0.0010.
  auto amount = [](std::int16_t scale, std::int64_t value) { return host::Amount{scale, value}; };
  struct Case {
    std::uint8_t format;
    std::uint8_t type;
    host::Amount amount;  // for the amount types
    std::int32_t whole;   // for the others
    std::int16_t width;
    // Compared as text, so the scale is checked too: "1234.5" keeps one decimal after the cut,
    // "0.0010" all four.
    const char* written;
  } cases[] = {
      {interchange::kFixedField, 2, amount(2, 123456), 0, 10, "1234.56"},
      {interchange::kFixedField, 2, amount(2, 123456), 0, 6, "1234.5"},
      {interchange::kFixedField, 2, amount(2, 123456), 0, 5, "1234"},   // "1234." is 1234
      {interchange::kFixedField, 5, amount(2, -123456), 0, 1, "0"},     // only the sign is left
      {interchange::kFixedField, 2, amount(2, 5), 0, 0, "0"},
      {interchange::kFixedField, 0, {}, 123456, 3, "123"},
      {interchange::kFixedField, 11, {}, -300, 2, "-3"},
      {interchange::kDelimited, 2, amount(2, 123456), 0, 3, "1234.56"},  // the width is not used
      {interchange::kDif, 0, {}, -2147483647 - 1, 2, "-2147483648"},
      {interchange::kWorksheet123, 5, amount(4, 10), 0, 1, "0.0010"},
      {interchange::kQuillgrid4, 9, {}, 200, 1, "200"},                 // a byte is unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // Must be at least as large as host::Amount, which is copied into it for types 2 and 5.
    std::uint8_t field[10] = {};
    // Stores the value in the form WrittenValue reads for the type: an amount for 2 and 5, one
    // byte for 9, 16 bits for 11, otherwise 32 bits.
    if (c.type == 2 || c.type == 5) std::memcpy(field, &c.amount, sizeof c.amount);
    else if (c.type == 9) field[0] = static_cast<std::uint8_t>(c.whole);
    else if (c.type == 11) host::PutInt16(field, static_cast<std::int16_t>(c.whole));
    else host::PutInt32(field, c.whole);
    EXPECT_EQ(AmountText(WrittenValue(c.format, c.type, field, c.width)), c.written);
  }
}

// The Fixed-Field value is worked out from the number; it must be what the cut text the
// file holds reads as, for every length of number, sign, scale and width.
TEST(WrittenValue, FixedFieldIsTheValueOfTheCutText) {
  auto readBack = [](const host::Amount& a, int width) {
    host::LString<48> text{};
    host::HostAmountToText(a, text);
    std::string_view cut = text.view().substr(0, static_cast<std::size_t>(std::clamp(width, 0, 80)));
    if (!cut.empty() && cut.back() == '.') cut.remove_suffix(1);
    host::Amount value{};
    if (!cut.empty() && cut != "-") host::HostTextToAmount(cut, value);
    return value;
  };
  std::uint64_t seed = 42;
  auto next = [&seed] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
  for (int digits = 1; digits <= 18; ++digits) {
    for (int round = 0; round < 40; ++round) {
      std::int64_t magnitude = static_cast<std::int64_t>(next() >> 1) % static_cast<std::int64_t>(std::pow(10.0, digits));
      std::int64_t value = (next() & 1) ? -magnitude : magnitude;
      auto scale = static_cast<std::int16_t>(next() % 6);
      auto width = static_cast<std::int16_t>(next() % 24);
      host::Amount a{scale, value};
      std::uint8_t field[10];
      std::memcpy(field, &a, sizeof a);
      host::Amount want = readBack(a, width), got = WrittenValue(interchange::kFixedField, 2, field, width);
      EXPECT_TRUE(got.scale == want.scale && got.value == want.value)
          << AmountText(a) << " at width " << width << ": " << AmountText(got) << ", the file holds " << AmountText(want);
      if (digits <= 9) {
        auto whole = static_cast<std::int32_t>(value % 1000000000);
        host::PutInt32(field, whole);
        want = readBack(host::Amount{0, whole}, width);
        got = WrittenValue(interchange::kFixedField, 0, field, width);
        EXPECT_TRUE(got.scale == want.scale && got.value == want.value) << whole << " at width " << width;
      }
    }
  }
}

// The sums are those of the written values, in every format: a value read straight from its
// field adds as much as WrittenValue says the file holds, an amount of another scale than
// its sum's is added at its own, and a sum that passes what an amount holds is an overflow.
TEST(AddRecordToTotals, SumsTheWrittenValuesInEveryFormat) {
  // Fields: a 32-bit and a 16-bit number, a byte, an amount of two decimals.
  const std::uint8_t types[] = {0, 11, 9, 2};
  const std::int16_t offsets[] = {0, 4, 6, 7};
  struct Record {
    std::int32_t whole;
    std::int16_t shortNumber;
    std::uint8_t byte;
    host::Amount amount;
  } records[] = {
      {-2147483647 - 1, -32768, 255, {2, 123456}},
      {2147483647, 32767, 0, {3, -1}},                  // a scale other than the sum's
      {7, -1, 200, {20, 5}},                            // a scale the writers render otherwise
      {123456, 300, 9, {2, 9223372036854775807}},       // the amount's sum overflows
      {-5, 2, 1, {2, 1}},
  };
  for (std::uint8_t format = interchange::kFixedField; format <= interchange::kLastExportFormat; ++format) {
    SCOPED_TRACE(static_cast<int>(format));
    ExportTotals totals{};
    totals.format = format;
    totals.fieldCount = 4;
    for (int k = 0; k < 4; ++k) {
      FieldTotal& t = totals.fields[k];
      t.type = types[k];
      t.kind = values::KindOf(types[k])->value;
      t.offset = offsets[k];
      t.width = 6;
      t.sum = host::Amount{static_cast<std::int16_t>(k == 3 ? 2 : 0), 0};
    }
    host::Amount want[4] = {{0, 0}, {0, 0}, {0, 0}, {2, 0}};
    bool overflow[4] = {};
    for (const Record& r : records) {
      std::uint8_t record[17];
      host::PutInt32(record, r.whole);
      host::PutInt16(record + 4, r.shortNumber);
      record[6] = r.byte;
      std::memcpy(record + 7, &r.amount, sizeof r.amount);
      for (int k = 0; k < 4; ++k) {
        if (overflow[k]) continue;
        host::Amount sum;
        host::HostAmountArith(host::kAmountAdd, want[k], WrittenValue(format, types[k], record + offsets[k], 6), sum);
        if (host::HostOverflow()) overflow[k] = true;
        else want[k] = sum;
      }
      AddRecordToTotals(record, totals);
      for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(totals.fields[k].overflow, overflow[k]);
        if (!overflow[k]) {
          EXPECT_EQ(AmountText(totals.fields[k].sum), AmountText(want[k]));
        }
      }
    }
    EXPECT_EQ(totals.records, 5);
    if (format != interchange::kFixedField) {
      EXPECT_TRUE(totals.fields[3].overflow);
    }
  }
}

TEST(TotalsFileName, TheTargetWithTheExtensionTot) {
  EXPECT_EQ(TotalsFileName("/d/SALES.DEL"), "/d/SALES.TOT");
  // The last dot, at index 2, lies before the name, which starts at index 5, so nothing is cut off
  // and the extension is added.
  EXPECT_EQ(TotalsFileName("/d.x/SALES"), "/d.x/SALES.TOT");
  EXPECT_EQ(TotalsFileName("C:\\d\\out.csv"), "C:\\d\\out.TOT");
  // Replacing the extension gives the target's own name back, so a second one is added to keep the
  // totals from overwriting the export.
  EXPECT_EQ(TotalsFileName("/d/SALES.TOT"), "/d/SALES.TOT.TOT");
}

}  // namespace
}  // namespace recouter
