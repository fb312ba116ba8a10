// Re-listing one folder of a tree and reading a subtree: the reading rules' decision per entry,
// the read-ahead of a folder's listing, filling in attributes, the sibling sort, and the item
// record of a slot.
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

// Files get only their folded name; the rules are asked about folders alone. Slot 0 has the empty
// relative path, so its children are judged by their bare names.
Tree::Decided Tree::decide(const fsops::Listed& e, std::uint32_t parent) const {
    if (!e.is_dir) return Decided{fold(e.name)};
    return decide_in(*scope_rules, parent == 0 ? std::string() : rel_from(parent, 0), nodes_[parent].state, e);
}

// Works from its arguments alone, without reading a node, so `read_ahead` can reach the same
// decisions as `fill` from a folder's path and state.
Tree::Decided Tree::decide_in(const scope::Scope& rules, const std::string& parent_rel, std::uint8_t parent_state,
                              const fsops::Listed& e) {
    Decided d;
    d.folded = fold(e.name);
    if (!e.is_dir) return d;
    std::string path = parent_rel.empty() ? e.name : parent_rel + "/" + e.name;
    // Bit 0 of a state means "out" and bit 1 "entered all the same": 0 is in, 1 is out and closed,
    // 3 is out but walked for what lies below. A parent in state 3 or 1 passes 1 to the rules, one
    // in state 0 passes 0.
    auto dec = rules.dir(path, e.name, e.attributes, parent_state & 1);
    d.state = !dec.out ? 0 : (dec.enter ? 3 : 1);
    // A folder that would be recalled on opening keeps the state the rules gave it but is not
    // listed; `refresh_dir` fills it once the attribute is gone.
    d.descend = dec.enter && !(e.attributes & kRecallOnOpen);
    return d;
}

namespace {
// The result serves as a key of the read-ahead, which `fill` looks up by `path_of`, so a root of
// "/" must give "/a" and not "//a".
std::string child_path(const std::string& folder, const std::string& name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += name;
    return out;
}
std::string child_rel(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }
}  // namespace

// Names and flags are copied out, so the result stays usable while the nodes change.
std::unordered_map<std::string, KnownChild> Tree::known_children(std::uint32_t folder) const {
    std::unordered_map<std::string, KnownChild> out;
    out.reserve(children(folder).size());
    for (std::uint32_t c : children(folder)) {
        const Node& n = nodes_[c];
        out.emplace(std::string(name(c)), KnownChild{n.is_dir(), (n.attrs & kRecallOnOpen) != 0, n.state});
    }
    return out;
}

// Lists ahead of time the folders that `refresh_dir` and `fill` would open, keyed by full path. A
// folder absent from `out` is not an error: `fill` then lists it itself.
void Tree::read_ahead(const scope::Scope& rules, const std::string& path, const std::string& rel, std::uint8_t state,
                      const std::vector<fsops::Listed>& listing,
                      const std::unordered_map<std::string, KnownChild>& known, const fsops::AttributeReader& reader,
                      ReadAhead& out) {
    struct Folder {
        std::string path, rel;
        std::uint8_t state;
    };
    std::vector<Folder> stack;
    for (const auto& e : listing) {
        if (!e.is_dir) continue;
        auto k = known.find(e.name);
        // A known file that is now a folder falls through to the rules, just as `refresh_dir`
        // removes it and adds it anew.
        if (k != known.end() && k->second.is_dir) {
            // A kept folder is read again only when it was a placeholder and no longer is.
            if (k->second.placeholder && !(e.attributes & kRecallOnOpen) && k->second.state != 1)
                stack.push_back({child_path(path, e.name), child_rel(rel, e.name), k->second.state});
            continue;
        }
        Decided d = decide_in(rules, rel, state, e);
        if (d.descend) stack.push_back({child_path(path, e.name), child_rel(rel, e.name), d.state});
    }
    // The same walk as `fill`'s: every folder listed once, its subfolders by the same decision.
    while (!stack.empty()) {
        Folder f = std::move(stack.back());
        stack.pop_back();
        if (out.count(f.path)) continue;
        auto listed = fsops::list_dir(f.path, reader);
        // A failed listing leaves no entry, so `fill` tries that folder once more.
        if (!listed) continue;
        for (const auto& e : *listed) {
            if (!e.is_dir) continue;
            Decided d = decide_in(rules, f.rel, f.state, e);
            if (d.descend) stack.push_back({child_path(f.path, e.name), child_rel(f.rel, e.name), d.state});
        }
        // Comes after the loop, which still needs both the path and the entries that are moved
        // away here.
        out.emplace(std::move(f.path), std::move(*listed));
    }
}

