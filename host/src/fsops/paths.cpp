#include "fsops/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsops/beneath.h"
#include "fsops/fd.h"
#include "i18n.h"

namespace fsops {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> COPIED{0};

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path.front() == '/') out.emplace_back("/");
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view piece = path.substr(i, j - i);
        if (!piece.empty() && piece != ".") out.push_back(piece);
        i = j + 1;
    }
    return out;
}

bool inside(std::string_view path, std::string_view root) {
    if (path.empty() || path.front() != '/') return false;
    auto p = components(path);
    if (std::find(p.begin(), p.end(), "..") != p.end()) return false;
    auto r = components(root);
    if (r.size() > p.size()) return false;
    return std::equal(r.begin(), r.end(), p.begin());
}

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

std::string display(std::string_view path) { return utf8_lossy(path); }

std::string exists_text(std::string_view path) {
    return display(path) + i18n::tr(" existiert bereits.", " already exists.");
}

std::string resolve(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::string(path);
    // Names still to walk, front first; `done` holds the resolved names so far.
    std::deque<std::string> todo;
    for (auto c : components(path))
        if (c != "/") todo.emplace_back(c);
    std::vector<std::string> done;
    int hops = 0;
    bool missing = false;  // once a name is missing, the rest is plain text
    auto text = [&] {
        std::string out;
        for (const auto& n : done) out += "/" + n;
        return out.empty() ? std::string("/") : out;
    };
    while (!todo.empty()) {
        std::string name = std::move(todo.front());
        todo.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (!done.empty()) done.pop_back();
            continue;
        }
        if (missing) {
            done.push_back(std::move(name));
            continue;
        }
        std::string candidate = text();
        if (candidate.back() != '/') candidate += '/';
        candidate += name;
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) {
            missing = true;
            done.push_back(std::move(name));
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            done.push_back(std::move(name));
            continue;
        }
        if (++hops > 40) return std::string();
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
        ssize_t n = ::readlink(candidate.c_str(), target.data(), target.size());
        if (n < 0) {
            missing = true;
            done.push_back(std::move(name));
            continue;
        }
        target.resize(static_cast<std::size_t>(n));
        std::vector<std::string> pieces;
        for (auto c : components(target))
            if (c != "/") pieces.emplace_back(c);
        if (!target.empty() && target.front() == '/') done.clear();
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) todo.push_front(*it);
    }
    return text();
}

