// What the file layer tells its neighbours: the file index (new layouts and rules, touched
// folders, scans answered from the tree), the folder watchers (the current layout) and the
// list of folders that a sync client keeps in step with OneDrive.
//
// The builder wires each neighbour's implementation at start-up (`fsops::wire`) and checks with
// `fsops::unwired` that none is missing; a link that was never wired is a programming error
// and ends the process when it is first used, so a missing neighbour is never silently absent.
// Implementations must be safe on any thread: the file commands call them from the runtime's
// workers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fsops/list.h"
#include "places.h"

namespace fsops {

// Root id -> (searchInclude, searchExclude), root-relative.
using Overrides = std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>>;

struct IndexLink {
    virtual ~IndexLink() = default;
    // `index::FileIndex::set_overrides`.
    virtual void set_overrides(const Overrides&) {}
    // `index::FileIndex::set_layout` with the background switch on.
    virtual void set_layout(const places::Shared&) {}
    // `index::FileIndex::touch_paths`: absolute paths changed by file operations.
    virtual void touch_paths(const std::vector<std::string>&) {}
    // `index::FileIndex::open_dir`.
    virtual void open_dir(const std::string& /*root_id*/, const std::optional<std::string>& /*rel*/) {}
    // `index::FileIndex::scan` turned into scan entries; nothing when the index cannot answer.
    virtual std::optional<std::vector<ScanEntry>> scan(const std::string& /*root_id*/,
                                                       const std::optional<std::string>& /*rel*/,
                                                       std::optional<std::uint32_t> /*max_depth*/) {
        return std::nullopt;
    }
};

struct WatchLink {
    virtual ~WatchLink() = default;
    // `watch::Watchers::set`.
    virtual void set(const places::Shared&) {}
};

struct SyncRootsLink {
    virtual ~SyncRootsLink() = default;
    // The absolute paths of `onedrive::sync_roots`, in its order.
    virtual std::vector<std::string> sync_roots() { return {}; }
};

// The neighbours of the file layer.
struct Links {
    std::shared_ptr<IndexLink> index = nullptr;
    std::shared_ptr<WatchLink> watch = nullptr;
    std::shared_ptr<SyncRootsLink> sync_roots = nullptr;
};

// Wires the links that are given (non-null); the others stay as they were.
void wire(const Links& links);
// The names of the links not wired yet: "index", "watch", "sync roots".
std::vector<std::string> unwired();

// The wired implementation; one never wired ends the process with its name.
IndexLink& index_link();
WatchLink& watch_link();
SyncRootsLink& sync_roots_link();

}  // namespace fsops
