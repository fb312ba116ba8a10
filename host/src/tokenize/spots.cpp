// The hit spots of one stored page: its hit lines, each cut to a short window around its first
// hit, with the hit words marked.
#include <limits>

#include "lib/text.h"
#include "lib/unicode_text.h"
#include "tokenize/cut.h"
#include "tokenize/tokenize.h"

namespace tokenize {
namespace {

constexpr std::size_t kBefore = 70, kAfter = 140;
const std::string kEllipsis = "\xE2\x80\xA6";

bool continuation(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

struct HitWord {
    std::size_t start, end;
};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The hit words of a text. A token is a leading part of its folded form, so a word can have a
// needle's token only when its folded form begins with it, and the stemmer runs only then. The
// one exception is a "ß" left by the folding (the capital sharp s folds to it): the stemmer
// writes it "ss", so such a word is always stemmed.
std::vector<HitWord> hit_words(std::string_view text, const std::vector<Needle>& needles) {
    std::vector<HitWord> out;
    std::string folded;
    detail::for_each_word(text, [&](std::size_t start, std::size_t end) {
        folded_into(text.substr(start, end - start), folded);
        const bool sharp_s = folded.find("\xC3\x9F") != std::string::npos;
        std::optional<std::string> token;
        for (const auto& n : needles) {
            if (finds_prefixes(n) && starts_with(folded, n.folded)) {
                out.push_back({start, end});
                return;
            }
            if (!sharp_s && !starts_with(folded, n.token)) continue;
            if (!token) token = token_of(folded);
            if (*token == n.token) {
                out.push_back({start, end});
                return;
            }
        }
    });
    return out;
}

}  // namespace

void to_json(cmd::Json& j, const Spot& spot) {
    j = cmd::Json::object();
    if (spot.page) j["page"] = *spot.page;
    j["line"] = spot.line;
    j["parts"] = spot.parts;
    if (spot.ocr) j["ocr"] = true;
}

std::string squash(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_run = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const std::int32_t c = unicode_text::next(text, i);
        const bool space = c >= 0 && (c <= 0x1F || (c >= 0x7F && c <= 0x9F) ||
                                      text::is_white(static_cast<std::uint32_t>(c)));
        if (space) {
            if (!in_run) out.push_back(' ');
            in_run = true;
            continue;
        }
        in_run = false;
        out.append(text.substr(start, i - start));
    }
    return out;
}

std::pair<std::vector<Spot>, std::size_t> spots(std::string_view text, const std::vector<Needle>& needles,
                                                std::optional<std::uint32_t> page, bool ocr, std::size_t limit) {
    std::vector<Spot> out;
    if (needles.empty()) return {out, 0};
    const std::vector<HitWord> hits = hit_words(text, needles);

    std::size_t lines = 0;
    std::size_t h = 0;
    while (h < hits.size()) {
        const HitWord& first = hits[h];
        const std::size_t before = first.start == 0 ? std::string_view::npos : text.rfind('\n', first.start - 1);
        const std::size_t line_start = before == std::string_view::npos ? 0 : before + 1;
        std::size_t line_end = text.find('\n', first.start);
        if (line_end == std::string_view::npos) line_end = text.size();
        std::size_t group_end = h + 1;
        while (group_end < hits.size() && hits[group_end].start < line_end) ++group_end;
        ++lines;

        if (out.size() < limit) {
            Spot spot;
            spot.page = page;
            spot.ocr = ocr;
            std::size_t newlines = 0;
            for (std::size_t k = 0; k < line_start; ++k) newlines += text[k] == '\n';
            spot.line = newlines >= std::numeric_limits<std::uint32_t>::max()
                            ? std::numeric_limits<std::uint32_t>::max()
                            : static_cast<std::uint32_t>(newlines + 1);

            std::size_t from = std::max(line_start, first.start >= kBefore ? first.start - kBefore : 0);
            while (continuation(text, from)) ++from;
            std::size_t to = std::min(line_end, first.start + kAfter);
            while (to > from && continuation(text, to)) --to;

            std::size_t cursor = from;
            for (std::size_t k = h; k < group_end; ++k) {
                const HitWord& w = hits[k];
                if (w.start < from || w.end > to) continue;
                spot.parts.push_back(squash(text.substr(cursor, w.start - cursor)));
                spot.parts.emplace_back(text.substr(w.start, w.end - w.start));
                cursor = w.end;
            }
            spot.parts.push_back(squash(text.substr(cursor, to - cursor)));
            if (from > line_start) spot.parts.front().insert(0, kEllipsis);
            if (to < line_end) spot.parts.back() += kEllipsis;
            spot.parts.front() = std::string(text::trim_start(spot.parts.front()));
            out.push_back(std::move(spot));
        }
        h = group_end;
    }
    return {out, lines};
}

}  // namespace tokenize
