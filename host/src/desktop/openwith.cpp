/*
 * Answers the file-type and open-with commands with fixed results, since no system service is
 * asked. A handler that takes a path first checks it against the roots, refuses at once if it lies
 * outside, and otherwise defers the answer. File types take another route: extensions are
 * normalised, looked up in a shared cache, and stored there when new. The cache lock is taken in
 * short, separate stretches and is never held across a call that takes it again.
 */
#include "desktop/openwith.h"

#include <array>
#include <map>
#include <mutex>
#include <set>

#include "fsops/paths.h"
#include "fsops/roots.h"
#include "i18n.h"
#include "lib/command.h"
#include "lib/text.h"
#include "lib/services.h"
#include "desktop/onedrive.h"

namespace openwith {

namespace {

// Guards the map below. It is not recursive, so code holding it must not call file_types or
// choose.
std::mutex cache_lock;
// Keyed by the lower-cased extension without its dot; entries stay until choose() empties the map.
std::map<std::string, TypeInfo, std::less<>> cache;

// The lexical check every command but `files_type_info` makes first.
std::optional<std::string> outside(const std::string& path) {
    // An empty result means the path may be used; a value is the refusal text to answer with.
    if (services::get<fsops::Roots>().contains(path)) return std::nullopt;
    return fsops::outside_text(path);
}

// Takes the path argument, checks it, and defers the fixed answer to the blocking pool.
template <class Answer>
cmd::Answer checked(cmd::Call& call, Answer answer) {
    // The path is checked before it is moved into the deferred closure, so a refused path never
    // reaches the pool.
    auto path = call.arg<std::string>("path");
    if (auto refused = outside(path)) return cmd::fail(*refused);
    return call.defer([path = std::move(path), answer] { return answer(path); });
}

cmd::Answer files_type_info(cmd::Call& call) {
    auto exts = call.arg<std::vector<std::string>>("exts");
    return call.defer([exts = std::move(exts)]() -> cmd::Answer {
        cmd::Json out = cmd::Json::array();
        for (const auto& t : file_types(exts)) out.push_back(t);
        return out;
    });
}

cmd::Answer files_open_with_list(cmd::Call& call) {
    return checked(call, [](const std::string&) -> cmd::Answer { return cmd::Json::array(); });
}

cmd::Answer files_open_with(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    // The id has no influence on the answer, which depends on the path alone.
    call.arg<std::string>("id");
    if (auto refused = outside(path)) return cmd::fail(*refused);
    return call.defer([path]() -> cmd::Answer { return cmd::fail(open_with(path)); });
}

cmd::Answer files_open_with_dialog(cmd::Call& call) {
    return checked(call, [](const std::string&) -> cmd::Answer { return cmd::fail(choose()); });
}

cmd::Answer files_print(cmd::Call& call) {
    return checked(call, [](const std::string&) -> cmd::Answer { return cmd::fail(open_with_text()); });
}

cmd::Answer files_system_properties(cmd::Call& call) {
    return checked(call, [](const std::string&) -> cmd::Answer { return cmd::fail(open_with_text()); });
}

cmd::Answer files_set_offline(cmd::Call& call) {
    auto path = call.arg<std::string>("path");
    call.arg<bool>("keep");
    if (auto refused = outside(path)) return cmd::fail(*refused);
    return call.defer([path]() -> cmd::Answer {
        std::vector<std::string> folders;
        // Collected inside the deferred work because the search reads directories, which could
        // hold up the calling thread.
        for (const auto& root : onedrive::sync_roots()) folders.push_back(root.path);
        return cmd::fail(set_offline(path, folders));
    });
}

constexpr std::array kRows{
    cmd::Row{"files_type_info", files_type_info},
    cmd::Row{"files_open_with_list", files_open_with_list},
    cmd::Row{"files_open_with", files_open_with},
    cmd::Row{"files_open_with_dialog", files_open_with_dialog},
    cmd::Row{"files_print", files_print},
    cmd::Row{"files_system_properties", files_system_properties},
    cmd::Row{"files_set_offline", files_set_offline},
};

}  // namespace

void to_json(cmd::Json& j, const TypeInfo& t) {
    j = cmd::Json::object();
    j["ext"] = t.ext;
    j["canPrint"] = t.can_print;
}

std::string ext_of(std::string_view path) {
    // Cutting at the last separator first keeps a dot in a folder name from counting: "/a.b/c" has
    // no extension. "x.tar.GZ" gives "gz", while ".profile" and "x." give an empty string.
    auto cut = path.find_last_of("/\\");
    if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == path.size()) return {};
    return text::ascii_lower(path.substr(dot + 1));
}

bool usable_ext(std::string_view ext) {
    // The size is checked before the characters, so an overlong input is turned away without being
    // scanned.
    if (ext.empty() || ext.size() > 16) return false;
    for (char c : ext) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::vector<TypeInfo> file_types(const std::vector<std::string>& exts) {
    std::vector<TypeInfo> out;
    std::vector<std::string> missing;
    {
        // Covers the lookups only and is released at the end of this block; the second guard
        // further down would otherwise lock a mutex this thread already holds.
        std::lock_guard guard(cache_lock);
        // Keeps a new extension from being computed twice. With "txt" cached, the input "PDF",
        // ".pdf", "txt" yields the records txt, pdf.
        std::set<std::string, std::less<>> queued;
        for (const auto& entry : exts) {
            std::string_view e = entry;
            while (e.starts_with('.')) e.remove_prefix(1);
            std::string ext = text::ascii_lower(e);
            // Unusable entries are dropped silently, so the result can be shorter than the input
            // and callers must match by extension, not by position.
            if (!usable_ext(ext)) continue;
            if (auto it = cache.find(ext); it != cache.end()) {
                out.push_back(it->second);
            } else if (queued.insert(ext).second) {
                missing.push_back(ext);
            }
        }
    }
    if (missing.empty()) return out;
    // Nothing on this desktop knows more about a type than its extension.
    std::vector<TypeInfo> computed;
    for (auto& ext : missing) computed.push_back(TypeInfo{ext, false});
    // Another thread may have stored the same extension since the first lock was released; the
    // assignment then just overwrites it with an equal record.
    std::lock_guard guard(cache_lock);
    for (auto& t : computed) {
        cache[t.ext] = t;
        out.push_back(t);
    }
    return out;
}

std::string open_with_text() {
    return i18n::tr("„Öffnen mit“ gibt es hier nur unter Windows.", "“Open with” is only available on Windows here.");
}

std::string open_with(std::string_view path) {
    // A name without an extension gives an empty string, which usable_ext rejects along with
    // something like "x.a b", where the blank is not permitted.
    if (!usable_ext(ext_of(path))) return i18n::tr("Keine Dateiendung.", "No file extension.");
    return open_with_text();
}

std::string choose() {
    // The text is built before locking, so the translation lookup does not run under the cache
    // lock.
    std::string text = open_with_text();
    std::lock_guard guard(cache_lock);
    cache.clear();
    return text;
}

// The first folder containing the path decides; with an empty list the answer is the
// OneDrive-folder text.
std::string set_offline(std::string_view path, const std::vector<std::string>& sync_folders) {
    for (const auto& folder : sync_folders)
        if (fsops::inside(path, folder)) return i18n::tr("Geht nur unter Windows.", "Only available on Windows.");
    return i18n::tr("Geht nur in einem OneDrive-Ordner.", "Only possible inside a OneDrive folder.");
}

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace openwith
