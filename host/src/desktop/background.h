// Background mode: a keep-running flag, the tray icon with its two-item menu, and the XDG
// autostart entry that starts the program hidden at login.
//
// `background::Background` is a shared service created before the window shell starts. Its
// commands, `setup` and the tray's handlers run on the main thread; the tray handle is guarded
// by its own lock, the keep-running flag is atomic and read without it.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cmd {
struct Row;
}
namespace shell {
class App;
class Tray;
}  // namespace shell

namespace background {

class Background {
public:
    Background();
    ~Background();

    // `app_background_set`: tray and keep-running follow `keep` (when a tray library exists),
    // the autostart entry follows `autostart` and `keep`. Nothing or the error text.
    std::optional<std::string> set(bool keep, bool autostart);

    // Whether closing the main window leaves the application running.
    bool keep() const { return keep_.load(); }

    // The tray's "dv-quit": keep-running off, secondary windows destroyed, the main window asked
    // to close, and the process ended with 0 at the latest 15 s later (after a state save that
    // is under way, bounded).
    void quit();

private:
    std::atomic<bool> keep_{false};
    std::mutex tray_lock_;
    std::unique_ptr<shell::Tray> tray_;  // under tray_lock_
};

// Whether an app-indicator library can be loaded; probed once per process, and logged when
// none can.
bool tray_supported();

// The autostart entry's file: "autostart/app.drovanta.projects.desktop" in XDG_CONFIG_HOME, else
// in ".config" of HOME; nothing when neither is set.
std::optional<std::filesystem::path> autostart_file();

// The program path the entry starts: APPIMAGE when set, else the running executable.
std::optional<std::string> program_path();

// The Exec argument for `path`: quoted, with the characters the Desktop Entry rules reserve
// inside quotes escaped, then escaped again as a string value, so that no path can change
// the command that runs at login.
std::string exec_quoted(std::string_view path);

// The whole entry for `program`.
std::string autostart_entry(std::string_view program);

// Start-up's last step: shows and focuses the main window unless "--background" was given.
void setup(shell::App& app);

// `app_background_set` and `app_background_keep`.
std::span<const cmd::Row> commands();

}  // namespace background