// The new slot lands at the end of the parent's child list; putting it in order is left to the
// caller.
std::uint32_t Tree::add_listed(const fsops::Listed& e, const Decided& d, std::uint32_t parent) {
    Fresh f;
    f.name = e.name;
    f.folded = d.folded;
    f.size = e.size;
    f.mtime = e.mtime_ms;
    f.birth = e.birthtime_ms;
    f.parent = parent;
    f.attrs = e.attributes;
    f.state = d.state;
    f.is_dir = e.is_dir;
    return add(f);
}

// Brings the children of `folder` in line with `listing` and returns whether anything differed.
// Kept entries keep their slot, and with it their subtree.
bool Tree::refresh_dir(std::uint32_t folder, const std::vector<fsops::Listed>& listing,
                       const fsops::AttributeReader& reader, const ReadAhead* ahead) {
    // A copy, because `remove` and `add_listed` change the child list during the loop.
    const std::vector<std::uint32_t> original(children(folder).begin(), children(folder).end());
    std::unordered_map<std::string, std::uint32_t> current;
    current.reserve(original.size());
    for (std::uint32_t c : original) current.emplace(std::string(name(c)), c);
    std::unordered_set<std::uint32_t> kept;
    bool changed = false;

    for (const auto& e : listing) {
        if (auto it = current.find(e.name); it != current.end()) {
            std::uint32_t s = it->second;
            current.erase(it);
            Node& n = nodes_[s];
            if (n.is_dir() == e.is_dir) {
                kept.insert(s);
                // Read before the attributes are overwritten below; otherwise the change from
                // placeholder to ordinary folder would go unseen.
                bool was_placeholder = n.attrs & kRecallOnOpen;
                if (n.size != e.size || n.mtime != e.mtime_ms || n.birth != e.birthtime_ms || n.attrs != e.attributes) {
                    n.size = e.size;
                    n.mtime = e.mtime_ms;
                    n.birth = e.birthtime_ms;
                    n.attrs = e.attributes;
                    changed = true;
                }
                // `n` must not be used after this call: `fill` adds nodes, which can move the
                // storage it refers to.
                if (n.is_dir() && was_placeholder && !(n.attrs & kRecallOnOpen) && n.state != 1) fill(s, reader, ahead);
                continue;
            }
            remove(s);  // a file became a folder or the other way round: handled as new
        }
        Decided d = decide(e, folder);
        std::uint32_t s = add_listed(e, d, folder);
        auto& kids = kids_mut(folder);
        // Takes the appended slot off again, since the binary search needs a sorted list. With a,
        // c and a new b, the list goes from a, c, b back to a, c, and b is then inserted before c.
        kids.pop_back();
        auto pos = std::lower_bound(kids.begin(), kids.end(), s,
                                    [&](std::uint32_t a, std::uint32_t b) { return by_name(*this, a, b) < 0; });
        kids.insert(pos, s);
        kept.insert(s);
        if (d.descend) fill(s, reader, ahead);
        changed = true;
    }
    // Entries that vanished; a slot reused by a node added meanwhile is no longer the old one.
    for (std::uint32_t c : original) {
        // A slot reused directly in this folder is in `kept`, one reused deeper down by `fill` has
        // another parent, and one left free is not live.
        if (kept.count(c) || !nodes_[c].live() || nodes_[c].parent != folder) continue;
        remove(c);
        changed = true;
    }
    return changed;
}

// Adds a node for each entry without looking for children already there. Entries the rules leave
// out get a node too; they are just not descended into.
void Tree::fill(std::uint32_t slot, const fsops::AttributeReader& reader, const ReadAhead* ahead) {
    std::vector<std::uint32_t> stack{slot}, seen;
    while (!stack.empty()) {
        std::uint32_t f = stack.back();
        stack.pop_back();
        seen.push_back(f);
        const std::string path = path_of(f);
        const std::vector<fsops::Listed>* entries = nullptr;
        // Declared outside the branch because `entries` may point into it for the whole loop
        // below.
        fsops::Result<std::vector<fsops::Listed>> listing = std::vector<fsops::Listed>{};
        if (ahead)
            if (auto it = ahead->find(path); it != ahead->end()) entries = &it->second;
        if (!entries) {
            listing = fsops::list_dir(path, reader);
            // An unreadable folder stays in the tree without children, and the walk goes on with
            // the others.
            if (!listing) continue;
            entries = &*listing;
        }
        for (const auto& e : *entries) {
            Decided d = decide(e, f);
            std::uint32_t s = add_listed(e, d, f);
            if (d.descend) stack.push_back(s);
        }
    }
    for (std::uint32_t f : seen) sort_children(f);
}

