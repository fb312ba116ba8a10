// File work that cannot be led out of the storage roots. Every file command reaches the disk
// only through these primitives: a path is taken apart into a root and the names below it, the
// root folder is opened, and each name is then looked up relative to the folder opened before
// it (`openat2` with RESOLVE_BENEATH, or a walk of single names with O_NOFOLLOW), so that a
// folder swapped for a link between a check and its use never takes an operation elsewhere. A
// link met on the way is followed only by turning its target into a path again and starting
// over from the root that holds that path; a target outside every root is refused.
//
// The commands then create, rename, remove and examine entries with the `…at` calls on the
// opened parent folder (`Place`), never by path again.
//
// A `RootSet` is built once per registration of the roots (`files_set_roots`): the folders as
// written and with their links resolved, taken apart into names. Nothing here locks; a
// `RootSet` is immutable and shared. Every function blocks its calling thread on the disk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "fsops/fd.h"
#include "fsops/fsops.h"

namespace fsops {

// The names of an absolute path ("." dropped, ".." kept), or nothing for a relative path.
std::optional<std::vector<std::string>> names_of(std::string_view path);

// Whether taken-apart names step up (".."): such a path is judged by no lexical rule.
bool goes_up(const std::vector<std::string>& names);

// One registered root.
struct Anchor {
    std::string id;
    std::string path;                // as registered
    std::vector<std::string> names;  // of `path`
    std::string real;                // with links resolved at registration
    std::vector<std::string> real_names;
    bool browse = false;
    // Another root's folder holds this one: a link found on the way to it is never trusted.
    bool nested = false;
};

// The roots of one registration, with their folders in hash tables (as written and resolved):
// a path is matched by looking up each of its leading folders, so an operation costs the same
// with one root as with hundreds.
class RootSet {
public:
    RootSet() = default;
    RootSet(const std::map<std::string, std::string>& roots, const std::set<std::string>& browse);
    RootSet(const RootSet&) = delete;
    RootSet& operator=(const RootSet&) = delete;

    const std::vector<Anchor>& anchors() const { return anchors_; }

    // Rules over paths as written, taken apart by `names_of` (the lexical checks of `Roots`).
    // A root as registered holds the path (a path with ".." is held by none).
    bool contains_written(const std::vector<std::string>& names) const;
    // The deepest root as registered that holds the path (the first by id among equals).
    const Anchor* deepest_written(const std::vector<std::string>& names) const;
    // The first root (by id) registered as exactly this folder.
    const Anchor* exactly_written(const std::vector<std::string>& names) const;
    // A browse-only root is registered as exactly this folder.
    bool browse_written(const std::vector<std::string>& names) const;
    // A root as registered lies at or below the folder.
    bool holds_root_written(const std::vector<std::string>& names) const;
    // A root lies below the folder, or it is the company's or a personal root itself.
    bool move_blocked_written(const std::vector<std::string>& names) const;

    // The deepest root that holds the path lexically (as registered, or by its resolved folder),
    // and how many of the path's names it covers; nothing for a path outside every root, a
    // relative one or one with "..".
    struct Hit {
        const Anchor* anchor = nullptr;
        std::size_t depth = 0;
    };
    // With `below`, only a root that covers fewer names than the path has (one above the path).
    std::optional<Hit> anchor_for(const std::vector<std::string>& names, bool below = false) const;

    // Rules over resolved paths (as `Place::real` gives them).
    bool contains_real(std::string_view real) const;
    bool holds_root_real(std::string_view real) const;
    bool move_blocked_real(std::string_view real) const;

    // What one spelling of the roots knows about one folder.
    struct Folder {
        std::vector<std::uint32_t> roots;  // the roots at exactly this folder, in id order
        bool root_plain = false;           // one of them has no ".." in its folder
        bool special = false;              // one of them is the company's or a personal root
        bool deeper = false;               // a root (without "..") lies below this folder
    };

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Folders = std::unordered_map<std::string, Folder, KeyHash, std::equal_to<>>;
    static void enter(Folders& into, const std::vector<std::string>& names, std::uint32_t at, bool special);
    static const Folder* find(const Folders& in, std::string_view key);
    // Only a folder that is a root itself.
    static const Folder* find_root(const Folders& in, std::string_view key);

    std::vector<Anchor> anchors_;
    Folders written_;  // keyed by the folder as registered: "/a/b" ("" for the top)
    Folders real_;     // keyed by the resolved folder (roots that could be resolved)
};

// Where a path leads: its parent folder, opened, and its last name there.
struct Place {
    Fd dir;            // an O_PATH descriptor of the parent folder (the root itself when `name` is empty)
    std::string name;  // the last name; empty when the path is the file-system root
    std::string real;  // the path with every link on the way resolved

    // The entry's metadata without following a link; false with errno set when it is missing.
    bool stat(struct stat& st) const;
};

struct Lookup {
    bool follow_last = false;     // a link in the last place is followed (beneath the roots)
    bool create_parents = false;  // missing folders above the last name are made (mode 0777)
};

// The place of `path`. A path outside the roots, and a link that leads out of them, answer the
// outside text of `path`; a missing folder on the way (without `create_parents`) answers ENOENT.
Result<Place> locate(const RootSet& roots, std::string_view path, Lookup how = {});

// The outside text when `path` leads out of the roots, as written or by way of a link anywhere
// on it (the last name too); nothing otherwise, also when it does not exist. `real`, when given,
// receives the path with every link resolved (empty when a folder on the way is missing).
std::optional<std::string> leads_outside(const RootSet& roots, std::string_view path, std::string* real = nullptr);

// Opens the entry itself (links followed beneath the roots); `flags` as for open(2). A link found
// in the last place after the lookup (swapped in) answers ELOOP.
Result<Fd> open_beneath(const RootSet& roots, std::string_view path, int flags);
// Opens the entry of a place; the last name is never followed.
Result<Fd> open_at(const Place& place, int flags);

// Opens a folder by its path through no link anywhere on the way: a folder that was swapped for
// a link since its path was taken answers ELOOP instead of leading elsewhere. For readers that
// keep folders by their resolved paths (the index, the watches).
Result<Fd> open_dir_no_links(std::string_view path);

// Creates the folder and every missing one above it, each name made and opened in the folder
// before it; an existing folder is success.
Status make_dirs_beneath(const RootSet& roots, std::string_view path);

// Removes the entry `name` of the open folder `dir`: a file or a link (never what it points to),
// or a folder with everything inside it, none of it followed.
Status remove_at(int dir, const std::string& name);

// The path the system gives for an open descriptor (its current place), or nothing.
std::optional<std::string> path_of_fd(int fd);

}  // namespace fsops
