// The storage roots of this device: the folders the program may read and change (browse-only
// drives among them) and their current layout by physical place. Every command that takes a
// path checks it here before it touches the disk.
//
// `fsops::Roots` is a shared service created empty before the window shell starts; every check
// fails until the interface registers roots with `files_set_roots`. Each registration builds
// one immutable `RootSet` (folders taken apart, resolved and put into hash tables once); the
// checks take a handle to it under a short lock and then work without one. The layout handle
// has its own lock. Safe on any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json.h"

#include "fsops/beneath.h"
#include "places.h"

namespace fsops {

// path + " liegt außerhalb der Ablage." / " is outside the storage location."
std::string outside_text(std::string_view path);

class Roots {
public:
    Roots();

    // Lexical checks against the registered folders, as the paths are written.
    bool contains(std::string_view path) const;
    // Nothing, or the outside text for the path.
    std::optional<std::string> check(std::string_view path) const;
    bool holds_root(std::string_view path) const;
    bool move_blocked(std::string_view path) const;
    std::optional<std::string> role_of(std::string_view path) const;
    std::string area_of(std::string_view path) const;  // "?" when no root holds the path
    bool is_browse(std::string_view path) const;

    // `check`, and then the same check for the path with its links resolved against the
    // root folders as resolved at registration, so that no link inside a root leads a command
    // out of the roots. The refusal is the outside text for the path as given. Touches the disk
    // (for the path only). Commands that work on the disk use `fsops::locate` instead.
    std::optional<std::string> check_real(std::string_view path) const;
    // The roots of the current registration, resolved once when they were registered.
    std::shared_ptr<const RootSet> set() const;

    places::Shared layout() const;

    // Replaces the whole record. Builds the layout (touching the disk) before taking any lock.
    void set_with(std::map<std::string, std::string> roots, std::set<std::string> browse);

private:
    mutable std::mutex roots_lock_;
    std::shared_ptr<const RootSet> roots_;
    mutable std::mutex layout_lock_;
    places::Shared layout_;
};

// One entry of the `files_set_roots` argument; also readable as [id, path, include?, exclude?,
// browse?].
struct RootArg {
    std::string id;
    std::string path;
    std::vector<std::string> search_include;
    std::vector<std::string> search_exclude;
    bool browse = false;
};
void from_json(const cmd::Json& j, RootArg& r);

// The command `files_set_roots` as a function: registers the roots and answers the role places.
std::vector<places::RolePlace> set_roots(Roots& roots, const std::vector<RootArg>& args);

}  // namespace fsops
