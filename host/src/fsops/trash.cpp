/*
 * Implements two independent halves: an id-to-entry map mirrored in a JSON file, and the
 * operations on the desktop's trash folders. The map side passes through `ready_lock`, so callers
 * block until the background read has filled it. On the folder side, `delete_at` picks a trash by
 * device, reserves a name with an info file and renames the item in. `restore` and `purge` go the
 * other way: `find` scans everything `list` reads and picks one item, which is then moved or
 * removed before its info file. The halves never call each other; a caller links them by passing a
 * stored path, time and `ItemId` to `find`.
 */
#include "fsops/trash.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fsops/beneath.h"
#include "fsops/fd.h"
#include "fsops/paths.h"
#include "lib/text.h"
#include "i18n.h"
#include "shell/platform.h"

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
        // An entry without an object id gets no "item" key at all, which `parse` reads back as
        // absent.
        if (e.item)
            rec["item"] = std::to_string(e.item->dev) + ":" + std::to_string(e.item->ino) + ":" +
                          std::to_string(e.item->born);
        root[id] = std::move(rec);
    }
    // Paths need not be UTF-8; such bytes are written replaced rather than failing the save.
    return root.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {
// Splits "dev:ino:born" into three decimal numbers. "2049:131:0" gives end = 4, 8 and 10, so the
// parts are 2049, 131 and 0. The last part runs to the end of the string, so a fourth field as in
// "1:2:3:4" fails on its colon, and an empty part as in "1:2:" fails because end equals at.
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
            // The limit is tested before the multiplication, so n * 10 + 9 still fits in 64 bits
            // and an overlong number is refused instead of wrapping round to another object's id.
            if (s[i] < '0' || s[i] > '9' || n > (UINT64_MAX - 9) / 10) return std::nullopt;
            n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
        }
        parts[k] = n;
        at = end + 1;
    }
    return ItemId{parts[0], parts[1], parts[2]};
}
}  // namespace

Trash::Parsed Trash::parse(std::string_view text) {
    Parsed out;
    // With exceptions off, a syntax error comes back as a discarded value, which the next test
    // turns into one skipped record and an empty map.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) {
        out.skipped = 1;  // nothing of it could be read
        return out;
    }
    for (const auto& [id, rec] : j.items()) {
        auto bad = [&] { ++out.skipped; };
        if (!rec.is_object()) {
            bad();
            continue;
        }
        auto p = rec.find("path");
        auto m = rec.find("members");
        auto a = rec.find("at");
        // The three end tests come first, because the iterators may only be dereferenced once all
        // three keys are known to exist. A negative or fractional "at" is not an unsigned number
        // and makes the record unreadable.
        if (p == rec.end() || m == rec.end() || a == rec.end() || !p->is_string() || !m->is_array() ||
            !a->is_number_unsigned()) {
            bad();
            continue;
        }
        TrashEntry e;
        e.path = p->get<std::string>();
        bool members_ok = true;
        for (const auto& member : *m) {
            if (!member.is_string()) {
                members_ok = false;
                break;
            }
            e.members.push_back(member.get<std::string>());
        }
        // One member that is no string drops the whole record, so an entry is never kept with a
        // shortened member list.
        if (!members_ok) {
            bad();
            continue;
        }
        e.at = a->get<std::uint64_t>();
        // An "item" that cannot be parsed leaves the entry without an object id and does not count
        // as skipped, so it does not cause the file to be set aside.
        if (auto it = rec.find("item"); it != rec.end()) e.item = parse_item(*it);
        out.map[id] = std::move(e);
    }
    return out;
}

namespace {
// "<file>.verworfen-<UTC time>", with "-2", "-3"… when that is taken.
fs::path set_aside_name(const fs::path& file) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    fs::path base = file;
    base += std::string(".verworfen-") + stamp;
    fs::path candidate = base;
    struct stat st {};
    // lstat also counts a dangling link as taken. Each round starts again from the base name, so
    // the suffixes run "-2", "-3" and do not pile up as "-2-3".
    for (int k = 2; ::lstat(candidate.c_str(), &st) == 0; ++k) {
        candidate = base;
        candidate += "-" + std::to_string(k);
    }
    return candidate;
}
}  // namespace

std::shared_ptr<Trash> Trash::load(const fs::path& file) {
    auto trash = std::make_shared<Trash>(file);
    // Cleared before the thread starts and before anyone else has the pointer, so no lock is
    // needed and no caller can see the index as ready too early. An index made directly with the
    // constructor starts out ready.
    trash->ready_ = false;
    // Read on a thread of its own: a large index must not hold up start-up; every use waits.
    std::thread([trash] { trash->read_file_now(); }).detach();
    return trash;
}

