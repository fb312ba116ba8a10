/*
 * Reads folders through open descriptors and turns their entries into listings and scan answers. A
 * scan checks the relative path and hands the folder to `walk`, which opens it without links;
 * `walk_at` then recurses, taking each level's entries from `list_dir_at`. `list_dir` feeds a
 * single folder into that same reader, so junk names and links are dropped in one place for both
 * uses. Nothing is kept between calls: the recursion appends to one vector passed down by
 * reference, and a sub-folder that fails leaves what was gathered before it.
 */
#include "fsops/list.h"

#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fsops/beneath.h"
#include "fsops/fd.h"
#include "i18n.h"
#include "lib/unicode_text.h"

namespace fsops {

namespace fs = std::filesystem;

std::uint32_t real_attributes(const fs::path&, const struct stat&) { return 0; }

Cloud cloud_of(std::uint32_t a) {
    // The online bits are tested first, so a word that also has the pinned bit counts as online:
    // 0x81000 holds 0x80000 and 0x1000 and gives `online`.
    if (a & (0x1000u | 0x40000u | 0x400000u)) return Cloud::online;
    if (a & 0x80000u) return Cloud::pinned;
    return Cloud::none;
}

bool is_junk(std::string_view name) {
    std::string lower = unicode_text::lower(name);
    // Only these three names are compared in lower case; the prefixes and the suffix below are
    // matched on the name as given. "THUMBS.DB" is junk, "a.DROVANTA-PART" is not.
    if (lower == "thumbs.db" || lower == ".ds_store" || lower == "desktop.ini") return true;
    if (name.starts_with("~$") || name.starts_with(".~lock")) return true;
    return name.ends_with(".drovanta-part");
}

std::uint64_t millis(const struct timespec& t) {
    if (t.tv_sec < 0) return 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    auto secs = static_cast<std::uint64_t>(t.tv_sec);
    // Tested before multiplying, because the product would wrap around. 12 s and 345'678'901 ns
    // give 12000 + 345 = 12345; the part below a millisecond is cut off, not rounded.
    if (secs > max / 1000) return max;
    std::uint64_t ms = secs * 1000;
    std::uint64_t extra = static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000;
    if (ms > max - extra) return max;
    return ms + extra;
}

std::uint64_t millis(const std::optional<struct timespec>& t) { return t ? millis(*t) : 0; }

namespace {

struct timespec ts_of(const struct statx_timestamp& t) {
    struct timespec out {};
    out.tv_sec = t.tv_sec;
    out.tv_nsec = t.tv_nsec;
    return out;
}

// stat(2)'s view of a statx result, for the attribute reader.
struct stat stat_of(const struct statx& x) {
    struct stat st {};
    st.st_mode = x.stx_mode;
    st.st_size = static_cast<off_t>(x.stx_size);
    st.st_ino = x.stx_ino;
    st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    st.st_mtim = ts_of(x.stx_mtime);
    return st;
}


}  // namespace

Result<std::vector<Listed>> list_dir_at(int dir, const fs::path& shown, const AttributeReader& attributes) {
    // Opening "." gives a descriptor of its own: `dir` may be an O_PATH descriptor, as `walk_at`
    // passes, which cannot be read from, and the caller's read position stays untouched.
    Fd readable(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.valid()) return last_os_error();
    DIR* opened = ::fdopendir(readable.get());
    if (!opened) return last_os_error();
    // From here the DIR stream owns the descriptor and closes it. Releasing before `fdopendir`
    // succeeded would leak it on failure; not releasing would close it twice.
    readable.release();
    Dir d(opened);
    const int dfd = ::dirfd(d.get());
    std::vector<Listed> out;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d.get());
        if (!e) break;  // an error while reading ends the listing with what was read
        std::string_view raw = e->d_name;
        if (raw == "." || raw == "..") continue;
        std::string name = utf8_lossy(raw);
        if (is_junk(name)) continue;
        // Spares the statx call where the file system reports entry types. Others report
        // DT_UNKNOWN, and there the mode check after statx catches the link.
        if (e->d_type == DT_LNK) continue;
        struct statx x {};
        // Looked up relative to the open folder, so renaming the folder meanwhile does no harm. An
        // entry deleted between readdir and here fails and is left out.
        if (::statx(dfd, e->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO, &x) != 0)
            continue;
        if (S_ISLNK(x.stx_mode)) continue;
        Listed l;
        l.name = std::move(name);
        // `raw` points into readdir's buffer, which the next call may overwrite, so the bytes are
        // copied. They are needed besides `name`, because a name with replaced bytes would not
        // open the entry.
        l.disk_name = std::string(raw);
        l.is_dir = S_ISDIR(x.stx_mode);
        l.size = l.is_dir ? 0 : x.stx_size;
        // The mask says which fields the file system really filled in; a missing time, often the
        // birth time, becomes 0.
        l.mtime_ms = (x.stx_mask & STATX_MTIME) ? millis(ts_of(x.stx_mtime)) : 0;
        l.birthtime_ms = (x.stx_mask & STATX_BTIME) ? millis(ts_of(x.stx_btime)) : 0;
        if (attributes) l.attributes = attributes(shown / std::string(raw), stat_of(x));
        out.push_back(std::move(l));
    }
    return out;
}

