#include <sodium.h>
#include <unicode/uchar.h>

#include "diagzip/diagzip.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace diagzip {

namespace {

// Negative values are turned away before the cast, which would make them huge code points.
bool white_space(std::int32_t c) { return c >= 0 && text::is_white(static_cast<std::uint32_t>(c)); }

bool letter(std::int32_t c) {
    if (c < 0) return false;
    // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool word_char(std::int32_t c) {
    // "%" has to count as part of a word, or "max%40example.org" would break apart before the
    // address test sees it.
    return unicode_text::alnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

// The closing character of an opening name quote, or empty when the character opens none.
std::string_view closing_of(std::int32_t c, bool quotes) {
    switch (c) {
    case 0x201E: return "\u201C";  // „ … “
    case 0x201C: return "\u201D";  // “ … ”
    case 0x00BB: return "\u00AB";  // » … «
    case 0x00AB: return "\u00BB";  // « … »
    // In JSON this mark encloses every key and string, so taking it as a name quote would replace
    // the keys as well.
    case '"': return quotes ? "\"" : "";
    default: return "";
    }
}

enum class PathKind { none, drive, network, slash };

PathKind path_at(std::string_view s) {
    auto ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (s.size() >= 3 && ascii_letter(s[0]) && s[1] == ':' && (s[2] == '/' || s[2] == '\\')) return PathKind::drive;
    if (s.starts_with("\\\\")) return PathKind::network;
    for (std::string_view b : {"/home/", "/mnt/", "/media/", "/run/media/", "/root/", "/Users/"})
        if (s.starts_with(b)) return PathKind::slash;
    return PathKind::none;
}

bool ends_every_path(std::int32_t c) {
    switch (c) {
    case '\n': case '"': case '\'': case 0x201C: case 0x201D: case 0x201E: case 0x00BB: case 0x00AB:
    case ')': case ']': case '|':
        return true;
    default:
        return false;
    }
}

// The length of the path that starts `s` (before its trailing punctuation is dropped).
std::size_t path_length(std::string_view s, PathKind kind) {
    std::size_t i = 0;
    unicode_text::next(s, i);  // endings are looked for from the second character on
    while (i < s.size()) {
        std::size_t at = i;
        std::int32_t c = unicode_text::next(s, i);
        if (ends_every_path(c)) return at;
        if (kind == PathKind::slash) {
            if (white_space(c)) return at;
        } else {
            // Drive and network paths may contain blanks, so only a blank or mark that looks like
            // running text ends them: "C:\My Files\a.txt: denied" ends before ": ".
            std::string_view rest = s.substr(at);
            if (rest.starts_with(": ") || rest.starts_with(" (") || rest.starts_with(", ") ||
                rest.starts_with(" \u2013 "))
                return at;
        }
    }
    return s.size();
}

}  // namespace

std::string pseudonym(std::string_view name) {
    const std::string_view trimmed = text::trim(name);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(trimmed.data()), trimmed.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "#";
    for (int i = 0; i < 3; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    auto dot = trimmed.rfind('.');
    if (dot == std::string_view::npos) return out;
    std::string_view ext = trimmed.substr(dot + 1);
    // The size is in bytes, so a letter outside ASCII uses up more than one of the five.
    if (ext.empty() || ext.size() > 5) return out;
    // Also rejects a dot in a folder name: "/home/a.b/c" leaves "b/c", whose slash means no
    // extension is added.
    for (std::size_t i = 0; i < ext.size();)
        if (!unicode_text::alnum(unicode_text::next(ext, i))) return out;
    return out + "." + std::string(ext);
}

std::string redact_with(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    bool after_word_char = false;  // whether the last character written is a word character
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const std::int32_t c = unicode_text::next(text, next);

        // 1. A name in quotes, closed on the same line.
        if (std::string_view close = closing_of(c, quotes); !close.empty()) {
            std::string_view rest = text.substr(next);
            rest = rest.substr(0, rest.find('\n'));
            auto end = rest.find(close);
            if (end != std::string_view::npos && end >= 1 && end <= 300) {
                std::string_view quoted = rest.substr(0, end);
                bool has_letter = false;
                for (std::size_t k = 0; k < quoted.size() && !has_letter;) has_letter = letter(unicode_text::next(quoted, k));
                // Quoted text without a letter, such as "12:30", stays readable and falls through
                // to the rules below.
                if (has_letter) {
                    out.append(text.substr(i, next - i));
                    out += pseudonym(quoted);
                    out.append(close);
                    after_word_char = false;
                    // The closing mark is skipped as well, since several closing marks also open a
                    // quote; looked at again, it could pair with the next one and swallow the text
                    // between two names.
                    i = next + end + close.size();
                    continue;
                }
            }
        }
        // 2. A path below a home folder, a mount point, a drive or a network share.
        if (PathKind kind = path_at(text.substr(i)); kind != PathKind::none) {
            std::string_view path = text.substr(i, path_length(text.substr(i), kind));
            // Dropped punctuation is not consumed, so "/home/a/x.txt, ok" keeps its comma and the
            // hash covers the bare path.
            while (!path.empty() && (path.back() == ',' || path.back() == '.' || path.back() == ' ' ||
                                     path.back() == ':' || path.back() == ';'))
                path.remove_suffix(1);
            out += "[pfad " + pseudonym(path) + "]";
            after_word_char = false;
            i += path.size();
            continue;
        }
        // 3. A word, and URL-encoded mail addresses among them.
        if (unicode_text::alnum(c) && !after_word_char) {
            std::size_t end = i;
            while (end < text.size()) {
                std::size_t k = end;
                if (!word_char(unicode_text::next(text, k))) break;
                end = k;
            }
            std::string_view word = text.substr(i, end - i);
            std::string folded(word);
            for (char& ch : folded)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            auto at = folded.find("%40");
            // The full stop must follow "%40": "50%40" stays, "max%40example.org" becomes
            // "[mail]".
            if (at != std::string::npos && folded.find('.', at + 3) != std::string::npos) out += "[mail]";
            else out.append(word);
            // "]" is no word character, so finding it last means the address branch ran.
            after_word_char = out.back() == ']' ? false : true;
            i = end;
            continue;
        }
        // 4. Anything else as it is.
        out.append(text.substr(i, next - i));
        after_word_char = word_char(c);
        i = next;
    }
    return out;
}

}  // namespace diagzip
