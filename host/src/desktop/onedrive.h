// The folders of this device that a sync client keeps in step with OneDrive or a SharePoint
// library. Files inside them live in Microsoft 365 as well: the file operations refuse to delete
// or move these folders and the folders that hold them, and the interface's file mirror learns
// of them through `files_sync_roots`.
//
// On this platform the list comes from the variables OneDriveCommercial, OneDriveConsumer and
// OneDrive and from the folders named "OneDrive…" in the home folder and its
// "Library/CloudStorage". No state, no locks; every call reads the environment and the disk anew.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"

#include "fsops/links.h"
#include "lib/command.h"

namespace onedrive {

struct SyncRoot {
    std::string kind = "onedrive";
    std::string label;
    std::string path;  // as found: the variable's value as written, or the listed folder's path
    std::optional<std::string> url;     // never set on this platform
    std::optional<std::string> email;   // never set on this platform
    std::optional<std::string> tenant;  // never set on this platform
};
// Absent values are left out, never written as null.
void to_json(cmd::Json& j, const SyncRoot& r);

// The synced-library folders: the variables first, then the home folder's entries, then those of
// its "Library/CloudStorage"; a later entry naming the same folder as an earlier one (trailing
// separators and letter case aside) is dropped. Never fails.
std::vector<SyncRoot> sync_roots();

// The last name of a path (invalid UTF-8 replaced); the whole path when it has none.
std::string label_of(std::string_view path);

// files_sync_roots.
std::span<const cmd::Row> commands();

// The paths of `sync_roots`, as the file operations ask for them.
std::shared_ptr<fsops::SyncRootsLink> link();

}  // namespace onedrive
