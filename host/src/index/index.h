// The file index: one folder tree per physical place of the storage roots, kept in memory and
// in "file-index.bin", rebuilt in the background at the lowest priority, kept current folder by
// folder, listed page by page and searched by name.
//
// `index::FileIndex` is one shared service for the process (created with `FileIndex::create`,
// held by a shared handle). Every thread reaches it: the command workers, the rebuild threads,
// the watchers' batch thread and sweeper, the saver and the full-text worker.
//
// Locks: `trees` (read/write) guards every place's tree; the layout and the per-root overrides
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

#include <nlohmann/json.hpp>

#include "fsops/fsops.h"
#include "fsops/links.h"
#include "fsops/list.h"
#include "lib/command.h"
#include "places.h"
#include "scope.h"

namespace drovanta_projects::index {

// Attribute bit of a folder that is only a cloud placeholder: its contents are never read by a
// build, a fill or a sweep.
inline constexpr std::uint32_t kRecallOnOpen = 0x40000;
// Attribute bits of files that are not on this device (offline, recall on open, recall on data
// access).
inline constexpr std::uint32_t kOnlineMask = 0x441000;

// The search key of a name or query: ASCII and the Latin-1 letters in lower case without
// accents ("ß" as "ss"), every other character in its Unicode lower case, character by character.
std::string fold(std::string_view text);

// The sibling order on (folded, name) pairs: folded names with runs of digits compared as
// numbers, then the names as found on disk byte by byte. Negative, zero or positive.
int compare_names(std::string_view folded_a, std::string_view name_a, std::string_view folded_b,
                  std::string_view name_b);

// One node of a tree. The name texts live in the tree's arenas (`Tree::name`, `Tree::folded`).
struct Node {
    std::uint64_t size = 0;   // bytes; 0 for folders
    std::uint64_t mtime = 0;  // milliseconds since 1970; 0 when unknown
    std::uint64_t birth = 0;  // milliseconds since 1970; 0 when unknown
    std::uint64_t name_at = 0;
    std::uint32_t parent = 0;
    std::uint32_t attrs = 0;
    std::uint32_t rec = kNoRecord;  // the folded name's record in the search arena
    std::uint16_t name_len = 0;
    // Folder exclusion: 0 read normally, 1 excluded and not read, 3 excluded but read.
    std::uint8_t state = 0;
    std::uint8_t flags = 0;

    static constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
    static constexpr std::uint8_t kDir = 1, kLive = 2;
    bool is_dir() const { return flags & kDir; }
    bool live() const { return flags & kLive; }
};

// A node about to be added.
struct Fresh {
    std::string_view name;
    std::string_view folded;
    std::uint64_t size = 0, mtime = 0, birth = 0;
    std::uint32_t parent = 0, attrs = 0;
    std::uint8_t state = 0;
    bool is_dir = false;
};

using Rules = std::shared_ptr<const scope::Scope>;

// One place's folder tree. Slot 0 is the place folder. Every folder's children are kept in
// `by_name` order after a build, fill or refresh of it. Not thread-safe: the index guards it.
class Tree {
public:
    // A tree holding only the place folder, generation 1.
    static Tree scoped(std::string base, Rules rules);

    std::string base;     // the place folder's absolute path
    Rules scope_rules;    // never null
    std::uint64_t generation = 1;

    std::size_t slots() const { return nodes_.size(); }
    const Node& node(std::uint32_t slot) const { return nodes_[slot]; }
    Node& node_mut(std::uint32_t slot) { return nodes_[slot]; }
    std::string_view name(std::uint32_t slot) const {
        const Node& n = nodes_[slot];
        return {names_.data() + n.name_at, n.name_len};
    }
    std::string_view folded(std::uint32_t slot) const;
    std::span<const std::uint32_t> children(std::uint32_t slot) const { return children_[slot]; }
    std::uint64_t live_files() const { return live_files_; }
    std::uint64_t live_dirs() const { return live_dirs_; }
    // A number that differs between any two trees made in this process.
    std::uint64_t instance() const { return instance_; }

    // Stores the node (in the slot released last, if any) and appends it to its parent's
    // children. More slots than 32 bits can number is fatal ("Index zu groß").
    std::uint32_t add(const Fresh& fresh);
    // Removes the node with its whole subtree; the slots go to the free list.
    void remove(std::uint32_t slot);
    // The "/"-separated path of `slot` below `stop` (the place-relative path when `stop` is 0).
    std::string rel_from(std::uint32_t slot, std::uint32_t stop) const;
    // The node at `path` below `start`: each part by exact name, else case-insensitively.
    std::optional<std::uint32_t> find_from(std::uint32_t start, std::string_view path) const;
    // The nearest proper ancestor of `slot` that `is_start` accepts (slot 0 included).
    std::optional<std::uint32_t> owner(std::uint32_t slot,
                                       const std::function<bool(std::uint32_t)>& is_start) const;

    struct Decided {
        std::string folded;
        std::uint8_t state = 0;
        bool descend = false;
    };
    // The scope decision for one listed entry below `parent`.
    Decided decide(const fsops::Listed& entry, std::uint32_t parent) const;
    std::uint32_t add_listed(const fsops::Listed& entry, const Decided& d, std::uint32_t parent);

    // Re-lists one folder against a fresh listing; true when entries were added, removed or
    // changed. New folders are read with `fill`.
    bool refresh_dir(std::uint32_t folder, const std::vector<fsops::Listed>& listing,
                     const fsops::AttributeReader& reader);
    // Reads the whole subtree of `slot` from the disk on the calling thread.
    void fill(std::uint32_t slot, const fsops::AttributeReader& reader);
    // Sorts every children list (in parallel) / one children list by `by_name`.
    void sort_all();
    void sort_children(std::uint32_t slot);
    // Compacts the name arenas when removals left more garbage than live text.
    void maybe_compact();
    // The absolute path of a slot, from the stored names.
    std::string path_of(std::uint32_t slot) const;

