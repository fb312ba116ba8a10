// The program's trash index over the desktop trash: which of the interface's trash ids lie in
// the trash, where each item came from and when it went, so that exactly that item can be put
// back or deleted for good. Also the backend that talks to the freedesktop.org trash.
//
// `fsops::Trash` is a shared service loaded in set-up from "trash-index.json" in the data
// folder (read on a thread of its own). One mutex guards the map; `insert` and `take` save the
// whole index while holding it,
// so the file always shows a state the map really had. The desktop trash calls
// (`os_trash::…`) are made without that lock. Safe on any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsops/beneath.h"
#include "fsops/fsops.h"

namespace fsops {

// The file-system object a trashed item is: device, inode and birth time (nanoseconds; 0 where
// the file system keeps none). A move into the trash is a rename, so the item in the trash is
// the same object; the birth time tells it apart from a later file that got the freed inode.
struct ItemId {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint64_t born = 0;
    bool operator==(const ItemId&) const = default;
};

struct TrashEntry {
    std::string path;                  // absolute path at the moment of trashing
    std::vector<std::string> members;  // the caller's ids of the items inside a folder
    std::uint64_t at = 0;              // ms since 1970, right after the trash took the item
    // The object that went into the trash, kept as "item" ("dev:ino:born") beside the three keys, so
    // that restore and purge never act on another item of the same name and folder. Absent in
    // entries written without it; those are found by name, folder and time alone.
    std::optional<ItemId> item;
};

class Trash {
public:
    // Reads the index file on a thread of its own (every use waits until it is read). A missing
    // or unreadable file gives an empty index. Records that cannot be read are skipped and the
    // readable ones kept; the damaged file is then set aside as "<name>.verworfen-<UTC time>"
    // and the readable records are written back at once.
    static std::shared_ptr<Trash> load(const std::filesystem::path& file);

    // An empty index kept in `file`.
    explicit Trash(std::filesystem::path file) : file_(std::move(file)) {}

    // Stores the entry under the id (replacing one stored there) and saves the index.
    void insert(const std::string& id, TrashEntry entry);
    // Removes and answers the entry; saves only when one was removed.
    std::optional<TrashEntry> take(const std::string& id);
    // A copy of the entry, left in place.
    std::optional<TrashEntry> get(const std::string& id) const;
    // Every id with a copy of its members.
    std::map<std::string, std::vector<std::string>> members() const;

    // The index file's text for a map (compact JSON, keys "path", "members", "at", "item").
    static std::string serialise(const std::map<std::string, TrashEntry>& map);
    // The readable records of an index file's text and how many could not be read (1 for a
    // text that is no JSON object at all).
    struct Parsed {
        std::map<std::string, TrashEntry> map;
        std::size_t skipped = 0;
    };
    static Parsed parse(std::string_view text);

private:
    void read_file_now();
    std::unique_lock<std::mutex> ready_lock() const;  // `lock_`, once the file has been read
    void save();  // with `lock_` held; failures are dropped, the next change writes again

    std::filesystem::path file_;
    mutable std::mutex lock_;
    mutable std::condition_variable ready_cv_;
    bool ready_ = true;
    std::map<std::string, TrashEntry> map_;
};

// The failure of a trash backend: the volume has no trash, or a text of its own.
struct Refused {
    enum class Kind { no_trash, message } kind = Kind::message;
    std::string detail;
    // The text shown: for `no_trash` "Auf diesem Laufwerk gibt es keinen Papierkorb. Nichts
    // gelöscht." / "This drive has no recycle bin. Nothing was deleted.", else the detail.
    std::string text() const;
};

namespace os_trash {

// A trash folder: the folder holding "files" and "info", and the volume's top folder for
// relative Path= values (empty for the home trash).
struct TrashDir {
    std::filesystem::path dir;
    std::filesystem::path top;
};

// One item of the desktop trash.
struct Item {
    TrashDir where;
    std::string file_name;            // its name under "files"
    std::string info_name;            // its name under "info"
    std::string name;                 // the original file name (invalid UTF-8 replaced)
    std::string origin;               // the folder it was trashed from
    std::int64_t deleted = 0;         // deletion time, seconds since 1970 (0 when unknown)
    std::filesystem::path original;   // the full original path as recorded
    std::filesystem::path file;       // the item under the trash's "files"
    std::filesystem::path info;       // its ".trashinfo"
    std::optional<ItemId> id;
};

// The object at a path, or the entry `name` of the open folder `dir` (not following a link).
std::optional<ItemId> id_of(const std::filesystem::path& path);
std::optional<ItemId> id_at(int dir, const std::string& name);

// Moves the entry of an opened place into the desktop trash (the home trash, or the trash folder
// of the entry's volume), under the freedesktop.org rules: an info file recording `path` and the
// time, then one rename of exactly the entry that was examined. Every failure is a `Message` with
// the system's text; this backend never answers `no_trash`.
std::optional<Refused> delete_at(const Place& item, const std::string& path);
// The same for a path; its folder is opened as the system resolves it.
std::optional<Refused> delete_path(const std::string& path);

// Every item of the home trash and of the mounted volumes' trash folders.
Result<std::vector<Item>> list();

// The item trashed from `path` nearest to `at` (ms), restricted to the object `id` when given.
// Errors: "Kein Dateiname." / "No file name.", "Kein Elternordner." / "No parent folder.",
// "Im Papierkorb des Systems nicht mehr vorhanden." / "No longer in the system trash." (this one
// with the error number ENOENT, so that callers can tell that the item is gone).
Result<Item> find(const std::string& path, std::uint64_t at, const std::optional<ItemId>& id = std::nullopt);

// Puts a found item back at an opened place, never over something that is there now.
Status restore_to(const Item& item, const Place& back, const std::string& shown);

// Puts the item back where it was trashed from, never over something that is there now.
Status restore(const std::string& path, std::uint64_t at, const std::optional<ItemId>& id = std::nullopt);

// Deletes the item for good (the item under "files", then its info file).
Status purge(const std::string& path, std::uint64_t at, const std::optional<ItemId>& id = std::nullopt);

// The home trash folder ("Trash" in the per-user data folder).
std::filesystem::path home_trash();

}  // namespace os_trash

}  // namespace fsops
