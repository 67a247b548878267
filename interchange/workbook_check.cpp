/*
 * Opens a finished workbook as a zip, reads the parts through to their ends and feeds the sheet's
 * bytes to a scanner as they come, so the sheet is never held in memory whole. The scanner counts
 * row starts and keeps a short tail. Its two results are judged only after the zip has read back
 * without a problem, and the first problem found ends the work and is the one reported.
 */
#include "interchange/workbook_check.h"

#include <zip.h>

#include <cstring>
#include <string_view>

namespace interchange {

namespace {

constexpr std::string_view kSheet = "xl/worksheets/sheet1.xml";
// The closing blank keeps longer names such as <rowBreaks from counting; a row without attributes,
// <row>, is not counted either.
constexpr std::string_view kRowStart = "<row ";
constexpr std::string_view kSheetEnd = "</worksheet>";

// Counts the row elements of a sheet that comes in pieces, and keeps its last bytes.
struct SheetScan {
  std::int64_t rows = 0;
  std::string carry;  // the end of the last piece, for a mark that spans two pieces
  void Take(const char* bytes, std::size_t n) {
    std::string joined = carry;
    joined.append(bytes, n);
    std::string_view all(joined);
    // Marks that start in the carried bytes were counted with the piece before.
    std::size_t from = 0;
    // A mark counts only if it ends past the carried bytes: with 64 carried, one at 61 ends at 66
    // and is new, one at 59 ends at 64 and was counted before.
    for (std::size_t at; (at = all.find(kRowStart, from)) != std::string_view::npos; from = at + 1)
      if (at + kRowStart.size() > carry.size()) ++rows;
    // 64 bytes hold the 12 of the end tag and up to 52 blanks or line ends after it.
    std::size_t keep = std::min<std::size_t>(joined.size(), 64);
    carry = joined.substr(joined.size() - keep);
  }
  bool Ended() const {
    std::string_view tail(carry);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.remove_suffix(1);
    return tail.size() >= kSheetEnd.size() && tail.substr(tail.size() - kSheetEnd.size()) == kSheetEnd;
  }
};

}  // namespace

bool WorkbookReadsBackWhole(const std::string& path, std::int64_t rows, std::string& problem) {
  problem.clear();
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    problem = std::string("the workbook is not a whole zip: ") + zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  bool sheetSeen = false;
  SheetScan scan;
  zip_int64_t entries = zip_get_num_entries(zip, 0);
  char buffer[65536];
  for (zip_int64_t i = 0; i < entries && problem.empty(); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Without a stored size the length comparison after reading would have nothing to go by.
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      problem = "a part of the workbook cannot be read";
      break;
    }
    std::string_view name = (st.valid & ZIP_STAT_NAME) ? st.name : "";
    bool isSheet = name == kSheet;
    sheetSeen = sheetSeen || isSheet;
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr) {
      problem = "the part " + std::string(name) + " cannot be opened";
      break;
    }
    zip_uint64_t total = 0;
    for (;;) {
      // libzip checks the part's checksum when it is read to its end.
      zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
      if (n < 0) {
        problem = "the part " + std::string(name) + " does not read back: " + zip_strerror(zip);
        break;
      }
      if (n == 0) break;
      total += static_cast<zip_uint64_t>(n);
      if (isSheet) scan.Take(buffer, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    if (problem.empty() && total != st.size)
      problem = "the part " + std::string(name) + " is shorter than its directory says";
  }
  // Closes the zip without writing anything; problem holds its own copy of the text.
  zip_discard(zip);
  if (!problem.empty()) return false;
  // A zip without the sheet part, even an empty one, also ends here.
  if (!sheetSeen || !scan.Ended()) {
    problem = "the sheet of the workbook stops before its end";
    return false;
  }
  if (scan.rows != rows) {
    problem = "the sheet holds " + std::to_string(scan.rows) + " rows of the " + std::to_string(rows) + " written";
    return false;
  }
  return true;
}

}  // namespace interchange