namespace {

using Key = std::pair<dev_t, ino_t>;
Key key_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The whole-file copy: content and permission bits; the copy's time is the time of copying.
Status copy_whole(int in, int dir, const std::string& name, const struct stat& st) {
    // O_EXCL: never write through something that appeared at the target, link or not.
    Fd out(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) return last_os_error();
    std::uint64_t left = static_cast<std::uint64_t>(st.st_size);
    bool kernel_copy = true;
    while (left > 0 || kernel_copy) {
        ssize_t n;
        if (kernel_copy) {
            n = ::copy_file_range(in, nullptr, out.get(), nullptr, left > 0 ? left : 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel_copy = false;
                continue;
            }
        } else {
            n = ::sendfile(out.get(), in, nullptr, left > 0 ? left : 1 << 30);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (n == 0) break;  // end of the source (it may have shrunk)
        left = static_cast<std::uint64_t>(n) >= left ? 0 : left - static_cast<std::uint64_t>(n);
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return last_os_error();
    if (::close(out.release()) != 0) return last_os_error();
    COPIED.fetch_add(static_cast<std::uint64_t>(st.st_size), std::memory_order_relaxed);
    return {};
}

// The chunked copy of a large file through one buffer; keeps the source's time. A failure after
// the target was created removes it again.
Status copy_chunked(int in, int dir, const std::string& name, const struct stat& st) {
    Fd out(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) return last_os_error();
    auto fail = [&](int code) -> Status {
        ::unlinkat(dir, name.c_str(), 0);
        return os_error(code);
    };
    std::vector<std::uint8_t> buffer(kCopyChunk);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        if (int e = write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) return fail(e);
        COPIED.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    }
    if (::fsync(out.get()) != 0) return fail(errno);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = st.st_mtim;
    (void)::futimens(out.get(), times);  // a time that cannot be set is not a failure
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return fail(errno);
    if (::close(out.release()) != 0) return fail(errno);
    return {};
}

// Copies the regular file `src` (an O_PATH descriptor) to `name` in `dir`.
Status copy_file(int src, const struct stat& seen, int dir, const std::string& name) {
    // The very object already held, reopened for reading, without blocking should it be a
    // pipe after all.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", src);
    Fd in(::open(self, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in.valid()) return last_os_error();
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return last_os_error();
    if (!S_ISREG(st.st_mode) || key_of(st) != key_of(seen)) return os_error(EINVAL);
    int flags = ::fcntl(in.get(), F_GETFL);
    if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (static_cast<std::uint64_t>(st.st_size) < kWholeCopyBelow) return copy_whole(in.get(), dir, name, st);
    return copy_chunked(in.get(), dir, name, st);
}

Status copy_link(int src_dir, const std::string& src_name, int dir, const std::string& name) {
    std::string text(4096, '\0');
    ssize_t n = ::readlinkat(src_dir, src_name.c_str(), text.data(), text.size());
    if (n < 0) return last_os_error();
    text.resize(static_cast<std::size_t>(n));
    if (::symlinkat(text.c_str(), dir, name.c_str()) != 0) return last_os_error();
    return {};
}

std::string joined(const std::string& base, std::string_view name) {
    return base + (base.ends_with('/') ? "" : "/") + std::string(name);
}

struct CopyRun {
    const RootSet* roots;    // links are followed only beneath these; none: as the system does
    std::set<Key> above;     // the source and every folder that holds it
    std::vector<Key> active;  // folders being copied, outermost first
    std::set<Key> created;   // folders this copy made
    CopyLog& log;

    // A folder the copy must not enter again through a link: it would copy into itself or
    // copy what holds it (a link to ".." copies the whole root otherwise).
    bool loops(const Key& k) const {
        return above.count(k) || created.count(k) || std::find(active.begin(), active.end(), k) != active.end();
    }
};

Status copy_node(CopyRun& run, int src, const struct stat& st, const std::string& src_shown, int dir,
                 const std::string& name, const std::string& shown);

// Copies the folder `src` (O_PATH) to a new folder `name` in `dir`.
Status copy_folder(CopyRun& run, int src, const struct stat& st, const std::string& src_shown, int dir,
                   const std::string& name, const std::string& shown) {
    if (::mkdirat(dir, name.c_str(), 0777) != 0) {
        if (errno == EEXIST) return own_error(exists_text(shown));
        return last_os_error();
    }
    Fd made(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.valid()) return last_os_error();
    struct stat mst {};
    if (::fstat(made.get(), &mst) == 0) run.created.insert(key_of(mst));

    Fd readable(::openat(src, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.valid()) return last_os_error();
    DIR* opened = ::fdopendir(readable.get());
    if (!opened) return last_os_error();
    readable.release();
    Dir listing(opened);
    run.active.push_back(key_of(st));
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(listing.get());
        if (!e) {
            if (errno != 0) return last_os_error();
            break;
        }
        const std::string child(e->d_name);
        if (child == "." || child == "..") continue;
        const std::string child_src = joined(src_shown, child);
        const std::string child_shown = joined(shown, child);
        struct stat lst {};
        if (::fstatat(src, child.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) return last_os_error();
        if (S_ISDIR(lst.st_mode) && run.created.count(key_of(lst))) continue;  // made by this copy
        if (S_ISLNK(lst.st_mode)) {
            // A link is followed when it leads to something inside the roots that is not the
            // copy itself or a folder holding it; otherwise the link is copied as it is.
            Result<Fd> target = run.roots ? open_beneath(*run.roots, child_src, O_PATH)
                                          : Result<Fd>(Fd(::openat(src, child.c_str(), O_PATH | O_CLOEXEC)));
            struct stat tst {};
            bool follow = target && target->valid() && ::fstat(target->get(), &tst) == 0 &&
                          !(S_ISDIR(tst.st_mode) && run.loops(key_of(tst)));
            if (follow) {
                if (auto s = copy_node(run, target->get(), tst, child_src, made.get(), child, child_shown); !s) return s;
                continue;
            }
            if (auto s = copy_link(src, child, made.get(), child); !s) {
                if (s.error().code == EEXIST) return own_error(exists_text(child_shown));
                return s;
            }
            continue;
        }
        Fd node(::openat(src, child.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!node.valid()) return last_os_error();
        if (auto s = copy_node(run, node.get(), lst, child_src, made.get(), child, child_shown); !s) return s;
    }
    run.active.pop_back();
    return {};
}

Status copy_node(CopyRun& run, int src, const struct stat& st, const std::string& src_shown, int dir,
                 const std::string& name, const std::string& shown) {
    struct stat there {};
    if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return own_error(exists_text(shown));
    if (S_ISDIR(st.st_mode)) return copy_folder(run, src, st, src_shown, dir, name, shown);
    if (S_ISREG(st.st_mode)) return copy_file(src, st, dir, name);
    // Pipes, devices and sockets have no content to copy; reading one could block for ever.
    run.log.skipped.push_back(display(src_shown));
    return {};
}

// The source and every folder above it, for the loop test of links.
std::set<Key> folders_above(int src) {
    std::set<Key> out;
    Fd at(::openat(src, ".", O_PATH | O_CLOEXEC));
    for (int hops = 0; at.valid() && hops < 4096; ++hops) {
        struct stat st {};
        if (::fstat(at.get(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
        if (!out.insert(key_of(st)).second) break;  // the file-system root is its own parent
        at = Fd(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return out;
}

Result<Place> plain_place(const fs::path& path) {
    fs::path parent = path.parent_path();
    Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return last_os_error();
    return Place{std::move(dir), path.filename().native(), path.native()};
}

Status make_parent(const fs::path& path) {
    fs::path parent = path.parent_path();
    if (parent.empty()) return {};
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return os_error(ec.value());
    return {};
}

}  // namespace

Status copy_into(const RootSet* roots, int src, const std::string& src_shown, const Place& to,
                 const std::string& to_shown, CopyLog& log) {
    struct stat st {};
    if (::fstat(src, &st) != 0) return last_os_error();
    if (to.name.empty()) return own_error(exists_text(to_shown));
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        struct stat there {};
        if (to.stat(there)) return own_error(exists_text(to_shown));
        return os_error(EINVAL);
    }
    CopyRun run{roots, S_ISDIR(st.st_mode) ? folders_above(src) : std::set<Key>{}, {}, {}, log};
    return copy_node(run, src, st, src_shown, to.dir.get(), to.name, to_shown);
}

Status move_places(const RootSet* roots, const Place& from, const std::string& from_shown, const Place& to,
                   const std::string& to_shown, CopyLog& log) {
    struct stat sst {};
    if (!from.stat(sst)) return last_os_error();
    if (from.name.empty() || to.name.empty()) return os_error(EBUSY);
    bool same_item = false;
    struct stat tst {};
    if (to.stat(tst)) {
        // Only the item itself under another spelling may stand at the target; comparing the
        // objects keeps a link from being moved onto its own target.
        same_item = key_of(sst) == key_of(tst);
        if (!same_item) return own_error(exists_text(to_shown));
    }
    const int fd_from = from.dir.get(), fd_to = to.dir.get();
    int rc;
    if (same_item) {
        rc = ::renameat(fd_from, from.name.c_str(), fd_to, to.name.c_str());
    } else {
        rc = ::renameat2(fd_from, from.name.c_str(), fd_to, to.name.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // File systems without the no-replace rename: check again right before renaming.
            if (to.stat(tst)) return own_error(exists_text(to_shown));
            rc = ::renameat(fd_from, from.name.c_str(), fd_to, to.name.c_str());
        }
    }
    if (rc == 0) return {};
    int err = errno;
    if (err == EEXIST || err == ENOTEMPTY) return own_error(exists_text(to_shown));
    if (err != EXDEV) return os_error(err);
    // Across file systems: copy the item itself (a link stays a link), then remove it.
    if (S_ISLNK(sst.st_mode)) {
        if (auto s = copy_link(fd_from, from.name, fd_to, to.name); !s) return s;
    } else {
        Fd node(::openat(fd_from, from.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!node.valid()) return last_os_error();
        if (auto s = copy_into(roots, node.get(), from_shown, to, to_shown, log); !s) return s;
    }
    return remove_at(fd_from, from.name);
}

Status copy_recursive(const fs::path& source, const fs::path& target) {
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0) return own_error(exists_text(target.native()));
    Fd src(::open(source.c_str(), O_PATH | O_CLOEXEC));
    if (!src.valid()) return last_os_error();
    if (auto s = make_parent(target); !s) return s;
    auto to = plain_place(target);
    if (!to) return to.error();
    CopyLog log;
    return copy_into(nullptr, src.get(), source.native(), *to, target.native(), log);
}

Status move_path(const fs::path& source, const fs::path& target) {
    auto from = plain_place(source);
    if (!from) return from.error();
    struct stat st {};
    if (!from->stat(st)) return last_os_error();
    if (auto s = make_parent(target); !s) return s;
    auto to = plain_place(target);
    if (!to) return to.error();
    CopyLog log;
    return move_places(nullptr, *from, source.native(), *to, target.native(), log);
}

Status remove_any(const fs::path& path) {
    auto place = plain_place(path);
    if (!place) return place.error();
    return remove_at(place->dir.get(), place->name);
}

}  // namespace fsops