void Trash::read_file_now() {
    // Reads at most 256 MiB. Reading and parsing run before the lock is taken; callers meanwhile
    // wait on `ready_`, not on a held mutex.
    auto bytes = read_file(file_, std::size_t{256} << 20);
    Parsed parsed;
    // A file that is simply missing takes neither branch: `parsed` stays empty with nothing
    // skipped, so nothing is renamed or written.
    if (bytes) parsed = parse(as_chars(*bytes));
    else if (!bytes.error().not_found()) {
        // A link, FIFO, folder or oversized file at the index's name is kept aside untouched, so
        // that the next save neither writes through it nor replaces anything readable.
        std::error_code ec;
        fs::rename(file_, set_aside_name(file_), ec);
    }
    std::lock_guard g(lock_);
    map_ = std::move(parsed.map);
    if (parsed.skipped > 0) {
        // The damaged file is kept for inspection under a name no later damage overwrites, and
        // what could be read is written back at once, so it survives the next start too.
        std::error_code ec;
        // The rename has to come before the save, which writes to the same name and would
        // otherwise replace the damaged file.
        fs::rename(file_, set_aside_name(file_), ec);
        save();
    }
    // Must be reached on every path, including a failed read, since each index operation waits for
    // it. The waiters go on once the guard releases the mutex at the end of the function.
    ready_ = true;
    ready_cv_.notify_all();
}

std::unique_lock<std::mutex> Trash::ready_lock() const {
    std::unique_lock g(lock_);
    // The predicate covers both spurious wake-ups and the usual case where the file was read long
    // ago. The lock is handed to the caller, so the map stays guarded until the caller's own
    // variable goes out of scope.
    ready_cv_.wait(g, [this] { return ready_; });
    return g;
}

void Trash::save() {
    try {
        (void)replace_file(file_, serialise(map_));
    } catch (const std::exception&) {
        // Dropped on purpose: the map stays the authority and the next change writes it all.
    }
}

void Trash::insert(const std::string& id, TrashEntry entry) {
    auto g = ready_lock();
    map_[id] = std::move(entry);
    save();
}

// After this returns, the answered copy is the only one left: the entry is already gone from the
// map and the save has been attempted. A caller whose next step fails has to `insert` it again to
// keep it.
std::optional<TrashEntry> Trash::take(const std::string& id) {
    auto g = ready_lock();
    auto it = map_.find(id);
    if (it == map_.end()) return std::nullopt;
    // Moved out before the erase, which destroys the stored entry.
    TrashEntry e = std::move(it->second);
    map_.erase(it);
    save();
    return e;
}

std::optional<TrashEntry> Trash::get(const std::string& id) const {
    auto g = ready_lock();
    auto it = map_.find(id);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

std::map<std::string, std::vector<std::string>> Trash::members() const {
    auto g = ready_lock();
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
    // All six fields must be read, otherwise the date counts as unknown (0). Text after the
    // seconds is ignored.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &se) != 6) return 0;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // Minus one lets mktime decide whether summer time applied on that date, as the text carries
    // no zone.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(t);
}

bool is_real_dir(const fs::path& p, bool sticky) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return !sticky || (st.st_mode & S_ISVTX);
}

// Collects the trash folders that exist now and creates none. A folder reachable through several
// mounts is listed once, by device and inode. The home trash is added first, so if it turns up
// again below a mount point it keeps its empty `top`.
std::vector<TrashDir> trash_dirs() {
    std::vector<TrashDir> out;
    std::set<std::pair<dev_t, ino_t>> seen;
    auto add = [&](fs::path dir, fs::path top) {
        struct stat st {};
        // lstat makes a link in place of a trash folder fail the folder test, so it is left out.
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
            // Both forms are tried for each mount, because items may lie in either one.
            if (is_real_dir(top / ".Trash", /*sticky=*/true)) add(top / ".Trash" / uid, top);
            add(top / (".Trash-" + uid), top);
        }
        ::endmntent(f);
    }
    return out;
}

