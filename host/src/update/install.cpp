/*
 * Installs the release held ready: backup, note for the next start, skipped version cleared,
 * AppImage replaced, new program started. The order matters: nothing else is changed before the
 * backup has succeeded, and a later failure removes the note and restores the skip. Old and new
 * process are linked by DROVANTA_RESTART_AFTER, which restart_into sets for the child and
 * wait_for_predecessor reads there.
 */
#include "update/install.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app_config.h"
#include "i18n.h"
#include "lib/host_app.h"
#include "lib/services.h"
#include "lib/text.h"
#include "update/release.h"

extern char** environ;

namespace update {

namespace fs = std::filesystem;

namespace {

const char* say(const char* de, const char* en) { return i18n::english() ? en : de; }

std::string notice_text(std::string_view from, const UpdateInfo& to) {
    return cmd::Json{{"from", from}, {"to", to.version}, {"notes", {{"de", to.notes.de}, {"en", to.notes.en}}}}.dump(2);
}

}  // namespace

cmd::Answer install(Updates& u, std::string_view running, std::int64_t now_seconds, const Restart& restart) {
    auto ready = u.take_ready();
    if (!ready) return cmd::fail(say("Kein Update geladen.", "No update downloaded."));
    const UpdateInfo info = ready->info;
    const fs::path data = u.data();
    if (auto saved = backup(data, running, info.version, now_seconds); !saved) {
        // Put back, so the install can be tried again without another download.
        u.set_ready(std::move(ready));
        return cmd::fail(fmt::format("{}: {}", say("Sicherung vor dem Update fehlgeschlagen", "Backup before the update failed"),
                                     saved.error().text));
    }
    const fs::path note = data / "update-notice.json";
    {
        // The block closes the stream, so the note is written out before the restart can end this
        // process.
        std::ofstream out(note);
        out << notice_text(running, info);
    }
    // Remembered for the undo in fail. The cleared skip is persisted before the replacement, since
    // a successful restart ends this process.
    const auto skipped = u.skip();
    u.set_skip(std::nullopt);
    if (skipped) (void)u.persist();
    auto fail = [&](std::string text) {
        // An error of the removal is dropped, so the caller gets the text of the failure that led
        // here.
        std::error_code ec;
        fs::remove(note, ec);
        u.set_skip(skipped);
        (void)u.persist();
        return cmd::fail(std::move(text));
    };
    if (auto failed = replace_and_restart(ready->package, restart)) return fail(*failed);
    return cmd::ok();
}

std::optional<std::string> replace_and_restart(const std::vector<std::uint8_t>& package, const Restart& restart) {
    // The AppImage runtime sets this to the path of the image file; without it there is no file to
    // replace.
    const auto appimage = text::env("APPIMAGE");
    if (!appimage) return std::string("APPIMAGE is not set");
    // Written beside the running AppImage and renamed over it: a failed write leaves it whole.
    if (auto written = fsops::replace_file(*appimage, std::span<const std::uint8_t>(package)); !written)
        return written.error().text;
    std::error_code ec;
    // The execute bit has to be there before the restart starts the file.
    fs::permissions(*appimage, fs::perms(0755), fs::perm_options::replace, ec);
    if (ec) return fsops::os_error(ec.value()).text;
    return restart(*appimage);
}

std::optional<std::string> restart_into(const fs::path& appimage) {
    std::vector<std::string> env_text;
    // An inherited entry is left out, so the child finds just one, with the id of this process.
    for (char** e = environ; e && *e; ++e)
        if (!std::string_view(*e).starts_with("DROVANTA_RESTART_AFTER=")) env_text.emplace_back(*e);
    env_text.push_back(fmt::format("DROVANTA_RESTART_AFTER={}", ::getpid()));
    // Collected only after the last push_back: growing env_text moves its strings and would leave
    // these pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = appimage.native();
    char* argv[] = {path.data(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: the new program outlives this one.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fsops::os_error(rc).text;
    // Asked for only after the spawn succeeded; on failure this process keeps running and reports
    // the error.
    host_app::get().exit(0);
    return std::nullopt;
}

void wait_for_predecessor() {
    const auto after = text::env("DROVANTA_RESTART_AFTER");
    if (!after) return;
    ::unsetenv("DROVANTA_RESTART_AFTER");
    const pid_t pid = static_cast<pid_t>(std::strtol(after->c_str(), nullptr, 10));
    // Text without a number parses as 0. To kill, 0 and negative values mean process groups, and 1
    // is the init process, so none of them is waited for.
    if (pid <= 1) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Signal 0 delivers nothing and only tests whether the process can be signalled. The wait ends
    // when that fails, or after ten seconds with the process still there.
    while (std::chrono::steady_clock::now() < until && ::kill(pid, 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

namespace {

cmd::Answer update_install(cmd::Call&) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return install(services::get<Updates>(), config::app().version, now, restart_into);
}

constexpr std::array kRows{cmd::Row{"update_install", update_install}};

}  // namespace

std::span<const cmd::Row> install_commands() { return kRows; }

}  // namespace update
