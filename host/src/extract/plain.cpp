/*
 * Turns file bytes into UTF-8 text and reduces HTML and RTF to their readable characters.
 * `read_text` fills one buffer in two stages from one descriptor: a 16 KiB sample that must pass
 * `decode_text`, then the rest up to 8 MiB, decoded again from the start. `decode_text` settles
 * the encoding by a fixed order of tests: byte-order marks, binary data, UTF-8, and Windows-1252
 * last. `strip_tags` cuts out whole elements and leaves the remaining tags to `xml_text`, while
 * `rtf_text` is a single forward pass; both work on text already in memory and keep nothing
 * between calls.
 */
#include "extract/plain.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "extract/codepage.h"
#include "extract/markup.h"
#include "fsops/fd.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace extract {

namespace {

// Reads until `out` holds `limit` bytes or the file ends; the error number of a failed read.
int read_up_to(int fd, std::string& out, std::size_t limit) {
    // `limit` counts the whole of `out`, not the bytes of this call, so a second call with the
    // same descriptor and buffer goes on where the first stopped. The buffer grows by at most 1
    // MiB ahead of a read and is cut back to what arrived, so it holds file bytes alone on return,
    // after an error too.
    while (out.size() < limit) {
        const std::size_t have = out.size();
        const std::size_t want = std::min<std::size_t>(limit - have, 1 << 20);
        out.resize(have + want);
        const ssize_t n = ::read(fd, out.data() + have, want);
        if (n < 0) {
            out.resize(have);
            if (errno == EINTR) continue;
            return errno;
        }
        out.resize(have + static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    return 0;
}

bool looks_binary(std::string_view bytes) {
    const std::string_view sample = bytes.substr(0, kTextSample);
    std::size_t controls = 0;
    for (char ch : sample) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) return true;
        if (c < 32 && c != 9 && c != 10 && c != 12 && c != 13 && c != 27) ++controls;
    }
    // One control byte makes 199 bytes binary (200 > 199) but not 200 bytes; a full sample of
    // 16,384 bytes tolerates 81 of them (16,200) and fails at 82 (16,400).
    return controls * 200 > sample.size();
}

constexpr std::string_view kBreaks[] = {"p", "br", "div", "tr", "li", "h1", "h2", "h3", "h4", "h5", "h6", "table"};
constexpr std::string_view kCells[] = {"td", "th"};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A byte written as two hexadecimal characters; a "+" and one digit also count, as the
// document writers that emit them expect.
std::optional<unsigned char> hex_byte(char a, char b) {
    if (a == '+') {
        const int v = text::hex_value(b);
        return v < 0 ? std::nullopt : std::optional<unsigned char>(static_cast<unsigned char>(v));
    }
    const int hi = text::hex_value(a), lo = text::hex_value(b);
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<unsigned char>(hi << 4 | lo);
}

}  // namespace

Result<std::optional<std::string>> read_text(const std::string& path) {
    fsops::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return err(errno);
    std::string bytes;
    if (int e = read_up_to(fd.get(), bytes, kTextSample)) return err(e);
    auto sample = decode_text(bytes);
    if (!sample) return std::optional<std::string>{};
    // A sample that is not full means the file has ended, so it already is the whole text. A file
    // of exactly 16 KiB goes on to the second read, which finds nothing more.
    if (bytes.size() < kTextSample) return std::optional<std::string>(std::move(sample));
    if (int e = read_up_to(fd.get(), bytes, kTextLimit)) return err(e);
    return decode_text(bytes);
}

