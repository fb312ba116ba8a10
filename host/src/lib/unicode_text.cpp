/*
 * Steps through UTF-8 text and writes it, leaving decoding, character properties and case rules to
 * ICU. `next` is the decoder: `valid` walks a text with it, and its -1 for ill-formed input is a
 * value that `alnum` accepts and answers with false. No state is kept between calls. Offsets and
 * lengths go to ICU as 32-bit integers, so a text must stay below 2 GiB.
 */
#include "lib/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace unicode_text {

std::int32_t next(std::string_view s, std::size_t& i) {
    std::int32_t pos = static_cast<std::int32_t>(i);
    const auto len = static_cast<std::int32_t>(s.size());
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), pos, len, c);
    i = static_cast<std::size_t>(pos);
    return c;
}

bool alnum(std::int32_t c) {
    if (c < 0) return false;
    // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61), while '@'
    // becomes 0x60 and '[' becomes 0x7B, both just outside the range.
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    auto t = u_charType(c);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string lower(std::string_view s) {
    std::string out;
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // lower "I" to a dotless i.
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string valid(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        auto c = next(s, i);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(s.substr(start, i - start));
    }
    return out;
}

std::size_t floor_boundary(std::string_view s, std::size_t max) {
    if (max >= s.size()) return s.size();
    // For "aé" (61 C3 A9) and `max` 2, byte 2 is a continuation byte, so `n` drops to 1 and the
    // half character is left out.
    std::size_t n = max;
    // Step back over continuation bytes to the first byte of the character that straddles.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Lead byte first, then six bits per continuation byte: U+20AC in the next branch gives E2
        // 82 AC.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace unicode_text
