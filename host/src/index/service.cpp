// The index service: callbacks, layout and overrides, refreshes after changes, folder stamps
// for the sweeps, and saving.
#include <algorithm>
#include <unordered_map>

#include <sys/stat.h>

#include "fsops/paths.h"
#include "index/index.h"
#include "index/codec.h"
#include "index/pool.h"
#include "lib/unicode_text.h"

namespace drovanta_projects::index {

namespace {

// Under fold_case both sides are lowered before they are compared, so two spellings that differ
// only in case count as the same path.
bool parts_equal(std::string_view a, std::string_view b, bool fold_case) {
    if (!fold_case) return a == b;
    return unicode_text::lower(a) == unicode_text::lower(b);
}

// `inner` lies strictly below `outer` (both place-relative, "/"-separated).
bool strictly_below(std::string_view inner, std::string_view outer, bool fold_case) {
    if (inner.empty()) return false;
    if (outer.empty()) return true;
    // The byte right after the outer path must be a slash, so "a/b" lies below "a" but "ab" does
    // not, and a path is never below itself. The empty outer path is the place folder, which has
    // every non-empty path below it.
    return inner.size() > outer.size() && inner[outer.size()] == '/' &&
           parts_equal(inner.substr(0, outer.size()), outer, fold_case);
}

// Slashes go only from the two ends: "/a/b/" becomes "a/b", and "/" becomes the empty string,
// which names the place folder.
std::string trim(std::string_view p) {
    while (!p.empty() && p.front() == '/') p.remove_prefix(1);
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    return std::string(p);
}

// "a/b" gives "a", and both "a" and the empty string give the empty string, so a climb through the
// parents ends at the place folder.
std::string parent_of(const std::string& p) {
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// An empty rel gives the base unchanged, and a base that already ends in a slash gets no second
// one: "/" with "a" is "/a", "/srv" with "a" is "/srv/a".
std::string under(const std::string& base, const std::string& rel) {
    if (rel.empty()) return base;
    return base.ends_with('/') ? base + rel : base + "/" + rel;
}

// The folder's modification time when `path` is a folder on the disk.
std::optional<std::uint64_t> dir_mtime(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as that folder.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return fsops::millis(st.st_mtim);
}

}  // namespace

// Without an index file the service works from memory alone: set_layout loads nothing and
// save_if_dirty returns at once.
std::shared_ptr<FileIndex> FileIndex::create(std::optional<std::filesystem::path> index_file,
                                             fsops::AttributeReader reader) {
    return std::shared_ptr<FileIndex>(new FileIndex(std::move(index_file), std::move(reader)));
}

// The layout starts as an empty one and not as null, and set_layout turns null into an empty one
// as well, so users of layout() dereference it without a check.
FileIndex::FileIndex(std::optional<std::filesystem::path> index_file, fsops::AttributeReader reader)
    : index_path_(std::move(index_file)),
      reader_(std::move(reader)),
      layout_(std::make_shared<const places::Layout>()) {
    // Here, at the service's creator's priority: started later by a rebuild, the workers
    // would search at its lowest priority.
    start_search_pool();
}

void FileIndex::on_change(ChangeCallback cb) {
    // The callback is wrapped in a shared handle so that call_change can keep it alive while it
    // runs, even if another one is set meanwhile.
    auto handle = std::make_shared<const ChangeCallback>(std::move(cb));
    std::lock_guard g(change_lock_);
    change_cb_ = std::move(handle);
}

void FileIndex::on_added(AddedCallback cb) {
    auto handle = std::make_shared<const AddedCallback>(std::move(cb));
    std::lock_guard g(added_lock_);
    added_cb_ = std::move(handle);
}

void FileIndex::call_change(const std::vector<std::string>& root_ids) const {
    // Only the handle is copied under the lock. The callback runs after the lock is released, so
    // it may itself call on_change without blocking on change_lock_.
    std::shared_ptr<const ChangeCallback> cb;
    {
        std::lock_guard g(change_lock_);
        cb = change_cb_;
    }
    if (!cb) return;
    for (const auto& r : root_ids) (*cb)(r);
}

void FileIndex::changed(const std::vector<std::string>& root_ids) {
    // The flag is set before the callbacks run, so a save that a callback sets off already sees
    // the change.
    dirty_.store(true);
    call_change(root_ids);
}

void FileIndex::changed_place(const places::Layout& layout, std::string_view place_id) {
    std::vector<std::string> roots;
    for (const auto& r : layout.roles_in(place_id)) roots.emplace_back(r.first);
    changed(roots);
}

// The caller gets a snapshot: a later set_layout swaps the pointer and leaves the layout already
// handed out as it is.
places::Shared FileIndex::layout() const {
    std::shared_lock g(layout_lock_);
    return layout_;
}

// Roots of one place share one tree, so its rules are the union over all of them: each root's own
// folder is included, and its overrides are joined to that prefix to become place-relative. This
// takes overrides_lock_ itself, at times with trees_lock_ held, so code holding overrides_lock_
// must not go on to take trees_lock_.
Rules FileIndex::scope_for(const places::Layout& layout, std::string_view place_id) const {
    std::vector<std::string> include, exclude;
    std::shared_lock g(overrides_lock_);
    for (const auto& [root, prefix] : layout.roles_in(place_id)) {
        include.emplace_back(prefix);
        auto it = overrides_.find(std::string(root));
        if (it == overrides_.end()) continue;
        for (const auto& rel : it->second.first) include.push_back(places::join(prefix, rel));
        for (const auto& rel : it->second.second) exclude.push_back(places::join(prefix, rel));
    }
    return std::make_shared<const scope::Scope>(include, exclude, layout.fold_case);
}

void FileIndex::set_layout(places::Shared layout) {
    if (!layout) layout = std::make_shared<const places::Layout>();
    {
        std::unique_lock g(layout_lock_);
        // The layout is swapped before the trees. In between, a reader can meet a place that has
        // no tree yet, which base() and the search treat as nothing found.
        layout_ = layout;
    }
    std::vector<std::pair<std::string, std::string>> added;
    {
        std::unique_lock g(trees_lock_);
        for (auto it = trees_.begin(); it != trees_.end();) {
            auto p = std::find_if(layout->places.begin(), layout->places.end(),
                                  [&](const places::Place& pl) { return pl.id == it->first; });
            // A place that kept its id but moved to another path loses its tree here too; the next
            // loop then makes a fresh one for the new path.
            if (p == layout->places.end() || !fsops::same_path(it->second.tree.base, p->path))
                it = trees_.erase(it);
            else
                ++it;
        }
        for (const auto& p : layout->places) {
            if (trees_.count(p.id)) continue;
            // The new tree is not ready, so it is left out of saves and folder stamps until it is
            // loaded or built.
            trees_.emplace(p.id, Entry{Tree::scoped(p.path, scope_for(*layout, p.id)), false});
            added.emplace_back(p.id, p.path);
        }
    }
    std::vector<std::string> ready_roots;
    {
        std::shared_lock g(trees_lock_);
        // Only roots whose tree survived the change and is ready are announced here; places just
        // added are handled below.
        for (const auto& [root, at] : layout->roles) {
            auto it = trees_.find(at.place);
            if (it != trees_.end() && it->second.ready) ready_roots.push_back(root);
        }
    }
    if (!ready_roots.empty()) changed(ready_roots);
    if (added.empty()) return;

    if (index_path_) {
        auto bytes = fsops::read_file(*index_path_);
        if (bytes) {
            auto loaded = decode(fsops::as_chars(*bytes));
            if (loaded) {
                std::unique_lock g(trees_lock_);
                for (auto& [id, tree] : *loaded) {
                    for (auto& [place, entry] : trees_) {
                        // Saved trees are matched by their base path, not by the saved id, so a
                        // place whose id changed still finds its tree. An entry that is already
                        // ready is passed over, since the saved state must not replace a live
                        // tree.
                        if (entry.ready || !fsops::same_path(entry.tree.base, tree.base)) continue;
                        // The rules in force now replace whatever the saved tree carried, as
                        // overrides may have changed since it was written.
                        tree.scope_rules = entry.tree.scope_rules;
                        // Never the generation of the tree it replaces: listings cached from that
                        // tree must not pass for this one.
                        tree.generation = entry.tree.generation + 1;
                        entry.tree = std::move(tree);
                        entry.ready = true;
                        break;
                    }
                }
            }
        }
    }
    // Every added place is rebuilt, also one just loaded from the index file: the saved tree
    // answers meanwhile, but the disk may have changed since the save. No lock is held here.
    for (const auto& [id, path] : added) rebuild(id, path);
}

void FileIndex::set_overrides(const fsops::Overrides& overrides) {
    {
        std::shared_lock g(overrides_lock_);
        if (overrides == overrides_) return;
    }
    {
        std::unique_lock g(overrides_lock_);
        overrides_ = overrides;
    }
    places::Shared layout = this->layout();
    std::vector<std::pair<std::string, std::string>> again;
    {
        std::unique_lock g(trees_lock_);
        for (auto& [place, entry] : trees_) {
            Rules rules = scope_for(*layout, place);
            // The rules are compared by value, because scope_for makes a new object on each call
            // and the pointers would always differ. An override for a root in one place thus
            // leaves the trees of the other places alone.
            if (*rules == *entry.tree.scope_rules) continue;
            entry.tree.scope_rules = rules;
            if (entry.ready) again.emplace_back(place, entry.tree.base);
        }
    }
    // The rebuilds are collected under the lock and started after it is released.
    for (const auto& [place, base] : again) rebuild(place, base);
}

// Without dirs the whole place is rebuilt; with dirs only the named folders are read again. The
// second way works in two phases: read the disk with at most the read lock held, then apply the
// result under the write lock after checking that it still fits the tree.
void FileIndex::refresh_place(const std::string& place_id, const std::optional<std::vector<std::string>>& dirs) {
    if (!dirs) {
        std::optional<std::string> base;
        {
            std::shared_lock g(trees_lock_);
            auto it = trees_.find(place_id);
            if (it != trees_.end()) base = it->second.tree.base;
        }
        if (base) rebuild(place_id, *base);
        return;
    }
    places::Shared layout = this->layout();
    const bool fold_case = layout->fold_case;
    std::vector<std::pair<std::string, std::string>> roles;
    for (const auto& [root, prefix] : layout->roles_in(place_id)) roles.emplace_back(root, prefix);
    std::vector<std::string> requested;
    requested.reserve(dirs->size());
    for (const auto& d : *dirs) requested.push_back(trim(d));

    // The folder a requested path names in the tree (the nearest existing one up its parents)
    // and its own time as read before the listing: the sweep then finds it unchanged unless
    // something changed after this re-read.
    struct Resolved {
        std::optional<std::uint32_t> slot;
        std::optional<std::uint64_t> own;
    };
    // A path must be a folder both on the disk and in the tree; each failure climbs one parent. If
    // "a/b/c" is asked for and "a/b" is gone from the disk, both the slot and the time are those
    // of "a". The time is read again after each climb, so the two always belong to the same
    // folder.
    auto resolve = [](const Tree& tree, const std::string& q) {
        Resolved r;
        std::string p = q;
        for (;;) {
            while (!p.empty() && !(r.own = dir_mtime(under(tree.base, p)))) p = parent_of(p);
            if (p.empty()) r.own = dir_mtime(tree.base);
            r.slot = tree.find_from(0, p);
            if (r.slot && tree.node(*r.slot).is_dir()) break;
            r.slot.reset();
            if (p.empty()) break;
            p = parent_of(p);
        }
        // A folder in this state yields no slot, so the request for it is dropped; dir_stamps
        // leaves such folders out as well.
        if (r.slot && tree.node(*r.slot).state == 1) r.slot.reset();
        return r;
    };

    // The disk is read before the write lock is taken, so that readers (the status, listings,
    // searches) never wait for it: the folders, and the subtrees of the folders new in them,
    // are read under the read lock or without any lock.
    struct Ahead {
        Resolved at;
        std::string path;
        std::optional<std::vector<fsops::Listed>> listing;
        ReadAhead below;
    };
    // One refresh runs at a time, disk reads included, so two of them cannot apply listings in the
    // wrong order. This lock is taken before trees_lock_.
    std::unique_lock serial(refresh_lock_);
    std::vector<Ahead> ahead(requested.size());
    std::uint64_t instance = 0;
    {
        struct Plan {
            std::string rel;
            std::uint8_t state = 0;
            std::unordered_map<std::string, KnownChild> known;
        };
        // The plans hold copies of what the disk phase needs from the tree, because the tree may
        // change or go once the read lock is released.
        std::vector<Plan> plans(requested.size());
        Rules rules;
        {
            std::shared_lock g(trees_lock_);
            auto it = trees_.find(place_id);
            if (it == trees_.end()) return;
            const Tree& tree = it->second.tree;
            instance = tree.instance();
            rules = tree.scope_rules;
            for (std::size_t i = 0; i < requested.size(); ++i) {
                ahead[i].at = resolve(tree, requested[i]);
                if (!ahead[i].at.slot) continue;
                const std::uint32_t slot = *ahead[i].at.slot;
                ahead[i].path = tree.path_of(slot);
                plans[i] = Plan{tree.rel_from(slot, 0), tree.node(slot).state, tree.known_children(slot)};
            }
        }
        for (std::size_t i = 0; i < requested.size(); ++i) {
            if (!ahead[i].at.slot) continue;
            // A folder that cannot be listed here keeps no listing, which makes the second phase
            // resolve and list it once more.
            auto listing = fsops::list_dir(ahead[i].path, reader_);
            if (!listing) continue;
            Tree::read_ahead(*rules, ahead[i].path, plans[i].rel, plans[i].state, *listing, plans[i].known, reader_,
                             ahead[i].below);
            ahead[i].listing = std::move(*listing);
        }
    }

    std::vector<std::string> notify;
    {
        std::unique_lock g(trees_lock_);
        auto it = trees_.find(place_id);
        if (it == trees_.end()) return;
        Tree& tree = it->second.tree;

        // Roots whose folder lies inside a requested folder: is their folder still the same?
        std::map<std::string, std::optional<std::uint32_t>> noted;
        for (const auto& [root, prefix] : roles)
            for (const auto& q : requested)
                if (strictly_below(prefix, q, fold_case)) {
                    // The slot is noted before anything is applied, and may be empty. Comparing it
                    // afterwards shows whether the root's folder appeared, vanished or was
                    // replaced.
                    noted[root] = tree.find_from(0, prefix);
                    break;
                }

        std::vector<std::string> touched;
        for (std::size_t i = 0; i < requested.size(); ++i) {
            const auto& q = requested[i];
            Ahead& a = ahead[i];
            // What was read ahead holds while the folder is still the one it was read for;
            // otherwise (the tree was replaced, the folder went) the folder is read again here.
            const bool same = tree.instance() == instance && a.at.slot && a.listing && *a.at.slot < tree.slots() &&
                              tree.node(*a.at.slot).live() && tree.node(*a.at.slot).is_dir() &&
                              tree.node(*a.at.slot).state != 1 && tree.path_of(*a.at.slot) == a.path;
            if (!same) {
                // The subtrees read ahead belong to the folder as it was, so they must not be
                // applied to the one resolved now.
                a.below.clear();
                a.at = resolve(tree, q);
                if (!a.at.slot) continue;
                auto listing = fsops::list_dir(tree.path_of(*a.at.slot), reader_);
                if (!listing) continue;
                a.listing = std::move(*listing);
            }
            const std::uint32_t slot = *a.at.slot;
            if (tree.refresh_dir(slot, *a.listing, reader_, &a.below)) {
                // The new generation keeps listings cached from the earlier content from passing
                // as current.
                ++tree.generation;
                touched.push_back(q);
            }
            // The time is stored even when the listing brought no change; otherwise the next sweep
            // would find the folder changed again.
            if (a.at.own) tree.node_mut(slot).mtime = *a.at.own;
        }
        if (touched.empty()) return;
        tree.maybe_compact();

        // With "a/b" touched, the roots at "a" and at "a/b" are notified, as is one at the place
        // folder itself. A root at "a/b/c" is notified only if its noted slot differs now.
        for (const auto& [root, prefix] : roles) {
            bool pick = prefix.empty();
            for (const auto& t : touched) {
                if (pick) break;
                pick = parts_equal(prefix, t, fold_case) || strictly_below(t, prefix, fold_case);
            }
            if (!pick) {
                auto n = noted.find(root);
                if (n != noted.end()) pick = tree.find_from(0, prefix) != n->second;
            }
            if (pick) notify.push_back(root);
        }
    }
    serial.unlock();  // the callbacks may refresh again
    // Set here as well as in changed(), because the tree may have changed without any root to
    // notify.
    dirty_.store(true);
    if (!notify.empty()) changed(notify);
}

void FileIndex::touch_paths(const std::vector<std::string>& paths) {
    places::Shared layout = this->layout();
    std::vector<std::pair<std::string, std::vector<std::string>>> per_place;
    for (const auto& path : paths) {
        const places::Place* place = nullptr;
        for (const auto& p : layout->places)
            if (fsops::inside(path, p.path)) {
                place = &p;
                break;
            }
        if (!place) continue;
        auto all = fsops::components(path);
        std::size_t skip = fsops::components(place->path).size();
        // The place folder itself has no parent inside the place, so it is skipped.
        if (all.size() <= skip) continue;
        std::string folder;
        // The last component is left out, so the folder that holds the path is refreshed: in a
        // place at "/srv", "/srv/a/x.txt" gives "a" and "/srv/x.txt" gives the empty string.
        for (std::size_t i = skip; i + 1 < all.size(); ++i) {
            if (!folder.empty()) folder.push_back('/');
            folder += fsops::utf8_lossy(all[i]);
        }
        auto g = std::find_if(per_place.begin(), per_place.end(), [&](const auto& x) { return x.first == place->id; });
        if (g == per_place.end()) {
            per_place.emplace_back(place->id, std::vector<std::string>{});
            g = per_place.end() - 1;
        }
        // Many paths in one folder lead to a single re-read of it.
        if (std::find(g->second.begin(), g->second.end(), folder) == g->second.end()) g->second.push_back(folder);
    }
    for (const auto& [place, folders] : per_place) refresh_place(place, folders);
}

std::optional<DirStamps> FileIndex::dir_stamps(const std::string& place_id) const {
    {
        std::lock_guard g(building_lock_);
        if (building_.count(place_id)) return std::nullopt;
    }
    std::shared_lock g(trees_lock_);
    auto it = trees_.find(place_id);
    if (it == trees_.end() || !it->second.ready) return std::nullopt;
    const Tree& t = it->second.tree;
    DirStamps out;
    out.base = t.base;
    out.dirs.emplace_back(std::string(), t.node(0).mtime);
    std::vector<std::uint32_t> stack;
    auto push_children = [&](std::uint32_t s) {
        auto kids = t.children(s);
        // Children are pushed in reverse, so they leave the stack in their own order and each
        // folder comes before what lies below it.
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(*k);
    };
    push_children(0);
    while (!stack.empty()) {
        std::uint32_t s = stack.back();
        stack.pop_back();
        const Node& n = t.node(s);
        // Skipping a folder here also skips everything below it, since its children are never
        // pushed.
        if (!n.live() || !n.is_dir() || (n.attrs & kRecallOnOpen) || n.state == 1) continue;
        out.dirs.emplace_back(t.rel_from(s, 0), n.mtime);
        push_children(s);
    }
    return out;
}

void FileIndex::set_dir_mtimes(const std::string& place_id,
                               const std::vector<std::pair<std::string, std::uint64_t>>& stamps) {
    std::unique_lock g(trees_lock_);
    auto it = trees_.find(place_id);
    if (it == trees_.end()) return;
    Tree& t = it->second.tree;
    for (const auto& [path, mtime] : stamps) {
        auto slot = t.find_from(0, path);
        // Paths that no longer name a folder in the tree are passed over, as the tree may have
        // changed since the stamps were taken.
        if (slot && t.node(*slot).is_dir()) t.node_mut(*slot).mtime = mtime;
    }
}

fsops::Status FileIndex::save_if_dirty() {
    if (!index_path_) return {};
    // The flag is cleared before the trees are read, so a change that lands during the save sets
    // it again and the next call writes it.
    if (!dirty_.exchange(false)) return {};
    std::string bytes;
    {
        // The list holds pointers into trees_, so the lock stays until encode is done; the file is
        // written after that, without blocking anyone.
        std::shared_lock g(trees_lock_);
        std::vector<std::pair<std::string, const Tree*>> ready;
        for (const auto& [place, entry] : trees_)
            if (entry.ready) ready.emplace_back(place, &entry.tree);
        bytes = encode(ready);
    }
    return fsops::replace_file(*index_path_, bytes);
}

std::size_t FileIndex::memory_bytes() const {
    std::shared_lock g(trees_lock_);
    std::size_t b = 0;
    for (const auto& [place, entry] : trees_) b += entry.tree.memory_bytes();
    return b;
}

// Takes no lock, and the result points into trees_, so the caller must hold trees_lock_ for as
// long as it uses it.
std::optional<FileIndex::Base> FileIndex::base(const places::Layout& layout, const std::string& root_id) const {
    auto at = layout.roles.find(root_id);
    if (at == layout.roles.end()) return std::nullopt;
    auto it = trees_.find(at->second.place);
    if (it == trees_.end()) return std::nullopt;
    auto slot = it->second.tree.find_from(0, at->second.prefix);
    if (!slot || !it->second.tree.node(*slot).is_dir()) return std::nullopt;
    return Base{&it->first, &it->second, *slot};
}

}  // namespace drovanta_projects::index
