// The paged folder listing with its cache of orders, item look-ups and the root status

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
// Listing and items
// ---------------------------------------------------------------------------------------------

namespace {

// Takes the text after the last dot, so "a.tar.gz" gives "gz" and ".profile" gives "profile"; a
// name without a dot, or one ending in a dot, gives the empty text and sorts first. The result
// points into the argument and lives no longer than it.
std::string_view extension(std::string_view folded) {
    auto dot = folded.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : folded.substr(dot + 1);
}

// Splits the direct children into folders and files, orders each part by itself and joins them, so
// folders come first for every key and in both directions. The sorts are stable: entries with
// equal keys stay in the order in which the tree holds its children.
std::vector<std::uint32_t> listing_order(const Tree& t, std::uint32_t folder, SortKey sort, bool desc) {
    std::vector<std::uint32_t> dirs, files;
    for (std::uint32_t c : t.children(folder)) (t.node(c).is_dir() ? dirs : files).push_back(c);
    auto order = [&](std::vector<std::uint32_t>& part) {
        switch (sort) {
        case SortKey::name:
            // The tree's own child order serves as the name order, so nothing is sorted here;
            // whoever adds children must have called sort_children before a listing reads them.
            break;
        case SortKey::modified:
            std::stable_sort(part.begin(), part.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return t.node(a).mtime < t.node(b).mtime; });
            break;
        case SortKey::size:
            std::stable_sort(part.begin(), part.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return t.node(a).size < t.node(b).size; });
            break;
        case SortKey::type:
            std::stable_sort(part.begin(), part.end(), [&](std::uint32_t a, std::uint32_t b) {
                return extension(t.folded(a)) < extension(t.folded(b));
            });
            break;
        }
        // Reversing the finished part also reverses ties. With sizes a=1, b=1, c=2 the ascending
        // order is a, b, c and the descending one c, b, a, not c, a, b.
        if (desc) std::reverse(part.begin(), part.end());
    };
    order(dirs);
    order(files);
    dirs.insert(dirs.end(), files.begin(), files.end());
    return dirs;
}

// An entry directly in the root's folder gets its bare name; a leading slash would make it a
// different relative path.
std::string join_rel(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string out = folder;
    out.push_back('/');
    out.append(name);
    return out;
}

}  // namespace

// Resolves the root and the folder, takes the complete order of that folder from the cache or
// computes it, and turns only the requested slice into items. Nothing is returned for an unknown
// root, a missing folder or a path that names a file; an empty folder gives a page with total 0.
std::optional<Page> FileIndex::list(const std::string& root_id, const std::string& rel, SortKey sort, bool desc,
                                    std::uint64_t offset, std::uint64_t limit) const {
    places::Shared layout = this->layout();
    // Held until the page is complete, because the tree reference, the slots and the names read
    // below belong to a tree that a writer could otherwise change or replace.
    std::shared_lock g(trees_lock_);
    auto b = base(*layout, root_id);
    if (!b) return std::nullopt;
    const Tree& t = b->entry->tree;
    auto folder = t.find_from(b->slot, rel);
    if (!folder || !t.node(*folder).is_dir()) return std::nullopt;

    std::shared_ptr<const std::vector<std::uint32_t>> order;
    {
        std::lock_guard c(cache_lock_);
        CacheKey key{*b->place, *folder, sort, desc};
        auto it = cache_.find(key);
        // A cached order holds bare slot numbers, so it counts only for the same tree instance at
        // the same generation. A stale entry has the same key and is overwritten below.
        if (it != cache_.end() && it->second.instance == t.instance() && it->second.generation == t.generation) {
            order = it->second.order;
        } else {
            // Computed with the cache mutex held: a second caller for the same listing waits and
            // then finds the order ready, and callers for other folders wait too.
            order = std::make_shared<const std::vector<std::uint32_t>>(listing_order(t, *folder, sort, desc));
            // The whole cache is dropped once it holds 33 orders; no use times are kept. A caller
            // that already took an order keeps it alive through its shared pointer.
            if (cache_.size() > 32) cache_.clear();
            cache_[key] = CacheValue{t.instance(), t.generation, order};
        }
    }
    std::string folder_rel = t.rel_from(*folder, b->slot);
    Page page;
    page.total = order->size();
    page.offset = offset;
    page.generation = t.generation;
    // Guards the sum against wrapping: offset 10 with the largest limit would come out as 9 and
    // give an empty page. The end is then cut to the number of entries, and an offset past it
    // gives no items but still the true total.
    std::uint64_t end = offset > std::numeric_limits<std::uint64_t>::max() - limit ? std::numeric_limits<std::uint64_t>::max()
                                                                                    : offset + limit;
    end = std::min<std::uint64_t>(end, order->size());
    for (std::uint64_t i = offset; i < end; ++i) {
        std::uint32_t s = (*order)[i];
        page.items.push_back(item(root_id, t, s, join_rel(folder_rel, t.name(s))));
    }
    return page;
}

