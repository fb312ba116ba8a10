// The one cutting of texts into words that `words`, the token stream and the hit spots share.
#pragma once

#include <cstddef>
#include <string_view>

#include "lib/unicode_text.h"

namespace tokenize::detail {

inline bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

inline bool word_char(std::int32_t c) {
    if (c < 0x80) return c >= 0 && ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'));
    return unicode_text::alnum(c);
}

// Calls `f(start, end)` with the byte range of every word of `text`, in text order.
template <class F>
void for_each_word(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        if (!word_char(unicode_text::next(text, i))) continue;
        std::size_t end = i;
        while (end < text.size()) {
            const char c = text[end];
            // A separator joins only between two ASCII digits and never as the last character.
            if ((c == '.' || c == ',') && end + 1 < text.size() && ascii_digit(text[end - 1]) &&
                ascii_digit(text[end + 1])) {
                end += 2;
                continue;
            }
            std::size_t after = end;
            if (!word_char(unicode_text::next(text, after))) break;
            end = after;
        }
        f(start, end);
        i = end;
    }
}

}  // namespace tokenize::detail
