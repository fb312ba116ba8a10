/*
 * Keeps temporary files for the preview in one folder private to the user, and reads bounded
 * slices of files. `private_folder` makes and checks the folder; `clean_old` and `write_temp` take
 * its path and do not check owner or mode again. `safe_name` reduces a decoded name to a single
 * component, which `write_temp` needs because it joins the name to its new sub-folder unchanged.
 * No state is kept between calls, and `read_range` stands apart: it does not tie its path to the
 * folder.
 */
#include "preview/temp.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "desktop/paths.h"
#include "fsops/beneath.h"
#include "fsops/fd.h"
#include "i18n.h"
#include "lib/unicode_text.h"

namespace preview {

namespace {

fsops::Error not_private(const std::string& path) {
    return fsops::own_error(i18n::english() ? fmt::format("Preview folder {} is not private.", path)
                                            : fmt::format("Vorschauordner {} ist nicht privat.", path));
}

// The mask covers the set-id and sticky bits too, so 02700 is refused just as 0755 is.
bool is_private(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

}  // namespace

fsops::Result<std::string> private_folder() {
    const std::string folder = desktop::preview_folder();
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fsops::own_error(fmt::format("{}: {} (os error {})", parent.native(), ec.message(), ec.value()));
    // EEXIST goes on to the same checks as a folder just made, since an earlier or concurrent call
    // may have created it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fsops::last_os_error();
    // What stands there now must be ours alone; a link or another user's folder is never used,
    // and the check runs on the opened folder so it cannot be swapped after the look.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return fsops::last_os_error();
    if (!is_private(st)) return not_private(folder);
    fsops::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return not_private(folder);
    struct stat opened {};
    // Inode numbers are unique only within one device, so both must match what `lstat` saw.
    if (::fstat(fd.get(), &opened) != 0 || !is_private(opened) || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        return not_private(folder);
    return folder;
}

void clean_old(const std::string& folder, std::time_t now) {
    fsops::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return;
    // Names first, removal after, so the listing never runs over entries being removed.
    std::vector<std::string> old;
    {
        // `closedir` closes the descriptor its stream was given; the duplicate serves for that,
        // and `dir` stays open for the removals below.
        fsops::Fd listing(::dup(dir.get()));
        DIR* d = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
        if (!d) return;
        // The `DIR` owns the descriptor from here on; without the release it would be closed
        // twice.
        listing.release();
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            // An entry that vanished since it was listed is skipped, and the rest are still looked
            // at.
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISDIR(st.st_mode)) continue;  // plain files and links stay
            // A folder exactly 86'400 seconds old stays, one of 86'401 goes. The name is copied
            // because a later `readdir` may overwrite the entry.
            if (now - st.st_mtim.tv_sec > kTempAge) old.emplace_back(name);
        }
        ::closedir(d);
    }
    for (const auto& name : old) (void)fsops::remove_at(dir.get(), name);
}

std::string safe_name(std::string_view decoded) {
    std::string last;
    std::size_t at = 0;
    // Keeps the last part that is neither empty nor ".", so "a/b//." gives "b". A ".." does count
    // as a part: "a/.." ends as ".." and becomes "datei", not "a".
    while (at <= decoded.size()) {
        const auto slash = decoded.find('/', at);
        const auto part = decoded.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (!part.empty() && part != ".") last = std::string(part);
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    if (last.empty() || last == "..") return "datei";
    const std::string text = fsops::utf8_lossy(last);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length, and the loop below takes the following bytes as
        // they come, so the text must be well-formed here. For "ä" (C3 A4), n is 2 and 0x03 << 6 |
        // 0x24 gives U+00E4.
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // Each refused code point becomes one "_": "a:b?.txt" turns into "a_b_.txt".
        const bool bad = c <= 0x1F || (c >= 0x7F && c <= 0x9F) || std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
        if (bad) out.push_back('_');
        else unicode_text::append(out, c);
        i += n;
    }
    return out;
}

fsops::Result<std::string> write_temp(const std::string& folder, const std::string& name, const fsops::Bytes& bytes) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = now.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    std::string sub = fmt::format("{}/{}-{}-XXXXXX", folder, ::getpid(), nanos);
    // `mkdtemp` writes the name it chose over the six X in `sub`, so calls with the same process
    // id and time still get separate folders.
    if (!::mkdtemp(sub.data())) return fsops::last_os_error();
    fsops::Fd dir(::open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return fsops::last_os_error();
    // Opened relative to `dir`, so the file lands in the folder just opened; O_EXCL fails on an
    // existing entry instead of overwriting it.
    fsops::Fd file(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return fsops::last_os_error();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the next one starts at `done`.
        const auto n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fsops::last_os_error();
        done += static_cast<std::size_t>(n);
    }
    return fsops::utf8_lossy(sub + "/" + name);
}

fsops::Result<fsops::Bytes> read_range(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    fsops::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fsops::last_os_error();
    // A larger offset would turn negative in the cast to `off_t`.
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return fsops::os_error(EINVAL);
    if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return fsops::last_os_error();
    std::uint64_t want = std::min(length, kReadRangeLimit);
    // The reservation stays within what the file still holds, so a short file never costs 64 MiB.
    struct stat st {};
    // `want` only sizes the reservation. With 100 bytes in the file, offset 40 and length 1000 it
    // is 60, while the loop below may read up to 1000 and stops when a read returns 0.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
        want = std::min<std::uint64_t>(want, static_cast<std::uint64_t>(st.st_size) > offset ? static_cast<std::uint64_t>(st.st_size) - offset : 0);
    fsops::Bytes out;
    out.reserve(static_cast<std::size_t>(want));
    std::uint64_t limit = std::min(length, kReadRangeLimit);
    std::uint8_t buf[1 << 16];
    while (out.size() < limit) {
        const auto n = ::read(fd.get(), buf, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, limit - out.size())));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fsops::last_os_error();
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

}  // namespace preview
