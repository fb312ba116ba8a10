// The name search over the trees' arenas, with its scoring.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <emmintrin.h>

#include <unicode/uchar.h>

#include "index/index.h"
#include "index/pool.h"
#include "index/search.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace drovanta_projects::index {


// ---------------------------------------------------------------------------------------------
// Name search
// ---------------------------------------------------------------------------------------------

namespace {

// What one range of one tree found in one pass.
struct Piece {
    std::uint64_t count = 0;
    std::vector<Ranked> heap;
};

using Accept = std::function<bool(std::uint32_t)>;

// Calls `hit(at)` for every position `at` in [from, last] whose bytes at `at + a` and `at + b`
// are `ca` and `cb`, in ascending order, sixteen positions a step; `hit` answers the position
// to go on from (above `at`). Looking for two bytes of a term at once, its rarest ones, keeps
// the false starts few even where each byte alone is common.
template <class Hit>
void scan_pairs(const char* arena, std::uint64_t from, std::uint64_t last, std::size_t a, char ca, std::size_t b, char cb,
                Hit&& hit) {
    const __m128i va = _mm_set1_epi8(ca), vb = _mm_set1_epi8(cb);
    std::uint64_t p = from;
    while (p + 15 <= last) {
        const auto* x = reinterpret_cast<const __m128i*>(arena + p + a);
        const auto* y = reinterpret_cast<const __m128i*>(arena + p + b);
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(x), va), _mm_cmpeq_epi8(_mm_loadu_si128(y), vb))));
        std::uint64_t resume = p + 16;
        while (mask) {
            const std::uint64_t next = hit(p + static_cast<unsigned>(__builtin_ctz(mask)));
            if (next >= p + 16) {
                resume = next;
                break;
            }
            mask &= ~0u << (next - p);
        }
        p = resume;
    }
    for (; p <= last; ++p)
        if (arena[p + a] == ca && arena[p + b] == cb) p = hit(p) - 1;
}

// A term prepared for scanning a tree's arena: the positions of its two rarest bytes in that
// tree (the same one for a term of one byte).
struct Finder {
    Finder(const std::string& t, const Tree& tree) : term(t) {
        auto names = [&](std::size_t i) { return tree.names_with(static_cast<unsigned char>(t[i])); };
        for (std::size_t i = 1; i < t.size(); ++i)
            if (names(i) < names(first)) first = i;
        second = first;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (i != first && (second == first || names(i) < names(second))) second = i;
    }
    std::uint64_t rarity(const Tree& tree) const { return tree.names_with(static_cast<unsigned char>(term[first])); }

    const std::string& term;
    std::size_t first = 0, second = 0;
};

// Substring matches of every term: the arena is scanned for the term with the rarest byte, and
// each record holding it is scored against all terms.
void strong_range(const Tree& t, std::size_t from, std::size_t to, std::span<const std::string> terms,
                  const Finder& scan, std::size_t limit, const Accept& accept, Piece& out) {
    const char* arena = t.arena().data();
    const std::string& term = scan.term;
    const std::uint64_t begin = t.record_at(from), end = t.record_at(to);
    if (end - begin < term.size()) return;
    std::size_t rec = from;
    scan_pairs(arena, begin, end - term.size(), scan.first, term[scan.first], scan.second, term[scan.second],
               [&](std::uint64_t at) -> std::uint64_t {
                   if (std::memcmp(arena + at, term.data(), term.size()) != 0) return at + 1;
                   rec = t.record_of(at, rec);
                   const std::uint64_t start = t.record_at(rec), stop = t.record_at(rec + 1) - 1;
                   if (at + term.size() > stop) return at + 1;  // runs over the end of a record
                   if (!t.record_valid(rec)) return stop + 1;
                   const std::uint32_t sc = score(std::string_view(arena + start, stop - start), terms, false);
                   const std::uint32_t slot = t.record_slot(rec);
                   if (sc == 0 || !accept(slot)) return stop + 1;
                   ++out.count;
                   top_k(out.heap, {sc, 0, slot}, limit);
                   return stop + 1;
               });
}

