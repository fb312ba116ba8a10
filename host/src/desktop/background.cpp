/*
 * Keeps the program running without its main window and ties that to a tray icon and a login
 * entry. Background::set does the switching: it works out whether a tray is possible, stores the
 * flag, builds, shows or hides the icon, and then writes or removes the autostart file. The tray
 * menu leads back to the window or into quit, which clears the flag, closes the windows and leaves
 * a timer thread to force the exit. At start-up, setup shows the window unless the background
 * switch was passed.
 */
#include "desktop/background.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include "applog.h"
#include "fsops/fsops.h"
#include "i18n.h"
#include "lib/builder.h"
#include "lib/command.h"
#include "lib/host_app.h"
#include "lib/services.h"
#include "lib/text.h"
#include "shell/tray.h"
#include "statefile/statefile.h"
#include "fenster.h"
#include "window_front.h"

namespace background {

namespace fs = std::filesystem;

namespace {

// Also the file name of the autostart entry. set touches only this name, so after a rename an
// entry written under the old one would stay in place.
constexpr std::string_view kEntryName = "app.drovanta.projects.desktop";
constexpr auto kForcedExit = std::chrono::seconds(15);
// The last part of those 15 s: from then on no new state save starts, and one being written
// may finish, so that the exit at 15 s never cuts a save short and never comes later.
constexpr auto kSaveGrace = std::chrono::seconds(5);

// The tray's menu, in the language of the moment it is built.
shell::TraySpec tray_spec(Background& owner) {
    shell::TraySpec spec;
    spec.id = "drovanta-background";
    spec.tooltip = i18n::tr("drov:anta Zivevuve – Automationen laufen im Hintergrund",
                            "drov:anta Zivevuve – automations run in the background");
    spec.items = {
        {"dv-open", i18n::tr("drov:anta Zivevuve öffnen", "Open drov:anta Zivevuve")},
        {"dv-quit", i18n::tr("Beenden (Automationen halten an)", "Quit (automations stop)")},
    };
    // The handler holds a reference to the Background that owns the tray, so that object must stay
    // alive as long as the tray can call back. Other ids are ignored.
    spec.on_item = [&owner](std::string_view id) {
        if (id == "dv-open") window_front::bring_to_front();
        else if (id == "dv-quit") owner.quit();
    };
    return spec;
}

}  // namespace

bool tray_supported() {
    // The static initialiser runs once, even with concurrent first callers, so the probe and its
    // log line are not repeated.
    static const bool supported = [] {
        bool found = shell::tray_library_loads();
        if (!found)
            applog::info("[hintergrund] Kein Infobereich: keine AppIndicator-Bibliothek gefunden, "
                         "Hintergrundbetrieb bleibt aus");
        return found;
    }();
    return supported;
}

std::optional<fs::path> autostart_file() {
    fs::path config;
    if (auto x = text::env("XDG_CONFIG_HOME")) config = *x;
    else if (auto home = text::env("HOME")) config = fs::path(*home) / ".config";
    else return std::nullopt;
    return config / "autostart" / kEntryName;
}

std::optional<std::string> program_path() {
    // Inside an AppImage, /proc/self/exe points into a mount that vanishes when the program ends,
    // so the path of the image file has to win.
    if (auto image = text::env("APPIMAGE")) return fsops::utf8_lossy(*image);
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return fsops::utf8_lossy(exe.native());
}

// Works in two passes whose order matters. For /opt/a$b the first gives "/opt/a\$b" and the second
// doubles the backslash to "/opt/a\\$b"; a backslash in the path itself ends up as four.
std::string exec_quoted(std::string_view path) {
    // Inside a quoted argument '"', '`', '$' and '\' are escaped with a backslash, and '%'
    // would start a field code; the string-value escapes then apply to the whole value.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        if (c == '%') quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value.push_back(c);
        }
    }
    return value;
}

