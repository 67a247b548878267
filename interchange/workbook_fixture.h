// Hand-made workbooks for the import's tests: the parts a spreadsheet writes, with the
// sheet's XML as the test gives it, so a test can make the damage it means to show.
// Style 1 is a date format, style 2 an amount format; xl/sharedStrings.xml only when given.
#pragma once

#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace interchange::testing {

// A folder of the test's own under TMPDIR, removed with its files at the end.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wbkXXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

struct WorkbookPart {
  std::string name, bytes;
};

struct WorkbookShape {
  std::string sheetData;      // the <row> elements
  std::string sharedStrings;  // the <si> elements; empty: no shared strings part
  bool date1904 = false;
  std::vector<WorkbookPart> extra;  // more parts (a part's name may repeat one above)
};

inline std::vector<WorkbookPart> WorkbookParts(const WorkbookShape& book) {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::vector<WorkbookPart> parts = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
       "PartName=\"/xl/worksheets/sheet1.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/><Override "
       "PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>" +
           std::string(book.sharedStrings.empty()
                           ? ""
                           : "<Override PartName=\"/xl/sharedStrings.xml\" "
                             "ContentType=\"application/"
                             "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>") +
           "</Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
           rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
                              "\"><workbookPr" + (book.date1904 ? " date1904=\"1\"" : "") +
                              "/><sheets><sheet name=\"Journal\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
           rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
           "/styles\" Target=\"styles.xml\"/>" +
           (book.sharedStrings.empty() ? ""
                                       : "<Relationship Id=\"rId3\" Type=\"" + rel +
                                             "/sharedStrings\" Target=\"sharedStrings.xml\"/>") +
           "</Relationships>"},
      {"xl/styles.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"" + ns +
                            "\"><cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf "
                            "numFmtId=\"2\"/></cellXfs></styleSheet>"},
      {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + ns +
                                       "\"><sheetData>" + book.sheetData + "</sheetData></worksheet>"},
  };
  if (!book.sharedStrings.empty())
    parts.push_back({"xl/sharedStrings.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + ns + "\">" + book.sharedStrings + "</sst>"});
  for (const WorkbookPart& p : book.extra) parts.push_back(p);
  return parts;
}

// Writes the parts as a zip file (deflated). A part whose name repeats an earlier one is
// stored under a stand-in name of the same length that is then written over with the real
// one, as a writer that stores a part twice leaves it.
inline bool WriteWorkbook(const std::string& path, const std::vector<WorkbookPart>& parts) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) return false;
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::string> names;
  for (const WorkbookPart& p : parts) {
    std::string name = p.name;
    for (const std::string& n : names) {
      if (n == name) {
        name.back() = name.back() == '#' ? '%' : '#';
        renames.emplace_back(name, p.name);
      }
    }
    names.push_back(name);
    zip_source_t* source = zip_source_buffer(zip, p.bytes.data(), p.bytes.size(), 0);
    if (source == nullptr || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source != nullptr) zip_source_free(source);
      zip_discard(zip);
      return false;
    }
  }
  if (zip_close(zip) != 0) return false;
  if (renames.empty()) return true;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const auto& [from, to] : renames)
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
      bytes.replace(at, from.size(), to);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline bool WriteWorkbook(const std::string& path, const WorkbookShape& book) {
  return WriteWorkbook(path, WorkbookParts(book));
}

}  // namespace interchange::testing
