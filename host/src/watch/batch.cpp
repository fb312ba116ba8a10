// From notifications to changed folders: placing paths, the per-place re-reads, the per-root
// change list, the sweep's folder check and the network file-system test.
#include <algorithm>
#include <map>

#include <sys/stat.h>

#include "fsops/list.h"
#include "fsops/paths.h"
#include "watch/watch.h"
#include "fsops/mounts.h"

namespace watch {

namespace {

// "a/b.txt" gives "a"; a name without a slash gives the empty string, which stands for the place's
// own folder.
std::string folder_of(const std::string& rel) {
    auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string last_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return fsops::utf8_lossy(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// `inner` begins with `outer` followed by "/", compared as the layout compares parts.
bool starts_below(std::string_view inner, std::string_view outer, bool fold_case) {
    // The length test must come first: it makes the index valid. An empty `outer` does not match a
    // relative path, which has no leading slash, so `process` tests for an empty prefix
    // separately.
    if (inner.size() <= outer.size() || inner[outer.size()] != '/') return false;
    return places::strip(outer, inner.substr(0, outer.size()), fold_case).has_value();
}

}  // namespace

// The first place in the list that holds the path wins. The returned pointer leads into `places`,
// so it is valid just as long as that vector is; the string is the path below the place, empty for
// the place's own folder.
std::optional<std::pair<const places::Place*, std::string>> locate(std::string_view path,
                                                                  const std::vector<places::Place>& places) {
    if (fsops::is_junk(last_name(path))) return std::nullopt;
    for (const auto& p : places) {
        if (!fsops::inside(path, p.path)) continue;
        auto all = fsops::components(path);
        std::size_t skip = fsops::components(p.path).size();
        std::string rel;
        for (std::size_t i = skip; i < all.size(); ++i) {
            if (!rel.empty()) rel.push_back('/');
            rel += fsops::utf8_lossy(all[i]);
        }
        return std::make_pair(&p, std::move(rel));
    }
    return std::nullopt;
}

// Sorts the messages by kind, then works in two passes over the same located paths: one gathers
// folders per place for the index, the other gathers folders per root for the change list. Places
// to rescan are left out of both and handled whole at the end.
Processed process(const std::vector<Msg>& batch, const places::Layout& layout, index::FileIndex& index) {
    Processed out;
    std::set<std::string> rescan;
    std::vector<std::pair<const places::Place*, std::string>> located;
    for (const auto& m : batch) {
        switch (m.kind) {
        case Msg::Kind::path:
            if (auto l = locate(m.text, layout.places)) located.push_back(std::move(*l));
            break;
        case Msg::Kind::rescan:
        case Msg::Kind::lost:
            // Both kinds mean here that the place is read whole; `Watchers::handle` has already
            // replaced a lost watch before it calls this.
            rescan.insert(m.text);
            break;
        case Msg::Kind::tick:
            out.tick = true;
            break;
        case Msg::Kind::focus:
            out.focus = true;
            break;
        }
    }

    std::map<std::string, std::size_t> counts;
    for (const auto& [p, r] : located) ++counts[p->id];
    // A place with 1000 or more located paths, repeats included, is named for a sweep in addition
    // to its normal refresh. One that is rescanned is read whole anyway.
    for (const auto& [id, n] : counts)
        if (n >= 1000 && !rescan.count(id)) out.flood.push_back(id);

    struct Dirs {
        bool whole = false;
        std::set<std::string> folders;
    };
    std::map<std::string, Dirs> per_place;
    for (const auto& [p, r] : located) {
        Dirs& d = per_place[p->id];
        if (d.whole) continue;
        if (r.empty()) {
            d.whole = true;
            d.folders.clear();
            continue;
        }
        // The parent is noted rather than the path itself, so many changed files in one folder
        // cost one re-read. The 5001st distinct folder turns the list into a refresh of the whole
        // place.
        d.folders.insert(folder_of(r));
        if (d.folders.size() > 5000) {
            d.whole = true;
            d.folders.clear();
        }
    }
    for (const auto& [id, d] : per_place) {
        if (rescan.count(id)) continue;
        if (d.whole)
            index.refresh_place(id, std::nullopt);
        else
            index.refresh_place(id, std::vector<std::string>(d.folders.begin(), d.folders.end()));
    }

    struct Rels {
        bool whole = false;
        std::vector<std::string> folders;
    };
    std::map<std::string, Rels> per_root;
    const bool fold = layout.fold_case;
    for (const auto& [p, r] : located) {
        for (const auto& [root, x] : layout.roles_in(p->id)) {
            bool whole = false;
            std::optional<std::string> folder;
            // The root counts as wholly changed when the path is the place itself, the root's own
            // folder, or a folder above it. For a root at "docs/plans", both "docs" and
            // "docs/plans" do this, while "docs/other" does not concern it.
            if (r.empty() || places::strip(x, r, fold) == std::string() || starts_below(x, r, fold)) {
                whole = true;
            } else if (x.empty() || starts_below(r, x, fold)) {
                // With a root at "docs", a change to "docs/a.txt" has the parent "docs", which
                // leaves the empty string: the root's top folder.
                folder = places::strip(x, folder_of(r), fold);
                if (!folder) continue;
            } else {
                continue;
            }
            Rels& rels = per_root[std::string(root)];
            if (rels.whole) continue;
            if (whole) {
                rels.whole = true;
                rels.folders.clear();
                continue;
            }
            if (std::find(rels.folders.begin(), rels.folders.end(), *folder) == rels.folders.end())
                rels.folders.push_back(std::move(*folder));
            // More than 32 folders are reported as one whole-root change; from then on further
            // paths for this root are passed over.
            if (rels.folders.size() > 32) {
                rels.whole = true;
                rels.folders.clear();
            }
        }
    }
    for (auto& [root, rels] : per_root) {
        auto at = layout.roles.find(root);
        // Roots on a rescanned place get their whole-root entry in the last loop, so an entry here
        // would be a duplicate.
        if (at != layout.roles.end() && rescan.count(at->second.place)) continue;
        if (rels.whole) {
            out.changes.push_back({root, std::nullopt});
            continue;
        }
        std::sort(rels.folders.begin(), rels.folders.end());
        for (auto& f : rels.folders) out.changes.push_back({root, std::move(f)});
    }
    for (const auto& id : rescan) {
        index.refresh_place(id, std::nullopt);
        for (const auto& [root, prefix] : layout.roles_in(id)) out.changes.push_back({std::string(root), std::nullopt});
    }
    return out;
}

// The counterpart of the per-root pass in `process` for folders a sweep found: those outside a
// root's prefix drop out, repeats are merged, and the same limit of 32 applies.
std::vector<Change> changes_for_dirs(const places::Layout& layout, std::string_view place_id,
                                     const std::vector<std::string>& dirs) {
    std::vector<Change> out;
    for (const auto& [root, prefix] : layout.roles_in(place_id)) {
        std::vector<std::string> rels;
        for (const auto& d : dirs)
            if (auto r = places::strip(prefix, d, layout.fold_case)) rels.push_back(std::move(*r));
        std::sort(rels.begin(), rels.end());
        rels.erase(std::unique(rels.begin(), rels.end()), rels.end());
        if (rels.empty()) continue;
        if (rels.size() > 32) {
            out.push_back({std::string(root), std::nullopt});
            continue;
        }
        for (auto& r : rels) out.push_back({std::string(root), std::move(r)});
    }
    return out;
}

// Answers the folder's present modification time when it differs from `stamp`, in either
// direction, so a time set back counts as a change too. A folder that cannot be examined, or whose
// time lies before 1970, answers nothing.
std::optional<std::uint64_t> sweep_check(const std::string& place_path, const std::string& rel, std::uint64_t stamp) {
    std::string path = place_path;
    if (!rel.empty()) {
        if (path.empty() || path.back() != '/') path.push_back('/');
        path += rel;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
    std::uint64_t now = fsops::millis(st.st_mtim);
    if (now == stamp) return std::nullopt;
    return now;
}

bool is_network_in(std::string_view text, std::string_view path) {
    // The file systems whose changes inotify does not see; the drive list has a list of its own
    // for what it calls a network drive.
    static constexpr std::string_view kTypes[] = {"9p", "nfs", "afs", "nfs4", "cifs", "smb3", "ceph", "smbfs", "davfs", "glusterfs"};
    const auto mounts = fsops::mounts::parse(text);
    // The mount that holds the path decides; without one the path counts as local. Types such as
    // "fuse.sshfs" count as network whatever lies behind them, while "fuseblk" does not match the
    // prefix.
    const auto* best = fsops::mounts::holding(mounts, path);
    if (!best) return false;
    if (best->fs_type.starts_with("fuse.")) return true;
    return std::find(std::begin(kTypes), std::end(kTypes), best->fs_type) != std::end(kTypes);
}

bool is_network(const std::string& path) { return is_network_in(fsops::mounts::read_table(), path); }

}  // namespace watch
