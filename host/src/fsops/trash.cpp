#include "fsops/trash.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "fsops/paths.h"
#include "lib/text.h"
#include "i18n.h"

namespace fsops {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// The index

std::string Trash::serialise(const std::map<std::string, TrashEntry>& map) {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (const auto& [id, e] : map) {
        nlohmann::ordered_json rec = nlohmann::ordered_json::object();
        rec["path"] = e.path;
        rec["members"] = e.members;
        rec["at"] = e.at;
        if (e.item)
            rec["item"] = std::to_string(e.item->dev) + ":" + std::to_string(e.item->ino) + ":" +
                          std::to_string(e.item->born);
        root[id] = std::move(rec);
    }
    // Paths need not be UTF-8; such bytes are written replaced rather than failing the save.
    return root.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {
std::optional<ItemId> parse_item(const nlohmann::json& v) {
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    std::uint64_t parts[3];
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        std::size_t end = k < 2 ? s.find(':', at) : s.size();
        if (end == std::string::npos || end == at) return std::nullopt;
        std::uint64_t n = 0;
        for (std::size_t i = at; i < end; ++i) {
            if (s[i] < '0' || s[i] > '9' || n > (UINT64_MAX - 9) / 10) return std::nullopt;
            n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
        }
        parts[k] = n;
        at = end + 1;
    }
    return ItemId{parts[0], parts[1], parts[2]};
}
}  // namespace

std::optional<std::map<std::string, TrashEntry>> Trash::parse(std::string_view text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    std::map<std::string, TrashEntry> out;
    for (const auto& [id, rec] : j.items()) {
        if (!rec.is_object()) return std::nullopt;
        auto p = rec.find("path");
        auto m = rec.find("members");
        auto a = rec.find("at");
        if (p == rec.end() || m == rec.end() || a == rec.end()) return std::nullopt;
        if (!p->is_string() || !m->is_array() || !a->is_number_unsigned()) return std::nullopt;
        TrashEntry e;
        e.path = p->get<std::string>();
        for (const auto& member : *m) {
            if (!member.is_string()) return std::nullopt;
            e.members.push_back(member.get<std::string>());
        }
        e.at = a->get<std::uint64_t>();
        if (auto it = rec.find("item"); it != rec.end()) e.item = parse_item(*it);
        out[id] = std::move(e);
    }
    return out;
}

std::shared_ptr<Trash> Trash::load(const fs::path& file) {
    auto trash = std::make_shared<Trash>(file);
    auto bytes = read_file(file);
    if (bytes) {
        if (auto map = parse(as_chars(*bytes))) trash->map_ = std::move(*map);
    }
    return trash;
}

void Trash::save() {
    try {
        (void)replace_file(file_, serialise(map_));
    } catch (const std::exception&) {
        // Dropped on purpose: the map stays the authority and the next change writes it all.
    }
}

void Trash::insert(const std::string& id, TrashEntry entry) {
    std::lock_guard g(lock_);
    map_[id] = std::move(entry);
    save();
}

std::optional<TrashEntry> Trash::take(const std::string& id) {
    std::lock_guard g(lock_);
    auto it = map_.find(id);
    if (it == map_.end()) return std::nullopt;
    TrashEntry e = std::move(it->second);
    map_.erase(it);
    save();
    return e;
}

std::optional<TrashEntry> Trash::get(const std::string& id) const {
    std::lock_guard g(lock_);
    auto it = map_.find(id);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

std::map<std::string, std::vector<std::string>> Trash::members() const {
    std::lock_guard g(lock_);
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [id, e] : map_) out[id] = e.members;
    return out;
}

std::string Refused::text() const {
    if (kind == Kind::no_trash)
        return i18n::tr("Auf diesem Laufwerk gibt es keinen Papierkorb. Nichts gelöscht.",
                        "This drive has no recycle bin. Nothing was deleted.");
    return detail;
}

// ---------------------------------------------------------------------------------------------
// The desktop trash

namespace os_trash {

namespace {

// DeletionDate is local time without a zone, as "YYYY-MM-DDThh:mm:ss".
std::int64_t parse_date(std::string_view s) {
    std::tm tm{};
    int y, mo, d, h, mi, se;
    std::string text(s);
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &se) != 6) return 0;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(t);
}

struct TrashDir {
    fs::path dir;  // the folder holding "files" and "info"
    fs::path top;  // the volume's top folder for relative Path= values; empty for the home trash
};

bool is_real_dir(const fs::path& p, bool sticky) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return !sticky || (st.st_mode & S_ISVTX);
}

std::vector<TrashDir> trash_dirs() {
    std::vector<TrashDir> out;
    std::set<std::pair<dev_t, ino_t>> seen;
    auto add = [&](fs::path dir, fs::path top) {
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        if (!seen.insert({st.st_dev, st.st_ino}).second) return;
        out.push_back({std::move(dir), std::move(top)});
    };
    add(home_trash(), {});
    const std::string uid = std::to_string(::getuid());
    if (FILE* f = ::setmntent("/proc/self/mounts", "r")) {
        struct mntent entry;
        char buf[4096];
        while (::getmntent_r(f, &entry, buf, sizeof buf)) {
            fs::path top = entry.mnt_dir;
            if (is_real_dir(top / ".Trash", /*sticky=*/true)) add(top / ".Trash" / uid, top);
            add(top / (".Trash-" + uid), top);
        }
        ::endmntent(f);
    }
    return out;
}

