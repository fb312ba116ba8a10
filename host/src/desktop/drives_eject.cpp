#include "desktop/drives.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <future>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "applog.h"
#include "fsops/fd.h"
#include "fsops/fsops.h"
#include "fsops/mounts.h"
#include "i18n.h"
#include "lib/command.h"
#include "lib/host_app.h"
#include "lib/text.h"

extern char** environ;

// Ejecting a drive through udisksctl, else gio, each run as an external program with a time
// limit; and the two commands of the drives.

namespace drives {

namespace {

// An external program gets this long before it counts as hung; an unmount that waits for a
// slow stick to write back its cache can take a while, but never this long.
constexpr std::chrono::seconds kProgramLimit{60};

std::string not_a_drive() { return i18n::tr("Kein Laufwerk.", "Not a drive."); }

}  // namespace

Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds limit) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {false, fsops::last_os_error().text};
    fsops::Fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);

    std::vector<std::string> owned{program};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.close();
    if (rc != 0) return {false, fsops::os_error(rc).text};

    std::string err;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{read_end.get(), POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        char buf[4096];
        ssize_t got = ::read(read_end.get(), buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the program closed its error output: it is ending
        if (err.size() < 65536) err.append(buf, static_cast<std::size_t>(got));
    }
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out)
        return {false, i18n::english() ? fmt::format("{} did not answer in time.", program)
                                       : fmt::format("{} hat nicht rechtzeitig geantwortet.", program)};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, {}};
    return {false, std::string(text::trim(fsops::utf8_lossy(err)))};
}

std::optional<std::string> eject_with(const std::string& path, std::string_view mountinfo, const Runner& run) {
    // Only what the drive list offers as ejectable reaches udisksctl: a fixed disk such as the
    // one at /home, the system disk or a network share is refused before anything runs.
    bool ejectable = false;
    for (const Drive& d : list_from(mountinfo))
        if (d.path == path) ejectable = d.kind == Kind::removable || d.kind == Kind::optical;
    if (!ejectable) return not_a_drive();
    std::string source;
    for (const Mount& m : fsops::mounts::parse(mountinfo)) {
        if (m.mount_point == path) {
            source = m.source;
            break;
        }
    }

    Outcome unmount = run("udisksctl", {"unmount", "-b", source});
    if (unmount.ok) {
        run("udisksctl", {"power-off", "-b", source});  // a stick that cannot power off is still ejected
        return std::nullopt;
    }
    if (unmount.error.find("busy") != std::string::npos) return std::string("busy");
    Outcome gio = run("gio", {"mount", "-e", path});
    if (gio.ok) return std::nullopt;
    if (gio.error.find("busy") != std::string::npos) return std::string("busy");
    return gio.error;
}

std::optional<std::string> eject(const std::string& path) {
    Runner on_pool = [](const std::string& program, const std::vector<std::string>& args) {
        auto slot = std::make_shared<std::promise<Outcome>>();
        auto answer = slot->get_future();
        host_app::get().post_blocking([slot, program, args] {
            slot->set_value(run_program(program, args, std::chrono::duration_cast<std::chrono::milliseconds>(kProgramLimit)));
        });
        return answer.get();
    };
    return eject_with(path, fsops::mounts::read_table(), on_pool);
}

namespace {

cmd::Answer drives_list(cmd::Call&) {
    cmd::Json out = cmd::Json::array();
    for (const auto& d : list()) out.push_back(d);
    return out;
}

cmd::Answer drives_eject(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    auto error = eject(path);
    applog::info(std::string("[laufwerke] auswerfen: ") + (error ? "nicht möglich" : "ok"));
    if (error) return cmd::fail(*error);
    return cmd::ok();
}

constexpr std::array kRows{
    cmd::Row{"drives_list", drives_list},
    cmd::Row{"drives_eject", drives_eject},
};

}  // namespace

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace drives
