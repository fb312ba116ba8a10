#include "statefile/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fsops/fd.h"

namespace statefile::files {

namespace {
std::atomic<ReadFault> read_fault{nullptr};

ssize_t read_some(int fd, const fs::path& path, void* into, std::size_t size) {
    if (ReadFault fault = read_fault.load(std::memory_order_relaxed)) {
        if (int e = fault(path)) {
            errno = e;
            return -1;
        }
    }
    return ::read(fd, into, size);
}

ssize_t pread_some(int fd, const fs::path& path, void* into, std::size_t size, off_t at) {
    if (ReadFault fault = read_fault.load(std::memory_order_relaxed)) {
        if (int e = fault(path)) {
            errno = e;
            return -1;
        }
    }
    return ::pread(fd, into, size, at);
}

// From this size on a file is read in pieces on several threads.
constexpr std::size_t kPiecesFrom = 4 * 1024 * 1024;
constexpr std::size_t kMaxPieces = 4;

// Runs `work(i)` for i in [0, n) on threads of their own, the first on this one.
template <class Work>
void side_by_side(std::size_t n, Work&& work) {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < n; ++i) {
        try {
            threads.emplace_back([&work, i] { work(i); });
        } catch (const std::system_error&) {
            work(i);
        }
    }
    work(0);
    for (auto& t : threads) t.join();
}

// Reads the first `size` bytes of a large file into `out` in pieces side by side. Filling a fresh
// 50 MB buffer page by page took as long as the read itself: the pages are mapped in one call
// per piece first. Answers 0, or the error number of the first piece that failed; a piece that
// met the end early (the file shrank) fails with EAGAIN, and the caller reads it again whole.
int read_in_pieces(int fd, const fs::path& path, std::size_t size, std::string& out) {
    out.reserve(size + 1);
    const std::size_t pieces = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxPieces);
    const std::size_t step = (size / pieces + 4095) & ~std::size_t{4095};
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14 on; older kernels refuse it
    const auto base = reinterpret_cast<std::uintptr_t>(out.data());
    side_by_side(pieces, [&](std::size_t i) {
        const std::uintptr_t from = (base + i * step + 4095) & ~std::uintptr_t{4095};
        const std::uintptr_t to = std::min<std::uintptr_t>(base + (i + 1) * step, base + size) & ~std::uintptr_t{4095};
        if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
    });
    out.resize(size);
    std::vector<int> errors(pieces, 0);
    side_by_side(pieces, [&](std::size_t i) {
        std::size_t at = std::min(size, i * step);
        const std::size_t end = std::min(size, at + step);
        while (at < end) {
            const ssize_t n = pread_some(fd, path, out.data() + at, end - at, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                errors[i] = n < 0 ? errno : EAGAIN;
                return;
            }
            at += static_cast<std::size_t>(n);
        }
    });
    for (int e : errors)
        if (e) return e;
    return 0;
}
}  // namespace

void set_read_fault(ReadFault fault) { read_fault.store(fault); }

Read read_regular(const fs::path& path, std::size_t max) {
    Read r;
    fsops::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return r;
        // A link (ELOOP) or a FIFO or device that refuses the open is no data file.
        struct stat st {};
        if (e == ELOOP || e == ENXIO || e == ENODEV ||
            (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
            r.kind = Read::Kind::not_regular;
            return r;
        }
        r.kind = Read::Kind::failed;
        r.error = e;
        return r;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        r.kind = Read::Kind::failed;
        r.error = errno;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.kind = Read::Kind::not_regular;
        return r;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > max) {
        r.kind = Read::Kind::failed;
        r.error = EFBIG;
        return r;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size >= kPiecesFrom && size <= max) {
        if (const int e = read_in_pieces(fd.get(), path, size, r.bytes); e != 0) {
            r.bytes.clear();
            if (e != EAGAIN) {
                r.kind = Read::Kind::failed;
                r.error = e;
                return r;
            }
        }
        // What was appended since the stat, or the whole file again after it shrank, follows.
        if (::lseek(fd.get(), static_cast<off_t>(r.bytes.size()), SEEK_SET) < 0) {
            r.kind = Read::Kind::failed;
            r.error = errno;
            r.bytes.clear();
            return r;
        }
    } else if (size > 0) {
        r.bytes.reserve(std::min(size, max) + 1);
    }
    char buf[65536];
    while (true) {
        // Straight into the string when it has room: a snapshot is copied only once.
        ssize_t n;
        const std::size_t room = r.bytes.capacity() - r.bytes.size();
        if (room >= 4096) {
            const std::size_t old = r.bytes.size();
            r.bytes.resize(r.bytes.capacity());
            n = read_some(fd.get(), path, r.bytes.data() + old, room);
            r.bytes.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
        } else {
            n = read_some(fd.get(), path, buf, sizeof buf);
            if (n > 0) r.bytes.append(buf, static_cast<std::size_t>(n));
        }
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            r.kind = Read::Kind::failed;
            r.error = errno;
            r.bytes.clear();
            return r;
        }
        if (r.bytes.size() > max) {
            r.kind = Read::Kind::failed;
            r.error = EFBIG;
            r.bytes.clear();
            return r;
        }
    }
    r.kind = Read::Kind::ok;
    return r;
}

