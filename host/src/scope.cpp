/*
 * Decides which folders background work reads by itself and which file names count as executable.
 * The JSON text is parsed once into shared `Rules`; a `Scope` adds the user's include and exclude
 * paths for one place, normalised and sorted at construction. `Scope::dir` judges one folder at a
 * time, so a walk goes from the top down and hands each folder's `out` to its children as
 * `parent_out`.
 */
#include "scope.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "lib/json.h"

#include "lib/unicode_text.h"

namespace scope {

// The built-in rules; the same text lives in search-exclude.json beside this file for the
// interface's drive search, and a test keeps the two identical.
const std::string_view kRulesText = R"json({
  "comment": "Ordner, die Index, Inhaltssuche und Texterkennung nicht von selbst lesen (gezeigt werden sie trotzdem, gelesen beim Öffnen). Dieselbe Liste dient der Seite der Oberfläche (Laufwerkssuche) und dem Index des Hosts; wer sie ändert, ändert damit sofort beide Seiten mit.",
  "dotFolders": true,
  "hiddenFolders": true,
  "folders": [
    "$recycle.bin",
    "$windows.~bt",
    "$windows.~ws",
    "$winreagent",
    "system volume information",
    "recovery",
    "config.msi",
    "msocache",
    "windows",
    "program files",
    "program files (x86)",
    "programdata",
    "programme",
    "programs",
    "appdata",
    "node_modules",
    "__pycache__",
    "cache",
    "caches",
    "temp",
    "tmp"
  ],
  "executables": ["exe", "dll", "msi", "msp", "sys", "drv", "ocx", "cpl", "scr", "com", "bat", "cmd", "ps1", "vbs", "jar", "so", "dylib", "app", "pdb", "lib", "obj"]
}
)json";

namespace {

// A missing key or a value of the wrong type throws just as broken syntax does, so half-filled
// rules are never returned.
Rules parse_rules() {
    try {
        auto j = cmd::Json::parse(kRulesText);
        Rules r;
        r.folders = j.at("folders").get<std::vector<std::string>>();
        r.executables = j.at("executables").get<std::vector<std::string>>();
        r.dot_folders = j.at("dotFolders").get<bool>();
        r.hidden_folders = j.at("hiddenFolders").get<bool>();
        return r;
    } catch (const std::exception&) {
        std::fputs("search-exclude.json\n", stderr);
        std::abort();
    }
}

// Slashes inside the path stay: "//a/b/" becomes "a/b", and "/" becomes the empty path, which
// stands for the place itself.
std::string trim_slashes(std::string_view p) {
    while (!p.empty() && p.front() == '/') p.remove_prefix(1);
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    return std::string(p);
}

}  // namespace

const Rules& rules() {
    static const Rules r = parse_rules();  // thread-safe one-time initialisation
    return r;
}

Scope::Scope(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
             bool fold_case)
    : fold_case_(fold_case) {
    auto norm = [&](const std::string& p) {
        auto t = trim_slashes(p);
        return fold_case ? unicode_text::lower(t) : t;
    };
    // Includes go in first so that the search below finds them and drops an exclude of the same
    // path.
    for (const auto& p : include) entries_.emplace_back(norm(p), true);
    for (const auto& p : exclude) {
        auto n = norm(p);
        bool held = std::any_of(entries_.begin(), entries_.end(),
                                [&](const auto& e) { return e.first == n; });
        if (!held) entries_.emplace_back(std::move(n), false);
    }
    // Sorting brings repeated includes together for `unique`, and makes two scopes equal whatever
    // order their lists came in.
    std::sort(entries_.begin(), entries_.end());
    entries_.erase(std::unique(entries_.begin(), entries_.end()), entries_.end());
}

// The user's entry for exactly this path decides first, then the built-in rules and the parent's
// answer. With "a/node_modules/x" included, "a/node_modules" is out but entered, its child "y" is
// out and not entered, and "x" is in.
Decision Scope::dir(std::string_view path, std::string_view name, std::uint32_t attributes,
                    bool parent_out) const {
    std::string key = trim_slashes(path);
    if (fold_case_) key = unicode_text::lower(key);

    // Out, but still entered when the user included a folder below it.
    auto out = [&]() -> Decision {
        for (const auto& [p, included] : entries_) {
            if (!included) continue;
            // The "/" test keeps siblings apart: for key "a/b", "a/b/c" lies below but "a/bc" does
            // not. An empty key has every non-empty include below it.
            bool below = key.empty() ? !p.empty()
                                     : p.size() > key.size() && p.compare(0, key.size(), key) == 0 &&
                                           p[key.size()] == '/';
            if (below) return {true, true};
        }
        return {true, false};
    };

    for (const auto& [p, included] : entries_) {
        if (p != key) continue;
        if (included) return {false, true};
        return out();
    }
    const Rules& r = rules();
    if (r.dot_folders && !name.empty() && name.front() == '.') return out();
    if (r.hidden_folders && (attributes & 0x2u || attributes & 0x4u)) return out();
    // Folder names are matched in lower case even when `fold_case_` is false; that flag governs
    // only the user's paths.
    std::string lower = unicode_text::lower(name);
    bool listed = std::find(r.folders.begin(), r.folders.end(), lower) != r.folders.end();
    if (listed || parent_out) return out();
    return {false, true};
}

bool executable(std::string_view name) {
    // Only the part after the last dot counts: "a.tar.EXE" is executable, "app.exe.txt" is not.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext = unicode_text::lower(name.substr(dot + 1));
    if (ext.empty()) return false;
    const auto& list = rules().executables;
    return std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace scope
