// One place's tree: slots and their arenas, adding, removing and compacting nodes, paths and
// look-ups by name. The name key is tree_names.cpp, re-listing a folder tree_listing.cpp.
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

// Keeps a folder tree in flat arrays tied together by 32-bit numbers: a node names its parent, its
// list of children and its record in one long string of folded names. Adding appends to the name
// arenas and reuses released slots. Removing only marks records stale and counts the garbage;
// maybe_compact later squeezes it out, renumbering records while slots keep their numbers.
// Look-ups by path go down part by part, bisecting each folder's list, so a list needs sorting
// after additions. Slot 0 is the place folder, where climbs through the parents end.
std::uint64_t Tree::next_instance() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

Tree Tree::scoped(std::string base, Rules rules) {
    Tree t;
    t.base = std::move(base);
    t.scope_rules = rules ? std::move(rules) : std::make_shared<const scope::Scope>();
    t.instance_ = next_instance();
    Node root;
    root.flags = Node::kDir | Node::kLive;
    // Pushed directly instead of through `add`: the place folder takes slot 0, has neither name
    // nor record, and is not counted in live_dirs_.
    t.nodes_.push_back(root);
    return t;
}

std::string_view Tree::folded(std::uint32_t slot) const {
    std::uint32_t r = nodes_[slot].rec;
    if (r == Node::kNoRecord) return {};
    // rec_at_ holds one offset past the last record, so r + 1 exists for that one too; the 1 taken
    // off is the zero byte. The view may dangle after the next add or compaction.
    return {folded_.data() + rec_at_[r], static_cast<std::size_t>(rec_at_[r + 1] - rec_at_[r] - 1)};
}

// rec_at_[from] must not lie beyond `pos`. With offsets 0, 4, 9, 12, `from` 0 and `pos` 9, the
// gallop stops at lo 1 and hi 3; no offset in between exceeds 9, so the bisection ends at 3 and
// the answer is record 2.
std::size_t Tree::record_of(std::uint64_t pos, std::size_t from) const {
    // Searches move forward through the arena: gallop from the last record found, then bisect
    // the last step, so that nearby hits cost a few cached reads instead of a full bisection.
    std::size_t lo = from, step = 1, hi = from + 1;
    const std::size_t n = rec_at_.size();
    while (hi < n && rec_at_[hi] <= pos) {
        lo = hi;
        step *= 2;
        hi = lo + step;
    }
    hi = std::min(hi, n);
    auto it = std::upper_bound(rec_at_.begin() + static_cast<std::ptrdiff_t>(lo), rec_at_.begin() + static_cast<std::ptrdiff_t>(hi), pos);
    return static_cast<std::size_t>(it - rec_at_.begin()) - 1;
}

void Tree::count_bytes(std::string_view folded, int delta) {
    bool seen[256] = {};
    for (char c : folded) {
        auto b = static_cast<unsigned char>(c);
        if (seen[b]) continue;
        seen[b] = true;
        // A delta of -1 becomes 2^64 - 1, and the wrapping unsigned addition then takes one off
        // the count.
        byte_names_[b] += static_cast<std::uint64_t>(static_cast<std::int64_t>(delta));
    }
}

// The returned reference holds only until lists_ grows, as its elements may then move.
std::vector<std::uint32_t>& Tree::kids_mut(std::uint32_t slot) {
    Node& n = nodes_[slot];
    if (n.kids == Node::kNoRecord) {
        if (!free_lists_.empty()) {
            n.kids = free_lists_.back();
            free_lists_.pop_back();
        } else {
            if (lists_.size() >= Node::kNoRecord) too_large();
            n.kids = static_cast<std::uint32_t>(lists_.size());
            lists_.emplace_back();
        }
    }
    return lists_[n.kids];
}

void Tree::drop_kids(std::uint32_t slot) {
    Node& n = nodes_[slot];
    if (n.kids == Node::kNoRecord) return;
    // The swap frees the list's memory, which clear() would keep. The empty list stays in place so
    // that the numbers other nodes hold remain right.
    std::vector<std::uint32_t>().swap(lists_[n.kids]);
    free_lists_.push_back(n.kids);
    n.kids = Node::kNoRecord;
}

