// Small text helpers that several host modules share: hex digits, percent encoding and decoding,
// ASCII case, environment variables, random hex names, UTF-8 validation, line splitting and
// trimming. All work on bytes and allocate only where they return a new string. Modules use
// these instead of keeping copies of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace text {

// The value of one hexadecimal digit of either case; -1 for any other character.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when `s` is `length` lower-case hexadecimal digits.
bool is_lower_hex(std::string_view s, std::size_t length);

// What percent decoding does with a "%" that is not followed by two hex digits.
enum class BadEscape {
    keep,  // copy it as written (file URIs of the desktop trash)
    fail,  // the whole text is refused
};

// Replaces every "%" and two hex digits (either case) by that byte. The result may be any
// bytes; callers that need text check it with `is_utf8`.
std::optional<std::string> percent_decode(std::string_view s, BadEscape bad);

// Percent-encodes every byte that is not an ASCII letter or digit, "-", ".", "_", "~" or one of
// `keep`, as "%" and two upper-case hex digits (so a blank becomes "%20", never "+").
std::string percent_encode(std::string_view s, std::string_view keep = {});

// ASCII letters in lower case; every other byte, UTF-8 included, unchanged.
std::string ascii_lower(std::string_view s);
// Equal when compared with ASCII letters in lower case.
bool ascii_iequal(std::string_view a, std::string_view b);
// Whether `s` begins with `prefix`, ASCII letters compared in either case.
bool ascii_istarts_with(std::string_view s, std::string_view prefix);

// An environment variable's value. Unset and empty are the same: an empty value never
// stands for a path, a name or a switch. This is how the host reads every variable that names
// something (DROVANTA_DATA_DIR, HOME, the sign-in overrides, …).
std::optional<std::string> env(const char* name);
// A variable's value whenever it is set, even to the empty text: only for the variables whose
// empty value has a meaning of its own (the sign-in overrides, where an empty
// DROVANTA_GRAPH_CLIENT_ID leaves the client id empty).
std::optional<std::string> env_any(const char* name);
// Whether a variable is set at all, even to the empty text: for the switches that count as on
// when set to any value (DROVANTA_AUTH_MEMORY_ONLY, DROVANTA_AUTH_AUTO_FOLLOW, DROVANTA_E2E).
inline bool is_set(const char* name) { return env_any(name).has_value(); }

// `bytes` random bytes of the operating system (libsodium) as lower-case hex digits.
std::string random_hex(std::size_t bytes);
// The SHA-256 digest of `data` (libsodium) as 64 lower-case hex digits.
std::string sha256_hex(std::string_view data);

// The first ill-formed sequence of a text: its byte position and its length (1 to 3), or no
// length when the text ends inside a sequence that could still have been completed.
struct Utf8Fault {
    std::size_t index = 0;
    std::optional<std::size_t> length;

    // "invalid utf-8 sequence of N bytes from index I" or
    // "incomplete utf-8 byte sequence from index I".
    std::string text() const;
};

// Nothing when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values above
// U+10FFFF), else its first ill-formed sequence.
std::optional<Utf8Fault> utf8_fault(std::string_view bytes);
inline bool is_utf8(std::string_view bytes) { return !utf8_fault(bytes); }

// Calls `f` with every line of `text`: split at line feeds, a carriage return right before a
// line feed dropped, no empty last line after a final line feed (an empty text has no lines).
// When `f` returns bool, false stops the walk.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (nl != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
        const std::string_view line = text.substr(start, end - start);
        if constexpr (std::is_same_v<std::invoke_result_t<F&, std::string_view>, bool>) {
            if (!f(line)) return;
        } else {
            f(line);
        }
        if (nl == std::string_view::npos) return;
        start = nl + 1;
    }
}

// The Unicode White_Space property.
bool is_white(std::uint32_t c);

// `s` without white space (the Unicode White_Space property) at the start, the end or both.
// Bytes that are not UTF-8 are never white space and stop the trim.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

}  // namespace text