Read read_regular_settled(const fs::path& path) {
    Read r = read_regular(path);
    for (int attempt = 1; attempt < 4 && r.kind == Read::Kind::failed; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25 * attempt));
        r = read_regular(path);
    }
    return r;
}

namespace {

// The first free name "<name>.verworfen-<secs>[-n]" next to `path`, claimed by `claim`,
// which answers 0, EEXIST (try the next name) or another error.
template <class Claim>
std::optional<std::string> claim_aside(const fs::path& path, std::chrono::system_clock::time_point now,
                                       Claim&& claim) {
    const std::string base = fmt::format("{}.verworfen-{}", path.filename().native(), unix_seconds(now));
    std::string name = base;
    for (int n = 2; n < 1000; ++n) {
        const int e = claim(path.parent_path() / name);
        if (e == 0) {
            (void)fsops::sync_dir(path.parent_path());
            return name;
        }
        if (e != EEXIST) return std::nullopt;
        name = fmt::format("{}-{}", base, n);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> set_aside(const fs::path& path, std::chrono::system_clock::time_point now) {
    return claim_aside(path, now, [&](const fs::path& to) {
        return ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    });
}

std::optional<std::string> write_aside(const fs::path& path, std::string_view content,
                                       std::chrono::system_clock::time_point now) {
    return claim_aside(path, now, [&](const fs::path& to) {
        fsops::Fd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd.valid()) return errno;
        int e = fsops::write_all(fd.get(), content.data(), content.size());
        if (e == 0 && ::fsync(fd.get()) != 0) e = errno;
        if (e != 0) ::unlink(to.c_str());
        return e == EEXIST ? EIO : e;
    });
}

fsops::Status make_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fsops::os_error(ec.value());
    return {};
}

fsops::Status copy_whole(const fs::path& from, const fs::path& to) {
    auto r = read_regular(from);
    if (r.kind == Read::Kind::failed) return fsops::os_error(r.error);
    if (!r.ok()) return fsops::os_error(r.kind == Read::Kind::missing ? ENOENT : EINVAL);
    return fsops::replace_file(to, r.bytes);
}

int remove_file(const fs::path& p) { return ::unlink(p.c_str()) == 0 ? 0 : errno; }

std::string name_text(const fs::path& p) { return fsops::utf8_lossy(p.filename().native()); }

std::vector<fs::path> sorted_entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    return out;
}

void Releaser::release(fsops::Fd fd) {
    std::lock_guard g(lock_);
    if (!thread_.joinable()) {
        try {
            thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        } catch (const std::system_error&) {
            return;  // `fd` closes here
        }
    }
    queue_.push_back(std::move(fd));
    changed_.notify_all();
}

void Releaser::wait_idle() {
    std::unique_lock g(lock_);
    changed_.wait(g, [&] { return queue_.empty() && !closing_; });
}

void Releaser::run(std::stop_token stop) {
    std::unique_lock g(lock_);
    for (;;) {
        // At the stop the queue is still emptied: nothing handed over stays open.
        changed_.wait(g, stop, [&] { return !queue_.empty(); });
        if (queue_.empty()) return;
        std::vector<fsops::Fd> taken;
        taken.swap(queue_);
        closing_ = true;
        g.unlock();
        taken.clear();
        g.lock();
        closing_ = false;
        changed_.notify_all();
    }
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return s < 0 ? 0 : s;
}

}  // namespace statefile::files