// Whether `seq` occurs in [p, end) byte by byte in order (a fuzzy score above 0).
bool holds_in_order(const char* p, const char* end, std::string_view seq) {
    if (static_cast<std::size_t>(end - p) < seq.size()) return false;
    std::size_t k = 0;
    for (; p < end; ++p)
        if (*p == seq[k] && ++k == seq.size()) return true;
    return false;
}

// Fuzzy matches: records that hold the terms' bytes in order but not every term as a substring.
// Only records holding the rarest of those bytes can match: the arena is scanned for that one,
// and a record found must hold the next rarest ones (`probes`) before it is walked in order.
void weak_range(const Tree& t, std::size_t from, std::size_t to, std::span<const std::string> terms,
                const std::string& seq, char rare, std::string_view probes, std::size_t limit, const Accept& accept, Piece& out) {
    const char* arena = t.arena().data();
    const std::uint64_t begin = t.record_at(from), end = t.record_at(to);
    if (end == begin) return;
    std::size_t rec = from;
    scan_pairs(arena, begin, end - 1, 0, rare, 0, rare, [&](std::uint64_t at) -> std::uint64_t {
        rec = t.record_of(at, rec);
        const std::uint64_t start = t.record_at(rec), stop = t.record_at(rec + 1) - 1;
        for (char c : probes)
            if (!std::memchr(arena + start, c, stop - start)) return stop + 1;
        if (!holds_in_order(arena + start, arena + stop, seq) || !t.record_valid(rec)) return stop + 1;
        const std::uint32_t sc = score(std::string_view(arena + start, stop - start), terms, true);
        const std::uint32_t slot = t.record_slot(rec);
        if (sc == 0 || sc >= 200 || !accept(slot)) return stop + 1;
        ++out.count;
        top_k(out.heap, {sc, 0, slot}, limit);
        return stop + 1;
    });
}

// Records [from, to) of a tree's arena.
struct Span {
    std::size_t from, to;
};
using RangeFn = std::function<void(std::size_t from, std::size_t to, Piece& out)>;

// The records that can hold every key: the blocks the prefilter answers, neighbours joined;
// every record when the tree has no prefilter or there is no key.
std::vector<Span> candidates(const Tree& t, const std::vector<std::uint16_t>& keys) {
    const std::size_t records = t.records();
    const NameFilter* filter = t.name_filter();
    if (!filter || keys.empty()) return {{0, records}};
    std::vector<Span> out;
    for (std::uint32_t b : filter->blocks(keys)) {
        std::size_t from = std::size_t{b} * NameFilter::kBlock, to = std::min(records, from + NameFilter::kBlock);
        if (from >= to) continue;
        if (!out.empty() && out.back().to == from)
            out.back().to = to;
        else
            out.push_back({from, to});
    }
    if (filter->covered() < records) out.push_back({filter->covered(), records});
    return out;
}

// Work below this many records stays on the calling thread.
constexpr std::size_t kParallelFrom = 65536;

// One pass over the candidate records of one tree: on the calling thread, or cut into equal
// parts for the pool when the tree has 40,000 slots or more and there is much to read. The
// pieces come back in record order, each sorted best first.
Piece search_tree(const Tree& t, const std::vector<Span>& spans, const RangeFn& range) {
    std::size_t total = 0;
    for (const auto& s : spans) total += s.to - s.from;
    const unsigned threads = search_threads();
    std::vector<Piece> pieces;
    if (t.slots() < 40000 || threads == 1 || total < kParallelFrom) {
        pieces.emplace_back();
        for (const auto& s : spans) range(s.from, s.to, pieces.back());
    } else {
        // Parts of about equal record counts, in record order.
        const std::size_t each = (total + threads - 1) / threads;
        std::vector<std::vector<Span>> parts(1);
        std::size_t room = each;
        for (Span s : spans) {
            while (s.to - s.from > room) {
                parts.back().push_back({s.from, s.from + room});
                s.from += room;
                parts.emplace_back();
                room = each;
            }
            if (s.to > s.from) {
                parts.back().push_back(s);
                room -= s.to - s.from;
            }
        }
        pieces.resize(parts.size());
        run_parts(parts.size(), [&](std::size_t i) {
            for (const auto& s : parts[i]) range(s.from, s.to, pieces[i]);
        });
    }
    Piece all;
    for (auto& p : pieces) {
        all.count += p.count;
        std::sort(p.heap.begin(), p.heap.end());
        all.heap.insert(all.heap.end(), p.heap.begin(), p.heap.end());
    }
    return all;
}

