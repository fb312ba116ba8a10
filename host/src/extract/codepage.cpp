/*
 * Turns Windows-1252 and UTF-16 bytes into UTF-8 without ever failing: what has no valid reading
 * becomes a control character or U+FFFD, so callers need no error path.
 */
#include "extract/codepage.h"

#include <cstdint>

#include "extract/markup.h"
#include "lib/unicode_text.h"

namespace extract {

namespace {

// 0x80 to 0x9F; the undefined bytes map to themselves.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

void push_windows1252(std::string& out, unsigned char byte) {
    if (byte < 0x80) {
        out += static_cast<char>(byte);
    } else {
        // From 0xA0 on, the byte's value is already its code point; only the 32 values below that
        // need the table.
        unicode_text::append(out, byte < 0xA0 ? kHigh[byte - 0x80] : byte);
    }
}

std::string from_windows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) push_windows1252(out, static_cast<unsigned char>(c));
    return out;
}

std::string from_utf16(std::string_view bytes, Endian order) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return order == Endian::little ? static_cast<char16_t>(a | b << 8) : static_cast<char16_t>(a << 8 | b);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries 10 bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200
                // = 0x1F600. The extra step of `i` keeps the low half from being read again as an
                // unpaired one.
                unicode_text::append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only the unpaired unit itself is replaced; the unit after it is decoded on its own in
        // the next round, so no text is lost.
        unicode_text::append(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
    }
    if (bytes.size() % 2) unicode_text::append(out, kReplacement);
    return out;
}

}  // namespace extract
