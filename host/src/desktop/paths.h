// Commands that connect paths with the desktop around the program: show a path in the file
// manager, list local folders for the set-up dialogs, drag files out of the window, and the
// native folder chooser.
//
// `reveal_path` runs on the main thread; `list_local_dirs` and `pick_folder` on
// a runtime worker (the latter only opens the chooser on the main loop and answers when it
// closes, holding no thread); `files_drag_out` in the blocking pool.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/json.h"

#include "fsops/fsops.h"
#include "fsops/roots.h"
#include "lib/command.h"

namespace desktop {

// reveal_path, list_local_dirs, files_drag_out, pick_folder.
std::span<const cmd::Row> commands();

struct LocalDir {
    std::string name;
    std::uint64_t mtime_ms = 0;
};
void to_json(cmd::Json& j, const LocalDir& d);

// How much one listing may read: a network share with a huge folder or a stalled server must
// not hold the set-up dialog (nor a runtime worker) for long. What was found until a bound is
// reached is the answer.
struct ListLimits {
    std::size_t max_entries = 20'000;                              // entries read, of any kind
    std::chrono::steady_clock::duration budget = std::chrono::seconds(10);
};

// The sub-folders of any readable folder (no links, none starting with "." or "~"), unsorted;
// a folder that cannot be opened fails with the path, ": " and the system's text.
fsops::Result<std::vector<LocalDir>> list_local_dirs(const std::string& path, const ListLimits& limits = {});

// The checks of `files_drag_out`: each path inside the preview folder or the roots; the first
// one that is neither fails with its outside text.
std::optional<std::string> check_drag_paths(const fsops::Roots& roots, const std::vector<std::string>& paths);

// Asks the desktop's file manager (over the session bus) to show the item at the resolved
// `path` selected in its folder; the error text when it cannot be reached.
std::optional<std::string> show_in_file_manager(const std::string& path);

// The folder where the previews write their temporary files: "drovanta-vorschau" in
// XDG_RUNTIME_DIR, else "drovanta-vorschau-" and the user id in TMPDIR or /tmp.
std::string preview_folder();

// The chooser as the shell offers it: title, start folder, done(chosen folder or nothing).
using FolderChooser = std::function<void(const std::string& title, const std::string& start,
                                         std::function<void(std::optional<std::string>)> done)>;

// Asks the chooser; `done` gets the chosen folder as text (invalid UTF-8 replaced), or nothing
// when cancelled. A start folder is passed only when it is an existing folder now. Nothing
// waits: `done` runs whenever the chooser answers.
void pick_folder_with(const FolderChooser& chooser, const std::optional<std::string>& title,
                      const std::optional<std::string>& start, std::function<void(std::optional<std::string>)> done);

}  // namespace desktop
