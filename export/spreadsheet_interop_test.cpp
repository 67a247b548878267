// XLSX and UTF-8 CSV exports opened in real spreadsheet programs: Gnumeric's ssconvert and
// LibreOffice (headless, a private profile per run) convert each export to an ODS file,
// whose cells give back each value with its type. Every test skips when its reader is not
// installed.
//
// What the readers do on their own, and the tests expect of them:
// - Gnumeric reads a CSV field "00123" as the number 123 (its CSV import keeps no quoted
//   field as text); LibreOffice, told to take quoted fields as texts, keeps "00123".
// - LibreOffice shows the apostrophe of a text guarded against formulas ('=1+2); Gnumeric
//   takes it as the mark of a text, as spreadsheets do when one is typed.
// - LibreOffice counts serial dates before 1 March 1900 one day early (it has no 29
//   February 1900); Gnumeric reads them as the spreadsheets' 1900 calendar has them. The
//   XLSX export writes those dates as texts, which every reader shows alike.
// - LibreOffice keeps an XLSX logical as the number 1 or 0 shown TRUE or FALSE.
#include <expat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/test_folder.h"

namespace {

namespace fs = std::filesystem;

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string& command) {
  int w = std::system(command.c_str());
  return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

struct OdsCell {
  std::string type;   // string, float, date, boolean, or empty
  std::string value;  // office:value, date-value or boolean-value
  std::string text;   // the paragraphs, joined by line breaks
};
using OdsRows = std::vector<std::vector<OdsCell>>;

// The cells of the first table of an ODS file.
bool ReadOds(const fs::path& path, OdsRows& rows) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) return false;
  zip_file_t* f = zip_fopen(zip, "content.xml", 0);
  if (f == nullptr) {
    zip_discard(zip);
    return false;
  }
  std::string xml;
  char buffer[1 << 16];
  for (zip_int64_t n; (n = zip_fread(f, buffer, sizeof buffer)) > 0;) xml.append(buffer, static_cast<std::size_t>(n));
  zip_fclose(f);
  zip_discard(zip);

  struct State {
    OdsRows* rows = nullptr;
    int tables = 0;
    bool inCell = false, firstParagraph = true;
    int repeat = 1;
    OdsCell cell;
  };
  State state;
  state.rows = &rows;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const char* el, const char** attrs) {
        auto* s = static_cast<State*>(data);
        std::string e(el);
        if (e == "table:table") ++s->tables;
        if (s->tables != 1) return;
        if (e == "table:table-row") {
          s->rows->emplace_back();
        } else if (e == "table:table-cell") {
          s->inCell = true;
          s->firstParagraph = true;
          s->cell = OdsCell{};
          s->repeat = 1;
          for (int i = 0; attrs[i]; i += 2) {
            std::string a(attrs[i]);
            if (a == "office:value-type") s->cell.type = attrs[i + 1];
            if (a == "office:value" || a == "office:date-value" || a == "office:boolean-value" ||
                a == "office:time-value")
              s->cell.value = attrs[i + 1];
            if (a == "table:number-columns-repeated") s->repeat = std::atoi(attrs[i + 1]);
          }
        } else if (e == "text:p" && s->inCell) {
          if (!s->firstParagraph) s->cell.text += '\n';
          s->firstParagraph = false;
        } else if (e == "text:line-break" && s->inCell) {
          s->cell.text += '\n';
        } else if (e == "text:s" && s->inCell) {
          int n = 1;
          for (int i = 0; attrs[i]; i += 2)
            if (std::string(attrs[i]) == "text:c") n = std::atoi(attrs[i + 1]);
          s->cell.text.append(static_cast<std::size_t>(n), ' ');
        }
      },
      [](void* data, const char* el) {
        auto* s = static_cast<State*>(data);
        if (s->tables != 1 || std::string(el) != "table:table-cell" || s->rows->empty()) return;
        s->inCell = false;
        // Long runs of repeated cells are the empty rest of the row.
        for (int i = 0; i < std::min(s->repeat, 64); ++i) s->rows->back().push_back(s->cell);
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const char* text, int len) {
    auto* s = static_cast<State*>(data);
    if (s->inCell) s->cell.text.append(text, static_cast<std::size_t>(len));
  });
  bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// The seconds of an ODS duration "PT12H30M00S" (readers pad its numbers differently).
long Seconds(const std::string& duration) {
  int h = -1, m = -1, sec = -1;
  if (std::sscanf(duration.c_str(), "PT%dH%dM%dS", &h, &m, &sec) != 3) return -1;
  return h * 3600L + m * 60L + sec;
}

class SpreadsheetInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = std::getenv("SUITE_BINARY_DIR");
    root_ = host::test_folder::NewFolder("interop");
    Hostctl("init " + Q(root_ / "base") + " " + Q(root_ / "data"));
    Write("cust.def",
          "field Name 1 20\nfield Amt 2 14 2\nfield Born 3 8\nfield Ok 6 1\nfield Qty 0 9\nfield Ratio 5 10 4\n"
          "field At 7 8\n");
    Hostctl("define CUST " + Q(root_ / "cust.def"));
    Write("cust.csv",
          "Name,Amt,Born,Ok,Qty,Ratio,At\n"
          "Jos\u00E9 Mu\u00F1oz,500.00,2026-01-31,T,5,0.5000,23:59:59\n"
          "\"a,\"\"b\"\"\nc\",-12345678.90,,F,-3,-1.2500,00:00:00\n"
          "=1+2,0.00,1900-02-28,T,0,0.0000,12:30:00\n"
          "00123,9999999999.99,1900-01-01,F,2147483647,3.1416,08:05:09\n"
          "\"cr\rhere\",-0.01,1900-03-01,T,-2147483647,-0.0001,00:00:01\n");
    Hostctl("load CUST " + Q(root_ / "cust.csv"));
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string Q(const fs::path& p) {
    std::string quoted(1, '\'');
    quoted += p.string();
    quoted += '\'';
    return quoted;
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(root_ / name, std::ios::binary) << text; }
  void Hostctl(const std::string& args) {
    std::string base = " --base " + Q(root_ / "base") + " --data " + Q(root_ / "data") + " ";
    ASSERT_EQ(Shell(bin_ + "/hostctl/hostctl" + base + args + " >/dev/null"), 0) << args;
  }
  // The export of CUST in the format (xlsx or csv), through the real RECOUTER.
  fs::path Export(const std::string& format) {
    Hostctl("expdef CUST --format " + format + " --target OUT." + format);
    std::string base = " --base " + Q(root_ / "base") + " --data " + Q(root_ / "data") + " ";
    EXPECT_EQ(Shell(bin_ + "/export/recouter" + base + "CUST 2>/dev/null"), 0);
    return root_ / "data" / ("OUT." + format);
  }
  OdsRows WithSsconvert(const fs::path& file) {
    fs::path out = root_ / ("ss-" + file.filename().string() + ".ods");
    EXPECT_EQ(Shell("ssconvert " + Q(file) + " " + Q(out) + " >/dev/null 2>&1"), 0);
    OdsRows rows;
    EXPECT_TRUE(ReadOds(out, rows)) << out;
    return rows;
  }
  OdsRows WithLibreOffice(const fs::path& file, bool csv) {
    fs::path outDir = root_ / ("lo-" + file.filename().string());
    // Comma, double quote, UTF-8, from line 1, English, quoted fields as texts, ISO dates found.
    std::string filter = csv ? " --infilter=CSV:44,34,76,1,,1033,true,true" : "";
    std::string command = "timeout 300 soffice -env:UserInstallation=file://" + fs::absolute(root_ / "profile").string() +
                          " --headless" + filter + " --convert-to ods --outdir " + Q(outDir) + " " + Q(file) +
                          " >/dev/null 2>&1";
    EXPECT_EQ(Shell(command), 0);
    OdsRows rows;
    EXPECT_TRUE(ReadOds(outDir / (file.stem().string() + ".ods"), rows));
    return rows;
  }

  // Compares what a reader gave with the exported values. Columns: Name, Amt, Born, Ok, Qty,
  // Ratio. `lo` and `csv` pick the reader's own ways listed at the top.
  void ExpectExportedValues(const OdsRows& rows, bool lo, bool csv) {
    ASSERT_GE(rows.size(), 6u);
    const char* header[] = {"Name", "Amt", "Born", "Ok", "Qty", "Ratio", "At"};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(rows[0][static_cast<std::size_t>(c)].text, header[c]);
    struct Expected {
      const char* name;
      double amt;
      const char* born;  // as the reader shows it; "" no date
      bool ok;
      double qty, ratio;
      const char* at;  // the time's value
    } expected[] = {
        // A CR reaches each reader as the character itself, which it shows as a line break.
        {"Jos\u00E9 Mu\u00F1oz", 500, "2026-01-31", true, 5, 0.5, "PT23H59M59S"},
        {"a,\"b\"\nc", -12345678.90, "", false, -3, -1.25, "PT00H00M00S"},
        {lo && csv ? "'=1+2" : "=1+2", 0, "1900-02-28", true, 0, 0, "PT12H30M00S"},
        {"00123", 9999999999.99, "1900-01-01", false, 2147483647, 3.1416, "PT08H05M09S"},
        {"cr\nhere", -0.01, "1900-03-01", true, -2147483647, -0.0001, "PT00H00M01S"},
    };
    for (std::size_t r = 0; r < 5; ++r) {
      SCOPED_TRACE("record " + std::to_string(r + 1));
      const auto& row = rows[r + 1];
      ASSERT_GE(row.size(), 6u);
      const Expected& e = expected[r];
      if (!lo && csv && r == 3) {
        EXPECT_EQ(row[0].type, "float");
        EXPECT_EQ(row[0].value, "123");
      } else {
        EXPECT_EQ(row[0].type, "string");
        std::string text = row[0].text;  // a reader shows a CR as it is or as a line break
        std::replace(text.begin(), text.end(), '\r', '\n');
        EXPECT_EQ(text, e.name);
      }
      auto number = [](const OdsCell& c, double want) {
        EXPECT_EQ(c.type, "float") << c.text;
        EXPECT_DOUBLE_EQ(std::strtod(c.value.c_str(), nullptr), want) << c.value;
      };
      number(row[1], e.amt);
      if (*e.born && !csv && std::string(e.born) < "1900-03-01") {
        // No serial means the same day to every reader before 1 March 1900: the text.
        EXPECT_EQ(row[2].type, "string");
        EXPECT_EQ(row[2].text, e.born);
      } else if (*e.born) {
        EXPECT_EQ(row[2].type, "date");
        EXPECT_EQ(row[2].value.substr(0, 10), e.born);
      } else {
        EXPECT_EQ(row[2].type, "");
      }
      if (row[3].type == "boolean") {
        EXPECT_EQ(row[3].value, e.ok ? "true" : "false");
      } else {
        EXPECT_TRUE(lo && !csv) << "a logical as a number";
        number(row[3], e.ok ? 1 : 0);
      }
      EXPECT_EQ(row[3].text, e.ok ? "TRUE" : "FALSE");
      number(row[4], e.qty);
      number(row[5], e.ratio);
      EXPECT_EQ(row[6].type, "time") << "a time of day is a time";
      EXPECT_EQ(Seconds(row[6].value), Seconds(e.at)) << row[6].value;
    }
  }

  std::string bin_;
  fs::path root_;
};