std::vector<std::string> split_terms(const std::string& folded, std::size_t& non_space) {
    std::vector<std::string> terms;
    std::string cur;
    non_space = 0;
    std::size_t i = 0;
    while (i < folded.size()) {
        std::size_t at = i;
        std::int32_t c = unicode_text::next(folded, i);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!cur.empty()) terms.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        ++non_space;
        cur.append(folded, at, i - at);
    }
    if (!cur.empty()) terms.push_back(std::move(cur));
    return terms;
}

}  // namespace

Hits FileIndex::search(std::string_view query, const SearchScope& scope, std::size_t limit) const {
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t non_space = 0;
    const std::vector<std::string> terms = split_terms(fold(query), non_space);
    if (limit == 0 || terms.empty()) return {};

    places::Shared layout = this->layout();
    std::shared_lock g(trees_lock_);

    std::vector<std::string> chosen;
    if (scope.root_id) {
        if (layout->roles.count(*scope.root_id)) chosen.push_back(*scope.root_id);
    } else {
        std::unordered_set<std::string> wanted(scope.roots.begin(), scope.roots.end());
        for (const auto& [root, at] : layout->roles)
            if (wanted.empty() || wanted.count(root)) chosen.push_back(root);
    }

    struct Place {
        const Tree* tree;
        std::unordered_map<std::uint32_t, std::pair<std::size_t, std::uint32_t>> starts;
    };
    std::map<std::string, Place> places;  // in byte order of place ids
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const auto& at = layout->roles.at(chosen[i]);
        auto it = trees_.find(at.place);
        if (it == trees_.end()) continue;
        const Tree& t = it->second.tree;
        auto root_slot = t.find_from(0, at.prefix);
        if (!root_slot || !t.node(*root_slot).is_dir()) continue;
        std::uint32_t start = *root_slot;
        if (scope.root_id && scope.rel) {
            auto s = t.find_from(*root_slot, *scope.rel);
            if (!s || !t.node(*s).is_dir()) continue;
            start = *s;
        }
        auto& p = places.try_emplace(at.place, Place{&t, {}}).first->second;
        p.starts.try_emplace(start, i, *root_slot);
    }

    const bool fuzzy = non_space >= 3;
    const bool only_dirs = scope.kind == "folder", only_files = scope.kind == "file";
    auto accept_for = [&](const Place& p) -> Accept {
        // A search from the place folder alone owns every node: no walk up the parents.
        const bool whole = p.starts.size() == 1 && p.starts.begin()->first == 0;
        return [&p, whole, only_dirs, only_files](std::uint32_t slot) {
            if (only_dirs || only_files) {
                bool dir = p.tree->node(slot).is_dir();
                if ((only_dirs && !dir) || (only_files && dir)) return false;
            }
            if (whole) return true;
            return p.tree->owner(slot, [&](std::uint32_t s) { return p.starts.count(s) > 0; }).has_value();
        };
    };

    // What a record must hold: every term's trigrams; for the fuzzy pass, every byte.
    std::vector<std::uint16_t> strong_keys, weak_keys;
    for (const auto& term : terms) NameFilter::substring_keys(term, strong_keys);
    std::string seq;
    for (const auto& term : terms) seq += term;
    NameFilter::subsequence_keys(seq, weak_keys);

    std::vector<Ranked> strong, weak;
    std::uint64_t strong_total = 0, weak_total = 0;
    std::vector<const Place*> order;
    for (const auto& [id, p] : places) order.push_back(&p);
    for (std::size_t pi = 0; pi < order.size(); ++pi) {
        const Place& p = *order[pi];
        Accept accept = accept_for(p);
        // Every term must occur: the arena is scanned for the one whose rarest byte is rarest.
        std::vector<Finder> finders;
        for (const auto& term : terms) finders.emplace_back(term, *p.tree);
        const Finder* scan = &finders.front();
        for (const auto& f : finders)
            if (f.rarity(*p.tree) < scan->rarity(*p.tree)) scan = &f;
        Piece piece = search_tree(*p.tree, candidates(*p.tree, strong_keys), [&](std::size_t from, std::size_t to, Piece& out) {
            strong_range(*p.tree, from, to, terms, *scan, limit, accept, out);
        });
        strong_total += piece.count;
        for (auto h : piece.heap) {
            h.place = pi;
            top_k(strong, h, limit);
        }
    }
    // Fuzzy matches only count when the substring matches leave room for them.
    if (strong.size() < limit && fuzzy) {
        for (std::size_t pi = 0; pi < order.size(); ++pi) {
            const Place& p = *order[pi];
            Accept accept = accept_for(p);
            std::string bytes = seq;
            std::sort(bytes.begin(), bytes.end());
            bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
            auto names = [&](char c) { return p.tree->names_with(static_cast<unsigned char>(c)); };
            std::sort(bytes.begin(), bytes.end(), [&](char a, char b) { return names(a) < names(b); });
            const std::string_view probes = std::string_view(bytes).substr(1, 3);
            Piece piece = search_tree(*p.tree, candidates(*p.tree, weak_keys), [&](std::size_t from, std::size_t to, Piece& out) {
                weak_range(*p.tree, from, to, terms, seq, bytes.front(), probes, limit, accept, out);
            });
            weak_total += piece.count;
            for (auto h : piece.heap) {
                h.place = pi;
                top_k(weak, h, limit);
            }
        }
    }

    std::sort(strong.begin(), strong.end());
    Hits hits;
    std::vector<Ranked> kept = strong;
    if (strong.size() < limit) {
        std::sort(weak.begin(), weak.end());
        for (const auto& h : weak) {
            if (kept.size() >= limit) break;
            kept.push_back(h);
        }
        hits.total = strong_total + weak_total;
    } else {
        hits.total = strong_total;
    }
    for (const auto& h : kept) {
        const Place& p = *order[h.place];
        auto owner = p.tree->owner(h.slot, [&](std::uint32_t s) { return p.starts.count(s) > 0; });
        if (!owner) continue;
        auto [root_pos, root_slot] = p.starts.at(*owner);
        hits.items.push_back(item(chosen[root_pos], *p.tree, h.slot, p.tree->rel_from(h.slot, root_slot)));
    }
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    hits.micros = micros < 0 ? 0 : static_cast<std::uint64_t>(micros);
    return hits;
}


