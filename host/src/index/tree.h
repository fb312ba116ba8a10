// One place's folder tree as the index keeps it in memory: the name key (`fold`), the sibling
// order, the node slots with their name arenas, and the operations that read folders into it.
// Not thread-safe: `FileIndex` guards every tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fsops/fsops.h"
#include "fsops/list.h"
#include "index/filter.h"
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
// `fold` into `out`, replacing what it held (a walk reuses one buffer for every name).
void fold_into(std::string_view text, std::string& out);

// Ends the process with "Index zu groß" (logged and on standard error): a tree that outgrows
// the 32-bit slots and offsets of its arenas cannot be kept.
[[noreturn]] void too_large();

// The sibling order on (folded, name) pairs: folded names with runs of digits compared as
// numbers, then the names as found on disk byte by byte. Negative, zero or positive.
int compare_names(std::string_view folded_a, std::string_view name_a, std::string_view folded_b,
                  std::string_view name_b);

// One node of a tree. The name texts live in the tree's arenas (`Tree::name`, `Tree::folded`),
// a folder's children in one list of the tree's own (files have none).
//
// Most names differ from their folded key only in a few letters, so the name arena keeps such a
// name as a short edit of the folded record (`kEdited`, `name_len` then counts the edit's bytes)
// instead of a second copy of it.
struct Node {
    std::uint64_t size = 0;   // bytes; 0 for folders
    std::uint64_t mtime = 0;  // milliseconds since 1970; 0 when unknown
    std::uint64_t birth = 0;  // milliseconds since 1970; 0 when unknown
    std::uint32_t name_at = 0;
    std::uint32_t parent = 0;
    std::uint32_t attrs = 0;
    std::uint32_t rec = kNoRecord;    // the folded name's record in the search arena
    std::uint32_t kids = kNoRecord;   // the children's list, none while there are none
    std::uint16_t name_len = 0;
    // Folder exclusion: 0 read normally, 1 excluded and not read, 3 excluded but read.
    std::uint8_t state = 0;
    std::uint8_t flags = 0;

    static constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
    static constexpr std::uint8_t kDir = 1, kLive = 2, kEdited = 4;
    bool is_dir() const { return flags & kDir; }
    bool live() const { return flags & kLive; }
};
static_assert(sizeof(Node) == 48, "a node is held once per entry: keep it small");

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

// A node's name as found on disk: a view into the tree's name arena, or a copy of its own where
// the tree keeps the name as an edit of the folded key. Views from it last as long as it does.
class NameText {
public:
    NameText(std::string_view stored) : view_(stored) {}
    explicit NameText(std::string own) : own_(std::move(own)), owned_(true) {}
    std::string_view view() const { return owned_ ? std::string_view(own_) : view_; }
    operator std::string_view() const { return view(); }
    std::size_t size() const { return view().size(); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    std::string_view view_;
    std::string own_;
    bool owned_ = false;
};

// The edit that makes `name` from `folded` (copied runs, runs in ASCII upper case, characters
// in place of their folded bytes), when it is shorter than the name; false when there is none.
bool name_edit(std::string_view name, std::string_view folded, std::string& edit);
// Appends the name that `edit` makes from `folded`.
void apply_name_edit(std::string_view edit, std::string_view folded, std::string& out);

// How the name arena keeps a name: as its edit of the folded key where that is shorter (the
// bytes are then in `edit`), else as the name itself, cut to 65,535 bytes.
struct StoredName {
    std::string_view bytes;
    bool edited = false;
};
StoredName stored_form(std::string_view name, std::string_view folded, std::string& edit);
// Counts `folded` once for each byte value it holds, as a tree counts its names (`names_with`).
void count_name_bytes(std::string_view folded, std::uint64_t (&names_with)[256]);

// Folders read from the disk ahead of a change, by absolute path (as `Tree::path_of` writes it):
// a fill takes a folder's entries from here when it holds them, and reads the disk otherwise.
using ReadAhead = std::unordered_map<std::string, std::vector<fsops::Listed>>;

// What a refresh needs to know of one current child of the folder it re-lists.
struct KnownChild {
    bool is_dir = false;
    bool placeholder = false;  // a folder with the recall-on-open bit
    std::uint8_t state = 0;
};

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
    NameText name(std::uint32_t slot) const {
        const Node& n = nodes_[slot];
        if (!(n.flags & Node::kEdited)) return NameText(stored(slot));
        std::string out;
        apply_name_edit(stored(slot), folded(slot), out);
        return NameText(std::move(out));
    }
    // Appends the name of `slot` to `out` (without a copy of its own for edited names).
    void append_name(std::string& out, std::uint32_t slot) const {
        if (nodes_[slot].flags & Node::kEdited)
            apply_name_edit(stored(slot), folded(slot), out);
        else
            out.append(stored(slot));
    }
    std::string_view folded(std::uint32_t slot) const;
    std::span<const std::uint32_t> children(std::uint32_t slot) const {
        const std::uint32_t k = nodes_[slot].kids;
        if (k == Node::kNoRecord) return {};
        return lists_[k];
    }
    std::uint64_t live_files() const { return live_files_; }
    std::uint64_t live_dirs() const { return live_dirs_; }
    // A number that differs between any two trees made in this process.
    std::uint64_t instance() const { return instance_; }

