// The file index: one folder tree per physical place of the storage roots, kept in memory and
// in "file-index.bin", rebuilt in the background at the lowest priority, kept current folder by
// folder, listed page by page and searched by name.
//
// `index::FileIndex` is one shared service for the process (created with `FileIndex::create`,
// held by a shared handle). Every thread reaches it: the command workers, the rebuild threads,
// the watchers' batch thread and sweeper, the saver and the full-text worker.
//
// Locks: `refresh` serialises folder refreshes (taken before `trees`); `trees` (read/write)
// guards every place's tree; the layout and the per-root overrides
// have read/write locks of their own; the builds under way, the progress counters, the listing
// cache and the two callback slots each have a mutex. Lock order where two are held: `trees`
// before the listing cache; `trees` before `overrides`. No index lock is held while a callback
// runs, so callbacks may call back into the index.
//
// The module lives in `drovanta_projects::index` because the C library declares a global
// function `index` (<strings.h>), which a top-level namespace of that name would collide with.
// Code in `drovanta_projects` writes `index::FileIndex`; other modules alias it inside their own
// namespace: `namespace index = drovanta_projects::index;`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json.h"

#include "fsops/fsops.h"
#include "fsops/links.h"
#include "fsops/list.h"
#include "index/tree.h"
#include "lib/command.h"
#include "places.h"
#include "scope.h"

namespace drovanta_projects::index {

// ---------------------------------------------------------------------------------------------
// Records of the interface
// ---------------------------------------------------------------------------------------------

struct Item {
    std::string root_id;
    std::string rel;
    std::string name;
    bool folder = false;
    std::uint64_t size = 0;
    std::uint64_t mtime_ms = 0;
    fsops::Cloud cloud = fsops::Cloud::none;
    std::optional<std::uint32_t> count;  // folders only
    bool hidden = false;
};
void to_json(cmd::Json& j, const Item& item);
Item item(std::string root_id, const Tree& tree, std::uint32_t slot, std::string rel);

struct Page {
    std::uint64_t total = 0;
    std::uint64_t offset = 0;
    std::uint64_t generation = 0;
    std::vector<Item> items;
};
void to_json(cmd::Json& j, const Page& page);

struct RootStatus {
    std::string root_id;
    std::string path;
    bool ready = false;
    bool building = false;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t generation = 0;
};
void to_json(cmd::Json& j, const RootStatus& s);

enum class SortKey { name, modified, size, type };
void from_json(const cmd::Json& j, SortKey& key);

struct SearchScope {
    std::vector<std::string> roots;
    std::optional<std::string> root_id;
    std::optional<std::string> rel;
    std::optional<std::string> kind;
};
void from_json(const cmd::Json& j, SearchScope& scope);

struct Hits {
    std::uint64_t total = 0;
    std::vector<Item> items;
    std::uint64_t micros = 0;
};
void to_json(cmd::Json& j, const Hits& hits);
// The JSON text of `to_json(hits)`, byte for byte, written without building the document.
std::string hits_text(const Hits& hits);

// ---------------------------------------------------------------------------------------------
// The service
// ---------------------------------------------------------------------------------------------

struct DirStamps {
    std::string base;
    std::vector<std::pair<std::string, std::uint64_t>> dirs;  // (place-relative folder, mtime)
};

// One file for the full-text indexer.
struct LocalFile {
    std::string place;
    std::string base;
    std::string rel;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
};

class FileIndex : public std::enable_shared_from_this<FileIndex> {
public:
    using ChangeCallback = std::function<void(const std::string& root_id)>;
    using AddedCallback = std::function<void(const std::string& root_id, const std::vector<std::string>& rels)>;

    // The service with no places, no callbacks and nothing read; `index_file` is where it
    // loads and saves its trees ("file-index.bin" in the cache folder; none: nothing is kept).
    // `reader` gives the attribute bits of entries; none means 0 for all, as on this platform.
    static std::shared_ptr<FileIndex> create(std::optional<std::filesystem::path> index_file,
                                             fsops::AttributeReader reader = {});

    FileIndex(const FileIndex&) = delete;
    FileIndex& operator=(const FileIndex&) = delete;

    // Callbacks, replacing the one installed before. They run on the thread that caused the
    // change, with no index lock held.
    void on_change(ChangeCallback cb);
    void on_added(AddedCallback cb);

    // Sets the dirty flag and calls the change callback for every root id, in order.
    void changed(const std::vector<std::string>& root_ids);

    places::Shared layout() const;
    // Installs a layout: keeps the trees of remaining places, adds new places (from the index
    // file where it holds their folder), rebuilds the new ones in the background.
    void set_layout(places::Shared layout);
    // Installs the per-root include/exclude lists; rebuilds the ready places whose rules change.
    void set_overrides(const fsops::Overrides& overrides);
    // The reading rules of one place: its roots' prefixes and their overrides.
    Rules scope_for(const places::Layout& layout, std::string_view place_id) const;

    // Requests a background build of the place (dropped while one for the same path runs).
    void rebuild(const std::string& place_id, const std::string& path);
    // Re-reads the listed place-relative folders (or, without a list, rebuilds the place).
    void refresh_place(const std::string& place_id, const std::optional<std::vector<std::string>>& dirs);
    // Re-reads the folders holding these absolute paths (those changed by file operations).
    void touch_paths(const std::vector<std::string>& paths);
    // The stored times of the folders the index reads by itself, place folder first; nothing
    // while the place builds or is not ready.
    std::optional<DirStamps> dir_stamps(const std::string& place_id) const;
    void set_dir_mtimes(const std::string& place_id,
                        const std::vector<std::pair<std::string, std::uint64_t>>& stamps);

