/*
 * Answers path questions against the current storage roots and swaps those roots when the settings
 * change. A question splits the path into names, takes a shared snapshot of the root set and asks
 * the snapshot, so the lock is held only while a pointer is copied. `set_roots` is the way in for
 * new settings: it filters the entries, hands the search rules to the index, has `set_with`
 * replace set and layout, then passes the new layout to watcher and index.
 */
#include "fsops/roots.h"

#include "fsops/links.h"
#include "fsops/paths.h"
#include "i18n.h"
#include "lib/command.h"

namespace fsops {

std::string outside_text(std::string_view path) {
    return display(path) + i18n::tr(" liegt außerhalb der Ablage.", " is outside the storage location.");
}

namespace {

// The names of a path for containment: nothing for a relative path or one with "..".
std::optional<std::vector<std::string>> plain_names(std::string_view path) {
    // Names are compared as written, so ".." has to be refused here: with a root /data,
    // "/data/../etc" starts with the root's names yet leads out of it.
    auto names = names_of(path);
    if (!names || goes_up(*names)) return std::nullopt;
    return names;
}

}  // namespace

// Both pointers start at empty objects, not null, so questions asked before the first `set_with`
// can dereference them.
Roots::Roots() : roots_(std::make_shared<const RootSet>()), layout_(std::make_shared<const places::Layout>()) {}

std::shared_ptr<const RootSet> Roots::set() const {
    // The returned pointer keeps its set alive, so a caller can go on reading it after `set_with`
    // has put another in place.
    std::lock_guard g(roots_lock_);
    return roots_;
}

bool Roots::contains(std::string_view path) const {
    auto names = plain_names(path);
    return names && set()->contains_written(*names);
}

std::optional<std::string> Roots::check(std::string_view path) const {
    if (contains(path)) return std::nullopt;
    return outside_text(path);
}

bool Roots::holds_root(std::string_view path) const {
    auto names = names_of(path);
    return names && set()->holds_root_written(*names);
}

bool Roots::move_blocked(std::string_view path) const {
    auto names = names_of(path);
    return names && set()->move_blocked_written(*names);
}

std::optional<std::string> Roots::role_of(std::string_view path) const {
    auto names = names_of(path);
    if (!names) return std::nullopt;
    if (const Anchor* a = set()->exactly_written(*names)) return a->id;
    return std::nullopt;
}

std::string Roots::area_of(std::string_view path) const {
    auto names = plain_names(path);
    // "?" stands both for a path that is refused as written and for one that no root holds.
    if (!names) return "?";
    const Anchor* best = set()->deepest_written(*names);
    return best ? best->id : std::string("?");
}

bool Roots::is_browse(std::string_view path) const {
    auto names = names_of(path);
    return names && set()->browse_written(*names);
}

std::optional<std::string> Roots::check_real(std::string_view path) const {
    if (auto refused = check(path)) return refused;
    // The written path passed above, but a link can still lead out: /data/x pointing to /etc
    // resolves to /etc and is refused. The refusal names the path as the caller wrote it, not the
    // link's target.
    if (set()->contains_real(resolve(path))) return std::nullopt;
    return outside_text(path);
}

places::Shared Roots::layout() const {
    std::lock_guard g(layout_lock_);
    return layout_;
}

void Roots::set_with(std::map<std::string, std::string> roots, std::set<std::string> browse) {
    std::vector<std::pair<std::string, std::string>> laid;
    // Browse roots are left out of the layout but stay in the root set built below.
    for (const auto& [id, folder] : roots)
        if (!browse.count(id)) laid.emplace_back(id, folder);
    // Both objects are built before a lock is taken, so readers never wait for this work. The
    // locks are then taken one after the other, never together, so a reader may briefly see the
    // new set beside the old layout.
    auto layout = std::make_shared<const places::Layout>(places::Layout::with(laid, places::real_path, false));
    auto resolved = std::make_shared<const RootSet>(roots, browse);
    {
        std::lock_guard g(roots_lock_);
        roots_ = std::move(resolved);
    }
    {
        std::lock_guard g(layout_lock_);
        layout_ = std::move(layout);
    }
}

void from_json(const cmd::Json& j, RootArg& r) {
    using cmd::detail::convert;
    if (j.is_array()) {
        // The array form is positional and may stop early: ["a", "/data"] sets id and path and
        // leaves the other three fields as they were.
        if (j.size() < 2 || j.size() > 5)
            throw cmd::ArgError("invalid length " + std::to_string(j.size()) +
                                ", expected struct RootArg with 5 elements");
        r.id = convert<std::string>(j[0]);
        r.path = convert<std::string>(j[1]);
        if (j.size() > 2) r.search_include = convert<std::vector<std::string>>(j[2]);
        if (j.size() > 3) r.search_exclude = convert<std::vector<std::string>>(j[3]);
        if (j.size() > 4) r.browse = convert<bool>(j[4]);
        return;
    }
    if (!j.is_object()) cmd::detail::wrong_type(j, "struct RootArg");
    r.id = cmd::field<std::string>(j, "id");
    r.path = cmd::field<std::string>(j, "path");
    // A null in place of an optional key is a type error, not the default.
    if (auto it = j.find("searchInclude"); it != j.end()) r.search_include = convert<std::vector<std::string>>(*it);
    if (auto it = j.find("searchExclude"); it != j.end()) r.search_exclude = convert<std::vector<std::string>>(*it);
    if (auto it = j.find("browse"); it != j.end()) r.browse = convert<bool>(*it);
}

std::vector<places::RolePlace> set_roots(Roots& roots, const std::vector<RootArg>& args) {
    // Entries with an empty or relative path are dropped without an error; the pointers refer into
    // `args`, which outlives them.
    std::vector<const RootArg*> kept;
    for (const auto& a : args)
        if (!a.path.empty() && a.path.front() == '/') kept.push_back(&a);

    Overrides overrides;
    std::set<std::string> browse;
    std::map<std::string, std::string> map;
    for (const RootArg* a : kept) {
        if (!a->search_include.empty() || !a->search_exclude.empty())
            overrides[a->id] = {a->search_include, a->search_exclude};
        if (a->browse) browse.insert(a->id);
        map[a->id] = a->path;  // a later entry with the same id wins
    }
    // The index's rules first, so that the layout it gets next is read with them.
    index_link().set_overrides(overrides);
    roots.set_with(std::move(map), std::move(browse));
    auto layout = roots.layout();
    watch_link().set(layout);
    index_link().set_layout(layout);
    return layout->role_places();
}

}  // namespace fsops