void Tree::append_record(std::uint32_t slot, std::string_view folded) {
    if (rec_slot_.size() >= Node::kNoRecord || folded_.size() + folded.size() + 1 > 0xFFFFFFFFull) too_large();
    nodes_[slot].rec = static_cast<std::uint32_t>(rec_slot_.size());
    folded_.append(folded);
    folded_.push_back('\0');
    rec_slot_.push_back(slot);
    // Taken after the zero byte, so it is the end of this record and the start of the next: "ab"
    // and then "c" give 0, 3, 5.
    rec_at_.push_back(static_cast<std::uint32_t>(folded_.size()));
    if (filter_.covered()) filter_.add(rec_slot_.size() - 1, folded);
}

void Tree::index_names() {
    if (names_.capacity() > names_.size() + names_.size() / 8) names_.shrink_to_fit();
    filter_.clear();
    // The filter is already cleared here, so a tree that compaction shrank below the limit goes
    // without one.
    if (rec_slot_.size() < kFilterFrom) return;
    const std::size_t records = rec_slot_.size();
    // Superblocks are independent words of the filter: they are filled in parallel, each thread
    // a run of them. Neighbouring superblocks share the cache lines of every row, so a run holds
    // whole lines: threads that wrote into one line would take it from each other on every
    // write, and one thread's run keeps the lines it writes in its cache.
    filter_.resize(records);
    const std::size_t supers = (records + NameFilter::kSuper - 1) / NameFilter::kSuper;
    constexpr std::size_t kLine = 64 / sizeof(std::uint64_t);
    const std::size_t lines = (supers + kLine - 1) / kLine;
    const std::size_t parts = std::min<std::size_t>(lines, search_threads());
    // Superblocks per thread, rounded up to whole lines. With 5 lines and 4 parts a run is 2
    // lines, or 16 superblocks: the parts get 2, 2, 1 and 0 lines, the last because both its
    // bounds are clamped to `records`.
    const std::size_t run = parts ? (lines + parts - 1) / parts * kLine : 0;
    run_scoped(parts, [&](std::size_t part) {
        const std::size_t first = std::min(records, part * run * NameFilter::kSuper);
        const std::size_t last = std::min(records, (part + 1) * run * NameFilter::kSuper);
        for (std::size_t r = first; r < last; ++r)
            if (record_valid(r)) filter_.mark(r, record(r));
    });
}

void Tree::reserve(std::size_t nodes, std::size_t name_bytes, std::size_t folded_bytes, std::size_t folders) {
    nodes_.reserve(nodes_.size() + nodes);
    lists_.reserve(lists_.size() + folders);
    rec_slot_.reserve(rec_slot_.size() + nodes);
    rec_at_.reserve(rec_at_.size() + nodes);
    names_.reserve(names_.size() + name_bytes);
    // The extra `nodes` is the zero byte that ends each record.
    folded_.reserve(folded_.size() + folded_bytes + nodes);
}

// The cut keeps the length within the 16 bits of name_len, and a cut name is never kept as an
// edit. An edited result views `edit`, so that buffer must stay unchanged until the bytes are
// copied.
StoredName stored_form(std::string_view name, std::string_view folded, std::string& edit) {
    const std::string_view keep = name.substr(0, std::min<std::size_t>(name.size(), 0xFFFF));
    if (keep.size() == name.size() && name_edit(name, folded, edit)) return {edit, true};
    return {keep, false};
}

void count_name_bytes(std::string_view folded, std::uint64_t (&names_with)[256]) {
    bool seen[256] = {};
    for (char c : folded) {
        auto b = static_cast<unsigned char>(c);
        // Adds 1 when a byte first appears and 0 after that: "anna" raises the counts of a and n
        // by one each.
        names_with[b] += !seen[b];
        seen[b] = true;
    }
}

void Tree::add_name_counts(const std::uint64_t (&names_with)[256]) {
    for (std::size_t b = 0; b < 256; ++b) byte_names_[b] += names_with[b];
}

std::uint32_t Tree::add(const Fresh& f) {
    thread_local std::string edit;
    const std::uint32_t slot = add_stored(f, stored_form(f.name, f.folded, edit));
    count_bytes(f.folded, 1);
    return slot;
}

