// The CSV forms of field values, shared by "hostctl load" and "hostctl dump": dates
// YYYY-MM-DD (empty for day number 0), times HH:MM:SS, amounts as decimal text at the
// field's decimals, logicals T and F, accounts as their parts joined by '-' by the account
// part lengths (1000-01-000), raw-byte fields (types 19 to 21) as hexadecimal digits,
// whole numbers in decimal, texts as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hostctl/definitions.h"

namespace hostctl {

// Puts the value of text into the field's bytes at field.offset of record. False with
// the problem in error ("not a date: 2026-13-01").
bool TextToField(const FieldDefinition& field, const std::string& text, std::span<std::uint8_t> record,
                 std::string& error);

// The text of the field's value in record.
std::string FieldToText(const FieldDefinition& field, std::span<const std::uint8_t> record);

}  // namespace hostctl
