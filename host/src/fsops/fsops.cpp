#include "fsops/fsops.h"

#include "fsops/fd.h"
#include "fsops/paths.h"

#include <cerrno>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "i18n.h"
#include "lib/unicode_text.h"

namespace fsops {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Errors

Error os_error(int code) {
    return Error{code, fmt::format("{} (os error {})", std::system_category().message(code), code)};
}

Error last_os_error() { return os_error(errno); }

Error own_error(std::string text) { return Error{0, std::move(text)}; }

// ---------------------------------------------------------------------------------------------
// UTF-8

std::string utf8_lossy(std::string_view bytes) {
    if (is_utf8(bytes)) return std::string(bytes);
    return unicode_text::valid(bytes);
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

Error not_regular(const fs::path& path, int code) {
    return Error{code, display(path.native()) +
                           i18n::tr(": keine gew\xC3\xB6hnliche Datei", ": not a regular file")};
}

}  // namespace

Result<Bytes> read_file(const fs::path& path, std::size_t max) {
    // O_NONBLOCK: a FIFO without a writer or a device must not hold the caller in open(2).
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        const int e = errno;
        if (e == ELOOP) return not_regular(path, ELOOP);
        if (e == ENXIO || e == ENODEV) return not_regular(path, ENODEV);
        return os_error(e);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return last_os_error();
    if (S_ISDIR(st.st_mode)) return not_regular(path, EISDIR);
    if (!S_ISREG(st.st_mode)) return not_regular(path, ENODEV);
    auto too_large = [&] {
        return Error{EFBIG, display(path.native()) + i18n::tr(": gr\xC3\xB6\xC3\x9F" "er als ", ": larger than ") +
                                std::to_string(max) + i18n::tr(" Bytes", " bytes")};
    };
    if (static_cast<std::uintmax_t>(st.st_size) > max) return too_large();
    Bytes out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        // A file that grows while it is read is held to the same cap.
        if (out.size() + static_cast<std::size_t>(n) > max) return too_large();
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Result<std::string> read_text(const fs::path& path, std::size_t max) {
    auto bytes = read_file(path, max);
    if (!bytes) return bytes.error();
    std::string text(as_chars(*bytes));
    if (!is_utf8(text)) return os_error(EINVAL);
    return text;
}

bool is_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---------------------------------------------------------------------------------------------
// Replacing

namespace {

// One lock per temporary file in use, so that two replaces of one target never write the
// shared temporary name at the same time. Entries live only while someone uses them.
class PartLocks {
    struct Slot {
        std::mutex lock;
        int users = 0;
    };

public:
    class Guard {
    public:
        Guard(PartLocks& table, std::string key) : table_(table), key_(std::move(key)) {
            {
                std::lock_guard g(table_.lock_);
                slot_ = &table_.slots_[key_];  // node addresses survive rehashing
                ++slot_->users;
            }
            slot_->lock.lock();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            slot_->lock.unlock();
            std::lock_guard g(table_.lock_);
            if (--slot_->users == 0) table_.slots_.erase(key_);
        }

    private:
        PartLocks& table_;
        std::string key_;
        Slot* slot_ = nullptr;
    };

private:
    std::mutex lock_;
    std::unordered_map<std::string, Slot> slots_;
};

PartLocks& part_locks() {
    static PartLocks table;
    return table;
}

// Replaces of one target share one temporary name; the key is that name in its folder.
std::string lock_key(int dir, const std::string& part) {
    struct stat st {};
    if (::fstat(dir, &st) != 0) return part;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + part;
}

Status sync_dir_fd(int dir) {
    Fd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return last_os_error();
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return last_os_error();
    return {};
}

}  // namespace

std::string part_name(std::string_view name) { return "." + utf8_lossy(name) + ".drovanta-part"; }

fs::path part_path(const fs::path& target) { return target.parent_path() / part_name(target.filename().native()); }

Status sync_dir(const fs::path& dir) {
    Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return last_os_error();
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return last_os_error();
    return {};
}

Status replace_at(int dir, const std::string& name, std::span<const std::uint8_t> content, const ReplaceHow& how,
                  struct stat* written) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return own_error(i18n::tr("Ziel ohne Dateinamen.", "Destination has no file name."));
    const std::string part = part_name(name);
    PartLocks::Guard serial(part_locks(), lock_key(dir, part));

    auto abandon = [&](int code) -> Status {
        ::unlinkat(dir, part.c_str(), 0);
        return os_error(code);
    };

    // A leftover part file is from a write that died; a link planted at that name must not be
    // written through, so start from a fresh file of our own.
    ::unlinkat(dir, part.c_str(), 0);
    Fd fd(::openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return abandon(errno);
    if (int e = write_all(fd.get(), content.data(), content.size())) return abandon(e);
    if (::fsync(fd.get()) != 0) return abandon(errno);
    if (how.mode && ::fchmod(fd.get(), *how.mode & 07777) != 0) return abandon(errno);

    const int rc = how.no_replace ? ::renameat2(dir, part.c_str(), dir, name.c_str(), RENAME_NOREPLACE)
                                  : ::renameat(dir, part.c_str(), dir, name.c_str());
    if (rc != 0) return abandon(errno);
    if (written && ::fstat(fd.get(), written) != 0) {
        // The content is in place; only its metadata could not be read.
        int e = errno;
        fd.close();
        (void)sync_dir_fd(dir);
        return os_error(e);
    }
    fd.close();
    // Without this a power loss could bring back the old file after the caller was told that
    // the new one is in place.
    return sync_dir_fd(dir);
}

Status replace_file(const fs::path& target, std::span<const std::uint8_t> content) {
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..")
        return own_error(i18n::tr("Ziel ohne Dateinamen.", "Destination has no file name."));

    const fs::path parent = target.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return os_error(ec.value());
    }
    // Everything after this works on the opened folder, so the file lands where the folder was.
    Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return last_os_error();
    ReplaceHow how;
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, 0) == 0) how.mode = st.st_mode;
    return replace_at(dir.get(), name.native(), content, how);
}

}  // namespace fsops