std::optional<std::string> decode_text(std::string_view bytes) {
    const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    // The UTF-16 marks come before the binary test, because ASCII text in UTF-16 has a zero byte
    // in each character and would be turned away.
    if (starts("\xFF\xFE")) return from_utf16(bytes.substr(2), Endian::little);
    if (starts("\xFE\xFF")) return from_utf16(bytes.substr(2), Endian::big);
    if (starts("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (bytes.empty() || looks_binary(bytes)) return std::nullopt;
    const auto fault = text::utf8_fault(bytes);
    if (!fault) return std::string(bytes);
    // A fault without a length is a character cut off by the end of the bytes, as the sample or
    // the 8 MiB limit may do; the text before it is kept. A fault with a length sends the whole
    // text, not just the wrong byte, through Windows-1252.
    if (!fault->length) return std::string(bytes.substr(0, fault->index));
    return from_windows1252(bytes);
}

std::string strip_tags(std::string_view html) {
    // Folding replaces ASCII letters one for one, so an offset found in `low` is the same offset
    // in `html`, from which the kept text is cut with its case intact.
    std::string folded(html);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string_view low = folded;
    std::string kept;
    kept.reserve(html.size());
    // The next start of each element from the current position on: searched again only once
    // the position has passed it, so that a document full of one element does not search for
    // the other from every position.
    constexpr std::size_t unknown = std::string_view::npos - 1;
    std::size_t next_script = unknown, next_style = unknown;
    std::size_t pos = 0;
    while (true) {
        if (next_script == unknown || (next_script != std::string_view::npos && next_script < pos))
            next_script = low.find("<script", pos);
        if (next_style == unknown || (next_style != std::string_view::npos && next_style < pos))
            next_style = low.find("<style", pos);
        // `npos` is the largest value, so the minimum is the nearer element and is `npos` once
        // neither is left. In `a<script>x</script>b` the element starts at 1, its closing tag at
        // 10, and the scan resumes at 19 with `b`.
        const std::size_t at = std::min(next_script, next_style);
        if (at == std::string_view::npos) {
            kept.append(html.substr(pos));
            break;
        }
        kept.append(html.substr(pos, at - pos));
        const std::string_view close = at == next_script ? "</script>" : "</style>";
        const auto end = low.find(close, at);
        // An element that is never closed takes the rest of the document with it.
        if (end == std::string_view::npos) break;
        pos = end + close.size();
    }
    return xml_text(kept, kBreaks, kCells);
}

std::string rtf_text(std::string_view rtf) {
    std::string out;
    out.reserve(rtf.size() / 2);
    std::size_t depth = 0, skip_depth = 0;
    bool skipping = false;
    // A "\u" escape carries its character as a signed 16-bit number, followed by as many
    // fallback characters for older readers as the "\uc" in force says (1 unless set); the
    // fallbacks are skipped. "\uc" holds for its group: each setting is kept with its depth.
    std::vector<std::pair<std::size_t, std::uint32_t>> uc{{0, 1}};
    std::uint32_t fallbacks = 0;
    char16_t high = 0;  // the first half of a surrogate pair
    auto emit = [&](char32_t c) {
        if (high && (c < 0xDC00 || c > 0xDFFF)) unicode_text::append(out, 0xFFFD);
        if (c >= 0xD800 && c <= 0xDBFF) {
            high = static_cast<char16_t>(c);
            return;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            c = high ? 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (c - 0xDC00) : 0xFFFD;
        }
        high = 0;
        unicode_text::append(out, c);
    };
    const std::size_t n = rtf.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = rtf[i];
        if (c == '\r' || c == '\n') {
            ++i;
        } else if (c == '{') {
            fallbacks = 0;
            ++depth;
            // `skip_depth` is set only while nothing is being skipped, so a destination nested in
            // a skipped group cannot end the skipping early; the brace that closes the outer one
            // does.
            if (!skipping && i + 2 < n && rtf[i + 1] == '\\' && rtf[i + 2] == '*') {
                skipping = true;
                skip_depth = depth;
            }
            ++i;
        } else if (c == '}') {
            fallbacks = 0;
            if (skipping && depth == skip_depth) skipping = false;
            // Settings made inside the closed group now lie deeper than `depth` and are dropped.
            // The entry for depth 0 stays, so `uc.back()` exists throughout.
            if (depth > 0) --depth;
            while (uc.size() > 1 && uc.back().first > depth) uc.pop_back();
            ++i;
        } else if (c == '\\' && i + 1 < n && is_letter(rtf[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && is_letter(rtf[j])) ++j;
            const std::string_view word = rtf.substr(i + 1, j - i - 1);
            const std::size_t param_at = j;
            if (j < n && (rtf[j] == '-' || is_digit(rtf[j]))) {
                ++j;
                while (j < n && is_digit(rtf[j])) ++j;
            }
            const std::string_view param = rtf.substr(param_at, j - param_at);
            // One space after a control word is its delimiter and is swallowed; further spaces are
            // text.
            if (j < n && rtf[j] == ' ') ++j;
            i = j;
            // A whole control word counts as one fallback character, as does an escaped one below.
            if (fallbacks) {
                --fallbacks;
                continue;
            }
            if (skipping) continue;
            if (word == "par" || word == "row" || word == "line" || word == "sect" || word == "page") {
                out += '\n';
            } else if (word == "tab" || word == "cell") {
                out += '\t';
            } else if (word == "info" || word == "pict" || word == "object" || word == "header" || word == "footer" ||
                       word == "fonttbl" || word == "colortbl" || word == "stylesheet") {
                skipping = true;
                skip_depth = depth;
            } else if (word == "u" || word == "uc") {
                long value = 0;
                std::from_chars(param.data(), param.data() + param.size(), value);
                if (word == "uc") {
                    if (uc.back().first == depth) uc.back().second = static_cast<std::uint32_t>(std::clamp(value, 0L, 255L));
                    else uc.emplace_back(depth, static_cast<std::uint32_t>(std::clamp(value, 0L, 255L)));
                } else {
                    // Codes above 32,767 are written as negative numbers: -10179 + 65536 is 55357,
                    // or 0xD83D. What still lies outside 16 bits becomes U+FFFD.
                    if (value < 0) value += 65536;
                    emit(value >= 0 && value <= 0xFFFF ? static_cast<char32_t>(value) : 0xFFFD);
                    fallbacks = uc.back().second;
                }
            }
        } else if (c == '\\' && i + 1 < n) {
            const char s = rtf[i + 1];
            const bool fallback = fallbacks > 0;
            if (fallback) --fallbacks;
            if (s == '\'' && i + 3 < n) {
                if (auto byte = hex_byte(rtf[i + 2], rtf[i + 3]); byte && !skipping && !fallback) push_windows1252(out, *byte);
                i += 4;
            } else {
                if (!skipping && !fallback && (s == '\\' || s == '{' || s == '}')) out += s;
                i += 2;
            }
        } else if (c == '\\') {
            ++i;  // a backslash that ends the text escapes nothing
        } else {
            if (fallbacks) {
                --fallbacks;
            } else if (!skipping) {
                out += c;
            }
            ++i;
        }
    }
    if (high) unicode_text::append(out, 0xFFFD);
    // Literal bytes were copied unchecked, so the result is tested once here.
    return text::is_utf8(out) ? out : unicode_text::valid(out);
}

}  // namespace extract
