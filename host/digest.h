// A strong digest of a byte string (SHA-256, FIPS 180-4): what identifies a record's raw
// bytes where two different records must never be taken for one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace host {

using Digest = std::array<std::uint8_t, 32>;

// The digest of bytes, in one call.
Digest DigestOf(std::span<const std::uint8_t> bytes);

// The digest in lower-case hexadecimal, 64 characters.
std::string DigestHex(const Digest& digest);

}  // namespace host
