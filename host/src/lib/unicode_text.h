// Small UTF-8 helpers over ICU's character properties, shared by the log masking and the
// text checks of the command boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace unicode_text {

// Decodes the character at `i` and advances `i` past it. An ill-formed sequence yields -1
// and advances by the bytes ICU consumed (at least one).
std::int32_t next(std::string_view s, std::size_t& i);

// Alphabetic (the Unicode property) or numeric (general category Nd, Nl or No).
bool alnum(std::int32_t c);

// Full Unicode lower-casing of a UTF-8 text; ill-formed bytes become U+FFFD.
std::string lower(std::string_view s);

// The text with every ill-formed byte sequence replaced by U+FFFD.
std::string valid(std::string_view s);

// The length of the longest prefix of `s` of at most `max` bytes that ends on a character
// boundary.
std::size_t floor_boundary(std::string_view s, std::size_t max);

// Appends one code point as UTF-8; the caller keeps surrogates and values past U+10FFFF out.
void append(std::string& out, char32_t c);

}  // namespace unicode_text
