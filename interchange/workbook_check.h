// Reading a finished workbook back before it is put in place: the library that writes it
// does not check every write of its own temporaries, so a workbook that reports success
// may still stop mid-sheet on a full disk. Only a workbook that reads back whole is used.
#pragma once

#include <cstdint>
#include <string>

namespace interchange {

// Whether the zip at path reads back whole: every part read to its end with its length and
// checksum as the directory gives them, and the first sheet ending as a sheet does with
// exactly rows rows. problem says what was wrong otherwise.
bool WorkbookReadsBackWhole(const std::string& path, std::int64_t rows, std::string& problem);

}  // namespace interchange
