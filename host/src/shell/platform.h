// The desktop's services that are not windows, as the window shell offers them to the feature
// modules: the user folders of the desktop's settings (XDG user directories, as GLib reads
// them), the per-user data folder, the file manager over the session bus. Feature modules reach
// GLib, GIO and D-Bus only through these few functions and never see a GLib type; the keyring
// is `shell/secret.h`.
//
// Every function here may run on any thread; none keeps state of its own beyond what GLib
// caches for the process (the user folders are read once).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace shell {

// The user folders that the host writes into.
enum class UserDir { download, desktop };

// The folder the desktop's user-folder settings name for `which` (XDG_DOWNLOAD_DIR,
// XDG_DESKTOP_DIR in user-dirs.dirs); nothing when it names none.
std::optional<std::filesystem::path> user_dir(UserDir which);

// The per-user data folder (XDG_DATA_HOME, else ".local/share" in the home folder), as GIO's
// own trash and the desktop's other programs see it.
std::filesystem::path user_data_home();

// Asks the desktop's file manager (org.freedesktop.FileManager1 on the session bus) to show
// the item at `path` selected in its folder, waiting at most 5 s for its answer. Nothing on
// success, else the bus's or the file manager's error text.
std::optional<std::string> show_in_file_manager(const std::string& path);

}  // namespace shell