// The path in the answer is built again from the slot found, not copied from the request.
std::optional<Item> FileIndex::stat(const std::string& root_id, const std::string& rel) const {
    places::Shared layout = this->layout();
    std::shared_lock g(trees_lock_);
    auto b = base(*layout, root_id);
    if (!b) return std::nullopt;
    const Tree& t = b->entry->tree;
    auto slot = t.find_from(b->slot, rel);
    if (!slot) return std::nullopt;
    return item(root_id, t, *slot, t.rel_from(*slot, b->slot));
}

// Answers keep the positions of the requested paths, with an empty one for each path not found; an
// unknown root gives the same length with all of them empty. One lock spans the batch, so all
// answers describe the same state of the tree.
std::vector<std::optional<Item>> FileIndex::stats(const std::string& root_id, const std::vector<std::string>& rels) const {
    places::Shared layout = this->layout();
    std::shared_lock g(trees_lock_);
    std::vector<std::optional<Item>> out(rels.size());
    auto b = base(*layout, root_id);
    if (!b) return out;
    const Tree& t = b->entry->tree;
    for (std::size_t i = 0; i < rels.size(); ++i)
        if (auto slot = t.find_from(b->slot, rels[i])) out[i] = item(root_id, t, *slot, t.rel_from(*slot, b->slot));
    return out;
}

// Collects the running builds, their progress and the layout one after another, each lock released
// before the next is taken, and then adds the tree figures. Builds and progress are thus laid over
// figures that may be slightly older or newer.
std::vector<RootStatus> FileIndex::status() const {
    std::set<std::string> building;
    {
        std::lock_guard g(building_lock_);
        for (const auto& [place, path] : building_) building.insert(place);
    }
    std::map<std::string, std::uint64_t> progress;
    {
        std::lock_guard g(counters_lock_);
        for (const auto& [place, c] : counters_) progress[place] = c->load();
    }
    places::Shared layout = this->layout();
    // The figures of the trees come from the last snapshot while a refresh holds the trees
    // (it may be reading new folders from the disk): the caller never waits for it.
    std::vector<RootStatus> out;
    std::shared_lock g(trees_lock_, std::try_to_lock);
    bool from_snapshot = false;
    if (!g.owns_lock()) {
        std::lock_guard s(status_lock_);
        // Only a snapshot of this very layout object will do: the loop at the end looks up each
        // root with at(), which throws for a root the layout does not have.
        from_snapshot = status_layout_ == layout;
        if (from_snapshot) out = status_snapshot_;
    }
    if (!from_snapshot) {
        if (!g.owns_lock()) g.lock();  // no snapshot of this layout yet
        out = tree_status(*layout);
        std::lock_guard s(status_lock_);
        status_layout_ = layout;
        // Stored before the build state is added, so a later reader of the snapshot applies its
        // own fresh build state and progress.
        status_snapshot_ = out;
    }
    for (auto& s : out) {
        const std::string& place = layout->roles.at(s.root_id).place;
        s.building = building.count(place) > 0;
        // While a place builds, the larger of the two counts is shown: with 1000 files in the
        // tree, a progress of 250 still shows 1000 and one of 1200 shows 1200.
        if (s.building)
            if (auto p = progress.find(place); p != progress.end()) s.files = std::max(s.files, p->second);
    }
    return out;
}

std::vector<RootStatus> FileIndex::tree_status(const places::Layout& layout) const {
    std::vector<RootStatus> out;
    for (const auto& [root, at] : layout.roles) {  // the map keeps root ids in byte order
        auto it = trees_.find(at.place);
        // A root whose place has no tree yet is left out of the answer, while one whose folder is
        // not found in the tree is listed with zero counts.
        if (it == trees_.end()) continue;
        const Tree& t = it->second.tree;
        RootStatus s;
        s.root_id = root;
        s.path = at.path;
        s.ready = it->second.ready;
        s.generation = t.generation;
        if (auto slot = t.find_from(0, at.prefix)) {
            // Slot 0 is the place folder, for which the tree has its totals at hand. A root
            // further down has none, so its entries are counted one by one with a stack of slots;
            // the root's own folder is not counted.
            if (*slot == 0) {
                s.files = t.live_files();
                s.folders = t.live_dirs();
            } else {
                std::vector<std::uint32_t> stack(t.children(*slot).begin(), t.children(*slot).end());
                while (!stack.empty()) {
                    std::uint32_t c = stack.back();
                    stack.pop_back();
                    if (t.node(c).is_dir()) {
                        ++s.folders;
                        for (std::uint32_t k : t.children(c)) stack.push_back(k);
                    } else {
                        ++s.files;
                    }
                }
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace drovanta_projects::index
