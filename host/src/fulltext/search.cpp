// Searching the committed index: the best files for a query with their spots, and the stored
// pages of one file.
#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>

#include "fulltext/engine.h"
#include "fulltext/fulltext.h"
#include "index/index.h"

namespace fulltext {
namespace {

using Clock = std::chrono::steady_clock;

// Spots per file, and the hit pages of a file that are examined for them.
constexpr std::size_t kSpots = 6, kSpotPages = 4;

// Reads a stored page number: missing, 0 and values beyond 32 bits, such as 4294967296, all mean
// no page number.
std::optional<std::uint32_t> page_number(const std::optional<std::uint64_t>& v) {
    if (!v || *v == 0 || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

// Maps the stored unit code to its name by position: 2 gives "slide", while a missing code or 7
// gives "none". The order of the names must match the stored codes.
const char* unit_name(const std::optional<std::uint64_t>& code) {
    static const char* const kNames[] = {"none", "page", "slide", "sheet"};
    return code && *code < std::size(kNames) ? kNames[*code] : "none";
}

// One page hit. The same page number can occur twice in a file, once from the text layer and once
// from OCR.
struct PageRef {
    std::optional<std::uint32_t> page;
    bool ocr = false;
    engine::DocId doc = 0;
};

// Page order within a file: by page number (none counts as 0), text layer before OCR layer.
bool page_before(const PageRef& a, const PageRef& b) {
    const auto pa = a.page.value_or(0), pb = b.page.value_or(0);
    return pa != pb ? pa < pb : (!a.ocr && b.ocr);
}

// The hits of one file under the root that owns it. The score is that of the file's first match;
// later matches only add pages.
struct Group {
    std::string root_id;
    std::string rel;
    std::string name;
    std::string unit;
    float score = 0;
    std::vector<PageRef> pages;
};

}  // namespace

void to_json(cmd::Json& j, const Hit& h) {
    j = cmd::Json::object();
    j["rootId"] = h.root_id;
    j["rel"] = h.rel;
    j["name"] = h.name;
    j["score"] = h.score;
    j["unit"] = h.unit;
    j["spots"] = h.spots;
    j["more"] = h.more;
}

void to_json(cmd::Json& j, const Found& f) {
    j = cmd::Json::object();
    j["hits"] = f.hits;
    j["total"] = f.total;
    j["capped"] = f.capped;
    j["micros"] = f.micros;
}

// page and ocr are left out when there is no number or the text is not from OCR.
void to_json(cmd::Json& j, const PageText& p) {
    j = cmd::Json::object();
    if (p.page) j["page"] = *p.page;
    if (p.ocr) j["ocr"] = true;
    j["text"] = p.text;
}

// Finds the best pages, groups them by file, and cuts spots from the pages of the files that are
// answered. An empty roots list searches everything. Switched-off full text, a query without
// needles and an index that is not there all give an empty result and no error.
fsops::Result<Found> Fulltext::search(const index::FileIndex& files, std::string_view query,
                                      const std::optional<std::vector<std::string>>& roots,
                                      std::optional<std::uint64_t> limit) {
    const auto started = Clock::now();
    const auto needles = tokenize::needles(query);
    if (!enabled() || needles.empty()) return Found{};
    auto reader = this->reader();
    if (!reader) return reader.error();
    // The reader can be null without an error when full text is switched off while it is being
    // fetched.
    if (!*reader) return Found{};
    // The limit counts files and not pages, and is capped at kMaxLimit.
    const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(limit.value_or(kDefaultLimit), kMaxLimit));
    const std::vector<std::string> wanted = roots.value_or(std::vector<std::string>{});

    // Only the pages of the searched roots' places compete for the engine's best pages, so that
    // better pages of other roots cannot crowd them out.
    std::optional<std::vector<std::string>> places;
    if (!wanted.empty()) {
        const auto layout = files.layout();
        std::set<std::string> in;
        // Unknown root ids are dropped, and roots sharing a place count once. If no id is known,
        // places is present but empty, which means no hits; an absent places means no restriction.
        for (const auto& id : wanted)
            if (auto it = layout->roles.find(id); it != layout->roles.end()) in.insert(it->second.place);
        places.emplace(in.begin(), in.end());
    }

    Found found;
    auto st = engine::with_searcher((*reader)->dir, *(*reader)->turns, [&](engine::Searcher& searcher) {
        // Starting afresh keeps the result right even if this function is called more than once.
        found = Found{};
        if (places && places->empty()) return;
        const auto matches = searcher.best(needles, places, kPageHits);
        // At the limit there may be further matches, so total is then only what was found among
        // these pages.
        found.capped = matches.size() == kPageHits;

        std::unordered_map<std::string, std::size_t> group_of;
        // Also remembers keys without an owner, so a file outside the wanted roots is looked up
        // once, however many of its pages match.
        std::unordered_map<std::string, std::optional<std::pair<std::string, std::string>>> owners;
        std::vector<Group> groups;
        // Every page hit costs a brief read; name and unit are read only for the files answered.
        for (const auto& m : matches) {
            engine::Stored s = searcher.stored(m.doc, true);
            PageRef ref{page_number(s.page), s.ocr == 1u, m.doc};
            // A further page of a known file joins its group. Groups therefore stand in the order
            // in which each file first appears among the matches.
            if (auto g = group_of.find(s.key); g != group_of.end()) {
                groups[g->second].pages.push_back(ref);
                continue;
            }
            auto owner = owners.find(s.key);
            if (owner == owners.end()) {
                // The key is the place, U+001F and the rel; a place with that character in its
                // name needs the stored rel to tell where the place ends.
                const auto cut = s.key.find('\x1f');
                if (cut == std::string::npos || s.key.find('\x1f', cut + 1) != std::string::npos)
                    s.rel = searcher.stored(m.doc).rel;
                else
                    s.rel = s.key.substr(cut + 1);
                owner = owners.emplace(s.key, files.owner_of(s.place(), s.rel, wanted)).first;
            }
            // Without an owner among the wanted roots the file is left out, and total does not
            // count it.
            if (!owner->second) continue;
            group_of.emplace(s.key, groups.size());
            groups.push_back({owner->second->first, owner->second->second, {}, {}, static_cast<float>(m.score), {ref}});
        }

        // Counted before the limit is applied: 80 files found with a limit of 50 give 50 hits and
        // a total of 80.
        found.total = groups.size();
        for (std::size_t g = 0; g < groups.size() && g < most; ++g) {
            Group& group = groups[g];
            const engine::Stored best = searcher.stored(group.pages.front().doc);
            group.name = best.name;
            group.unit = unit_name(best.unit);
            // From here the pages stand in reading order, so the ones examined for spots are the
            // first in the file and not the best scored. Hits on pages 12, 3, 20, 7 and 5 are
            // examined as 3, 5, 7 and 12, and page 20 only counts towards more.
            std::stable_sort(group.pages.begin(), group.pages.end(), page_before);
            Hit hit{group.root_id, group.rel, group.name, group.score, group.unit, {}, 0};
            for (std::size_t j = 0; j < group.pages.size(); ++j) {
                const PageRef& p = group.pages[j];
                // A page that is not examined adds one to more, as its number of matching lines is
                // not known.
                if (j >= kSpotPages || hit.spots.size() >= kSpots) {
                    ++hit.more;
                    continue;
                }
                // Asks only for the spots still free. If the first page gave 4 spots from 5 lines
                // and the second gives 2 from 6, more is 1 + 4 = 5, and each later page adds one.
                auto [spots, lines] =
                    tokenize::spots(searcher.body(p.doc), needles, p.page, p.ocr, kSpots - hit.spots.size());
                hit.more += lines - spots.size();
                for (auto& s : spots) hit.spots.push_back(std::move(s));
            }
            found.hits.push_back(std::move(hit));
        }
    });
    if (!st) return st.error();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    found.micros = micros < 0 ? 0 : static_cast<std::uint64_t>(micros);
    return found;
}

// Returns the stored pages of one file in reading order. Full text off, an unknown root or a file
// without stored pages all give an empty list and no error.
fsops::Result<std::vector<PageText>> Fulltext::file_text(const index::FileIndex& files, const std::string& root_id,
                                                         const std::string& rel) {
    std::vector<PageText> out;
    if (!enabled()) return out;
    auto reader = this->reader();
    if (!reader) return reader.error();
    if (!*reader) return out;
    const auto layout = files.layout();
    const auto role = layout->roles.find(root_id);
    if (role == layout->roles.end()) return out;
    // rel is taken exactly as given: a stray "/" finds nothing rather than another file.
    const std::string& prefix = role->second.prefix;
    // A root can lie inside its place, while the index stores paths from the place. With the
    // prefix "plans", the rel "a/b.pdf" is looked up as "plans/a/b.pdf"; an empty prefix must not
    // add a leading slash.
    const std::string key = document_key(role->second.place, prefix.empty() ? rel : prefix + "/" + rel);

    auto st = engine::with_searcher((*reader)->dir, *(*reader)->turns, [&](engine::Searcher& searcher) {
        // Cleared for the same reason as in search: a repeated call must not add the pages twice.
        out.clear();
        std::vector<std::pair<PageRef, std::string>> pages;
        // kMaxPages bounds the documents, and a page with both a text layer and OCR takes up two
        // of them.
        for (auto doc : searcher.pages_of(key, kMaxPages)) {
            engine::Stored s = searcher.stored(doc);
            pages.push_back({PageRef{page_number(s.page), s.ocr == 1u, doc}, searcher.body(doc)});
        }
        // The order puts the text layer of a page directly before its OCR text, and pages without
        // a number at the front.
        std::stable_sort(pages.begin(), pages.end(),
                         [](const auto& a, const auto& b) { return page_before(a.first, b.first); });
        for (auto& [ref, text] : pages) out.push_back({ref.page, ref.ocr, std::move(text)});
    });
    if (!st) return st.error();
    return out;
}

}  // namespace fulltext
