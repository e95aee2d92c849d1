// The conversion of a size-fraction text to a signed 32-bit whole number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zel {

// What a user types into a fraction box, read as a whole number:
// - blanks (space, tab, ideographic space) around the number are ignored;
// - an optional sign, decimal digits with an optional decimal point, and an
//   optional decimal exponent ("1e3"); full-width digits, signs and point, as
//   a Japanese input method types them, count like their ASCII forms;
// - a fractional value goes to the nearest whole number, an exact half to the
//   even neighbour (2.5 gives 2, 3.5 gives 4), decided on the decimal digits
//   themselves, so no binary rounding creeps in;
// - the decimal point is always "."; no thousands separators, no hexadecimal,
//   no currency or other words.
// Empty text, anything else, or a result outside the signed 32-bit range
// gives nothing.
std::optional<int32_t> ParseWholeNumber(std::string_view text);

// As ParseWholeNumber, but a text that does not convert throws
// std::invalid_argument, so that a failure-tolerant step leaves its target as
// it was.
int32_t ToWholeNumber(std::string_view text);

}  // namespace zel