// The switch stands outside the quoted path, so it arrives as an argument of its own. The text
// must be the same for the same program, because set compares it with the file on disk.
std::string autostart_entry(std::string_view program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=drov:anta Zivevuve\n"
           "Exec=" + exec_quoted(program) + " --background\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Defined here because the header only forward-declares shell::Tray, and destroying the unique_ptr
// needs the complete type.
Background::Background() = default;
Background::~Background() = default;

std::optional<std::string> Background::set(bool keep, bool autostart) {
    // With keep false the tray library is not probed at all. Without a library the flag stays
    // false whatever was asked, as a hidden program would have no icon to bring it back.
    const bool tray_wanted = keep && tray_supported();
    keep_.store(tray_wanted);
    {
        std::lock_guard guard(tray_lock_);
        if (tray_wanted && !tray_) {
            auto built = shell::build_tray(tray_spec(*this));
            if (auto* error = std::get_if<std::string>(&built)) return *error;
            tray_ = std::move(std::get<std::unique_ptr<shell::Tray>>(built));
        }
        // Switching off hides the icon but keeps the object, so switching on again reuses it
        // instead of building a second one.
        if (tray_) tray_->set_visible(tray_wanted);
    }
    // A program on a separate data folder (tests, a second profile) never touches the login.
    if (text::env("DROVANTA_DATA_DIR")) return std::nullopt;
    auto file = autostart_file();
    if (!file) return std::nullopt;
    if (autostart && tray_wanted) {
        auto program = program_path();
        if (!program) return std::nullopt;
        const std::string content = autostart_entry(*program);
        // An entry that already has the right content is left untouched. A file that cannot be
        // read counts as different and is written.
        if (auto current = fsops::read_file(*file);
            current && fsops::as_chars(*current) == std::string_view(content))
            return std::nullopt;
        if (auto written = fsops::replace_file(*file, content); !written) return written.error().text;
        return std::nullopt;
    }
    std::error_code ec;
    // Reached when either autostart or the tray is not wanted. A file that does not exist is no
    // error for remove, so switching off twice succeeds.
    fs::remove(*file, ec);
    if (ec) return fsops::os_error(ec.value()).text;
    return std::nullopt;
}

void Background::quit() {
    // Must come before the windows are closed: while the flag is set, closing the main window
    // leaves the application running.
    keep_.store(false);
    shell::App& app = host_app::get();
    // The secondary windows go first, each telling the main window it is gone.
    fenster::close_all(app);
    shell::Window* main = app.window("main");
    if (!main) {
        app.exit(0);
        return;
    }
    main->close();
    try {
        std::thread([] {
            const auto exit_at = std::chrono::steady_clock::now() + kForcedExit;
            // Wakes 10 s after quit (15 minus 5) and passes the time still left until the exit, so
            // time lost in waking shortens the hold and does not delay the end. If the process
            // ends earlier, this detached thread goes with it.
            std::this_thread::sleep_until(exit_at - kSaveGrace);
            if (auto state = services::find<statefile::StateFile>())
                state->hold_for_exit(std::chrono::duration_cast<std::chrono::milliseconds>(
                    exit_at - std::chrono::steady_clock::now()));
            std::this_thread::sleep_until(exit_at);
            host_app::get().exit(0);
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

// A missing main window is passed over silently.
void setup(shell::App& app) {
    if (drovanta_projects::has_background_switch(app.args())) return;
    if (shell::Window* main = app.window("main")) {
        main->show();
        main->set_focus();
    }
}

namespace {

cmd::Answer app_background_set(cmd::Call& call) {
    auto keep = call.arg<bool>("keep");
    auto autostart = call.arg<bool>("autostart");
    if (auto error = services::get<Background>().set(keep, autostart)) return cmd::fail(*error);
    return cmd::ok();
}

// Answers the flag in effect, which can be false after a request with keep true when no tray
// library was found.
cmd::Answer app_background_keep(cmd::Call&) { return cmd::Json(services::get<Background>().keep()); }

constexpr std::array kRows{
    cmd::Row{"app_background_set", app_background_set},
    cmd::Row{"app_background_keep", app_background_keep},
};

}  // namespace

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace background