void Tree::sort_children(std::uint32_t slot) {
    // Without a child list, `kids` is no valid index into `lists_`.
    if (nodes_[slot].kids == Node::kNoRecord) return;
    auto& kids = lists_[nodes_[slot].kids];
    if (kids.size() < 2) return;
    // Runs of digits compare as numbers: "file2" comes before "file10", one digit against two.
    // Equal folded keys are decided by the exact names.
    std::sort(kids.begin(), kids.end(), [&](std::uint32_t a, std::uint32_t b) { return by_name(*this, a, b) < 0; });
}

// The linear check spares lists already in order a full sort.
void Tree::sort_unsorted() {
    auto less = [&](std::uint32_t a, std::uint32_t b) { return by_name(*this, a, b) < 0; };
    for (auto& kids : lists_)
        if (!std::is_sorted(kids.begin(), kids.end(), less)) std::sort(kids.begin(), kids.end(), less);
}

void Tree::sort_all() {
    const std::size_t lists = lists_.size();
    const std::size_t parts = std::min<std::size_t>(lists, search_threads());
    // Rounded up so that no list is left over: 10 lists in 4 parts give chunks of 3, 3, 3 and 1.
    // With 5 lists the chunk is 2 and the fourth part would start at 6, so its loop does not run.
    // No lists means no parts, hence the guard against dividing by zero.
    const std::size_t chunk = parts ? (lists + parts - 1) / parts : 0;
    run_scoped(parts, [&](std::size_t part) {
        for (std::size_t s = part * chunk; s < std::min(lists, (part + 1) * chunk); ++s) {
            auto& kids = lists_[s];
            if (kids.size() > 1)
                std::sort(kids.begin(), kids.end(), [&](std::uint32_t a, std::uint32_t b) { return by_name(*this, a, b) < 0; });
        }
    });
    fit_children();
}

void Tree::reserve_children(std::uint32_t slot, std::size_t more) {
    if (more == 0) return;
    auto& kids = kids_mut(slot);
    kids.reserve(kids.size() + more);
}

void Tree::fit_children() {
    // On the calling thread: a list copied on a short-lived thread would land in that thread's
    // malloc arena, among the freed memory of a build, and keep its pages from being returned.
    for (auto& kids : lists_)
        if (kids.capacity() > kids.size()) kids.shrink_to_fit();
    // Up to an eighth of spare room is tolerated: with 800 lists a capacity of 900 stays, 901 is
    // shrunk.
    if (lists_.capacity() > lists_.size() + lists_.size() / 8) lists_.shrink_to_fit();
}

// Counts capacities rather than sizes, since reserved room is held as well. The allocator's own
// overhead is not included.
std::size_t Tree::memory_bytes() const {
    std::size_t b = sizeof(Tree) + base.capacity();
    b += nodes_.capacity() * sizeof(Node);
    b += lists_.capacity() * sizeof(std::vector<std::uint32_t>) + free_lists_.capacity() * sizeof(std::uint32_t);
    for (const auto& c : lists_) b += c.capacity() * sizeof(std::uint32_t);
    b += free_.capacity() * sizeof(std::uint32_t);
    b += names_.capacity() + folded_.capacity();
    b += rec_at_.capacity() * sizeof(std::uint32_t) + rec_slot_.capacity() * sizeof(std::uint32_t);
    b += filter_.memory_bytes();
    return b;
}


Item item(std::string root_id, const Tree& tree, std::uint32_t slot, std::string rel) {
    const Node& n = tree.node(slot);
    Item it;
    it.root_id = std::move(root_id);
    it.rel = std::move(rel);
    it.name = std::string(tree.name(slot));
    it.folder = n.is_dir();
    it.size = n.size;
    it.mtime_ms = n.mtime;
    it.cloud = fsops::cloud_of(n.attrs);
    // Direct children only, including those the rules leave out. A folder that was never descended
    // into counts 0.
    if (it.folder) it.count = static_cast<std::uint32_t>(std::min<std::size_t>(tree.children(slot).size(), 0xFFFFFFFFu));
    return it;
}

}  // namespace drovanta_projects::index
