// Masking of secrets and mail addresses in the spellings that the application log's own masking
// does not recognise: encoded "@" and "." (URL, double URL, JSON and C escapes, HTML entities,
// "[at]"), bearer tokens of any length, hexadecimal keys, codes and passwords in key=value form.
#include <array>
#include <cctype>

#include "diagzip/diagzip.h"
#include "lib/unicode_text.h"

namespace diagzip {

namespace {

constexpr std::string_view kMasked = "[\xE2\x80\xA6]";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != lower(prefix[i])) return false;
    return true;
}

bool ascii_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// An "@" or "." written in another form at the start of `s`: the character and the length of
// its spelling, or a length of 0.
struct Encoded {
    char c = 0;
    std::size_t length = 0;
};

Encoded encoded_at(std::string_view s) {
    struct Form {
        std::string_view spelling;
        char c;
    };
    static constexpr std::array kForms{
        Form{"%2540", '@'}, Form{"%252e", '.'}, Form{"%40", '@'},       Form{"%2e", '.'},
        Form{"\\u0040", '@'}, Form{"\\u002e", '.'}, Form{"\\x40", '@'}, Form{"\\x2e", '.'},
        Form{"&commat;", '@'}, Form{"&period;", '.'}, Form{"[at]", '@'}, Form{"(at)", '@'},
        Form{"{at}", '@'},    Form{"[dot]", '.'},  Form{"(dot)", '.'},  Form{"{dot}", '.'},
        Form{" [at] ", '@'},  Form{" (at) ", '@'}, Form{" [dot] ", '.'}, Form{" (dot) ", '.'},
    };
    for (const auto& f : kForms)
        if (starts_with_ci(s, f.spelling)) return {f.c, f.spelling.size()};
    // Numeric character references: "&#64;", "&#064;", "&#x40;", "&#46;", "&#x2E;".
    if (s.starts_with("&#")) {
        std::size_t i = 2;
        const bool hex = i < s.size() && lower(s[i]) == 'x';
        if (hex) ++i;
        unsigned value = 0;
        std::size_t digits = 0;
        while (i < s.size() && digits < 8 &&
               (hex ? hex_digit(s[i]) : std::isdigit(static_cast<unsigned char>(s[i])) != 0)) {
            const char d = lower(s[i]);
            value = value * (hex ? 16 : 10) + static_cast<unsigned>(d >= 'a' ? d - 'a' + 10 : d - '0');
            ++i;
            ++digits;
        }
        if (digits > 0 && i < s.size() && s[i] == ';' && (value == '@' || value == '.')) return {static_cast<char>(value), i + 1};
    }
    return {};
}

bool plain_word_char(std::int32_t c) {
    switch (c) {
    case '.': case '_': case '%': case '+': case '-': case '@':
        return true;
    default:
        return unicode_text::alnum(c);
    }
}

// Whether the decoded run is a mail address: something before an "@" and a full stop after it.
bool is_mail(std::string_view decoded) {
    const auto at = decoded.find('@');
    return at != std::string_view::npos && at > 0 && decoded.find('.', at + 1) != std::string_view::npos;
}

// Keys whose value is a secret wherever it is written: "key=value", "key: value", "key":"value".
constexpr std::string_view kSecretKeys[] = {
    "client_secret", "clientsecret", "client_assertion", "code_verifier", "refresh_token", "access_token",
    "id_token",      "password",     "passwort",         "kennwort",      "passwd",        "secret",
    "api_key",       "apikey",       "tempauth",         "authorization", "pwd",           "token",
};
// Keys that are secret only as parameters of an address ("?code=…", "&sig=…").
constexpr std::string_view kAddressKeys[] = {"code", "sig"};

bool ends_value(std::string_view rest) {
    const char c = rest.front();
    if (std::isspace(static_cast<unsigned char>(c))) return true;
    switch (c) {
    case '&': case '"': case '\'': case '\\': case ',': case ';': case '}': case ')': case ']': case '<': case '>':
        return true;
    default:
        break;
    }
    for (std::string_view encoded : {"%26", "%22", "%20", "%2c", "%3b"})
        if (starts_with_ci(rest, encoded)) return true;
    return false;
}

// The separator after a key at the start of `s`: its length including quotes and blanks around
// it, or 0. `address` allows only "=" and its encoded form.
std::size_t separator(std::string_view s, bool address) {
    std::size_t i = 0;
    if (!address) {
        if (s.starts_with("\\\"")) i += 2;
        else if (i < s.size() && (s[i] == '"' || s[i] == '\'')) ++i;
        while (i < s.size() && s[i] == ' ') ++i;
    }
    std::size_t sep = 0;
    if (i < s.size() && s[i] == '=') sep = 1;
    else if (starts_with_ci(s.substr(i), "%3d")) sep = 3;
    else if (!address && i < s.size() && s[i] == ':') sep = 1;
    if (sep == 0) return 0;
    i += sep;
    if (!address) {
        while (i < s.size() && s[i] == ' ') ++i;
        if (s.substr(i).starts_with("\\\"")) i += 2;
        else if (i < s.size() && (s[i] == '"' || s[i] == '\'')) ++i;
    }
    return i;
}

