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

Status make_dirs(const fs::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return os_error(ec.value());
    return {};
}

// Opens the source of a file copy without blocking on a pipe or device, and refuses anything
// that is not a regular file.
Result<int> open_source(const fs::path& source, struct stat& st) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.valid()) return last_os_error();
    if (::fstat(in.get(), &st) != 0) return last_os_error();
    if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
    int flags = ::fcntl(in.get(), F_GETFL);
    if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);
    return in.release();
}

// The whole-file copy: content and permission bits; the copy's time is the time of copying.
Status copy_whole(int in, const fs::path& target, const struct stat& st) {
    // O_EXCL: never write through something that appeared at the target, link or not.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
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
Status copy_chunked(int in, const fs::path& target, const struct stat& st) {
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.valid()) return last_os_error();
    auto fail = [&](int code) -> Status {
        ::unlink(target.c_str());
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

Status copy_one_file(const fs::path& source, const fs::path& target) {
    if (auto s = make_dirs(target.parent_path()); !s) return s;
    struct stat st {};
    auto in = open_source(source, st);
    if (!in) return in.error();
    Fd guard(*in);
    if (static_cast<std::uint64_t>(st.st_size) < kWholeCopyBelow) return copy_whole(guard.get(), target, st);
    return copy_chunked(guard.get(), target, st);
}

Status copy_link(const fs::path& source, const fs::path& target) {
    std::string text(4096, '\0');
    ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
    if (n < 0) return last_os_error();
    text.resize(static_cast<std::size_t>(n));
    if (::symlink(text.c_str(), target.c_str()) != 0) return last_os_error();
    return {};
}

struct CopyRun {
    const FollowLink& follow;
    std::vector<Key> active;  // folders being copied, outermost first
    std::set<Key> created;    // folders this copy made
    bool seen(const Key& k) const {
        return created.count(k) || std::find(active.begin(), active.end(), k) != active.end();
    }
};

Status copy_entry(const fs::path& source, const fs::path& target, CopyRun& run) {
    struct stat tst {};
    if (::lstat(target.c_str(), &tst) == 0) return own_error(exists_text(target.native()));

    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return last_os_error();
    if (!S_ISDIR(st.st_mode)) return copy_one_file(source, target);

    if (auto s = make_dirs(target); !s) return s;
    struct stat made {};
    if (::stat(target.c_str(), &made) == 0) run.created.insert({made.st_dev, made.st_ino});

    Dir dir(::opendir(source.c_str()));
    if (!dir.get()) return last_os_error();
    run.active.push_back({st.st_dev, st.st_ino});
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0) return last_os_error();
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        fs::path child = source / std::string(name);
        fs::path child_target = target / std::string(name);
        struct stat lst {};
        if (::lstat(child.c_str(), &lst) != 0) return last_os_error();
        if (S_ISLNK(lst.st_mode)) {
            bool may = !run.follow || run.follow(resolve(child.native()));
            struct stat pointed {};
            if (may && ::stat(child.c_str(), &pointed) == 0 && S_ISDIR(pointed.st_mode) &&
                run.seen({pointed.st_dev, pointed.st_ino}))
                may = false;  // a link back into the copy itself
            if (!may) {
                if (::lstat(child_target.c_str(), &tst) == 0)
                    return own_error(exists_text(child_target.native()));
                if (auto s = copy_link(child, child_target); !s) return s;
                continue;
            }
        } else if (S_ISDIR(lst.st_mode) && run.created.count({lst.st_dev, lst.st_ino})) {
            continue;  // a folder this copy made inside its own source
        }
        if (auto s = copy_entry(child, child_target, run); !s) return s;
    }
    run.active.pop_back();
    return {};
}

// Removes the entries of the open folder `fd`, never following a link.
int clear_dir(int fd) {
    int dup = ::dup(fd);
    if (dup < 0) return errno;
    DIR* d = ::fdopendir(dup);
    if (!d) {
        int e = errno;
        ::close(dup);
        return e;
    }
    Dir guard(d);
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) return errno;
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return errno;
        }
        if (S_ISDIR(st.st_mode)) {
            Fd child(::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid()) return errno;
            if (int err = clear_dir(child.get())) return err;
            if (::unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
        } else if (::unlinkat(fd, e->d_name, 0) != 0 && errno != ENOENT) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

Status copy_recursive(const fs::path& source, const fs::path& target, const FollowLink& follow) {
    CopyRun run{follow, {}, {}};
    return copy_entry(source, target, run);
}

Status move_path(const fs::path& source, const fs::path& target, const FollowLink& follow) {
    bool same_item = false;
    struct stat tst {};
    if (::lstat(target.c_str(), &tst) == 0) {
        // Only the item itself under another spelling may stand at the target; comparing the
        // objects (not their resolved paths) keeps a link from being moved onto its own target.
        struct stat sst {};
        same_item = ::lstat(source.c_str(), &sst) == 0 && sst.st_dev == tst.st_dev && sst.st_ino == tst.st_ino;
        if (!same_item) return own_error(exists_text(target.native()));
    }
    if (auto s = make_dirs(target.parent_path()); !s) return s;

    int rc;
    if (same_item) {
        rc = ::rename(source.c_str(), target.c_str());
    } else {
        rc = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // File systems without the no-replace rename: check again right before renaming.
            if (::lstat(target.c_str(), &tst) == 0) return own_error(exists_text(target.native()));
            rc = ::rename(source.c_str(), target.c_str());
        }
    }
    if (rc == 0) return {};
    int err = errno;
    if (err == EEXIST) return own_error(exists_text(target.native()));
    if (err != EXDEV) return os_error(err);
    if (auto s = copy_recursive(source, target, follow); !s) return s;
    return remove_any(source);
}

Status remove_any(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return last_os_error();
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0) return last_os_error();
        return {};
    }
    {
        Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return last_os_error();
        if (int e = clear_dir(fd.get())) return os_error(e);
    }
    if (::rmdir(path.c_str()) != 0) return last_os_error();
    return {};
}

}  // namespace fsops