Result<std::vector<Listed>> list_dir(const fs::path& dir, const AttributeReader& attributes) {
    // The index lists its folders by path: a folder swapped for a link since must not bring the
    // link's target into it.
    auto fd = open_dir_no_links(dir.native());
    if (!fd) return fd.error();
    return list_dir_at(fd->get(), dir, attributes);
}

void to_json(cmd::Json& j, const ScanEntry& e) {
    j = cmd::Json::object();
    j["rel"] = e.rel;
    j["kind"] = e.folder ? "folder" : "file";
    j["size"] = e.size;
    j["mtimeMs"] = e.mtime_ms;
    j["birthtimeMs"] = e.birthtime_ms;
    // `cloud` and `hidden` are written only when they are set; a reader must take a missing key as
    // none or false.
    if (e.cloud == Cloud::online) j["cloud"] = "online";
    if (e.cloud == Cloud::pinned) j["cloud"] = "pinned";
    if (e.hidden) j["hidden"] = true;
}

void to_json(cmd::Json& j, const Stamp& s) {
    j = cmd::Json::object();
    j["size"] = s.size;
    j["mtimeMs"] = s.mtime_ms;
}

Result<Stamp> stamp_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return last_os_error();
    Stamp s;
    // Folders report 0 here as in the listing, so both sources give the same size for one folder.
    s.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    s.mtime_ms = millis(st.st_mtim);
    return s;
}

std::string trim_rel(std::string_view rel) {
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
    return std::string(rel);
}

Status walk_at(int dir, const fs::path& shown, const std::string& prefix, std::uint32_t max_depth,
               std::uint32_t depth, std::vector<ScanEntry>& out) {
    // The whole level is read and its stream closed before descending, so an open level of the
    // recursion holds just its folder's descriptor.
    auto listed = list_dir_at(dir, shown, real_attributes);
    if (!listed) return listed.error();
    for (auto& l : *listed) {
        ScanEntry e;
        e.rel = prefix.empty() ? l.name : prefix + "/" + l.name;
        e.folder = l.is_dir;
        e.size = l.size;
        e.mtime_ms = l.mtime_ms;
        e.birthtime_ms = l.birthtime_ms;
        e.cloud = cloud_of(l.attributes);
        // `depth` starts at 0 for the first folder: with `max_depth` 1 the test 0 + 1 < 1 fails
        // and only direct entries are listed, with 2 their children follow. A folder marked recall
        // on open is listed but not entered, since entering means opening it.
        bool descend = depth + 1 < max_depth && l.is_dir && !(l.attributes & 0x40000u);
        // Copied before `e` is moved away; it is the prefix for the entries below.
        std::string rel = e.rel;
        out.push_back(std::move(e));
        if (!descend) continue;
        // The sub-folder is opened in the folder just listed and never through a link.
        Fd sub(::openat(dir, l.disk_name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.valid()) (void)walk_at(sub.get(), shown / l.disk_name, rel, max_depth, depth + 1, out);
    }
    return {};
}

Status walk(const fs::path& dir, const std::string& prefix, std::uint32_t max_depth, std::uint32_t depth,
            std::vector<ScanEntry>& out) {
    auto fd = open_dir_no_links(dir.native());
    if (!fd) return fd.error();
    return walk_at(fd->get(), dir, prefix, max_depth, depth, out);
}

Result<std::optional<std::vector<ScanEntry>>> scan(const fs::path& base, const std::optional<std::string>& rel,
                                                   std::optional<std::uint32_t> max_depth) {
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::optional<std::vector<ScanEntry>>();
    std::string trimmed = trim_rel(rel.value_or(""));
    std::size_t i = 0;
    // Whole pieces are compared, so "a..b" passes. For "a/../b" the pieces run from 0 to 1 and
    // from 2 to 4, and the second is refused. The `<=` lets an empty path through one round with
    // an empty piece.
    while (i <= trimmed.size()) {
        std::size_t j = trimmed.find('/', i);
        if (j == std::string::npos) j = trimmed.size();
        if (std::string_view(trimmed).substr(i, j - i) == "..")
            return own_error(i18n::tr("Ungültiger Pfad.", "Invalid path."));
        i = j + 1;
    }
    fs::path target = trimmed.empty() ? base : base / trimmed;
    std::vector<ScanEntry> out;
    const auto absent = [&] { return ::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode); };
    // A folder renamed away and replaced by another is absent for a moment; an empty answer then
    // would read as everything in it deleted. Only a folder still absent a little later is gone.
    if (absent()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (absent()) return std::optional<std::vector<ScanEntry>>(std::move(out));
    }
    // No depth given means no limit. The trimmed path is the prefix, so answers stay relative to
    // `base`: for `rel` "/a/" a file x is reported as "a/x".
    if (auto s = walk(target, trimmed, max_depth.value_or(std::numeric_limits<std::uint32_t>::max()), 0, out); !s)
        return s.error();
    return std::optional<std::vector<ScanEntry>>(std::move(out));
}

}  // namespace fsops