// The length of a secret's key and separator at the start of `s` (after a character that is not
// a letter or digit), or 0.
std::size_t key_at(std::string_view s, char before, bool at_start) {
    auto try_keys = [&](auto& keys, bool address) -> std::size_t {
        for (std::string_view key : keys) {
            if (!starts_with_ci(s, key)) continue;
            if (s.size() > key.size() && (ascii_alnum(s[key.size()]) || s[key.size()] == '_')) continue;
            if (std::size_t sep = separator(s.substr(key.size()), address)) return key.size() + sep;
        }
        return 0;
    };
    if (std::size_t n = try_keys(kSecretKeys, false)) return n;
    const bool after_query = !at_start && (before == '?' || before == '&' || before == '#' || before == ';');
    if (after_query) return try_keys(kAddressKeys, true);
    return 0;
}

}  // namespace

std::string mask_secrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    std::size_t no_mail_until = 0;  // the rest of a word already found to hold no address
    bool after_encoded_separator = false;
    while (i < text.size()) {
        std::string_view rest = text.substr(i);
        const bool word_start = after_encoded_separator || out.empty() || !ascii_alnum(out.back());
        const char before = after_encoded_separator ? '&' : out.empty() ? '\0' : out.back();
        after_encoded_separator = false;

        // "%26" and "%3F" stand for "&" and "?" in an address that travels inside another one.
        if (starts_with_ci(rest, "%26") || starts_with_ci(rest, "%3f")) {
            out.append(rest.substr(0, 3));
            i += 3;
            after_encoded_separator = true;
            continue;
        }
        // A secret after its key.
        if (word_start) {
            if (std::size_t key = key_at(rest, before, out.empty()); key > 0) {
                std::size_t start = key;
                // A quoted value ends at its closing quote only, blanks and all.
                const char quote = rest[key - 1] == '"' || rest[key - 1] == '\'' ? rest[key - 1] : '\0';
                // "Authorization: Bearer …": the scheme stays, the credential goes.
                if (starts_with_ci(rest, "authorization")) {
                    std::size_t scheme = start;
                    while (scheme < rest.size() && std::isalpha(static_cast<unsigned char>(rest[scheme]))) ++scheme;
                    if (scheme > start && scheme < rest.size() && rest[scheme] == ' ') {
                        start = scheme;
                        while (start < rest.size() && rest[start] == ' ') ++start;
                    }
                }
                std::size_t value = start;
                if (quote)
                    while (value < rest.size() && rest[value] != quote && rest[value] != '\n' &&
                           !(rest[value] == '\\' && value + 1 < rest.size() && rest[value + 1] == quote))
                        ++value;
                else
                    while (value < rest.size() && !ends_value(rest.substr(value))) ++value;
                if (value > start) {
                    out.append(rest.substr(0, start));
                    out += kMasked;
                    i += value;
                    continue;
                }
            }
        }
        // "Bearer" and a token of any length, the blank also written "%20" or "+".
        if (word_start && starts_with_ci(rest, "bearer")) {
            std::size_t j = 6;
            while (j < rest.size()) {
                if (rest[j] == ' ' || rest[j] == '\t' || rest[j] == '+') ++j;
                else if (rest.substr(j).starts_with("%20")) j += 3;
                else break;
            }
            std::size_t end = j;
            while (end < rest.size() && !ends_value(rest.substr(end))) ++end;
            if (j > 6 && end > j) {
                out.append(rest.substr(0, j));
                out += kMasked;
                i += end;
                continue;
            }
        }
        // A run of 32 or more hexadecimal digits on its own: a key, a hash of a secret.
        if (word_start && hex_digit(rest.front())) {
            std::size_t end = 0;
            while (end < rest.size() && hex_digit(rest[end])) ++end;
            if (end >= 32 && (end == rest.size() || !ascii_alnum(rest[end]))) {
                out += kMasked;
                i += end;
                continue;
            }
        }
        // A word with its encoded "@" and "." read as such: a mail address becomes "[mail]".
        if (i >= no_mail_until) {
            std::string decoded;
            std::size_t j = 0;
            while (j < rest.size()) {
                // A spelled-out form with blanks only joins a word that is already begun.
                if (Encoded e = encoded_at(rest.substr(j)); e.length > 0 && (j > 0 || rest[j] != ' ')) {
                    decoded.push_back(e.c);
                    j += e.length;
                    continue;
                }
                std::size_t k = j;
                if (!plain_word_char(unicode_text::next(rest, k))) break;
                decoded.append(rest.substr(j, k - j));
                j = k;
            }
            if (j > 0 && is_mail(decoded)) {
                out += "[mail]";
                i += j;
                continue;
            }
            no_mail_until = i + j;
        }
        // One character, and when it is a letter or digit the letters and digits after it: the
        // rules above look again after every other character, so a key or a secret inside a
        // longer word is still found.
        std::size_t k = i;
        if (unicode_text::alnum(unicode_text::next(text, k)))
            for (std::size_t m = k; m < text.size() && unicode_text::alnum(unicode_text::next(text, m));) k = m;
        out.append(text.substr(i, k - i));
        i = k;
    }
    return out;
}

}  // namespace diagzip
