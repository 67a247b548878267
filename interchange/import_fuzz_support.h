// For the reader's fuzz targets: an import file read to its end through a layout of every
// field kind with every getter, rejected records saved to the exceptions file.
#pragma once

#include <cstdio>
#include <string>

#include "host/amounts.h"
#include "host/fuzz_support.h"
#include "interchange/import_reader.h"

namespace interchange::fuzzing {

inline constexpr const char* kEveryKindLayout =
    "Text,20\r\nShort,6\r\nLong,11\r\nDate,8,dd.mm.yy\r\nFlag,1\r\nAcct,11\r\nAmount,14\r\n";
inline constexpr const char* kEveryKindFields = "TEXT,SHORT,LONG,DATE,FLAG,ACCT,AMOUNT";

// Reads import (of inputSize bytes) to its end; every record must consume input.
inline void ReadEveryRecord(const std::string& import, const std::string& layout, std::int16_t format,
                            std::size_t inputSize) {
  using host::fuzzing::Require;
  std::int16_t count = 0;
  host::Status status = 0;
  OpenImport(import, layout, "EXCEPT", format, count, status);
  if (status != 0) {
    // Only a DIF file without its DATA header item is refused when it is opened.
    Require(format == kImportDif && status == 101);
    CloseImport(status);
    return;
  }
  Require(count == 7);
  MatchImportFields(kEveryKindFields);
  for (std::size_t records = 0;; ++records) {
    ReadImportRecord(status);
    if (status != 0) break;
    Require(records <= inputSize + 1);
    host::LString<255> field{};
    host::Status fieldStatus = 0;
    bool rejected = false;
    GetImportText(255, field, 255, fieldStatus);
    std::int16_t s;
    GetImportShort(s, fieldStatus);
    rejected |= fieldStatus != 0;
    std::int32_t l;
    GetImportLong(l, fieldStatus);
    rejected |= fieldStatus != 0;
    std::int32_t d;
    GetImportDate(d, fieldStatus);
    rejected |= fieldStatus != 0;
    bool b;
    GetImportLogical(b, fieldStatus);
    rejected |= fieldStatus != 0;
    host::Account a;
    GetImportAccount(a, fieldStatus);
    rejected |= fieldStatus != 0;
    host::Amount m;
    GetImportAmount(m, 2, fieldStatus);
    rejected |= fieldStatus != 0;
    if (rejected) {
      SaveRejectedRecord(fieldStatus);
      Require(fieldStatus == 0);
    }
  }
  Require(status == 101);
  CloseImport(status);
  for (const char* ext : {".DEL", ".SDF", ".DIF"}) std::remove((host::fuzzing::Data() + "EXCEPT" + ext).c_str());
}

}  // namespace interchange::fuzzing
