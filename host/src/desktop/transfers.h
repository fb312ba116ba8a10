// The user's downloads folder: saving what the interface downloads under a clean name that no
// file has yet, opening or showing a saved download, and how much of a file is on this device.
//
// No shared state and no locks; every function blocks its calling thread on the disk and may
// run on any thread. `downloads_save` and `files_presence` run on a runtime worker,
// `downloads_open` on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/json.h"

#include "fsops/fsops.h"

namespace cmd {
struct Row;
}

namespace transfers {

// How much of a file is on this device; on this platform always the whole file.
struct Presence {
    std::uint64_t size = 0;
    std::uint64_t on_disk = 0;
    bool remote = false;
};
void to_json(cmd::Json& j, const Presence& p);

// The desktop's downloads folder (XDG user folder DOWNLOAD), or the error "unknown path".
fsops::Result<std::filesystem::path> downloads_dir();

// True when `path` lies inside `folder` (lexically) and is not the folder itself.
bool in_downloads(std::string_view folder, std::string_view path);

// The cleaned file name: the part after the last "/" or "\", control characters and <>:"|?*
// replaced by "_", blanks trimmed, trailing dots and blanks removed; "Download" when empty.
std::string safe_name(std::string_view name);

// The n-th candidate name: `name` itself for n = 1, else the stem, " (n)" and the extension.
std::string numbered(std::string_view name, int n);

// Writes `bytes` into `folder` (created with its parents) under the clean name, or the first
// numbered one that is free, and answers the final path. Never replaces an existing entry,
// also when several saves of one name run at once: the content goes to a hidden temporary file,
// is flushed, and takes the free name by a rename that refuses to replace. On failure the
// temporary file is removed.
fsops::Result<std::filesystem::path> save_download(const std::filesystem::path& folder, std::string_view name,
                                                   std::span<const std::uint8_t> bytes);

// `downloads_save`, `downloads_open` and `files_presence`.
std::span<const cmd::Row> commands();

}  // namespace transfers