std::uint32_t Tree::add_stored(const Fresh& f, StoredName stored) {
    std::uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
        drop_kids(slot);
    } else {
        if (nodes_.size() > 0xFFFFFFFFull) too_large();
        slot = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    Node& n = nodes_[slot];
    n.size = f.size;
    n.mtime = f.mtime;
    n.birth = f.birth;
    n.parent = f.parent;
    n.attrs = f.attrs;
    n.state = f.state;
    n.flags = static_cast<std::uint8_t>(Node::kLive | (f.is_dir ? Node::kDir : 0) | (stored.edited ? Node::kEdited : 0));
    n.name_len = static_cast<std::uint16_t>(stored.bytes.size());
    if (names_.size() + n.name_len > 0xFFFFFFFFull) too_large();
    n.name_at = static_cast<std::uint32_t>(names_.size());
    names_.append(stored.bytes);
    append_record(slot, f.folded);
    if (f.is_dir)
        ++live_dirs_;
    else
        ++live_files_;
    // Goes to the end, not to its sorted place; child_named can miss entries until the list is
    // sorted.
    kids_mut(f.parent).push_back(slot);
    return slot;
}

void Tree::remove(std::uint32_t slot) {
    // A slot that is already free is skipped, so it cannot enter the free list twice.
    if (slot == 0 || !nodes_[slot].live()) return;
    // Only the top node is taken out of its parent's list; the lists below it are dropped whole.
    if (nodes_[nodes_[slot].parent].kids != Node::kNoRecord) std::erase(lists_[nodes_[nodes_[slot].parent].kids], slot);
    std::vector<std::uint32_t> stack{slot};
    while (!stack.empty()) {
        std::uint32_t s = stack.back();
        stack.pop_back();
        // The children must be read before drop_kids gives up their list.
        for (std::uint32_t c : children(s)) stack.push_back(c);
        drop_kids(s);
        Node& n = nodes_[s];
        // folded(s) goes through n.rec, so the garbage and the byte counts are settled before the
        // node is reset.
        dead_bytes_ += n.name_len + folded(s).size() + 1;
        if (n.rec != Node::kNoRecord) rec_slot_[n.rec] = 0;
        count_bytes(folded(s), -1);
        if (n.is_dir())
            --live_dirs_;
        else
            --live_files_;
        n = Node{};
        free_.push_back(s);
    }
}

void Tree::maybe_compact() {
    std::uint64_t held = names_.size() + folded_.size();
    // Compacts from 1 MiB of garbage that is also at least half of both arenas: 1 MiB dead of 3
    // held stays, 1 of 2 is compacted.
    if (dead_bytes_ < (std::uint64_t{1} << 20) || dead_bytes_ * 2 < held) {
        if (!filter_.covered() && rec_slot_.size() >= kFilterFrom) index_names();  // grew by refreshes
        return;
    }
    std::string names, folded;
    names.reserve(names_.size() - std::min<std::uint64_t>(names_.size(), dead_bytes_ / 2));
    std::vector<std::uint32_t> at{0};
    std::vector<std::uint32_t> slots;
    for (std::uint32_t s = 1; s < nodes_.size(); ++s) {
        Node& n = nodes_[s];
        if (!n.live()) continue;
        std::string_view f = this->folded(s);
        folded.append(f);
        folded.push_back('\0');
        const auto name_at = static_cast<std::uint32_t>(names.size());
        // An edit is copied as it is, since the folded key it applies to keeps its bytes. Both
        // texts are still read from the old arenas through the old name_at and rec, which are
        // therefore overwritten only afterwards.
        names.append(stored(s));
        n.name_at = name_at;
        n.rec = static_cast<std::uint32_t>(slots.size());
        slots.push_back(s);
        at.push_back(static_cast<std::uint32_t>(folded.size()));
    }
    names_ = std::move(names);
    folded_ = std::move(folded);
    rec_at_ = std::move(at);
    rec_slot_ = std::move(slots);
    dead_bytes_ = 0;
    // The filter goes by record number, and the records have just been renumbered.
    index_names();
}

