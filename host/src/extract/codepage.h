// The legacy code pages that extraction meets, decoded to UTF-8 by tables of our own: glibc's
// iconv refuses the five bytes that Windows-1252 leaves undefined, which the WHATWG table (and
// so every browser) maps to the C1 controls of the same value.
#pragma once

#include <string>
#include <string_view>

namespace extract {

// Every byte as its WHATWG Windows-1252 character: 0x80 is "€", 0x81 is U+0081.
std::string from_windows1252(std::string_view bytes);
void push_windows1252(std::string& out, unsigned char byte);

// UTF-16 in the given byte order. Unpaired surrogates and an odd last byte become U+FFFD.
enum class Endian { little, big };
std::string from_utf16(std::string_view bytes, Endian order);

}  // namespace extract
