/*
 * Turns raw inotify records into `Event` values on a thread of its own. `make` opens the inotify
 * descriptor and an eventfd and starts `run`; `watch` then registers folders, through `add_tree`
 * when recursive, and records which path belongs to which watch descriptor. `run` looks up that
 * record to rebuild full paths, keeps it current as folders come and go, and calls the handler.
 * Both threads touch the two maps, so access goes through `lock_`, which is released before the
 * handler is called. The destructor wakes the thread through the eventfd and joins it before
 * closing the descriptors.
 */
#include "watch/inotify.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace watch {

namespace {

constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF;

// An empty name yields the folder itself, and a folder ending in a slash, such as "/", gets no
// second one.
std::string join(const std::string& dir, std::string_view name) {
    if (name.empty()) return dir;
    std::string out = dir;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

// The folders below `dir` (not following links); unreadable ones are passed over.
void subfolders(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        bool is_dir = e->d_type == DT_DIR;
        // Some file systems leave the entry type unknown; then the entry itself is examined,
        // without following links, so that a link to a folder is not entered.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            is_dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir) out.push_back(join(dir, n));
    }
    ::closedir(d);
}

}  // namespace

fsops::Result<std::unique_ptr<Notifier>> Notifier::make(Handler handler) {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return fsops::last_os_error();
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        // The error is taken before `close`, which may overwrite errno.
        auto e = fsops::last_os_error();
        ::close(fd);
        return e;
    }
    std::unique_ptr<Notifier> n(new Notifier(fd, wake, std::move(handler)));
    try {
        // The thread starts last, on a finished object. If that throws, `n` is destroyed with no
        // thread to join, and its destructor just closes both descriptors.
        n->thread_ = std::thread([p = n.get()] { p->run(); });
    } catch (const std::system_error& e) {
        return fsops::os_error(e.code().value());
    }
    return n;
}

Notifier::Notifier(int fd, int wake, Handler handler) : fd_(fd), wake_(wake), handler_(std::move(handler)) {}

Notifier::~Notifier() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
    }
    ::close(fd_);
    ::close(wake_);
}

fsops::Status Notifier::watch(const std::string& path, bool recursive) {
    // Set before the first watch exists, because `run` reads it as soon as events arrive.
    recursive_ = recursive;
    if (!recursive) {
        int wd = ::inotify_add_watch(fd_, path.c_str(), kChanges | IN_ONLYDIR);
        if (wd < 0) return fsops::last_os_error();
        top_wd_ = wd;
        std::lock_guard g(lock_);
        paths_[wd] = path;
        wds_[path] = wd;
        return {};
    }
    return add_tree(path, true);
}

// Walks the tree with a stack instead of recursion. `top` marks the call made by `watch`, where
// failing on `path` itself is an error; for a folder that appeared later it is passed over unless
// watches or memory ran out.
fsops::Status Notifier::add_tree(const std::string& path, bool top) {
    std::vector<std::string> stack{path};
    while (!stack.empty()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        bool is_top = top && dir == path;
        // Links are followed for the top folder alone; below it, following them could lead out of
        // the tree or round in circles.
        std::uint32_t mask = kChanges | IN_ONLYDIR | (is_top ? 0 : IN_DONT_FOLLOW);
        int wd = ::inotify_add_watch(fd_, dir.c_str(), mask);
        if (wd < 0) {
            int err = errno;
            // Folders that vanish or cannot be read meanwhile are passed over; running out of
            // watches or memory, or a top folder that refuses, fails the watch.
            if (is_top || err == ENOSPC || err == ENOMEM) return fsops::os_error(err);
            continue;
        }
        if (is_top) top_wd_ = wd;
        {
            std::lock_guard g(lock_);
            paths_[wd] = dir;
            wds_[dir] = wd;
        }
        // Listed after the watch is in place, so a folder made in between shows up in the listing
        // or as an event. If it shows up in both, inotify returns the same descriptor for it
        // again.
        subfolders(dir, stack);
    }
    return {};
}

void Notifier::drop_tree(const std::string& path) {
    std::vector<int> gone;
    {
        std::lock_guard g(lock_);
        auto it = wds_.lower_bound(path);
        while (it != wds_.end() && (it->first == path || (it->first.size() > path.size() &&
                                                          it->first.compare(0, path.size(), path) == 0 &&
                                                          it->first[path.size()] == '/'))) {
            gone.push_back(it->second);
            paths_.erase(it->second);
            it = wds_.erase(it);
        }
    }
    // Each removal makes the kernel queue an IN_IGNORED record; its descriptor is no longer in
    // `paths_`, so `run` skips it.
    for (int wd : gone) ::inotify_rm_watch(fd_, wd);
}

void Notifier::run() {
    alignas(inotify_event) char buf[65536];
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            handler_(nullptr);
            return;
        }
        // Checked before the inotify descriptor, so shutting down does not wait for queued events
        // to be worked off.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            handler_(nullptr);
            continue;
        }
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            // Records have variable length: `len` counts the name with its zero padding, which is
            // why the name is measured with `strlen` further down.
            p += sizeof(inotify_event) + e->len;
            // This record belongs to no single watch, so it has to be handled before the lookup,
            // which would discard it.
            if (e->mask & IN_Q_OVERFLOW) {
                // Folders made while events were dropped have no watch: the whole watch is
                // made again, and the place read again.
                Event ev;
                ev.mask = e->mask;
                ev.rescan = true;
                ev.lost = true;
                handler_(&ev);
                continue;
            }
            const bool top = e->wd == top_wd_;
            std::string dir;
            {
                std::lock_guard g(lock_);
                auto it = paths_.find(e->wd);
                if (it == paths_.end()) continue;  // a watch dropped meanwhile
                dir = it->second;
                if (e->mask & IN_IGNORED) {
                    wds_.erase(dir);
                    paths_.erase(it);
                }
            }
            if (top && (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
                // The watched folder itself went: nothing more comes from this watch.
                Event ev;
                ev.paths.push_back(dir);
                ev.mask = e->mask;
                ev.lost = true;
                handler_(&ev);
                continue;
            }
            // For a folder below the top, the maps were updated above and there is nothing to
            // report.
            if (e->mask & IN_IGNORED) continue;
            std::string path = e->len ? join(dir, std::string_view(e->name, std::strlen(e->name))) : dir;
            if (recursive_ && (e->mask & IN_ISDIR)) {
                if (e->mask & (IN_MOVED_FROM | IN_DELETE)) drop_tree(path);
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
                    // Running out of watches leaves the new folder unwatched; the handler learns
                    // of it as an error, and the event for the folder itself still follows.
                    if (!add_tree(path, false)) handler_(nullptr);
                }
            }
            Event ev;
            ev.paths.push_back(std::move(path));
            ev.mask = e->mask;
            ev.access = e->mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
            handler_(&ev);
        }
    }
}

}  // namespace watch
