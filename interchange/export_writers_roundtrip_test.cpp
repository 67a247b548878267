// What the export writers write, the interchange file reader reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/conversions.h"
#include "host/host_state.h"
#include "host/test_folder.h"
#include "interchange/export_writers.h"
#include "interchange/import_reader.h"
#include "interchange/worksheet_template.h"

namespace interchange {
namespace {

namespace fs = std::filesystem;

// Removes the test's folders on every path out of the test.
struct TempRoot {
  fs::path path = host::test_folder::NewFolder("rt");
  TempRoot() { fs::remove_all(path); }
  ~TempRoot() {
    // The host is stopped before its base and data folders are deleted under it; this runs also
    // when an ASSERT ends the test early.
    host::StopHost();
    fs::remove_all(path);
  }
};

// Each pass writes the same two records in one format, closes the export and reads them back field
// by field, so writer and reader must agree on quotes, signs, decimals and dates.
TEST(ExportImportRoundTrip, EveryReadableFormat) {
  TempRoot temp;
  const fs::path& root = temp.path;
  fs::create_directories(root / "base");
  fs::create_directories(root / "data");
  auto blank = WorksheetTemplateBytes();
  std::ofstream(root / "base" / "Blank.Qgd", std::ios::binary)
      .write(reinterpret_cast<const char*>(blank.data()), static_cast<std::streamsize>(blank.size()));
  ASSERT_TRUE(host::StartHost("JRNLIN", (root / "base").string(), (root / "data").string(),
                              host::DayNumberOf(2026, 1, 15)));
  std::string layout = (root / "data" / "LAYOUT.TXT").string();
  // Lengths and date picture must stay equal to those of the puts below (20, 8, 10, 8): a
  // Fixed-Field line has no separators, so the layout has to tell where each field ends.
  std::ofstream(layout) << "NAME,20\r\nNUM,8\r\nAMT,10\r\nDAY,8,MM/DD/YY\r\n";
  const std::int32_t days[] = {host::DayNumberOf(1987, 12, 31), host::DayNumberOf(2026, 1, 15)};
  for (std::uint8_t format : {kFixedField, kDelimited, kDif, kQuillgrid4}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::string path = (root / "data" / ("IN" + std::to_string(format))).string();
    host::Status s;
    OpenExport(path, 4, format, s);
    ASSERT_EQ(s, 0);
    for (int r = 0; r < 2; ++r) {
      PutTextField(r == 0 ? "He said \"hi\", ok" : "Jones", 20, s);
      PutLongField(r == 0 ? -42 : 7, 8, s);
      // Two decimals and the value -1250 make -12.50; GetImportAmount is asked for two decimals as
      // well and must give -1250 again.
      PutAmountField(host::Amount{2, r == 0 ? -1250 : 99}, 10, s);
      PutDateField(days[r], "mm/dd/yy", 8, s);
      EndExportRecord(s);
      ASSERT_EQ(s, 0);
    }
    CloseExport(s);
    ASSERT_EQ(s, 0);

    std::int16_t fields = 0;
    OpenImport(path, layout, "EXC", format, fields, s);
    ASSERT_EQ(s, 0);
    ASSERT_EQ(fields, 4);
    MatchImportFields("NAME,NUM,AMT,DAY");
    for (int r = 0; r < 2; ++r) {
      SCOPED_TRACE(r);
      ReadImportRecord(s);
      ASSERT_EQ(s, 0);
      host::LString<80> text;
      std::int32_t number = 0, day = 0;
      host::Amount amount{};
      GetImportText(80, text, 80, s);
      GetImportLong(number, s);
      GetImportAmount(amount, 2, s);
      GetImportDate(day, s);
      EXPECT_EQ(s, 0);
      // Fixed-Field and DIF keep the text's quotes as they are; all keep every character.
      EXPECT_EQ(text.str(), r == 0 ? "He said \"hi\", ok" : "Jones");
      EXPECT_EQ(number, r == 0 ? -42 : 7);
      std::int64_t cents = amount.value;  // copied out: the amount is a packed record
      EXPECT_EQ(cents, r == 0 ? -1250 : 99);
      // In the text formats the picture leaves only two digits of the year, so 87 has to come back
      // as 1987 and 26 as 2026.
      EXPECT_EQ(day, days[r]);
    }
    ReadImportRecord(s);
    // After the two records the next read gives 101, not an empty third record.
    EXPECT_EQ(s, 101);
    CloseImport(s);
  }
}

}  // namespace
}  // namespace interchange
