// The storage roots of this device: the folders the program may read and change (browse-only
// drives among them) and their current layout by physical place. Every command that takes a
// path checks it here before it touches the disk.
//
// `fsops::Roots` is a shared service created empty before the window shell starts; every check
// fails until the interface registers roots with `files_set_roots`. The root map, the
// browse-only set and the layout handle each have their own lock; no operation holds two of
// them except `is_browse` (browse set, then root map). Safe on any thread.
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

#include <nlohmann/json.hpp>

#include "places.h"

namespace fsops {

// path + " liegt außerhalb der Ablage." / " is outside the storage location."
std::string outside_text(std::string_view path);

// The roots with their folders resolved (links followed), for the checks that must hold
// against links: a path resolved with `fsops::resolve` lies inside the roots when it lies inside
// one of these folders.
struct RealRoots {
    std::vector<std::pair<std::string, std::string>> roots;  // (id, resolved folder)

    bool contains(std::string_view resolved) const;
    bool holds_root(std::string_view resolved) const;
    bool move_blocked(std::string_view resolved) const;
};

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
    // resolved root folders, so that no link inside a root leads a command out of the roots.
    // The refusal is the outside text for the path as given. Touches the disk.
    std::optional<std::string> check_real(std::string_view path) const;
    // The resolved root folders as they stand now. Touches the disk.
    RealRoots real() const;

    places::Shared layout() const;

    // Replaces the whole record. Builds the layout (touching the disk) before taking any lock.
    void set_with(std::map<std::string, std::string> roots, std::set<std::string> browse);

private:
    mutable std::mutex roots_lock_;
    std::map<std::string, std::string> roots_;
    mutable std::mutex browse_lock_;
    std::set<std::string> browse_;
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
void from_json(const nlohmann::json& j, RootArg& r);

// The command `files_set_roots` as a function: registers the roots and answers the role places.
std::vector<places::RolePlace> set_roots(Roots& roots, const std::vector<RootArg>& args);

}  // namespace fsops
