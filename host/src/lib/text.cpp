/*
 * Text helpers over raw bytes: hex and percent coding, ASCII-only case handling, environment
 * lookup, digests, UTF-8 checking and Unicode trimming. utf8_fault is the base of the UTF-8 part:
 * sequence_at uses it to find one whole character, and both trim functions rely on that before
 * code_point, which checks nothing, decodes it. The functions keep no state of their own, and the
 * trimmed views point into the caller's bytes, which must outlive them.
 */
#include "lib/text.h"

#include <cstdlib>

#include <fmt/format.h>
#include <sodium.h>

namespace text {

bool is_lower_hex(std::string_view s, std::size_t length) {
    if (s.size() != length) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> percent_decode(std::string_view s, BadEscape bad) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // Missing digits at the end of the input count as bad ones. "%41" gives 4 * 16 + 1 = 65,
        // the letter A.
        const int hi = i + 1 < s.size() ? hex_value(s[i + 1]) : -1;
        const int lo = i + 2 < s.size() ? hex_value(s[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
            if (bad == BadEscape::fail) return std::nullopt;
            // Only the percent sign is copied; the characters after it are read afresh, so "%%41"
            // becomes "%A".
            out.push_back('%');
            continue;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string percent_encode(std::string_view s, std::string_view keep) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // Unsigned, so that bytes from 0x80 up index the digit table correctly and are always escaped,
    // even when `keep` lists them: C3 A4 becomes "%C3%A4".
    for (unsigned char c : s) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || (c < 0x80 && keep.find(static_cast<char>(c)) != keep.npos);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_iequal(s.substr(0, prefix.size()), prefix);
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to the empty string counts as unset here, unlike in env_any.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> env_any(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {
std::string hex_of(const unsigned char* bytes, std::size_t size) {
    // sodium_bin2hex also writes a terminating zero, so the buffer needs one byte more, which is
    // removed again afterwards.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}
}  // namespace

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return hex_of(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return hex_of(digest, sizeof digest);
}

std::string Utf8Fault::text() const {
    // An absent length means the input ended inside a sequence that was well-formed so far, so
    // more bytes could complete it.
    if (length) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *length, index);
    return fmt::format("incomplete utf-8 byte sequence from index {}", index);
}

std::optional<Utf8Fault> utf8_fault(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (i < n) {
        // ASCII runs go eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            // Copied, since the address may be unaligned; the mask then finds a byte of 0x80 or
            // more in any position, whatever the byte order.
            __builtin_memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char first = s[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        // Width by the lead byte; 0x80..0xC1 and 0xF5.. never start a sequence.
        const std::size_t width = first >= 0xC2 && first <= 0xDF   ? 2
                                  : first >= 0xE0 && first <= 0xEF ? 3
                                  : first >= 0xF0 && first <= 0xF4 ? 4
                                                                   : 0;
        if (width == 0) return Utf8Fault{i, 1};
        // The second byte's range depends on the lead (no overlongs, surrogates or values
        // above U+10FFFF); later bytes are plain continuation bytes.
        if (i + 1 >= n) return Utf8Fault{i, std::nullopt};
        const unsigned char second = s[i + 1];
        bool second_ok;
        switch (first) {
        case 0xE0: second_ok = second >= 0xA0 && second <= 0xBF; break;
        case 0xED: second_ok = second >= 0x80 && second <= 0x9F; break;
        case 0xF0: second_ok = second >= 0x90 && second <= 0xBF; break;
        case 0xF4: second_ok = second >= 0x80 && second <= 0x8F; break;
        default: second_ok = cont(second); break;
        }
        if (!second_ok) return Utf8Fault{i, 1};
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= n) return Utf8Fault{i, std::nullopt};
            // The k bytes before this one were good: E2 82 41 yields index 0 and length 2, whereas
            // E2 82 alone yields no length.
            if (!cont(s[i + k])) return Utf8Fault{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

// Zero-width space U+200B and the byte order mark U+FEFF do not count as white.
bool is_white(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// The code point of the well-formed sequence of `len` bytes at `p`; no check.
std::uint32_t code_point(const unsigned char* p, std::size_t len) {
    if (len == 1) return p[0];
    // The shift keeps the lead byte's payload bits: for three bytes, 0x7F >> 3 is 0x0F. E3 80 80
    // gives 3, then 0xC0, then 0x3000.
    std::uint32_t cp = p[0] & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    return cp;
}

// The length of the well-formed sequence at the start of `s`, 0 when there is none.
std::size_t sequence_at(std::string_view s) {
    const std::size_t probe = s.size() < 4 ? s.size() : 4;
    // The shortest prefix without a fault is exactly one character, as a cut-off sequence is
    // itself a fault.
    for (std::size_t len = 1; len <= probe; ++len)
        if (!utf8_fault(s.substr(0, len))) return len;
    return 0;
}

}  // namespace

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t len = sequence_at(s.substr(i));
        // An ill-formed byte ends the trimming and stays in the result.
        if (len == 0) break;
        if (!is_white(code_point(reinterpret_cast<const unsigned char*>(s.data() + i), len))) break;
        i += len;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end - 1;
        // Steps back over at most three continuation bytes to the presumed lead byte.
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const std::string_view last = s.substr(start, end - start);
        // The bytes must form exactly one character: "a" followed by a stray 0x80 gives 1, not 2,
        // so trimming stops.
        if (sequence_at(last) != last.size()) break;
        if (!is_white(code_point(reinterpret_cast<const unsigned char*>(last.data()), last.size())))
            break;
        end = start;
    }
    return s.substr(0, end);
}

}  // namespace text
