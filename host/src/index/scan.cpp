// The index's services to its neighbours: excluded folders read on demand, scans answered from
// the tree, the owner of a full-text document and the full-text file list.
#include <algorithm>
#include <limits>

#include "index/index.h"

namespace drovanta_projects::index {

// Checks twice: first under the shared lock, so that the frequent call for a folder already read
// does not hold up other readers, then again under the exclusive lock, since the tree may change
// between the two. False covers an unknown root, a folder that needs no reading and a failed read
// alike.
bool FileIndex::open_dir(const std::string& root_id, const std::string& rel) {
    places::Shared layout = this->layout();
    auto at = layout->roles.find(root_id);
    if (at == layout->roles.end()) return false;
    const std::string path = places::join(at->second.prefix, rel);
    const std::string& place = at->second.place;
    // State 1 means excluded and not read. Reading adds 2, so an opened folder has state 3, no
    // longer passes this test and is not read a second time.
    auto closed = [&](const Entry& e) -> std::optional<std::uint32_t> {
        auto slot = e.tree.find_from(0, path);
        if (!slot || !e.tree.node(*slot).is_dir() || e.tree.node(*slot).state != 1) return std::nullopt;
        return slot;
    };
    {
        std::shared_lock g(trees_lock_);
        auto it = trees_.find(place);
        if (it == trees_.end() || !it->second.ready || !closed(it->second)) return false;
    }
    std::unique_lock g(trees_lock_);
    auto it = trees_.find(place);
    if (it == trees_.end()) return false;
    auto slot = closed(it->second);  // another thread may have read or rebuilt it meanwhile
    if (!slot) return false;
    Tree& t = it->second.tree;
    // The disk is read with the trees locked exclusively, so listings and searches wait for it.
    // The state is still untouched here, so after a failure a later call can try again.
    auto listing = fsops::list_dir(t.path_of(*slot), reader_);
    if (!listing) return false;
    t.node_mut(*slot).state |= 2;
    for (const auto& e : *listing) {
        auto d = t.decide(e, *slot);
        std::uint32_t s = t.add_listed(e, d, *slot);
        // Subfolders that the rules let the index enter are read at once, with everything below
        // them, still under the same lock.
        if (d.descend) t.fill(s, reader_);
    }
    // Children were added in the order of the disk listing; the listing by name relies on the
    // tree's sorted order.
    t.sort_children(*slot);
    // The new generation makes list discard the orders it cached for this tree, and the dirty flag
    // lets the next save write the new entries.
    ++t.generation;
    dirty_.store(true);
    return true;
}

std::optional<std::vector<fsops::ScanEntry>> FileIndex::scan(const std::string& root_id, const std::string& rel,
                                                             std::optional<std::uint32_t> max_depth,
                                                             const std::function<bool(std::string_view)>& watched) const {
    places::Shared layout = this->layout();
    auto at = layout->roles.find(root_id);
    if (at == layout->roles.end()) return std::nullopt;
    const std::string& place = at->second.place;
    {
        std::lock_guard g(building_lock_);
        if (building_.count(place)) return std::nullopt;
    }
    // Called before the trees are locked, so the callback may use the index itself. Without a
    // callback the place counts as not watched and no answer is given.
    if (!watched || !watched(place)) return std::nullopt;
    std::shared_lock g(trees_lock_);
    auto it = trees_.find(place);
    if (it == trees_.end() || !it->second.ready) return std::nullopt;
    const Tree& t = it->second.tree;
    auto root = t.find_from(0, at->second.prefix);
    if (!root || !t.node(*root).is_dir()) return std::nullopt;
    auto folder = t.find_from(*root, rel);
    if (!folder || !t.node(*folder).is_dir()) return std::nullopt;

    // Without a depth the whole subtree is walked. A depth of 1 gives the direct children only, 2
    // their children as well.
    const std::uint32_t limit = max_depth.value_or(std::numeric_limits<std::uint32_t>::max());
    std::vector<fsops::ScanEntry> out;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // (slot, depth)
    auto push_children = [&](std::uint32_t s, std::uint32_t depth) {
        auto kids = t.children(s);
        // Pushed in reverse because the stack hands out the last one first: children a, b, c come
        // out as a, b, c, and the contents of a folder follow it directly.
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.emplace_back(*k, depth);
    };
    push_children(*folder, 0);
    while (!stack.empty()) {
        auto [s, depth] = stack.back();
        stack.pop_back();
        const Node& n = t.node(s);
        fsops::ScanEntry e;
        // Relative to the root, not to the scanned folder: scanning "docs" yields "docs/a.txt".
        e.rel = t.rel_from(s, *root);
        e.folder = n.is_dir();
        e.size = n.size;
        e.mtime_ms = n.mtime;
        e.birthtime_ms = n.birth;
        e.cloud = fsops::cloud_of(n.attrs);
        out.push_back(std::move(e));
        // Folders that opening would recall from the cloud and excluded folders not yet read
        // appear as entries, but the walk does not enter them.
        if (n.is_dir() && depth + 1 < limit && !(n.attrs & kRecallOnOpen) && n.state != 1) push_children(s, depth + 1);
    }
    return out;
}

// Picks the deepest root holding the path. With roots at "a" and "a/b", the path "a/b/c.txt" goes
// to the second as "c.txt". Roots on the same folder are decided by the smaller id, so the answer
// does not depend on their order. A path that is itself a root's folder does not belong to that
// root, and an empty id list admits every root.
std::optional<std::pair<std::string, std::string>> FileIndex::owner_of(const std::string& place_id,
                                                                       const std::string& path,
                                                                       const std::vector<std::string>& root_ids) const {
    places::Shared layout = this->layout();
    std::optional<std::pair<std::string, std::string>> best;
    std::size_t best_len = 0;
    for (const auto& [root, prefix] : layout->roles_in(place_id)) {
        if (!root_ids.empty() && std::find(root_ids.begin(), root_ids.end(), root) == root_ids.end()) continue;
        std::optional<std::string> rel;
        if (prefix.empty()) {
            if (!path.empty()) rel = path;
        } else if (auto s = places::strip(prefix, path, layout->fold_case); s && !s->empty()) {
            rel = std::move(s);
        }
        if (!rel) continue;
        if (!best || prefix.size() > best_len || (prefix.size() == best_len && root < best->first)) {
            best = std::make_pair(std::string(root), std::move(*rel));
            best_len = prefix.size();
        }
    }
    return best;
}

// The filter runs with the trees locked for reading, so it must not call anything that changes
// them, or it would wait for itself. An empty filter accepts every file.
std::vector<LocalFile> FileIndex::local_files(const std::function<bool(std::string_view, std::uint64_t)>& wanted) const {
    std::vector<LocalFile> out;
    std::shared_lock g(trees_lock_);
    for (const auto& [place, entry] : trees_) {
        const Tree& t = entry.tree;
        // Slot 0 is the place folder itself. Freed slots may lie in between, hence the test for
        // live entries before anything else is read.
        for (std::uint32_t s = 1; s < t.slots(); ++s) {
            const Node& n = t.node(s);
            // The exclusion bit stays set when an excluded folder is opened for browsing (state
            // 3), so its files are still kept out of the full-text index.
            if (!n.live() || n.is_dir() || (n.attrs & kOnlineMask) || (t.node(n.parent).state & 1)) continue;
            const NameText name = t.name(s);
            if (scope::executable(name) || (wanted && !wanted(name, n.size))) continue;
            out.push_back({place, t.base, t.rel_from(s, 0), n.size, n.mtime});
        }
    }
    return out;
}

}  // namespace drovanta_projects::index
