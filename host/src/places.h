// The grouping of storage roots by physical place: several roots may share one folder tree
// (a project folder inside the company folder, two roots on one folder, a root reached through a
// link), and the file index and the watchers keep one tree and one watch per place.
//
// A `Layout` is immutable once built and shared by handle between threads without a lock; the
// holders guard their handle themselves. Building one touches the disk (the resolver) and
// therefore runs off the main thread in every caller.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json.h"

namespace places {

struct Place {
    std::string id;                  // "/" + resolved parts joined by "/"
    std::string path;                // the outermost root's folder as registered
    std::vector<std::string> roles;  // root ids, outermost first, then in joining order
};

struct RoleAt {
    std::string place;   // id of the place the root lies in
    std::string prefix;  // root folder below the place folder, "/"-joined; empty at the top
    std::string path;    // the root's folder as registered
};

// One entry of the `files_set_roots` answer.
struct RolePlace {
    std::string id;
    std::string place;
    std::string prefix;
};
void to_json(cmd::Json& j, const RolePlace& r);

using Resolver = std::function<std::string(const std::string&)>;

class Layout {
public:
    std::vector<Place> places;
    std::map<std::string, RoleAt> roles;  // root id -> where it lies
    bool fold_case = false;

    // Groups (root id, folder path) pairs into places. Only roots below no other root are
    // handed to the resolver; nested roots inherit the outer root's resolution.
    static Layout with(const std::vector<std::pair<std::string, std::string>>& roots,
                       const Resolver& resolver, bool fold_case);

    // One entry per root, sorted by root id (byte order).
    std::vector<RolePlace> role_places() const;

    // The roots of the place with this id, in the place's order, each with its prefix. Borrowed
    // views into the layout: valid while the layout lives.
    std::vector<std::pair<std::string_view, std::string_view>> roles_in(std::string_view place_id) const;
};

using Shared = std::shared_ptr<const Layout>;

// The parts of a "/"-separated path: empty pieces and "." dropped, ".." kept.
std::vector<std::string> parts(std::string_view text);

// Whether `a` is a leading run of `b` (parts compared by lower-case forms when folding).
bool is_prefix(const std::vector<std::string>& a, const std::vector<std::string>& b, bool fold_case);

// The part of a place-relative path below a root's prefix, or nothing when it is not below.
std::optional<std::string> strip(std::string_view prefix, std::string_view path, bool fold_case);

// The place-relative path of a root-relative path.
std::string join(std::string_view prefix, std::string_view path);

// The path with links resolved as far as it exists; missing trailing names are appended as
// written. Touches the disk.
std::string real_path(const std::string& path);

}  // namespace places
