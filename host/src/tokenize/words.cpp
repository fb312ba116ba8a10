// Cutting texts into words, their folded forms and tokens, the query words and the repair of
// numbers that text recognition split.
#include <libstemmer.h>

#include <memory>
#include <set>
#include <unordered_map>

#include "index/tree.h"
#include "tokenize/cut.h"
#include "tokenize/tokenize.h"

namespace tokenize {
namespace {

using detail::ascii_digit;

// Stems one thread keeps at most.
constexpr std::size_t kKnownStems = 65'536;

std::size_t chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Snowball's stemmer keeps state between calls, so every thread has its own. The stems are
// part of the index's format: a stemmer whose output changes needs a new index version (the
// stems table in the tests pins them).
struct StemmerFree {
    void operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }
};
sb_stemmer* german() {
    thread_local std::unique_ptr<sb_stemmer, StemmerFree> stemmer(sb_stemmer_new("german", "UTF_8"));
    return stemmer.get();
}

}  // namespace

void folded_into(std::string_view word, std::string& out) {
    drovanta_projects::index::fold_into(word, out);
    for (char& c : out)
        if (c == ',') c = '.';
}

std::string folded_form(std::string_view word) {
    std::string folded;
    folded_into(word, folded);
    return folded;
}

std::string token_of(const std::string& folded) {
    for (char c : folded)
        if (ascii_digit(c)) return folded;
    if (chars(folded) <= 2) return folded;
    // German suffixes take at most 14 bytes, so so long a word stays too long for the index
    // however it is stemmed; it is not worth the stemmer's time.
    if (folded.size() > kMaxTokenBytes + 32) return folded;
    // Texts repeat their words, so each thread keeps the stems it made; the stemmer took an
    // eighth of the indexing time. Bounded: the table starts afresh when it is full.
    thread_local std::unordered_map<std::string, std::string> known;
    if (auto hit = known.find(folded); hit != known.end()) return hit->second;
    sb_stemmer* s = german();
    if (!s) return folded;  // only when memory ran out
    const sb_symbol* stem =
        sb_stemmer_stem(s, reinterpret_cast<const sb_symbol*>(folded.data()), static_cast<int>(folded.size()));
    if (!stem) return folded;
    std::string token(reinterpret_cast<const char*>(stem), static_cast<std::size_t>(sb_stemmer_length(s)));
    if (known.size() >= kKnownStems) known.clear();
    known.emplace(folded, token);
    return token;
}

std::vector<Word> words(std::string_view text) {
    std::vector<Word> out;
    out.reserve(text.size() / 8);
    detail::for_each_word(text, [&](std::size_t start, std::size_t end) {
        Word w;
        w.start = start;
        w.end = end;
        w.folded = folded_form(text.substr(start, end - start));
        w.token = token_of(w.folded);
        out.push_back(std::move(w));
    });
    return out;
}

std::vector<Needle> needles(std::string_view query) {
    std::vector<Needle> out;
    std::set<std::string> seen;
    for (auto& w : words(query))
        if (seen.insert(w.folded).second) out.push_back({std::move(w.token), std::move(w.folded)});
    return out;
}

bool finds_prefixes(const Needle& needle) { return chars(needle.folded) >= 2; }

std::string join_ocr_numbers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        out.push_back(c);
        ++i;
        if (!ascii_digit(c)) continue;
        std::size_t sep = i;
        while (sep < text.size() && blank(text[sep])) ++sep;
        if (sep == i || sep >= text.size() || (text[sep] != '.' && text[sep] != ',')) continue;
        std::size_t digit = sep + 1;
        while (digit < text.size() && blank(text[digit])) ++digit;
        if (digit >= text.size() || !ascii_digit(text[digit])) continue;
        out.push_back(text[sep]);
        i = digit;  // the digit is copied (and looked past) by the next round
    }
    return out;
}

}  // namespace tokenize