// ---------------------------------------------------------------------------------------------
// Scoring
// ---------------------------------------------------------------------------------------------

namespace {
bool alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

std::uint32_t score(std::string_view name, std::span<const std::string> terms, bool fuzzy) {
    const std::size_t len = name.size();
    const std::uint32_t base = len <= 100 ? static_cast<std::uint32_t>(100 - len) : 0;
    if (terms.empty()) return base;
    std::uint64_t sum = 0;
    bool all = true;
    for (const auto& t : terms) {
        // Names are short: a plain find beats the set-up of a general substring search.
        std::size_t pos = name.find(t);
        if (pos == std::string_view::npos) {
            all = false;
            break;
        }
        if (pos == 0)
            sum += len == t.size() ? 1000 : 600;
        else
            sum += alnum(static_cast<unsigned char>(name[pos - 1])) ? 200 : 400;
    }
    if (all) return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum + base, 0xFFFFFFFFu));
    if (!fuzzy) return 0;
    std::uint64_t total = 0;
    std::size_t pos = 0;
    for (const auto& t : terms) {
        std::uint32_t run = 0;
        for (char b : t) {
            if (pos >= len) return 0;
            const void* p = std::memchr(name.data() + pos, b, len - pos);
            if (!p) return 0;
            std::size_t q = static_cast<std::size_t>(static_cast<const char*>(p) - name.data());
            if (q == pos && pos != 0) {
                total += run + 2;
                ++run;
            } else {
                total += 1;
                run = 0;
            }
            pos = q + 1;
        }
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 150));
}

void top_k(std::vector<Ranked>& heap, const Ranked& hit, std::size_t limit) {
    if (limit == 0) return;
    if (heap.size() >= limit) {
        if (hit.score <= heap.front().score) return;
        std::pop_heap(heap.begin(), heap.end());
        heap.pop_back();
    }
    heap.push_back(hit);
    std::push_heap(heap.begin(), heap.end());
}

}  // namespace drovanta_projects::index
