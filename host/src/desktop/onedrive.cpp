/*
 * Gathers candidate folders from environment variables and directory listings, then merges those
 * that name the same place. Candidates are collected in order of precedence, so the spelling found
 * first is the one reported. The command answers whole records as JSON, while the link object
 * passes on just the paths; both go through the same search.
 */
#include "desktop/onedrive.h"

#include <array>
#include <filesystem>

#include <dirent.h>
#include <sys/stat.h>

#include "fsops/fd.h"
#include "fsops/fsops.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace onedrive {

namespace fs = std::filesystem;

namespace {

// stat follows links, so a link to a folder counts as one, while a dangling link or an unreadable
// path gives false.
bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

SyncRoot make(std::string path) {
    SyncRoot r;
    // The label must be taken before the next line moves the path away.
    r.label = label_of(path);
    r.path = std::move(path);
    return r;
}

// The entries of `dir` named "OneDrive…" that are folders (links followed), in listing order.
void add_listed(const std::string& dir, std::vector<SyncRoot>& out) {
    fsops::Dir d(::opendir(dir.c_str()));
    if (!d.get()) return;
    while (dirent* e = ::readdir(d.get())) {
        std::string name = fsops::utf8_lossy(e->d_name);
        if (!name.starts_with("OneDrive")) continue;
        // Joined from the raw entry bytes, so the folder check reaches the real entry even if its
        // name is not valid UTF-8; only the stored text is converted.
        std::string full = (fs::path(dir) / e->d_name).native();
        if (!is_folder(full)) continue;
        out.push_back(make(fsops::utf8_lossy(full)));
    }
}

// For comparison only: "/home/a/OneDrive/" and "/home/a/onedrive" both become "/home/a/onedrive".
std::string key_of(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    return unicode_text::lower(path);
}

}  // namespace

void to_json(cmd::Json& j, const SyncRoot& r) {
    j = cmd::Json::object();
    j["kind"] = r.kind;
    j["label"] = r.label;
    j["path"] = r.path;
    if (r.url) j["url"] = *r.url;
    if (r.email) j["email"] = *r.email;
    if (r.tenant) j["tenant"] = *r.tenant;
}

std::string label_of(std::string_view path) {
    fs::path p{std::string(path)};
    fs::path name = p.filename();
    // "/", a path ending in "/" or in "..": no last component of its own.
    if (name.empty() || name == "." || name == "..") return fsops::utf8_lossy(path);
    return fsops::utf8_lossy(name.native());
}

std::vector<SyncRoot> sync_roots() {
    std::vector<SyncRoot> found;
    for (const char* var : {"OneDriveCommercial", "OneDriveConsumer", "OneDrive"}) {
        auto v = text::env(var);
        if (!v || !fsops::is_utf8(*v) || !is_folder(*v)) continue;
        found.push_back(make(*v));
    }
    auto home = text::env("HOME");
    // Consulted only if HOME gives no value; the two are never both searched.
    if (!home) home = text::env("USERPROFILE");
    if (home) {
        add_listed(*home, found);
        add_listed((fs::path(*home) / "Library" / "CloudStorage").native(), found);
    }
    std::vector<SyncRoot> out;
    std::vector<std::string> keys;
    for (auto& r : found) {
        std::string key = key_of(r.path);
        bool seen = false;
        // keys[i] belongs to out[i], so both vectors must grow together.
        for (std::size_t i = 0; i < keys.size() && !seen; ++i) {
            if (keys[i] != key) continue;
            seen = true;
            if (!out[i].url && r.url) out[i].url = r.url;
            if (!out[i].email && r.email) out[i].email = r.email;
        }
        if (seen) continue;
        keys.push_back(std::move(key));
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

cmd::Answer files_sync_roots(cmd::Call&) {
    cmd::Json out = cmd::Json::array();
    for (const auto& r : sync_roots()) out.push_back(r);
    return out;
}

constexpr std::array kRows{cmd::Row{"files_sync_roots", files_sync_roots}};

struct Link : fsops::SyncRootsLink {
    std::vector<std::string> sync_roots() override {
        std::vector<std::string> out;
        // The qualifier is needed: inside this struct the bare name would find this member
        // function instead.
        for (auto& r : onedrive::sync_roots()) out.push_back(std::move(r.path));
        return out;
    }
};

}  // namespace

std::span<const cmd::Row> commands() { return kRows; }

std::shared_ptr<fsops::SyncRootsLink> link() { return std::make_shared<Link>(); }

}  // namespace onedrive
