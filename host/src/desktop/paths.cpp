#include "desktop/paths.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "applog.h"
#include "fsops/beneath.h"
#include "fsops/list.h"
#include "fsops/paths.h"
#include "i18n.h"
#include "lib/host_app.h"
#include "lib/services.h"
#include "lib/text.h"
#include "shell/platform.h"

namespace desktop {

namespace fs = std::filesystem;

void to_json(cmd::Json& j, const LocalDir& d) {
    j = cmd::Json::object();
    j["name"] = d.name;
    j["mtimeMs"] = d.mtime_ms;
}

fsops::Result<std::vector<LocalDir>> list_local_dirs(const std::string& path, const ListLimits& limits) {
    const auto started = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!d) {
        const auto error = fsops::last_os_error();
        if (fd >= 0) ::close(fd);
        return fsops::own_error(fsops::display(path) + ": " + error.text);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
    std::vector<LocalDir> out;
    std::size_t read = 0;
    for (;;) {
        if (read >= limits.max_entries || std::chrono::steady_clock::now() - started >= limits.budget) {
            applog::warn("list_local_dirs: " + fsops::display(path) + " only partly listed (" + std::to_string(read) +
                         " entries read)");
            break;
        }
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            // A read that breaks off midway (a share gone away) is an error, not a short folder.
            if (errno != 0) return fsops::own_error(fsops::display(path) + ": " + fsops::last_os_error().text);
            break;
        }
        ++read;
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name.starts_with('.') || name.starts_with('~')) continue;
        // Only entries that may be folders cost a stat; links are never followed, so a link to a
        // folder (perhaps elsewhere entirely) is left out.
        if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) continue;
        std::uint64_t ms = fsops::millis(st.st_mtim);
        if (ms == UINT64_MAX) ms = 0;  // a time beyond 64 bits counts as none
        out.push_back({fsops::utf8_lossy(name), ms});
    }
    return out;
}

std::string preview_folder() {
    // The user's runtime folder is private already; in a shared temporary folder the name
    // carries the user id, so that users never meet in one folder.
    const auto runtime = text::env("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && runtime->front() == '/') return (fs::path(*runtime) / "drovanta-vorschau").native();
    const auto tmp = text::env("TMPDIR");
    fs::path base = tmp && !tmp->empty() ? fs::path(*tmp) : fs::path("/tmp");
    return (base / ("drovanta-vorschau-" + std::to_string(::geteuid()))).native();
}

std::optional<std::string> check_drag_paths(const fsops::Roots& roots, const std::vector<std::string>& paths) {
    const std::string preview = preview_folder();
    for (const auto& p : paths) {
        if (fsops::inside(p, preview)) continue;
        if (auto refused = roots.check_real(p)) return refused;
    }
    return std::nullopt;
}

void pick_folder_with(const FolderChooser& chooser, const std::optional<std::string>& title,
                      const std::optional<std::string>& start, std::function<void(std::optional<std::string>)> done) {
    std::string from;
    if (start) {
        struct stat st {};
        if (::stat(start->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) from = *start;
    }
    chooser(title.value_or(""), from, [done = std::move(done)](std::optional<std::string> chosen) {
        if (!chosen || chosen->empty()) return done(std::nullopt);
        done(fsops::utf8_lossy(*chosen));
    });
}

std::optional<std::string> show_in_file_manager(const std::string& resolved) {
    return shell::show_in_file_manager(resolved);
}

namespace {

cmd::Answer reveal_path(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    const auto& roots = services::get<fsops::Roots>();
    if (auto refused = roots.check(path)) return cmd::fail(*refused);
    // The item is opened beneath the roots and the file manager is shown the place of what was
    // opened, so a link swapped in on the way cannot make it show something else.
    const auto set = roots.set();
    auto item = fsops::open_beneath(*set, path, O_PATH);
    if (!item) return cmd::fail(item.error().text);
    auto real = fsops::path_of_fd(item->get());
    if (!real) return cmd::fail(fsops::last_os_error().text);
    if (!set->contains_real(*real)) return cmd::fail(fsops::outside_text(path));
    if (auto error = show_in_file_manager(*real)) return cmd::fail(*error);
    return cmd::ok();
}

cmd::Answer list_local_dirs_cmd(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    auto dirs = list_local_dirs(path);
    if (!dirs) return cmd::fail(dirs.error().text);
    cmd::Json out = cmd::Json::array();
    for (const auto& d : *dirs) out.push_back(d);
    return out;
}

cmd::Answer files_drag_out(cmd::Call& call) {
    auto paths = call.arg<std::vector<std::string>>("paths");
    if (auto refused = check_drag_paths(services::get<fsops::Roots>(), paths)) return cmd::fail(*refused);
    // A native drag out of the window is not available on this desktop; nothing is dragged.
    return cmd::fail("unsupported");
}

cmd::Answer pick_folder(cmd::Call& call) {
    auto title = call.opt<std::string>("title");
    auto start = call.opt<std::string>("defaultPath");
    const std::string window = call.window();
    // The dialog runs on the main loop; no thread waits for it to close.
    return call.later([title, start, window](cmd::Call::Respond respond) {
        shell::App& app = host_app::get();
        FolderChooser chooser = [&app, window](const std::string& t, const std::string& from,
                                               std::function<void(std::optional<std::string>)> done) {
            app.on_main([&app, window, t, from, done = std::move(done)]() mutable {
                app.pick_folder(t, from, window, std::move(done));
            });
        };
        pick_folder_with(chooser, title, start, [respond](std::optional<std::string> chosen) {
            respond(chosen ? cmd::Json(*chosen) : cmd::Json());
        });
    });
}

constexpr std::array kRows{
    cmd::Row{"reveal_path", reveal_path},
    cmd::Row{"list_local_dirs", list_local_dirs_cmd},
    cmd::Row{"files_drag_out", files_drag_out},
    cmd::Row{"pick_folder", pick_folder},
};

}  // namespace

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace desktop
