// The host commands of the file layer. The command table decides where each runs: the file
// work runs on the runtime's workers, `files_copy_progress` on the main thread. `files_trash_index`
// runs on the workers too, not on the main thread: its answer waits until the index file has been
// read at start-up, and that read, on a slow or hung disk, must not hold the window.
#include "fsops/commands.h"

#include <array>
#include <cerrno>
#include <climits>
#include <chrono>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsops/beneath.h"
#include "fsops/links.h"
#include "fsops/list.h"
#include "fsops/ops.h"
#include "fsops/paths.h"
#include "fsops/roots.h"
#include "fsops/trash.h"
#include "i18n.h"
#include "lib/services.h"

namespace fsops {

namespace fs = std::filesystem;

namespace {

Roots& the_roots() { return services::get<Roots>(); }

cmd::Answer files_set_roots(cmd::Call& call) {
    auto args = call.arg<std::vector<RootArg>>("roots");
    cmd::Json out = cmd::Json::array();
    for (const auto& rp : set_roots(the_roots(), args)) out.push_back(rp);
    return out;
}

cmd::Answer files_apply(cmd::Call& call) {
    auto ops = call.arg<std::vector<Op>>("ops");
    std::vector<std::string> touched;
    for (const auto& op : ops)
        for (auto& p : op.touched()) touched.push_back(std::move(p));
    Roots& roots = the_roots();
    auto results = apply(ops, roots, services::get<Trash>());
    index_link().touch_paths(touched);
    watch_link().set(roots.layout());
    cmd::Json out = cmd::Json::array();
    for (const auto& r : results) out.push_back(r);
    return out;
}

cmd::Answer files_copy_progress(cmd::Call&) { return cmd::Json(COPIED.load(std::memory_order_relaxed)); }

cmd::Answer files_trash_index(cmd::Call&) {
    cmd::Json out = cmd::Json::object();
    for (auto& [id, members] : services::get<Trash>().members()) out[id] = members;
    return out;
}

cmd::Answer files_read(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    (void)call.opt<bool>("download");  // accepted; no effect on this platform
    auto r = read_inside(the_roots(), path);
    if (!r) return cmd::fail(r.error().text);
    return std::move(*r);
}

cmd::Answer files_write(cmd::Call& call) {
    auto header = call.header("x-drovanta-path");
    if (!header) return cmd::fail(i18n::tr("Zielpfad fehlt.", "Target path missing."));
    std::string path;
    try {
        path = cmd::percent_decode(*header);
    } catch (const cmd::Failure& e) {
        return cmd::fail(e.what());
    }
    bool create_only = false;
    for (const auto& h : call.request().headers)
        if (h.name == "x-drovanta-new") create_only = true;
    auto body = call.body_bytes();
    auto r = write_inside(the_roots(), path, create_only, body ? &*body : nullptr);
    if (!r) return cmd::fail(r.error().text);
    return cmd::Json(*r);
}

cmd::Answer files_mkdirp(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    auto base = call.opt<std::string>("base");
    if (auto s = mkdirp_inside(the_roots(), path, base); !s) return cmd::fail(s.error().text);
    return cmd::ok();
}

cmd::Answer files_scan(cmd::Call& call) {
    auto root = call.arg<std::string>("root");
    auto rel = call.opt<std::string>("rel");
    auto max_depth = call.opt<std::uint32_t>("maxDepth");
    auto r = scan_root(the_roots(), root, rel, max_depth);
    if (!r) return cmd::fail(r.error().text);
    if (!*r) return cmd::ok();
    cmd::Json out = cmd::Json::array();
    for (const auto& e : **r) out.push_back(e);
    return out;
}

constexpr std::array kRows{
    cmd::Row{"files_set_roots", files_set_roots},
    cmd::Row{"files_scan", files_scan},
    cmd::Row{"files_apply", files_apply},
    cmd::Row{"files_write", files_write},
    cmd::Row{"files_read", files_read},
    cmd::Row{"files_trash_index", files_trash_index},
    cmd::Row{"files_mkdirp", files_mkdirp},
    cmd::Row{"files_copy_progress", files_copy_progress},
};

}  // namespace

std::span<const cmd::Row> commands() { return kRows; }

// ---------------------------------------------------------------------------------------------

namespace {

std::string too_large_text(std::uint64_t cap) {
    return fmt::format(fmt::runtime(i18n::tr("Die Datei ist zum Lesen zu groß (mehr als {} MiB).",
                                             "The file is too large to read (more than {} MiB).")),
                       cap / (1024 * 1024));
}

}  // namespace

Result<Bytes> read_inside(const Roots& roots, const std::string& path, std::uint64_t cap) {
    if (auto refused = roots.check(path)) return own_error(*refused);
    const auto set = roots.set();
    // Not blocking on a pipe or a device that has nothing to give.
    auto opened = open_beneath(*set, path, O_RDONLY | O_NONBLOCK);
    if (!opened) return opened.error();
    const int fd = opened->get();
    // What was opened must still lie inside the roots, whatever was moved after the lookup.
    if (auto now = path_of_fd(fd); now && !set->contains_real(*now)) return own_error(outside_text(path));
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_os_error();
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > cap) return own_error(too_large_text(cap));
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    Bytes out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::vector<std::uint8_t> buf(65536);
    for (;;) {
        ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (got == 0) break;
        // A file that keeps growing, or a device without an end, stops here.
        if (out.size() + static_cast<std::size_t>(got) > cap) return own_error(too_large_text(cap));
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    return out;
}

Result<Stamp> write_inside(const Roots& roots, const std::string& path, bool create_only, const Bytes* body) {
    if (auto refused = roots.check(path)) return own_error(*refused);
    const auto set = roots.set();
    // Writing through a link that leads out of the roots is refused like the outside path.
    if (auto out = leads_outside(*set, path)) return own_error(*out);
    // Nothing is created before every check has passed: missing folders above the file are
    // made only then.
    auto place = locate(*set, path, {.follow_last = false});
    const bool missing_folder = !place && place.error().not_found();
    if (!place && !missing_folder) return place.error();
    struct stat st {};
    if (create_only && place && place->stat(st)) return own_error("exists");
    if (!body) return own_error(i18n::tr("Inhalt als Rohdaten erwartet.", "Expected content as raw data."));
    if (missing_folder) place = locate(*set, path, {.follow_last = false, .create_parents = true});
    if (!place) return place.error();
    if (place->name.empty()) return own_error(i18n::tr("Ziel ohne Dateinamen.", "Destination has no file name."));

    ReplaceHow how;
    how.no_replace = create_only;
    // An existing file's permissions carry over; for a link, those of what it points to inside
    // the roots.
    if (place->stat(st)) {
        if (!S_ISLNK(st.st_mode)) how.mode = st.st_mode;
        else if (auto target = open_beneath(*set, path, O_PATH); target && ::fstat(target->get(), &st) == 0)
            how.mode = st.st_mode;
    }
    struct stat written {};
    Status s = replace_at(place->dir.get(), place->name, std::span<const std::uint8_t>(*body), how, &written);
    if (!s) {
        if (create_only && s.error().code == EEXIST) return own_error("exists");
        return s.error();
    }
    index_link().touch_paths({path});
    Stamp stamp;
    stamp.size = S_ISDIR(written.st_mode) ? 0 : static_cast<std::uint64_t>(written.st_size);
    stamp.mtime_ms = millis(written.st_mtim);
    return stamp;
}

Status mkdirp_inside(const Roots& roots, const std::string& path, const std::optional<std::string>& base) {
    if (auto refused = roots.check(path)) return own_error(*refused);
    const auto set = roots.set();
    if (base) {
        auto b = components(*base);
        auto p = components(path);
        bool below = b.size() <= p.size() && std::equal(b.begin(), b.end(), p.begin());
        if (below) {
            // A base inside the roots is looked at beneath them; one above them is the user's own.
            bool is_folder = false;
            if (roots.contains(*base)) {
                is_folder = open_beneath(*set, *base, O_PATH | O_DIRECTORY).ok();
            } else {
                struct stat st {};
                is_folder = ::stat(base->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (!is_folder) return own_error("base-missing");
        }
    }
    if (auto s = make_dirs_beneath(*set, path); !s) return s;
    index_link().touch_paths({path});
    watch_link().set(roots.layout());
    return {};
}

namespace {

// The change time of the folder above `folder` (its own path when it is the root), or nothing.
std::optional<struct timespec> changed_at(const RootSet& set, const std::string& folder, const std::string& root) {
    const auto cut = folder.find_last_of('/');
    const std::string above = folder.size() > root.size() && cut != std::string::npos ? folder.substr(0, cut) : root;
    auto fd = open_beneath(set, above, O_PATH | O_DIRECTORY);
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::nullopt;
    return st.st_ctim;
}

// A folder that is missing for a moment because it is being renamed away and replaced must not
// be answered as an empty list: the mirror would take its files for gone. It is looked for again
// over some 15 ms; a folder still missing while the folder above it kept changing is reported as
// being moved, one missing in a quiet folder is truly gone (an empty list).
Result<Fd> look_again(const RootSet& set, const std::string& folder, const std::string& root) {
    const auto before = changed_at(set, folder, root);
    for (int wait_ms : {1, 2, 4, 8}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        auto again = open_beneath(set, folder, O_PATH | O_DIRECTORY);
        if (again || again.error().code != ENOENT) return again;
    }
    const auto after = changed_at(set, folder, root);
    if (before && after && (before->tv_sec != after->tv_sec || before->tv_nsec != after->tv_nsec))
        return own_error(i18n::tr("Der Ordner wird gerade verschoben oder ersetzt.", "The folder is being moved or replaced."));
    return os_error(ENOENT);
}

}  // namespace

Result<std::optional<std::vector<ScanEntry>>> scan_root(const Roots& roots, const std::string& root,
                                                        const std::optional<std::string>& rel,
                                                        std::optional<std::uint32_t> max_depth) {
    using Answer = std::optional<std::vector<ScanEntry>>;
    if (auto refused = roots.check(root)) return own_error(*refused);
    std::string trimmed = trim_rel(rel.value_or(""));
    for (auto piece : components(trimmed))
        if (piece == "..") return own_error(i18n::tr("Ungültiger Pfad.", "Invalid path."));
    if (!roots.is_browse(root)) {
        if (auto id = roots.role_of(root)) {
            index_link().open_dir(*id, rel);
            if (auto answer = index_link().scan(*id, rel, max_depth)) return Answer(std::move(*answer));
        }
    }
    const auto set = roots.set();
    auto base = open_beneath(*set, root, O_PATH | O_DIRECTORY);
    if (!base) {
        if (base.error().code == 0) return base.error();  // a link that leads out of the roots
        return Answer();
    }
    std::vector<ScanEntry> out;
    std::string folder = root;
    if (!trimmed.empty()) folder += (root.ends_with('/') ? "" : "/") + trimmed;
    auto target = trimmed.empty() ? std::move(base) : open_beneath(*set, folder, O_PATH | O_DIRECTORY);
    if (!target && target.error().code == ENOENT) target = look_again(*set, folder, root);
    if (!target) {
        if (target.error().code == 0) return target.error();
        return Answer(std::move(out));
    }
    if (auto s = walk_at(target->get(), folder, trimmed,
                         max_depth.value_or(std::numeric_limits<std::uint32_t>::max()), 0, out);
        !s)
        return s.error();
    return Answer(std::move(out));
}

}  // namespace fsops
