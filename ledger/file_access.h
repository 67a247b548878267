// How the ledger's file modules reach their files through the host: the path of a file in
// the data directory, and a file record as the bytes the record services take.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ledger {

// The path of the ledger file name in the data directory of the current environment.
std::string DataPathOf(std::string_view name);

template <typename Record>
std::span<std::uint8_t> BytesOf(Record& r) {
  return {reinterpret_cast<std::uint8_t*>(&r), sizeof(Record)};
}
template <typename Record>
std::span<const std::uint8_t> ConstBytesOf(const Record& r) {
  return {reinterpret_cast<const std::uint8_t*>(&r), sizeof(Record)};
}

}  // namespace ledger