    // Stores the node (in the slot released last, if any) and appends it to its parent's
    // children. More slots than 32 bits can number is fatal ("Index zu groß").
    std::uint32_t add(const Fresh& fresh);
    // `add` for a node whose stored name was made beforehand (`stored_form` of its name and
    // folded key) and whose bytes the caller counts with `add_name_counts`: so that a build makes
    // both on its walk workers.
    std::uint32_t add_stored(const Fresh& fresh, StoredName stored);
    void add_name_counts(const std::uint64_t (&names_with)[256]);
    // Removes the node with its whole subtree; the slots go to the free list.
    void remove(std::uint32_t slot);
    // The "/"-separated path of `slot` below `stop` (the place-relative path when `stop` is 0).
    std::string rel_from(std::uint32_t slot, std::uint32_t stop) const;
    // The node at `path` below `start`: each part by exact name, else case-insensitively.
    std::optional<std::uint32_t> find_from(std::uint32_t start, std::string_view path) const;
    // The child of `folder` named `part`, by exact name, else case-insensitively; a miss costs
    // a bisection of the (sorted) children, not a look at each.
    std::optional<std::uint32_t> child_named(std::uint32_t folder, std::string_view part) const;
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
    // The same decision without a tree: below the folder at place-relative `parent_rel` whose
    // exclusion state is `parent_state`.
    static Decided decide_in(const scope::Scope& rules, const std::string& parent_rel, std::uint8_t parent_state,
                             const fsops::Listed& entry);
    std::uint32_t add_listed(const fsops::Listed& entry, const Decided& d, std::uint32_t parent);

    // Re-lists one folder against a fresh listing; true when entries were added, removed or
    // changed. New folders are read with `fill`.
    // Folders that `ahead` holds are taken from it instead of the disk.
    bool refresh_dir(std::uint32_t folder, const std::vector<fsops::Listed>& listing,
                     const fsops::AttributeReader& reader, const ReadAhead* ahead = nullptr);
    // Reads what `refresh_dir` of a folder would read below it for `listing` (its new folders
    // and its recalled placeholders, with their whole subtrees), from the disk, without the
    // tree: so that a refresh reads them before it takes the index's write lock. The folder is
    // at `path` (place-relative `rel`, exclusion state `state`); `known` holds its children now.
    static void read_ahead(const scope::Scope& rules, const std::string& path, const std::string& rel,
                           std::uint8_t state, const std::vector<fsops::Listed>& listing,
                           const std::unordered_map<std::string, KnownChild>& known,
                           const fsops::AttributeReader& reader, ReadAhead& out);
    // The current children of a folder as `read_ahead` needs them.
    std::unordered_map<std::string, KnownChild> known_children(std::uint32_t folder) const;
    // Reads the whole subtree of `slot` on the calling thread, from `ahead` where it holds a
    // folder and from the disk otherwise.
    void fill(std::uint32_t slot, const fsops::AttributeReader& reader, const ReadAhead* ahead = nullptr);
    // Sorts every children list (in parallel) / one children list by `by_name`.
    void sort_all();
    void sort_children(std::uint32_t slot);
    // Sorts the children lists that are not in `by_name` order.
    void sort_unsorted();
    // Room in the children list of `slot` for `more` children, so that a build's lists are made
    // once at their size instead of growing by doubling.
    void reserve_children(std::uint32_t slot, std::size_t more);
    // Gives back the room the children lists hold beyond their children.
    void fit_children();
    // Compacts the name arenas when removals left more garbage than live text, and starts the
    // prefilter of a tree that refreshes made large enough.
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
    // The prefilter over the records, or none while the tree is too small to need one.
    const NameFilter* name_filter() const { return filter_.covered() ? &filter_ : nullptr; }
    // Makes the prefilter anew over every record when the tree has enough of them (after a
    // build or a load, which add their nodes without it; compacting does it by itself).
    void index_names();

    // Room for this many more nodes, stored name bytes (`stored_form`), folded bytes and
    // children's lists.
    void reserve(std::size_t nodes, std::size_t name_bytes, std::size_t folded_bytes, std::size_t folders = 0);
    // Bytes held by this tree's own storage (capacities included).
    std::size_t memory_bytes() const;

private:
    // The bytes the name arena holds for `slot`: its name, or its edit.
    std::string_view stored(std::uint32_t slot) const {
        const Node& n = nodes_[slot];
        return {names_.data() + n.name_at, n.name_len};
    }
    void append_record(std::uint32_t slot, std::string_view folded);
    std::string_view record(std::size_t rec) const {
        return {folded_.data() + rec_at_[rec], static_cast<std::size_t>(rec_at_[rec + 1] - rec_at_[rec] - 1)};
    }
    // Trees with fewer records are searched without the prefilter.
    static constexpr std::size_t kFilterFrom = 16384;
    void count_bytes(std::string_view folded, int delta);
    static std::uint64_t next_instance();

    std::vector<Node> nodes_;
    // The children's lists of the folders that have children; lists given up are reused.
    std::vector<std::uint32_t>& kids_mut(std::uint32_t slot);
    void drop_kids(std::uint32_t slot);
    std::vector<std::vector<std::uint32_t>> lists_;
    std::vector<std::uint32_t> free_lists_;
    std::vector<std::uint32_t> free_;
    std::string names_;
    std::string folded_;
    std::vector<std::uint32_t> rec_at_{0};  // one more than there are records
    std::vector<std::uint32_t> rec_slot_;
    std::uint64_t byte_names_[256] = {};
    NameFilter filter_;
    std::uint64_t dead_bytes_ = 0;
    std::uint64_t live_files_ = 0, live_dirs_ = 0;
    std::uint64_t instance_ = 0;
};

// The sibling order of two nodes of one tree.
int by_name(const Tree& tree, std::uint32_t a, std::uint32_t b);

}  // namespace drovanta_projects::index