TEST_F(SpreadsheetInterop, GnumericReadsTheXlsxAndCsvExports) {
  if (!HaveProgram("ssconvert")) GTEST_SKIP() << "ssconvert (gnumeric) is not installed";
  OdsRows xlsx = WithSsconvert(Export("xlsx"));
  ExpectExportedValues(xlsx, false, false);
  EXPECT_EQ(xlsx[1][1].text, "500.00") << "an amount's decimals as its number format";
  EXPECT_EQ(xlsx[1][5].text, "0.5000");
  ExpectExportedValues(WithSsconvert(Export("csv")), false, true);
}

TEST_F(SpreadsheetInterop, LibreOfficeReadsTheXlsxAndCsvExports) {
  if (!HaveProgram("soffice")) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
  OdsRows xlsx = WithLibreOffice(Export("xlsx"), false);
  ExpectExportedValues(xlsx, true, false);
  EXPECT_EQ(xlsx[1][1].text, "500.00");
  ExpectExportedValues(WithLibreOffice(Export("csv"), true), true, true);
}

// Python's openpyxl (Debian's python3-openpyxl) reads the workbook as a program would:
// every column has its width, a CR is the character, times are times, and a date before
// 1 March 1900 is the text every reader shows.
TEST_F(SpreadsheetInterop, OpenpyxlReadsTheXlsxExport) {
  if (Shell("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "openpyxl (python3-openpyxl) is not installed";
  fs::path xlsx = Export("xlsx");
  Write("read.py",
        "import openpyxl, sys\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "print('widths', *(int(ws.column_dimensions[c].width or 0) for c in 'ABCDEFG'))\n"
        "for r in ws.iter_rows(min_row=2, values_only=True):\n"
        "    print(repr(r[0]), type(r[2]).__name__, r[2], type(r[6]).__name__, r[6])\n");
  fs::path out = root_ / "openpyxl.txt";
  ASSERT_EQ(Shell("/usr/bin/python3 " + Q(root_ / "read.py") + " " + Q(xlsx) + " >" + Q(out) + " 2>&1"), 0);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "widths 22 16 12 7 11 12 10\n"  // the export lengths (Born as its 10 characters), and a little
            "'Jos\u00E9 Mu\u00F1oz' datetime 2026-01-31 00:00:00 time 23:59:59\n"
            "'a,\"b\"\\nc' NoneType None time 00:00:00\n"
            "'=1+2' str 1900-02-28 time 12:30:00\n"
            "'00123' str 1900-01-01 time 08:05:09\n"
            "'cr\\rhere' datetime 1900-03-01 00:00:00 time 00:00:01\n");
}

}  // namespace