    // Reads an excluded folder that was not read, so that it can be browsed; true when it did.
    bool open_dir(const std::string& root_id, const std::string& rel);
    // The entries below a root's folder from the tree, or nothing when the tree cannot be
    // trusted (rebuild under way, place not watched, not ready, folder not found).
    std::optional<std::vector<fsops::ScanEntry>> scan(const std::string& root_id, const std::string& rel,
                                                      std::optional<std::uint32_t> max_depth,
                                                      const std::function<bool(std::string_view place)>& watched) const;
    // The root a full-text document belongs to, with its root-relative path.
    std::optional<std::pair<std::string, std::string>> owner_of(const std::string& place_id,
                                                                const std::string& path,
                                                                const std::vector<std::string>& root_ids) const;
    // The files the full-text indexer reads: live files outside excluded folders, no
    // executables, no online-only placeholders, accepted by `wanted` (name, size).
    std::vector<LocalFile> local_files(const std::function<bool(std::string_view, std::uint64_t)>& wanted) const;

    std::optional<Page> list(const std::string& root_id, const std::string& rel, SortKey sort, bool desc,
                             std::uint64_t offset, std::uint64_t limit) const;
    std::optional<Item> stat(const std::string& root_id, const std::string& rel) const;
    std::vector<std::optional<Item>> stats(const std::string& root_id, const std::vector<std::string>& rels) const;
    std::vector<RootStatus> status() const;
    Hits search(std::string_view query, const SearchScope& scope, std::size_t limit) const;

    // Hands newly found place-relative paths to the added callback, one call per root.
    void report_added(const std::string& place_id, const std::vector<std::string>& paths);

    // Writes the index file when the trees changed since the last save.
    fsops::Status save_if_dirty();
    bool dirty() const { return dirty_.load(); }

    // Waits until no rebuild thread of this index is running (tests and benchmarks).
    void wait_builds() const;
    // Bytes held by all trees (benchmarks).
    std::size_t memory_bytes() const;

private:
    FileIndex(std::optional<std::filesystem::path> index_file, fsops::AttributeReader reader);

    struct Entry {
        Tree tree;
        bool ready = false;
    };
    struct Base {
        const std::string* place;
        const Entry* entry;
        std::uint32_t slot;
    };
    std::optional<Base> base(const places::Layout& layout, const std::string& root_id) const;
    // The status of every root from the trees, without the builds under way; `trees` held.
    std::vector<RootStatus> tree_status(const places::Layout& layout) const;
    void changed_place(const places::Layout& layout, std::string_view place_id);
    void call_change(const std::vector<std::string>& root_ids) const;
    void run_rebuild(const std::string& place_id, const std::string& path, Rules rules,
                     std::shared_ptr<std::atomic<std::uint64_t>> counter);
    void end_build(const std::string& place_id, const std::string& path,
                   const std::shared_ptr<std::atomic<std::uint64_t>>& counter);

    const std::optional<std::filesystem::path> index_path_;
    const fsops::AttributeReader reader_;

    mutable std::shared_mutex trees_lock_;
    std::map<std::string, Entry> trees_;
    // Refreshes of folders run one at a time: each reads the disk before it takes `trees`, and
    // a listing read earlier must never be applied over one read later.
    std::mutex refresh_lock_;

    mutable std::shared_mutex layout_lock_;
    places::Shared layout_;

    mutable std::shared_mutex overrides_lock_;
    fsops::Overrides overrides_;

    mutable std::mutex building_lock_;
    std::map<std::string, std::string> building_;
    mutable std::mutex counters_lock_;
    std::map<std::string, std::shared_ptr<std::atomic<std::uint64_t>>> counters_;

    struct CacheKey {
        std::string place;
        std::uint32_t slot;
        SortKey sort;
        bool desc;
        auto operator<=>(const CacheKey&) const = default;
    };
    struct CacheValue {
        std::uint64_t instance;
        std::uint64_t generation;
        std::shared_ptr<const std::vector<std::uint32_t>> order;
    };
    mutable std::mutex cache_lock_;
    mutable std::map<CacheKey, CacheValue> cache_;

    // The last status read from the trees, for callers that come while a refresh holds them.
    mutable std::mutex status_lock_;
    mutable places::Shared status_layout_;
    mutable std::vector<RootStatus> status_snapshot_;

    mutable std::mutex change_lock_;
    std::shared_ptr<const ChangeCallback> change_cb_;
    mutable std::mutex added_lock_;
    std::shared_ptr<const AddedCallback> added_cb_;

    std::atomic<bool> dirty_{false};

    mutable std::mutex inflight_lock_;
    mutable std::condition_variable inflight_cv_;
    int inflight_ = 0;
};

// Starts the thread "drovanta-index-save", which saves a changed index every 15 s for as long as
// the process runs. A thread that cannot be started is not reported.
void start_saver(std::shared_ptr<FileIndex> index);

// The commands files_index_list, files_index_search, files_index_stat, files_index_stats,
// files_index_status and files_added_take.
std::span<const cmd::Row> commands();

}  // namespace drovanta_projects::index
