/*
 * Finds and opens files by path so that the walk stays inside the registered root folders, even
 * where links are involved. `RootSet` enters each root under its folder as written and as
 * resolved; `locate` asks it for the deepest root holding a path, opens that root and walks the
 * remaining names on descriptors. A link is not followed by the kernel: its target is joined to
 * the remaining names and the search begins again at the roots. The result is a `Place`, an open
 * parent folder plus one last name, on which `open_at`, `make_dirs_beneath` and `Place::stat` act.
 */
#include "fsops/beneath.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fsops/paths.h"
#include "fsops/roots.h"

namespace fsops {

namespace {

// Counted over one whole `locate` call, restarts included; the 41st link gives ELOOP, which ends a
// circle of links.
constexpr int kMaxLinks = 40;

int openat2_call(int dir, const char* path, int flags, std::uint64_t resolve) {
    // Zeroed first, because the kernel refuses an `open_how` with unknown bits set. Unlike
    // `openat`, `openat2` also rejects invalid flag combinations instead of ignoring them.
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags) | O_CLOEXEC;
    how.resolve = resolve;
    return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}

bool is_special(std::string_view id) { return id == "root:company" || id.starts_with("root:personal"); }

// Compares whole names, so /a/bc does not count as lying below /a/b. Equal lists are prefixes of
// each other; callers that need a folder strictly above compare the sizes too.
bool has_prefix(const std::vector<std::string>& names, const std::vector<std::string>& prefix) {
    if (prefix.size() > names.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (names[i] != prefix[i]) return false;
    return true;
}

// Applies "." and ".." to the names as text (".." at the top stays at the top).
std::vector<std::string> normalised(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names) {
        if (n == "." || n.empty()) continue;
        if (n == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(n);
    }
    return out;
}

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // Empty names vanish, so "//a//b/" gives a and b, and an empty text gives nothing. "." and
    // ".." are kept for the caller to handle.
    while (i <= text.size()) {
        std::size_t j = text.find('/', i);
        if (j == std::string_view::npos) j = text.size();
        if (j > i) out.emplace_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Opens a folder by its names from the file-system root, one name at a time and never through
// a link, making missing ones when asked.
Result<Fd> walk_from_top(const std::vector<std::string>& names, bool create) {
    Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return last_os_error();
    for (const auto& name : names) {
        // Each name is opened relative to the descriptor of the folder before it, so renaming or
        // replacing a folder higher up does not redirect the steps that follow.
        Fd next(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT && create) {
            // EEXIST means that someone else made the entry in between. The second open decides
            // whether it is usable, and still refuses a link. The mode is narrowed by the
            // process's umask.
            if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return last_os_error();
            next = Fd(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.valid()) return last_os_error();
        dir = std::move(next);
    }
    return dir;
}

// The root folder, reached through no link: its folder was resolved when the roots were
// registered, so a link on the way now means that something was swapped in since.
Result<Fd> open_root(const Anchor& a, bool create) {
    // A root without a resolved folder cannot be opened; its constructor pass cleared it or it
    // never resolved.
    if (a.real.empty()) return os_error(ELOOP);
    int fd = openat2_call(AT_FDCWD, a.real.c_str(), O_PATH | O_DIRECTORY,
                          RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    if (fd >= 0) return Fd(fd);
    int err = errno;
    // ENOSYS comes from a kernel without `openat2`; walking name by name with O_NOFOLLOW then
    // gives the same refusal of links. A missing root is made the same way when the caller allows
    // it.
    if (err == ENOSYS || (err == ENOENT && create)) return walk_from_top(a.real_names, create);
    if (err == ELOOP && !a.nested) {
        // The folders above a root that no other root holds are the user's own: a link set up
        // there since the registration is followed, and the root reached through it is used.
        std::string now = resolve(a.path);
        if (now.empty()) return os_error(ELOOP);
        // `now` is a resolved path, so it is opened with links forbidden again; a link swapped in
        // after `resolve` still fails.
        fd = openat2_call(AT_FDCWD, now.c_str(), O_PATH | O_DIRECTORY, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
        if (fd >= 0) return Fd(fd);
        if (errno == ENOENT && create) return walk_from_top(split(now), true);
        return last_os_error();
    }
    return os_error(err);
}

std::optional<std::string> read_link_of(int link_fd) {
    std::string text(PATH_MAX, '\0');
    // The empty path reads the link behind the descriptor itself, so the target belongs to the
    // very link that was examined and not to whatever bears its name by now. `readlinkat` writes
    // no terminating zero, hence the resize.
    ssize_t n = ::readlinkat(link_fd, "", text.data(), text.size());
    if (n < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Removes the entries of the open folder `fd`, never following a link.
int clear_dir(int fd) {
    // A second descriptor is opened because `fdopendir` takes over the one it is given; the
    // caller's `fd` stays open and its own.
    Fd readable(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.valid()) return errno;
    DIR* d = ::fdopendir(readable.get());
    if (!d) return errno;
    // From here on the `DIR` owns the descriptor, and `guard` closes it. Releasing it before
    // `fdopendir` has succeeded would leak it on failure.
    readable.release();
    Dir guard(d);
    const int dfd = ::dirfd(d);
    for (;;) {
        // `readdir` returns null both at the end and on an error; a zeroed errno is what tells
        // them apart.
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) return errno;
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that disappears while the folder is being cleared counts as removed, here
            // and at both `unlinkat` calls. Any other error stops the work, with what was removed
            // so far gone.
            if (errno == ENOENT) continue;
            return errno;
        }
        if (S_ISDIR(st.st_mode)) {
            // If the folder was exchanged for a link since `fstatat`, O_NOFOLLOW makes this open
            // fail, so the recursion does not leave the tree.
            Fd child(::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid()) return errno;
            if (int err = clear_dir(child.get())) return err;
            if (::unlinkat(dfd, e->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
        } else if (::unlinkat(dfd, e->d_name, 0) != 0 && errno != ENOENT) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

// "/" gives an empty list, which is different from nothing, the answer for a relative or empty
// path. ".." is kept so that `goes_up` can refuse it; dropping it here would silently name another
// folder.
std::optional<std::vector<std::string>> names_of(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::vector<std::string> out;
    for (auto& n : split(path))
        if (n != ".") out.push_back(std::move(n));
    return out;
}

bool goes_up(const std::vector<std::string>& names) {
    for (const auto& n : names)
        if (n == "..") return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The roots of one registration

namespace {

// The key of every leading run of names: `text` is "/a/b/c", and the key of the first k names
// is its first `ends[k]` characters ("" for none).
struct Keys {
    // For the names a and bc the text is "/a/bc" and `ends` is 0, 2, 5: `first(1)` is "/a" and
    // `first(2)` the whole. One string thus serves all lookups of a path. `k` may be at most the
    // number of names.
    std::string text;
    std::vector<std::size_t> ends;
    explicit Keys(const std::vector<std::string>& names) {
        ends.reserve(names.size() + 1);
        ends.push_back(0);
        for (const auto& n : names) {
            text += '/';
            text += n;
            ends.push_back(text.size());
        }
    }
    std::string_view first(std::size_t k) const { return std::string_view(text).substr(0, ends[k]); }
};

}  // namespace

// Records a root at its own folder and marks each folder above it as `deeper`, down to the empty
// key for "/". That lets the questions about roots below a folder be answered by one lookup. Names
// with ".." get no such marks, since their text does not tell which folders lie above.
void RootSet::enter(Folders& into, const std::vector<std::string>& names, std::uint32_t at, bool special) {
    const Keys keys(names);
    const bool plain = !goes_up(names);
    Folder& here = into[std::string(keys.text)];
    here.roots.push_back(at);
    if (plain) {
        here.root_plain = true;
        if (special) here.special = true;
        for (std::size_t k = 0; k < names.size(); ++k) into[std::string(keys.first(k))].deeper = true;
    }
}

const RootSet::Folder* RootSet::find(const Folders& in, std::string_view key) {
    auto it = in.find(key);
    return it == in.end() ? nullptr : &it->second;
}

const RootSet::Folder* RootSet::find_root(const Folders& in, std::string_view key) {
    const Folder* f = find(in, key);
    // A folder may be in the map merely because a root lies below it; its list of roots is then
    // empty and it does not count as one.
    return f && !f->roots.empty() ? f : nullptr;
}

// Works in passes whose order matters: resolve each root, correct nested roots that lead
// elsewhere, mark the nested ones, and enter them in the lookup maps last, when the resolved names
// no longer change.
RootSet::RootSet(const std::map<std::string, std::string>& roots, const std::set<std::string>& browse) {
    for (const auto& [id, folder] : roots) {
        auto names = names_of(folder);
        if (!names) continue;  // a relative folder holds no path
        Anchor a;
        a.id = id;
        a.path = folder;
        a.names = std::move(*names);
        a.real = resolve(folder);
        if (auto r = names_of(a.real)) a.real_names = std::move(*r);
        a.browse = browse.count(id) > 0;
        anchors_.push_back(std::move(a));
    }
    // A root registered inside another root may be reached through a link only to a place that
    // lies inside the roots too: resolved through a link to elsewhere (perhaps swapped in just
    // then), it would make that elsewhere a root. Such a root keeps the outer root's resolved
    // folder and its own names as written, so a link there now refuses instead of leading out.
    for (auto& a : anchors_) {
        const Anchor* outer = nullptr;
        std::size_t covered = 0;
        // Looks for the deepest root that holds this one as written, comparing with the other
        // root's written names first and its resolved names second. `covered` is how many of this
        // root's names that outer root accounts for.
        for (const auto& b : anchors_) {
            if (&a == &b || b.real.empty()) continue;
            std::size_t depth = 0;
            if (b.names.size() < a.names.size() && has_prefix(a.names, b.names)) depth = b.names.size();
            else if (b.real_names.size() < a.names.size() && has_prefix(a.names, b.real_names))
                depth = b.real_names.size();
            if (depth > 0 && (!outer || depth > covered)) {
                outer = &b;
                covered = depth;
            }
        }
        if (!outer) continue;
        bool inside = false;
        for (const auto& b : anchors_)
            if (&a != &b && !b.real.empty() && b.real_names.size() < a.real_names.size() &&
                has_prefix(a.real_names, b.real_names))
                inside = true;
        // Resolved to a place that lies below another root, the link is acceptable and the
        // resolved folder stays.
        if (inside) continue;
        // With an outer root /srv/a resolved to /mnt/a, and /srv/a/b resolving to /etc, `covered`
        // is 2 and the inner root becomes /mnt/a/b. Opening it later forbids links, so the link at
        // b is refused.
        a.real_names = outer->real_names;
        a.real_names.insert(a.real_names.end(), a.names.begin() + static_cast<std::ptrdiff_t>(covered), a.names.end());
        a.real = outer->real;
        for (std::size_t k = covered; k < a.names.size(); ++k) a.real += (a.real == "/" ? "" : "/") + a.names[k];
        // Names with ".." cannot be appended as text without changing what they mean; such a root
        // is left without a folder, and `open_root` answers ELOOP.
        if (goes_up(a.real_names)) {
            a.real.clear();
            a.real_names.clear();
        }
    }
    for (auto& a : anchors_)
        for (const auto& b : anchors_)
            if (&a != &b && b.real_names.size() < a.real_names.size() && has_prefix(a.real_names, b.real_names))
                a.nested = true;
    // Entered in ascending order, so the first number in a folder's list is its lowest, and the
    // anchors themselves follow the order of their ids. The lookups below rely on this when
    // several roots share a folder.
    for (std::uint32_t i = 0; i < anchors_.size(); ++i) {
        const Anchor& a = anchors_[i];
        enter(written_, a.names, i, is_special(a.id));
        if (!a.real.empty()) enter(real_, a.real_names, i, is_special(a.id));
    }
}

// Returns the deepest root that holds the names, together with how many of them lead to it; the
// names after that are still to be walked. With `below`, a root at the path itself is passed over,
// which yields the one above it. Names with ".." are refused, as their text does not say where
// they end.
std::optional<RootSet::Hit> RootSet::anchor_for(const std::vector<std::string>& names, bool below) const {
    if (goes_up(names)) return std::nullopt;
    const Keys keys(names);
    // Deepest first; a root met through its resolved folder counts by its folder as registered
    // when that holds the path too, so it is met again there.
    std::size_t k = below ? (names.empty() ? 0 : names.size() - 1) : names.size();
    if (below && names.empty()) return std::nullopt;
    for (;; --k) {
        const std::string_view key = keys.first(k);
        std::optional<std::uint32_t> first;
        if (const Folder* f = find_root(written_, key)) first = f->roots.front();
        if (const Folder* f = find_root(real_, key))
            for (std::uint32_t at : f->roots) {
                const Anchor& a = anchors_[at];
                if (a.names.size() != k && has_prefix(names, a.names)) continue;
                // When a written and a resolved folder both match at this depth, the lower number
                // wins, so the choice does not depend on which map was asked first.
                if (!first || at < *first) first = at;
                break;
            }
        if (first) return Hit{&anchors_[*first], k};
        // Tested before the decrement, because `k` is unsigned and would wrap around below 0.
        if (k == 0) return std::nullopt;
    }
}

bool RootSet::contains_real(std::string_view real) const {
    auto names = names_of(real);
    if (!names || goes_up(*names)) return false;
    const Keys keys(*names);
    // Includes `k` = 0, the empty key, under which a root registered as "/" is found.
    for (std::size_t k = 0; k <= names->size(); ++k)
        if (find_root(real_, keys.first(k)) || find_root(written_, keys.first(k))) return true;
    return false;
}

bool RootSet::holds_root_real(std::string_view real) const {
    auto names = names_of(real);
    if (!names) return false;
    const Folder* f = find(real_, Keys(*names).text);
    // True for a root itself and for any folder above one.
    return f && (f->deeper || !f->roots.empty());
}

bool RootSet::move_blocked_real(std::string_view real) const {
    auto names = names_of(real);
    if (!names) return false;
    const Folder* f = find(real_, Keys(*names).text);
    // Unlike `holds_root_real`, an ordinary root may itself be moved; a folder above a root and a
    // root that `is_special` names may not.
    return f && (f->deeper || f->special);
}

bool RootSet::contains_written(const std::vector<std::string>& names) const {
    if (goes_up(names)) return false;
    const Keys keys(names);
    for (std::size_t k = 0; k <= names.size(); ++k)
        if (find_root(written_, keys.first(k))) return true;
    return false;
}

const Anchor* RootSet::deepest_written(const std::vector<std::string>& names) const {
    if (goes_up(names)) return nullptr;
    const Keys keys(names);
    // The decrement inside the condition visits `names.size()` down to 0 without the unsigned
    // counter wrapping.
    for (std::size_t k = names.size() + 1; k-- > 0;)
        if (const Folder* f = find_root(written_, keys.first(k))) return &anchors_[f->roots.front()];
    return nullptr;
}

const Anchor* RootSet::exactly_written(const std::vector<std::string>& names) const {
    const Folder* f = find_root(written_, Keys(names).text);
    return f && !f->roots.empty() ? &anchors_[f->roots.front()] : nullptr;
}

bool RootSet::browse_written(const std::vector<std::string>& names) const {
    if (const Folder* f = find_root(written_, Keys(names).text))
        for (std::uint32_t at : f->roots)
            if (anchors_[at].browse) return true;
    return false;
}

bool RootSet::holds_root_written(const std::vector<std::string>& names) const {
    const Folder* f = find(written_, Keys(names).text);
    return f && (f->deeper || f->root_plain);
}

bool RootSet::move_blocked_written(const std::vector<std::string>& names) const {
    const Folder* f = find(written_, Keys(names).text);
    return f && (f->deeper || f->special);
}

// ---------------------------------------------------------------------------------------------
// Finding a place

bool Place::stat(struct stat& st) const {
    // An empty name stands for the open folder itself, which needs AT_EMPTY_PATH. Otherwise a link
    // is described as a link, not as its target.
    if (name.empty()) return ::fstatat(dir.get(), "", &st, AT_EMPTY_PATH) == 0;
    return ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Turns a path into an open parent folder and a last name. Links among the folders are resolved
// here, the last one too if `follow_last` is set. A missing last name is no error, so callers can
// create it; missing folders before it are made when `create_parents` is set and give ENOENT
// otherwise.
Result<Place> locate(const RootSet& roots, std::string_view path, Lookup how) {
    auto first = names_of(path);
    if (!first) return own_error(outside_text(path));
    std::vector<std::string> todo = std::move(*first);
    int links = 0;
    for (;;) {
        // Asked anew after each link, so a target outside the roots ends here with the same error
        // as an outside path. The message names the path the caller gave, not the target.
        auto hit = roots.anchor_for(todo);
        if (!hit) return own_error(outside_text(path));
        if (hit->depth == todo.size() && !how.follow_last) {
            // A root folder itself as the entry of its parent: reached from a root above it, or
            // else from the folder above it, which is the user's own and taken through no link.
            if (auto above = roots.anchor_for(todo, /*below=*/true)) {
                hit = above;
            } else {
                const Anchor& a = *hit->anchor;
                if (a.real_names.empty()) return Place{Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), {}, "/"};
                std::vector<std::string> parent(a.real_names.begin(), a.real_names.end() - 1);
                std::string text;
                for (const auto& n : parent) text += "/" + n;
                int fd = openat2_call(AT_FDCWD, text.empty() ? "/" : text.c_str(), O_PATH | O_DIRECTORY,
                                      RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
                if (fd >= 0) return Place{Fd(fd), a.real_names.back(), a.real};
                if (errno != ENOENT || !how.create_parents) return last_os_error();
                auto made = walk_from_top(parent, true);
                if (!made) return made.error();
                return Place{std::move(*made), a.real_names.back(), a.real};
            }
        }
        auto root = open_root(*hit->anchor, how.create_parents);
        if (!root) return root.error();
        Fd dir = std::move(*root);
        std::string logical = hit->anchor->real;
        const std::vector<std::string> rest(todo.begin() + static_cast<std::ptrdiff_t>(hit->depth), todo.end());
        // The root itself: an empty name tells `open_at` and `Place::stat` to use the folder's own
        // descriptor.
        if (rest.empty()) return Place{std::move(dir), std::string(), logical};

        std::size_t i = 0;
        if (rest.size() > 1) {
            // One call for the folders above the last name while none of them is a link.
            std::string rel;
            for (std::size_t k = 0; k + 1 < rest.size(); ++k) rel += (k ? "/" : "") + rest[k];
            int fd = openat2_call(dir.get(), rel.c_str(), O_PATH | O_DIRECTORY,
                                  RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
            // On success a single name is left for the loop. Any failure, be it a link, a missing
            // folder or a kernel without `openat2`, is ignored here, because the loop walks from
            // the first name and finds the exact cause itself.
            if (fd >= 0) {
                dir = Fd(fd);
                logical += (logical == "/" ? "" : "/") + rel;
                i = rest.size() - 1;
            }
        }
        bool restarted = false;
        for (; i < rest.size(); ++i) {
            const std::string& name = rest[i];
            const bool last = i + 1 == rest.size();
            const std::string here = logical + (logical == "/" ? "" : "/") + name;
            // Returned without a look at the entry: it may be a link, or not exist at all.
            if (last && !how.follow_last) return Place{std::move(dir), name, here};
            // O_PATH with O_NOFOLLOW opens a link itself rather than failing, so `fstat` below
            // examines the same object that is then entered or read as a link. O_DIRECTORY is
            // absent for that reason.
            Fd next(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) {
                if (errno != ENOENT) return last_os_error();
                if (last) return Place{std::move(dir), name, here};
                if (!how.create_parents) return os_error(ENOENT);
                if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return last_os_error();
                // Opened again rather than trusted to be the new folder: if a link was put there
                // in between, the check below handles it like any other.
                next = Fd(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
                if (!next.valid()) return last_os_error();
            }
            struct stat st {};
            if (::fstat(next.get(), &st) != 0) return last_os_error();
            if (S_ISLNK(st.st_mode)) {
                if (++links > kMaxLinks) return os_error(ELOOP);
                auto target = read_link_of(next.get());
                if (!target) return last_os_error();
                // The link's target as a path, followed by the names still to walk; the walk
                // starts again at the root that holds it.
                std::vector<std::string> joined;
                // A relative target starts at the link's own folder, an absolute one at the top.
                // In /srv/a, a link to "../b" with f still to walk gives srv, a, .., b, f, which
                // `normalised` turns into /srv/b/f.
                if (target->empty() || target->front() != '/') joined = split(logical);
                for (auto& n : split(*target)) joined.push_back(std::move(n));
                for (std::size_t k = i + 1; k < rest.size(); ++k) joined.push_back(rest[k]);
                todo = normalised(joined);
                restarted = true;
                break;
            }
            if (last) return Place{std::move(dir), name, here};
            if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
            dir = std::move(next);
            logical = here;
        }
        if (!restarted) return os_error(ENOENT);  // not reached: the loop returns at the last name
    }
}

std::optional<std::string> leads_outside(const RootSet& roots, std::string_view path, std::string* real) {
    auto followed = locate(roots, path, {.follow_last = true});
    if (real) *real = followed ? followed->real : std::string();
    // An error with code 0 is this module's own refusal, the one meant here. System errors, such
    // as a missing folder, answer nothing; `real` is then empty, which lets the caller notice
    // them.
    if (!followed && followed.error().code == 0) return followed.error().text;
    return std::nullopt;
}

Result<Fd> open_dir_no_links(std::string_view path) {
    const std::string text(path);
    int fd = openat2_call(AT_FDCWD, text.c_str(), O_PATH | O_DIRECTORY, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    if (fd >= 0) return Fd(fd);
    // Only a kernel without `openat2` leads to the walk by names; other errors, a link on the way
    // among them, are final.
    if (errno != ENOSYS) return last_os_error();
    if (path.empty() || path.front() != '/') {
        Fd dir(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return last_os_error();
        for (const auto& name : split(path)) {
            Fd next(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) return last_os_error();
            dir = std::move(next);
        }
        return dir;
    }
    return walk_from_top(split(path), false);
}

Result<Fd> open_at(const Place& place, int flags) {
    // `openat` gets no mode argument, so `flags` must not ask for a file to be created. O_NOFOLLOW
    // matters although `locate` has looked already: the name may have become a link since.
    int fd = place.name.empty() ? ::openat(place.dir.get(), ".", flags | O_CLOEXEC)
                                : ::openat(place.dir.get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return last_os_error();
    Fd out(fd);
    if (flags & O_PATH) {
        // O_PATH opens a link itself instead of refusing it.
        struct stat st {};
        if (::fstat(out.get(), &st) != 0) return last_os_error();
        if (S_ISLNK(st.st_mode)) return os_error(ELOOP);
    }
    return out;
}

Result<Fd> open_beneath(const RootSet& roots, std::string_view path, int flags) {
    // `locate` has followed the last link, so the name in the place was not a link when it was
    // examined.
    auto place = locate(roots, path, {.follow_last = true});
    if (!place) return place.error();
    return open_at(*place, flags);
}

Status make_dirs_beneath(const RootSet& roots, std::string_view path) {
    auto place = locate(roots, path, {.follow_last = false, .create_parents = true});
    if (!place) return place.error();
    // The path is a root that `locate` has already opened or made.
    if (place->name.empty()) return {};
    if (::mkdirat(place->dir.get(), place->name.c_str(), 0777) == 0) return {};
    if (errno != EEXIST) return last_os_error();
    // Something stands there: a folder, or a link to one inside the roots, is what was asked for.
    auto fd = open_beneath(roots, path, O_PATH | O_DIRECTORY);
    // ENOTDIR means that a file occupies the name; for a call that makes folders, EEXIST describes
    // this better.
    if (!fd) return fd.error().code == ENOTDIR ? os_error(EEXIST) : fd.error();
    return {};
}

// Removes one entry, a folder with all it holds. A link is unlinked itself, its target untouched,
// because the type is taken without following it.
Status remove_at(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_os_error();
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir, name.c_str(), 0) != 0) return last_os_error();
        return {};
    }
    {
        Fd child(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid()) return last_os_error();
        if (int e = clear_dir(child.get())) return os_error(e);
    }
    // Fails if something was added to the folder after it was cleared; it is not cleared a second
    // time.
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return last_os_error();
    return {};
}

// Asks the kernel through /proc where the descriptor points now, so a rename since the open is
// reflected. For a deleted file the text ends in " (deleted)" and is no usable path.
std::optional<std::string> path_of_fd(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string out(PATH_MAX, '\0');
    ssize_t n = ::readlink(link, out.data(), out.size());
    if (n <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace fsops