// Turns one info file into an `Item`, or nothing when it has no usable path or its item is
// missing. Keys count only inside the "[Trash Info]" group, and if a key is repeated the last one
// wins.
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
    // A relative path belongs to the volume's top folder: with top "/media/usb", "docs/a.txt"
    // becomes "/media/usb/docs/a.txt". In the home trash, which has no top, it stays as written.
    item.original = fs::path(*path).is_absolute() || t.top.empty() ? fs::path(*path) : t.top / *path;
    auto comps = components(item.original.native());
    if (comps.empty() || comps.back() == "/") return std::nullopt;
    item.name = utf8_lossy(comps.back());
    std::string origin;
    // Joins all components but the last. The root is set without adding a separator, so "/",
    // "home", "a", "b.txt" grows as "/", "/home", "/home/a". `find` builds its parent the same
    // way, and the two must stay comparable.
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
    item.where = t;
    item.info_name = info_name;
    // Ten is the length of ".trashinfo", so "a.txt.trashinfo" gives "a.txt". `list` passes only
    // longer names with that ending, which keeps the subtraction from going below zero.
    item.file_name = info_name.substr(0, info_name.size() - 10);
    item.info = t.dir / "info" / info_name;
    item.file = t.dir / "files" / item.file_name;
    item.id = id_of(item.file);
    if (!item.id) return std::nullopt;  // an info file without its item is no trashed item
    return item;
}

std::string gone_text() {
    return i18n::tr("Im Papierkorb des Systems nicht mehr vorhanden.", "No longer in the system trash.");
}


// Opens "files" or "info" of a trash folder. Below the trusted start (the per-user data folder,
// or the volume's top folder) no name is followed through a link, so that a trash folder on a
// shared volume cannot be swapped for a link to somewhere else.
Result<Fd> open_trash(const TrashDir& t, const char* sub, bool create) {
    // For top "/media/usb" and dir "/media/usb/.Trash-1000" the walk starts at the top and steps
    // through ".Trash-1000" and then `sub`. For the home trash it starts at the trash folder
    // itself and takes only the `sub` step.
    fs::path start = t.top.empty() ? t.dir : t.top;
    std::vector<std::string> names;
    if (!t.top.empty())
        for (const auto& n : t.dir.lexically_relative(t.top)) names.push_back(n.native());
    names.emplace_back(sub);
    if (create && t.top.empty()) {
        std::error_code ec;
        fs::create_directories(start, ec);
        if (!ec) ::chmod(start.c_str(), 0700);
    }
    Fd dir(::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return last_os_error();
    for (const auto& n : names) {
        // Such names would step sideways or upwards instead of down. A "." appears when the trash
        // folder equals its top folder.
        if (n == "." || n == ".." || n.empty()) return os_error(EINVAL);
        Fd next(::openat(dir.get(), n.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT && create) {
            // EEXIST means that someone else made the folder in the meantime, which is fine: the
            // second open still refuses a link or a plain file.
            if (::mkdirat(dir.get(), n.c_str(), 0700) != 0 && errno != EEXIST) return last_os_error();
            next = Fd(::openat(dir.get(), n.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.valid()) return last_os_error();
        dir = std::move(next);
    }
    return dir;
}

// The trash for an item on the device `dev`: the home trash on its own device, else the trash
// folder at the top of the item's volume (".Trash/<uid>" where the administrator made ".Trash",
// else ".Trash-<uid>").
Result<TrashDir> trash_for(dev_t dev) {
    // The home trash is created first, because its device can only be compared once it exists.
    const fs::path home = home_trash();
    {
        std::error_code ec;
        fs::create_directories(home, ec);
        struct stat st {};
        if (::stat(home.c_str(), &st) == 0 && st.st_dev == dev) return TrashDir{home, {}};
    }
    fs::path top;
    if (FILE* f = ::setmntent("/proc/self/mounts", "r")) {
        struct mntent entry;
        char buf[4096];
        while (::getmntent_r(f, &entry, buf, sizeof buf)) {
            struct stat st {};
            if (::stat(entry.mnt_dir, &st) != 0 || st.st_dev != dev) continue;
            // Of several mounts of the same device the one with the longest path is taken; among
            // equally long ones the first stays.
            if (top.empty() || std::string_view(entry.mnt_dir).size() > top.native().size()) top = entry.mnt_dir;
        }
        ::endmntent(f);
    }
    if (top.empty())
        return own_error(i18n::tr("Für diesen Ort gibt es keinen Papierkorb.", "There is no trash for this location."));
    const std::string uid = std::to_string(::getuid());
    // Without the sticky bit, users sharing the folder could rename or remove each other's
    // subfolders, so such a ".Trash" is passed over.
    if (is_real_dir(top / ".Trash", /*sticky=*/true)) return TrashDir{top / ".Trash" / uid, top};
    return TrashDir{top / (".Trash-" + uid), top};
}

std::string deletion_date() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S", &tm);
    return out;
}

// The Path= value: relative to the volume's top folder in a volume's trash, else absolute.
std::string info_path(const std::string& path, const TrashDir& t) {
    std::string value = path;
    // A relative value stays valid when the volume is later mounted elsewhere, since `read_info`
    // joins it to the current top folder. A path outside the top stays absolute.
    if (!t.top.empty() && inside(path, t.top.native())) value = fs::path(path).lexically_relative(t.top).native();
    return text::percent_encode(value, "/");
}

Refused message(std::string text) { return Refused{Refused::Kind::message, std::move(text)}; }
}  // namespace

fs::path home_trash() {
    // The same folder GIO's trash uses: "Trash" in the per-user data folder.
    return shell::user_data_home() / "Trash";
}

std::optional<ItemId> id_at(int dir, const std::string& name) {
    struct statx x {};
    if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &x) != 0) return std::nullopt;
    ItemId id;
    // Major and minor number share one value: major 8, minor 1 gives 8 * 2^32 + 1 = 34359738369.
    // The index file stores this number, so another packing would no longer match saved entries.
    id.dev = (static_cast<std::uint64_t>(x.stx_dev_major) << 32) | x.stx_dev_minor;
    id.ino = x.stx_ino;
    // The kernel reports in the mask whether it filled in the birth time; without it `born` stays
    // 0. Two seconds and 5 ns become 2000000005.
    if (x.stx_mask & STATX_BTIME)
        id.born = static_cast<std::uint64_t>(x.stx_btime.tv_sec) * 1'000'000'000u + x.stx_btime.tv_nsec;
    return id;
}

