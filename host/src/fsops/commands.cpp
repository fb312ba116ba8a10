// The host commands of the file layer. The command table decides where each runs: the file
// work runs on the runtime's workers; `files_trash_index` and `files_copy_progress` on the main
// thread.
#include "fsops/commands.h"

#include <array>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

Result<Bytes> read_inside(const Roots& roots, const std::string& path) {
    if (auto refused = roots.check_real(path)) return own_error(*refused);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return last_os_error();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // What was opened must still lie inside the roots, whatever was swapped in after the check.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string opened(PATH_MAX, '\0');
    ssize_t n = ::readlink(link, opened.data(), opened.size());
    if (n > 0) {
        opened.resize(static_cast<std::size_t>(n));
        if (!roots.real().contains(opened)) return own_error(outside_text(path));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_os_error();
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    Bytes out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (got == 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

Result<Stamp> write_inside(const Roots& roots, const std::string& path, bool create_only, const Bytes* body) {
    if (auto refused = roots.check_real(path)) return own_error(*refused);
    struct stat st {};
    if (create_only && ::lstat(path.c_str(), &st) == 0) return own_error("exists");
    if (!body) return own_error(i18n::tr("Inhalt als Rohdaten erwartet.", "Expected content as raw data."));
    // The temporary sibling is ours alone: a link planted under its name is removed rather than
    // written through.
    fs::path part = part_path(path);
    if (::lstat(part.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(part.c_str());
    if (auto s = replace_file(path, std::span<const std::uint8_t>(*body)); !s) return s.error();
    index_link().touch_paths({path});
    auto stamp = stamp_of(path);
    // The content is on the disk; a stamp that cannot be read afterwards does not undo that.
    if (!stamp) return Stamp{static_cast<std::uint64_t>(body->size()), 0};
    return *stamp;
}

Status mkdirp_inside(const Roots& roots, const std::string& path, const std::optional<std::string>& base) {
    if (auto refused = roots.check_real(path)) return own_error(*refused);
    if (base) {
        auto b = components(*base);
        auto p = components(path);
        bool below = b.size() <= p.size() && std::equal(b.begin(), b.end(), p.begin());
        struct stat st {};
        if (below && !(::stat(base->c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return own_error("base-missing");
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return os_error(ec.value());
    index_link().touch_paths({path});
    watch_link().set(roots.layout());
    return {};
}

Result<std::optional<std::vector<ScanEntry>>> scan_root(const Roots& roots, const std::string& root,
                                                        const std::optional<std::string>& rel,
                                                        std::optional<std::uint32_t> max_depth) {
    if (auto refused = roots.check_real(root)) return own_error(*refused);
    std::string trimmed = trim_rel(rel.value_or(""));
    for (auto piece : components(trimmed))
        if (piece == "..") return own_error(i18n::tr("Ungültiger Pfad.", "Invalid path."));
    if (!trimmed.empty()) {
        // The scanned folder itself must not lie outside the roots by way of a link.
        std::string folder = root + (root.ends_with('/') ? "" : "/") + trimmed;
        if (auto refused = roots.check_real(folder)) return own_error(*refused);
    }
    if (!roots.is_browse(root)) {
        if (auto id = roots.role_of(root)) {
            index_link().open_dir(*id, rel);
            if (auto answer = index_link().scan(*id, rel, max_depth))
                return std::optional<std::vector<ScanEntry>>(std::move(*answer));
        }
    }
    return scan(root, rel, max_depth);
}

}  // namespace fsops