std::string Tree::rel_from(std::uint32_t slot, std::uint32_t stop) const {
    if (slot == 0 || slot == stop) return {};
    // Collected from the node upwards and written out backwards: c, b, a becomes "a/b/c". Parts
    // beyond the first 64 spill into `deep`.
    std::uint32_t parts[64];
    std::vector<std::uint32_t> deep;
    std::size_t count = 0, bytes = 0;
    std::uint32_t cur = slot;
    for (;;) {
        if (count < std::size(parts))
            parts[count] = cur;
        else
            deep.push_back(cur);
        ++count;
        // Only an estimate for the reservation, as name_len of an edited name counts the edit.
        bytes += nodes_[cur].name_len + 8;
        std::uint32_t p = nodes_[cur].parent;
        // Slot 0 ends the climb even if `stop` is no ancestor; the result is then the
        // place-relative path.
        if (p == stop || p == 0) break;
        cur = p;
    }
    std::string out;
    out.reserve(bytes);
    for (std::size_t k = count; k-- > 0;) {
        if (k + 1 != count) out.push_back('/');
        append_name(out, k < std::size(parts) ? parts[k] : deep[k - std::size(parts)]);
    }
    return out;
}

std::string Tree::path_of(std::uint32_t slot) const {
    if (slot == 0) return base;
    std::string out = base;
    // A base that already ends in a slash, such as "/", does not get a second one.
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += rel_from(slot, 0);
    return out;
}

namespace {

// Greek sigma is the one letter whose lower case depends on its place in the word, so two names
// can be equal in lower case but not folded ("ΑΣ" and "ας"): such parts are compared with every
// sibling.
bool has_sigma(std::string_view s) {
    return s.find("\xCE\xA3") != std::string_view::npos || s.find("\xCF\x82") != std::string_view::npos ||
           s.find("\xCF\x83") != std::string_view::npos;
}

}  // namespace

std::optional<std::uint32_t> Tree::child_named(std::uint32_t folder, std::string_view part) const {
    std::span<const std::uint32_t> kids = children(folder);
    if (has_sigma(part)) {
        for (std::uint32_t c : kids)
            if (name(c) == part) return c;
        std::string lower = unicode_text::lower(part);
        for (std::uint32_t c : kids)
            if (unicode_text::lower(name(c)) == lower) return c;
        return std::nullopt;
    }
    // Siblings are kept in folded order, and names equal byte for byte or in lower case are
    // equal folded: only the run of siblings with the part's folded key is compared.
    const std::string key = fold(part);
    auto before = [&](std::uint32_t c, const std::string& k) { return compare_names(folded(c), {}, k, {}) < 0; };
    auto after = [&](const std::string& k, std::uint32_t c) { return compare_names(k, {}, folded(c), {}) < 0; };
    auto lo = std::lower_bound(kids.begin(), kids.end(), key, before);
    auto hi = std::upper_bound(lo, kids.end(), key, after);
    // An exact match goes first: with "README" and "Readme" side by side, asking for "Readme"
    // would otherwise return "README", the earlier of the two.
    for (auto it = lo; it != hi; ++it)
        if (name(*it) == part) return *it;
    if (lo == hi) return std::nullopt;
    // The folded key also drops accents, so "Résumé" and "Resume" share a run; comparing in lower
    // case keeps them apart.
    std::string lower = unicode_text::lower(part);
    for (auto it = lo; it != hi; ++it)
        if (unicode_text::lower(name(*it)) == lower) return *it;
    return std::nullopt;
}

std::optional<std::uint32_t> Tree::find_from(std::uint32_t start, std::string_view path) const {
    std::uint32_t cur = start;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        i = j + 1;
        // Empty parts are skipped, so "/a//b/" finds the same node as "a/b", and an empty path
        // gives `start` itself.
        if (part.empty()) continue;
        auto hit = child_named(cur, part);
        if (!hit) return std::nullopt;
        cur = *hit;
    }
    return cur;
}

std::optional<std::uint32_t> Tree::owner(std::uint32_t slot, const std::function<bool(std::uint32_t)>& is_start) const {
    if (slot == 0) return std::nullopt;
    std::uint32_t cur = nodes_[slot].parent;
    for (;;) {
        // Asked before the test for slot 0, so the place folder can be the answer as well.
        if (is_start(cur)) return cur;
        if (cur == 0) return std::nullopt;
        cur = nodes_[cur].parent;
    }
}

}  // namespace drovanta_projects::index
