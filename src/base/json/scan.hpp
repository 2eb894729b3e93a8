#pragma once
// The syntax check of the reader: finds the first JSON value of a text and
// verifies it against the grammar before anything is decoded.
#include <cstddef>
#include <string_view>

#include "base/result.hpp"

namespace hostpulse::json::detail {

// Checks that `text` begins, after optional whitespace (blank, tab, CR, LF),
// with one complete JSON value; what follows it is not looked at. On success
// [begin, end) are its bounds. Errors: "EOF" for empty or blank input,
// "unexpected EOF" for a value cut short, else a syntax error naming the
// offending byte and its offset.
Status scanValue(std::string_view text, std::size_t& begin, std::size_t& end);

// Describes a byte for a message: 'x' when printable, else byte 0xNN.
std::string describeByte(unsigned char c);

} // namespace hostpulse::json::detail