    // Search arena access: every folded name of a live node is one record, terminated by a zero
    // byte, in the order the nodes were added; stale records belong to removed nodes.
    std::string_view arena() const { return folded_; }
    std::size_t records() const { return rec_slot_.size(); }
    std::uint64_t record_at(std::size_t rec) const { return rec_at_[rec]; }
    std::uint32_t record_slot(std::size_t rec) const { return rec_slot_[rec]; }
    // The record holding byte `pos` of the arena, searching from record `from` on.
    std::size_t record_of(std::uint64_t pos, std::size_t from) const;
    // How many folded names of live nodes hold each byte value, counted once per name and
    // byte: lets a search look for the rarest byte of a term first.
    std::uint64_t names_with(unsigned char byte) const { return byte_names_[byte]; }
    // A record of a live node (records of removed nodes answer slot 0, which has none).
    bool record_valid(std::size_t rec) const { return rec_slot_[rec] != 0; }

    // Room for this many more nodes and name bytes.
    void reserve(std::size_t nodes, std::size_t name_bytes, std::size_t folded_bytes);
    // Bytes held by this tree's own storage (capacities included).
    std::size_t memory_bytes() const;

private:
    void append_record(std::uint32_t slot, std::string_view folded);
    void count_bytes(std::string_view folded, int delta);
    static std::uint64_t next_instance();

    std::vector<Node> nodes_;
    std::vector<std::vector<std::uint32_t>> children_;
    std::vector<std::uint32_t> free_;
    std::string names_;
    std::string folded_;
    std::vector<std::uint64_t> rec_at_{0};  // one more than there are records
    std::vector<std::uint32_t> rec_slot_;
    std::uint64_t byte_names_[256] = {};
    std::uint64_t dead_bytes_ = 0;
    std::uint64_t live_files_ = 0, live_dirs_ = 0;
    std::uint64_t instance_ = 0;
};

// The sibling order of two nodes of one tree.
int by_name(const Tree& tree, std::uint32_t a, std::uint32_t b);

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
void to_json(nlohmann::json& j, const Item& item);
Item item(std::string root_id, const Tree& tree, std::uint32_t slot, std::string rel);

struct Page {
    std::uint64_t total = 0;
    std::uint64_t offset = 0;
    std::uint64_t generation = 0;
    std::vector<Item> items;
};
void to_json(nlohmann::json& j, const Page& page);

struct RootStatus {
    std::string root_id;
    std::string path;
    bool ready = false;
    bool building = false;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t generation = 0;
};
void to_json(nlohmann::json& j, const RootStatus& s);

enum class SortKey { name, modified, size, type };
void from_json(const nlohmann::json& j, SortKey& key);

struct SearchScope {
    std::vector<std::string> roots;
    std::optional<std::string> root_id;
    std::optional<std::string> rel;
    std::optional<std::string> kind;
};
void from_json(const nlohmann::json& j, SearchScope& scope);

struct Hits {
    std::uint64_t total = 0;
    std::vector<Item> items;
    std::uint64_t micros = 0;
};
void to_json(nlohmann::json& j, const Hits& hits);

// One hit in a bounded collection. `operator<` puts the better hit first: higher score, then the
// earlier place, then the lower slot; a max-heap over it keeps the worst kept hit on top.
struct Ranked {
    std::uint32_t score = 0;
    std::uint64_t place = 0;
    std::uint32_t slot = 0;
    bool operator<(const Ranked& o) const {
        if (score != o.score) return score > o.score;
        if (place != o.place) return place < o.place;
        return slot < o.slot;
    }
};
// Adds `hit` to the heap, which keeps at most `limit` hits: when it is full, only a hit with a
// strictly higher score than the worst kept one gets in (and that one leaves).
void top_k(std::vector<Ranked>& heap, const Ranked& hit, std::size_t limit);

// The score of a folded name against the query terms; 0 is no match. Every term as a substring
// gives 200 or more per term plus a length bonus; otherwise, with `fuzzy`, the terms' bytes as a
// subsequence give at most 150.
std::uint32_t score(std::string_view folded, std::span<const std::string> terms, bool fuzzy);

// ---------------------------------------------------------------------------------------------
// Building, the index file
// ---------------------------------------------------------------------------------------------

// The number of walk workers of a build on a machine with `processors` (0: unknown).
unsigned build_workers(unsigned processors);

// Reads the place folder into a new tree: three levels at most on the calling thread, then the
// rest in parallel walks at the lowest priority; fails only when the place folder itself cannot
// be listed. `progress` counts the files listed so far.
fsops::Result<Tree> build_counted(const std::string& base, const fsops::AttributeReader& reader,
                                  Rules rules, std::atomic<std::uint64_t>& progress);

// The place-relative paths of the counting files of `now` that `before` does not hold (folded
// paths compared), in slot order, at most `limit`.
std::vector<std::string> added_files(const Tree& before, const Tree& now, std::size_t limit);

// The index file's bytes for the given trees, and the trees read back from such bytes.
std::string encode(const std::vector<std::pair<std::string, const Tree*>>& places);
fsops::Result<std::vector<std::pair<std::string, Tree>>> decode(std::string_view bytes);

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

// Lowers the calling thread's scheduling priority to the lowest (nice 19).
void lower_priority();
// Names the calling thread (cut to the system's 15 bytes).
void name_thread(std::string_view name);

}  // namespace drovanta_projects::index