std::optional<ItemId> id_of(const fs::path& path) { return id_at(AT_FDCWD, path.native()); }

std::optional<Refused> delete_at(const Place& item, const std::string& path) {
    struct stat st {};
    // This state serves twice: its device chooses the trash, and device and inode are compared
    // again after the move.
    if (!item.stat(st)) return message(last_os_error().text);
    auto where = trash_for(st.st_dev);
    if (!where) return message(where.error().text);
    auto files = open_trash(*where, "files", true);
    if (!files) return message(files.error().text);
    auto info = open_trash(*where, "info", true);
    if (!info) return message(info.error().text);
    const std::string text = "[Trash Info]\nPath=" + info_path(path, *where) + "\nDeletionDate=" + deletion_date() + "\n";
    for (int k = 1; k < 10000; ++k) {
        // The names tried are "a.txt", "a.txt.2", "a.txt.3" and so on up to "a.txt.9999".
        const std::string name = k == 1 ? item.name : item.name + "." + std::to_string(k);
        const std::string info_name = name + ".trashinfo";
        // O_EXCL makes creating the info file the reservation of the name: of two programs
        // trashing the same name at once, only one succeeds and the other goes on to the next
        // number.
        Fd record(::openat(info->get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!record.valid()) {
            if (errno == EEXIST) continue;
            return message(last_os_error().text);
        }
        struct stat there {};
        // An item can lie under "files" without an info file. Its name is not reused, and the
        // record just made is taken back.
        if (::fstatat(files->get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            ::unlinkat(info->get(), info_name.c_str(), 0);
            continue;
        }
        // The record is written and synced before the item moves. If the program stops in between,
        // what remains is a record without an item, which `read_info` leaves out.
        if (int e = write_all(record.get(), text.data(), text.size()); e || ::fsync(record.get()) != 0) {
            ::unlinkat(info->get(), info_name.c_str(), 0);
            return message(os_error(e ? e : errno).text);
        }
        record.close();
        // The entry of the opened folder goes into the trash by a rename, so it stays the same
        // object; something swapped in under its name since it was examined is put back.
        if (::renameat2(item.dir.get(), item.name.c_str(), files->get(), name.c_str(), RENAME_NOREPLACE) != 0) {
            // Saved at once, because the unlink below may overwrite errno. EEXIST here means that
            // the name was taken after the check above, so the next number is tried.
            int e = errno;
            ::unlinkat(info->get(), info_name.c_str(), 0);
            if (e == EEXIST) continue;
            return message(os_error(e).text);
        }
        // A rename keeps device and inode, so a difference shows that another object was moved. It
        // goes back only if its old name is still free, and the caller gets the text for EAGAIN.
        struct stat moved {};
        if (::fstatat(files->get(), name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || moved.st_dev != st.st_dev ||
            moved.st_ino != st.st_ino) {
            ::renameat2(files->get(), name.c_str(), item.dir.get(), item.name.c_str(), RENAME_NOREPLACE);
            ::unlinkat(info->get(), info_name.c_str(), 0);
            return message(os_error(EAGAIN).text);
        }
        return std::nullopt;
    }
    // Reached only when all 9999 names were taken.
    return message(os_error(EEXIST).text);
}

std::optional<Refused> delete_path(const std::string& path) {
    fs::path p(path);
    // Only the parent is opened, so a link as last component goes into the trash itself, not its
    // target. A bare file name has an empty parent and fails here.
    Fd dir(::open(p.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return message(last_os_error().text);
    return delete_at(Place{std::move(dir), p.filename().native(), path}, path);
}

Result<std::vector<Item>> list() {
    std::vector<Item> out;
    for (const auto& t : trash_dirs()) {
        Dir d(::opendir((t.dir / "info").c_str()));
        if (!d.get()) continue;  // a trash folder without an info folder holds nothing
        while (dirent* e = ::readdir(d.get())) {
            std::string name = e->d_name;
            // The length test drops a file called just ".trashinfo", which would leave an empty
            // item name.
            if (name.size() <= 10 || !name.ends_with(".trashinfo")) continue;
            if (auto item = read_info(t, name)) out.push_back(std::move(*item));
        }
    }
    return out;
}

Result<Item> find(const std::string& path, std::uint64_t at, const std::optional<ItemId>& id) {
    auto comps = components(path);
    if (comps.empty() || comps.back() == "/" || comps.back() == "..")
        return own_error(i18n::tr("Kein Dateiname.", "No file name."));
    // Goes through the same replacement of invalid bytes as `Item::name`, as otherwise such a name
    // would never match.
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
    // The index keeps milliseconds, the info files whole seconds: 1700000000999 becomes
    // 1700000000.
    const std::int64_t target = static_cast<std::int64_t>(at / 1000);
    auto items = list();
    if (!items) return items.error();
    const Item* best = nullptr;
    std::uint64_t best_gap = 0;
    for (const auto& item : *items) {
        if (item.name != name || !same_path(item.origin, parent)) continue;
        // With an id given, an item of the same name and folder but another identity is passed
        // over, even if its time fits exactly.
        if (id && item.id != id) continue;
        std::int64_t diff = item.deleted - target;
        std::uint64_t gap = diff < 0 ? static_cast<std::uint64_t>(-diff) : static_cast<std::uint64_t>(diff);
        // The smallest distance in either direction wins: for target 105, an item deleted at 107
        // (gap 2) beats one at 100 (gap 5). On a tie the one listed first stays.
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
    // Answers a copy, since `best` points into the local list.
    return *best;
}

Status restore_to(const Item& item, const Place& back, const std::string& shown) {
    auto files = open_trash(item.where, "files", false);
    if (!files) return files.error();
    // Not being able to open "info" does not stop the restore; the record then stays behind, and
    // `list` leaves it out once its item is gone. The record is removed only after the move
    // succeeded, so a failed move keeps the item listed.
    auto info = open_trash(item.where, "info", false);
    Place in_trash{std::move(*files), item.file_name, item.file.native()};
    CopyLog log;
    // The move refuses anything standing at the original place, and its rename never replaces.
    if (auto s = move_places(nullptr, in_trash, item.file.native(), back, shown, log); !s) return s;
    if (info) ::unlinkat(info->get(), item.info_name.c_str(), 0);
    return {};
}

Status restore(const std::string& path, std::uint64_t at, const std::optional<ItemId>& id) {
    auto item = find(path, at, id);
    if (!item) return item.error();
    fs::path original = item->original;
    std::error_code ec;
    // Makes the original folder again if it was deleted since. The error code is not looked at
    // because the open below fails if the folder is still missing.
    fs::create_directories(original.parent_path(), ec);
    Fd dir(::open(original.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return last_os_error();
    return restore_to(*item, Place{std::move(dir), original.filename().native(), original.native()}, original.native());
}

Status purge(const std::string& path, std::uint64_t at, const std::optional<ItemId>& id) {
    auto item = find(path, at, id);
    if (!item) return item.error();
    auto files = open_trash(item->where, "files", false);
    if (!files) return files.error();
    // If the removal fails, the info file stays, so what is left under that name can still be
    // found and purged again.
    if (auto s = remove_at(files->get(), item->file_name); !s) return s;
    if (auto info = open_trash(item->where, "info", false)) ::unlinkat(info->get(), item->info_name.c_str(), 0);
    return {};
}

}  // namespace os_trash

}  // namespace fsops
