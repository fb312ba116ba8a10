// Folder listing and scans: the raw listing shared with the file index and the watchers, the
// names that are never shown, the live scan answered by `files_scan`, and the size and time
// stamps that every file command reports.
//
// Stateless and lock-free; every function blocks its calling thread on the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "lib/json.h"

#include "fsops/fsops.h"

namespace fsops {

// One raw folder entry.
struct Listed {
    std::string name;  // invalid UTF-8 replaced
    std::string disk_name;  // the name's bytes as the system gave them, for opening it again
    std::uint64_t size = 0;
    std::uint64_t mtime_ms = 0;
    std::uint64_t birthtime_ms = 0;
    std::uint32_t attributes = 0;
    bool is_dir = false;
};

// Reads the file-attribute word (Windows bits: 0x1000 offline, 0x40000 recall on open, 0x80000
// pinned, 0x400000 recall on data access) of an entry; this platform has none.
using AttributeReader = std::function<std::uint32_t(const std::filesystem::path&, const struct stat&)>;
std::uint32_t real_attributes(const std::filesystem::path& path, const struct stat& st);

enum class Cloud { none, online, pinned };
Cloud cloud_of(std::uint32_t attributes);

// Names never listed or indexed: Thumbs.db, .DS_Store, desktop.ini (any case), Office lock
// files "~$…", LibreOffice locks ".~lock…" and the atomic replace's "….drovanta-part".
bool is_junk(std::string_view name);

// The entries of one folder in the system's order, without junk names and without links (never
// followed, never listed); entries that cannot be read are skipped. Fails only when the folder
// cannot be opened; it is reached through no link, so a link anywhere on `dir` fails (ELOOP).
Result<std::vector<Listed>> list_dir(const std::filesystem::path& dir,
                                     const AttributeReader& attributes = real_attributes);

// `list_dir` of an open folder (any descriptor of it); `shown` is its path for the attribute
// reader. Entries are examined in that folder, never by path.
Result<std::vector<Listed>> list_dir_at(int dir, const std::filesystem::path& shown,
                                        const AttributeReader& attributes = real_attributes);

// One entry of a scan answer.
struct ScanEntry {
    std::string rel;
    bool folder = false;
    std::uint64_t size = 0;
    std::uint64_t mtime_ms = 0;
    std::uint64_t birthtime_ms = 0;
    Cloud cloud = Cloud::none;
    bool hidden = false;
};
void to_json(cmd::Json& j, const ScanEntry& e);

// A file's change stamp.
struct Stamp {
    std::uint64_t size = 0;
    std::uint64_t mtime_ms = 0;
};
void to_json(cmd::Json& j, const Stamp& s);

// Milliseconds since 1970 of a system time: 0 before 1970, the largest value on overflow.
std::uint64_t millis(const struct timespec& t);
std::uint64_t millis(const std::optional<struct timespec>& t);

// The stamp of a path, links followed.
Result<Stamp> stamp_of(const std::filesystem::path& path);

// The live scan below `base`: nothing when the base is not a folder; an empty list when `rel`
// names no folder; "Ungültiger Pfad." / "Invalid path." when `rel` holds a ".." piece. Never a
// partial list together with an error.
Result<std::optional<std::vector<ScanEntry>>> scan(const std::filesystem::path& base,
                                                   const std::optional<std::string>& rel,
                                                   std::optional<std::uint32_t> max_depth);

// Appends the entries below `dir` (pre-order, depth first); fails only when `dir` itself cannot
// be listed. A sub-folder that cannot be listed contributes only its own entry.
Status walk(const std::filesystem::path& dir, const std::string& prefix, std::uint32_t max_depth,
            std::uint32_t depth, std::vector<ScanEntry>& out);

// `walk` from an open folder; each sub-folder is opened in its parent without following a link.
Status walk_at(int dir, const std::filesystem::path& shown, const std::string& prefix, std::uint32_t max_depth,
               std::uint32_t depth, std::vector<ScanEntry>& out);

// "rel" trimmed of "/" at both ends.
std::string trim_rel(std::string_view rel);

}  // namespace fsops
