// The name key of the tree: folding a name for search and order, the sibling order, and the
// stored form of a name as an edit of its folded key.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "applog.h"
#include "index/index.h"
#include "index/pool.h"
#include "lib/unicode_text.h"

namespace drovanta_projects::index {

namespace {

// U+00C0 to U+00FF: the base letter for the accented Latin-1 letters, 0 for "its lower case".
constexpr char kLatin1[64] = {
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',  // C0
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 0,   0,   0,    // D0
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',  // E0
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 0,   0,   0,    // F0
};

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

void too_large() {
    applog::write(applog::Level::panic, "Index zu groß");
    std::fputs("Index zu groß\n", stderr);
    std::abort();
}

std::string fold(std::string_view s) {
    std::string out;
    fold_into(s, out);
    return out;
}

void fold_into(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
            ++i;
            continue;
        }
        std::int32_t cp = unicode_text::next(s, i);
        if (cp < 0) {
            out += "\xEF\xBF\xBD";
        } else if (cp == 0xDF) {
            out += "ss";
        } else if (cp >= 0xC0 && cp <= 0xFF && kLatin1[cp - 0xC0]) {
            out.push_back(kLatin1[cp - 0xC0]);
        } else if (cp == 0x130) {
            out += "i\xCC\x87";  // the one character whose lower case is two characters
        } else {
            unicode_text::append(out, static_cast<std::uint32_t>(u_tolower(cp)));
        }
    }
}

int compare_names(std::string_view fa, std::string_view na, std::string_view fb, std::string_view nb) {
    std::size_t i = 0, j = 0;
    while (i < fa.size() && j < fb.size()) {
        auto x = static_cast<unsigned char>(fa[i]);
        auto y = static_cast<unsigned char>(fb[j]);
        if (digit(x) && digit(y)) {
            std::size_t ie = i, je = j;
            while (ie < fa.size() && digit(static_cast<unsigned char>(fa[ie]))) ++ie;
            while (je < fb.size() && digit(static_cast<unsigned char>(fb[je]))) ++je;
            std::size_t is = i, js = j;
            while (is < ie && fa[is] == '0') ++is;
            while (js < je && fb[js] == '0') ++js;
            std::size_t la = ie - is, lb = je - js;
            if (la != lb) return la < lb ? -1 : 1;
            if (int c = std::memcmp(fa.data() + is, fb.data() + js, la)) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    std::size_t ra = fa.size() - i, rb = fb.size() - j;
    if (ra != rb) return ra < rb ? -1 : 1;
    int c = na.compare(nb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int by_name(const Tree& t, std::uint32_t a, std::uint32_t b) {
    // The names only break ties of the folded keys: they are not made for every comparison.
    if (int c = compare_names(t.folded(a), {}, t.folded(b), {})) return c;
    return compare_names({}, t.name(a), {}, t.name(b));
}

// An edit is a list of steps. A step's first byte holds its kind in the two high bits and a count
// in the low six: kind 0 copies count + 1 folded bytes, kind 1 copies them in ASCII upper case,
// kind 2 skips count folded bytes and puts the next byte's number of bytes that follow instead.
namespace {

constexpr unsigned kCopy = 0, kUpper = 1, kPut = 2;

void put_runs(std::string& edit, unsigned kind, std::size_t count) {
    while (count > 0) {
        const std::size_t k = std::min<std::size_t>(count, 64);
        edit.push_back(static_cast<char>((kind << 6) | (k - 1)));
        count -= k;
    }
}

bool upper_of(char upper, char lower) { return upper >= 'A' && upper <= 'Z' && lower == upper + 32; }

}  // namespace

bool name_edit(std::string_view name, std::string_view folded, std::string& edit) {
    edit.clear();
    std::size_t i = 0, j = 0;
    while (i < name.size()) {
        if (edit.size() >= name.size()) return false;
        std::size_t k = 0;
        while (i + k < name.size() && j + k < folded.size() && name[i + k] == folded[j + k]) ++k;
        if (k > 0) {
            put_runs(edit, kCopy, k);
            i += k;
            j += k;
            continue;
        }
        while (i + k < name.size() && j + k < folded.size() && upper_of(name[i + k], folded[j + k])) ++k;
        if (k > 0) {
            put_runs(edit, kUpper, k);
            i += k;
            j += k;
            continue;
        }
        // One character against its own folded bytes.
        const std::size_t at = i;
        unicode_text::next(name, i);
        if (i <= at) i = at + 1;
        const std::string f = fold(name.substr(at, i - at));
        if (f.size() > 63 || i - at > 255 || folded.substr(j, f.size()) != f) return false;
        edit.push_back(static_cast<char>((kPut << 6) | f.size()));
        edit.push_back(static_cast<char>(i - at));
        edit.append(name.substr(at, i - at));
        j += f.size();
    }
    if (j != folded.size() || edit.size() >= name.size()) return false;
    // The edit must give the name back exactly; any doubt keeps the name as it is.
    std::string check;
    check.reserve(name.size());
    apply_name_edit(edit, folded, check);
    return check == name;
}

void apply_name_edit(std::string_view edit, std::string_view folded, std::string& out) {
    std::size_t j = 0, p = 0;
    while (p < edit.size()) {
        const auto b = static_cast<unsigned char>(edit[p++]);
        const unsigned kind = b >> 6;
        if (kind == kPut) {
            j = std::min(folded.size(), j + (b & 0x3F));
            const std::size_t m = p < edit.size() ? static_cast<unsigned char>(edit[p++]) : 0;
            out.append(edit.substr(p, m));
            p += m;
            continue;
        }
        const std::string_view run = folded.substr(std::min(j, folded.size()), (b & 0x3F) + 1u);
        j += run.size();
        if (kind == kCopy) {
            out.append(run);
        } else {
            for (char c : run) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
        }
    }
}

}  // namespace drovanta_projects::index
