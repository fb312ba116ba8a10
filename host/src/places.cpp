/*
 * Sorts storage roots into physical places and translates between paths relative to a root and
 * paths relative to its place. `Layout::with` cuts folder paths into parts, resolves the outermost
 * ones through the given resolver and compares part lists to find which root lies inside which.
 * Each root ends up with a place id and a prefix, which `strip` and `join` use to go from place to
 * root and back. `real_path` follows links on disk and copes with names that do not exist yet.
 */
#include "places.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "lib/unicode_text.h"

namespace places {

void to_json(cmd::Json& j, const RolePlace& r) {
    j = cmd::Json::object();
    j["id"] = r.id;
    j["place"] = r.place;
    j["prefix"] = r.prefix;
}

std::vector<std::string> parts(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // `<=` lets the last piece through: without a further slash `j` becomes the size and `i`
    // passes it, which ends the loop. "/a//b/./c/" gives a, b, c, and an empty text gives no
    // parts.
    while (i <= text.size()) {
        std::size_t j = text.find('/', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view piece = text.substr(i, j - i);
        if (!piece.empty() && piece != ".") out.emplace_back(piece);
        i = j + 1;
    }
    return out;
}

namespace {

bool part_equal(std::string_view a, std::string_view b, bool fold_case) {
    if (!fold_case) return a == b;
    return unicode_text::lower(a) == unicode_text::lower(b);
}

// Joins the parts from `from` up to but not including `to`, without a leading slash; equal bounds
// give an empty string.
std::string joined(const std::vector<std::string>& ps, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += '/';
        out += ps[i];
    }
    return out;
}

}  // namespace

// Whole parts are compared, so "/a/b" is no prefix of "/a/bc". Equal lists count as a prefix, and
// an empty `a` (the folder "/") is a prefix of any list.
bool is_prefix(const std::vector<std::string>& a, const std::vector<std::string>& b, bool fold_case) {
    if (b.size() < a.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!part_equal(a[i], b[i], fold_case)) return false;
    return true;
}

// An empty string means the path is the root's own folder, while nothing means it lies elsewhere,
// so callers must keep the two apart. With prefix "docs", "docs/a.txt" gives "a.txt";
// "docs2/a.txt" gives nothing, because a slash must follow the prefix.
std::optional<std::string> strip(std::string_view prefix, std::string_view path, bool fold_case) {
    if (prefix.empty()) return std::string(path);
    if (path.size() == prefix.size()) {
        if (part_equal(path, prefix, fold_case)) return std::string();
        return std::nullopt;
    }
    if (path.size() > prefix.size() && path[prefix.size()] == '/' &&
        part_equal(path.substr(0, prefix.size()), prefix, fold_case))
        return std::string(path.substr(prefix.size() + 1));
    return std::nullopt;
}

std::string join(std::string_view prefix, std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (prefix.empty()) return std::string(path);
    if (path.empty()) return std::string(prefix);
    std::string out(prefix);
    out += '/';
    out += path;
    return out;
}

// Puts names aside from the end until `realpath` succeeds, then appends them again. If /a/link
// points to /b and new.txt does not exist, "/a/link/new.txt" becomes "/b/new.txt". Any failure of
// `realpath` moves one level up, not just a missing name.
std::string real_path(const std::string& path) {
    std::string current = path;
    std::vector<std::string> left_out;
    for (;;) {
        if (char* resolved = ::realpath(current.c_str(), nullptr)) {
            std::string out(resolved);
            std::free(resolved);
            // The names were collected from the last one inwards, so they go back in reverse
            // order.
            for (auto it = left_out.rbegin(); it != left_out.rend(); ++it) {
                if (out.empty() || out.back() != '/') out += '/';
                out += *it;
            }
            return out;
        }
        // Split off the last name; a path ending in ".." or without a parent stays as called.
        std::string_view v = current;
        while (v.size() > 1 && v.back() == '/') v.remove_suffix(1);
        auto slash = v.rfind('/');
        std::string_view name = slash == std::string_view::npos ? v : v.substr(slash + 1);
        // ".." cannot be cut off as text, since its meaning depends on where the part before it
        // leads.
        if (name.empty() || name == "..") return path;
        std::string_view parent;
        if (slash == std::string_view::npos)
            return path;  // a relative single name has no parent to resolve
        parent = slash == 0 ? std::string_view("/") : v.substr(0, slash);
        if (name == ".") {
            current = std::string(parent);
            continue;
        }
        if (v == "/") return path;
        left_out.emplace_back(name);
        current = std::string(parent);
    }
}

Layout Layout::with(const std::vector<std::pair<std::string, std::string>>& roots,
                    const Resolver& resolver, bool fold_case) {
    struct Root {
        std::string id;
        std::string path;
        std::vector<std::string> registered;
        std::vector<std::string> resolved;
    };
    std::vector<Root> list;
    list.reserve(roots.size());
    for (const auto& [id, path] : roots)
        list.push_back({id, path, parts(unicode_text::valid(path)), {}});

    // Equal counts are ordered by id, so the layout does not depend on the order in which roots
    // with different ids are passed.
    auto by_count = [](auto count) {
        return [count](const Root& a, const Root& b) {
            auto ca = count(a), cb = count(b);
            if (ca != cb) return ca < cb;
            return a.id < b.id;
        };
    };
    // Fewer parts first: an outer root is then already in `done` when a root below it is looked
    // at.
    std::stable_sort(list.begin(), list.end(),
                     by_count([](const Root& r) { return r.registered.size(); }));

    // Resolve only the outermost roots; a root below an earlier one continues its resolution,
    // so a link inside an outer root is never followed.
    struct Resolved {
        std::vector<std::string> registered;
        std::vector<std::string> resolved;
    };
    std::vector<Resolved> done;
    for (auto& r : list) {
        const Resolved* outer = nullptr;
        for (const auto& d : done)
            if (is_prefix(d.registered, r.registered, fold_case)) {
                outer = &d;
                break;
            }
        if (outer) {
            // If /data resolves to /mnt/x, the root /data/p becomes /mnt/x/p without asking the
            // resolver.
            r.resolved = outer->resolved;
            r.resolved.insert(r.resolved.end(), r.registered.begin() + outer->registered.size(),
                              r.registered.end());
        } else {
            r.resolved = parts(unicode_text::valid(resolver(r.path)));
            done.push_back({r.registered, r.resolved});
        }
    }

    // Sorted again because resolving can change the depth. A link /l to /srv/a/b comes first by
    // its registered path, yet /srv/a has to open the place that contains it.
    std::stable_sort(list.begin(), list.end(),
                     by_count([](const Root& r) { return r.resolved.size(); }));

    Layout out;
    out.fold_case = fold_case;
    // Runs parallel to `out.places`: the same index means the same place, so both must grow
    // together.
    std::vector<std::vector<std::string>> place_parts;
    for (const auto& r : list) {
        std::size_t found = place_parts.size();
        for (std::size_t i = 0; i < place_parts.size(); ++i)
            if (is_prefix(place_parts[i], r.resolved, fold_case)) {
                found = i;
                break;
            }
        RoleAt at;
        at.path = r.path;
        if (found < place_parts.size()) {
            auto& place = out.places[found];
            place.roles.push_back(r.id);
            at.place = place.id;
            at.prefix = joined(r.resolved, place_parts[found].size(), r.resolved.size());
        } else {
            Place place;
            // When folding, the id is lower-cased, so different spellings of a folder give one id;
            // `path` keeps the spelling as registered.
            place.id = "/";
            for (std::size_t i = 0; i < r.resolved.size(); ++i) {
                if (i) place.id += '/';
                place.id += fold_case ? unicode_text::lower(r.resolved[i]) : r.resolved[i];
            }
            place.path = r.path;
            place.roles.push_back(r.id);
            at.place = place.id;
            out.places.push_back(std::move(place));
            place_parts.push_back(r.resolved);
        }
        out.roles[r.id] = std::move(at);
    }
    return out;
}

std::vector<RolePlace> Layout::role_places() const {
    std::vector<RolePlace> out;
    out.reserve(roles.size());
    for (const auto& [id, at] : roles) out.push_back({id, at.place, at.prefix});
    // std::map already orders by byte-wise comparison of std::string.
    return out;
}

// The views point into the `roles` map, not into the list of the place. An unknown place id gives
// an empty list.
std::vector<std::pair<std::string_view, std::string_view>> Layout::roles_in(std::string_view place_id) const {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (const auto& place : places) {
        if (place.id != place_id) continue;
        for (const auto& id : place.roles) {
            auto it = roles.find(id);
            if (it == roles.end()) continue;
            out.emplace_back(it->first, it->second.prefix);
        }
        break;
    }
    return out;
}

}  // namespace places