std::optional<Item> read_info(const TrashDir& t, const std::string& info_name) {
    auto bytes = read_file(t.dir / "info" / info_name);
    if (!bytes) return std::nullopt;
    std::string_view text = as_chars(*bytes);
    bool in_group = false;
    std::optional<std::string> path;
    std::int64_t deleted = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find('\n', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view line = text.substr(i, j - i);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        i = j + 1;
        if (line.starts_with("[")) {
            in_group = line == "[Trash Info]";
            continue;
        }
        if (!in_group) continue;
        // Path= values are URI-escaped bytes; a bad escape is kept as written.
        if (line.starts_with("Path=")) path = text::percent_decode(line.substr(5), text::BadEscape::keep);
        else if (line.starts_with("DeletionDate=")) deleted = parse_date(line.substr(13));
    }
    if (!path || path->empty()) return std::nullopt;
    Item item;
    item.original = fs::path(*path).is_absolute() || t.top.empty() ? fs::path(*path) : t.top / *path;
    auto comps = components(item.original.native());
    if (comps.empty() || comps.back() == "/") return std::nullopt;
    item.name = utf8_lossy(comps.back());
    std::string origin;
    for (std::size_t k = 0; k + 1 < comps.size(); ++k) {
        if (comps[k] == "/") {
            origin = "/";
            continue;
        }
        if (!origin.empty() && origin.back() != '/') origin += '/';
        origin += comps[k];
    }
    item.origin = origin;
    item.deleted = deleted;
    item.info = t.dir / "info" / info_name;
    item.file = t.dir / "files" / info_name.substr(0, info_name.size() - 10);
    item.id = id_of(item.file);
    if (!item.id) return std::nullopt;  // an info file without its item is no trashed item
    return item;
}

std::string gone_text() {
    return i18n::tr("Im Papierkorb des Systems nicht mehr vorhanden.", "No longer in the system trash.");
}

}  // namespace

fs::path home_trash() {
    // The same folder GIO's trash uses: "Trash" in the per-user data folder.
    return fs::path(g_get_user_data_dir()) / "Trash";
}

std::optional<ItemId> id_of(const fs::path& path) {
    struct statx x {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &x) != 0) return std::nullopt;
    ItemId id;
    id.dev = (static_cast<std::uint64_t>(x.stx_dev_major) << 32) | x.stx_dev_minor;
    id.ino = x.stx_ino;
    if (x.stx_mask & STATX_BTIME)
        id.born = static_cast<std::uint64_t>(x.stx_btime.tv_sec) * 1'000'000'000u + x.stx_btime.tv_nsec;
    return id;
}

std::optional<Refused> delete_path(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean done = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (done) return std::nullopt;
    Refused r{Refused::Kind::message, error ? error->message : "trash failed"};
    if (error) g_error_free(error);
    return r;
}

Result<std::vector<Item>> list() {
    std::vector<Item> out;
    for (const auto& t : trash_dirs()) {
        DIR* d = ::opendir((t.dir / "info").c_str());
        if (!d) continue;  // a trash folder without an info folder holds nothing
        for (;;) {
            dirent* e = ::readdir(d);
            if (!e) break;
            std::string name = e->d_name;
            if (name.size() <= 10 || !name.ends_with(".trashinfo")) continue;
            if (auto item = read_info(t, name)) out.push_back(std::move(*item));
        }
        ::closedir(d);
    }
    return out;
}

Result<Item> find(const std::string& path, std::uint64_t at, const std::optional<ItemId>& id) {
    auto comps = components(path);
    if (comps.empty() || comps.back() == "/" || comps.back() == "..")
        return own_error(i18n::tr("Kein Dateiname.", "No file name."));
    std::string name = utf8_lossy(comps.back());
    std::string parent;
    for (std::size_t k = 0; k + 1 < comps.size(); ++k) {
        if (comps[k] == "/") {
            parent = "/";
            continue;
        }
        if (!parent.empty() && parent.back() != '/') parent += '/';
        parent += comps[k];
    }
    if (comps.size() < 2)  // a bare relative name names no folder
        return own_error(i18n::tr("Kein Elternordner.", "No parent folder."));
    const std::int64_t target = static_cast<std::int64_t>(at / 1000);
    auto items = list();
    if (!items) return items.error();
    const Item* best = nullptr;
    std::uint64_t best_gap = 0;
    for (const auto& item : *items) {
        if (item.name != name || !same_path(item.origin, parent)) continue;
        if (id && item.id != id) continue;
        std::int64_t diff = item.deleted - target;
        std::uint64_t gap = diff < 0 ? static_cast<std::uint64_t>(-diff) : static_cast<std::uint64_t>(diff);
        if (!best || gap < best_gap) {
            best = &item;
            best_gap = gap;
        }
    }
    if (!best) {
        Error e = own_error(gone_text());
        e.code = ENOENT;
        return e;
    }
    return *best;
}

Status restore(const std::string& path, std::uint64_t at, const std::optional<ItemId>& id) {
    auto item = find(path, at, id);
    if (!item) return item.error();
    // The move refuses anything standing at the original place, and its rename never replaces.
    if (auto s = move_path(item->file, item->original); !s) return s;
    ::unlink(item->info.c_str());
    return {};
}

Status purge(const std::string& path, std::uint64_t at, const std::optional<ItemId>& id) {
    auto item = find(path, at, id);
    if (!item) return item.error();
    if (auto s = remove_any(item->file); !s) return s;
    ::unlink(item->info.c_str());
    return {};
}

}  // namespace os_trash

}  // namespace fsops
