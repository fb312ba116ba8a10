// The interface's state on disk: the latest snapshot `state.json`, the append-only journal
// `state.journal` of the changes since it, hourly rolling copies of the snapshot and kept
// snapshots per account in `backups/`, and the restore marker `wiederherstellen.txt`.
//
// The content is the interface's business; the host checks only that a snapshot is a run of
// JSON objects and that every journal line carries an unsigned `seq`.
//
// Threads: one `StateFile` serves every window's commands, which run on the task pool several
// at once. Every operation that reads or writes the files holds the journal lock for its whole
// work, so saves, appends, loads, keeps and restores never interleave; `kept_dirs`, `kept_of`
// and `kept_for` read folder listings without it. Lock order: journal lock, then the backup
// lock or the state lock. Log entries are written with the journal lock held.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsops/fsops.h"
#include "lib/command.h"

namespace statefile {

namespace fs = std::filesystem;
using Bytes = fsops::Bytes;

// What the host reads of one journal line.
struct Seq {
    std::uint64_t seq = 0;
};

// True when `text` is one or more complete JSON objects, separated by nothing or JSON white
// space, after optional leading blanks and with nothing else to the end. Nesting deeper than
// 128 levels fails.
bool is_object(std::string_view text);

// The text of a file that reads whole as UTF-8 and passes the object test; nothing otherwise.
std::optional<std::string> readable(const fs::path& path);

// The `seq` of a line that is exactly one JSON object (white space around it allowed) with an
// unsigned 64-bit integer member "seq"; nothing for any other line.
std::optional<Seq> seq_line(std::string_view line);

// An unsigned 64-bit decimal number with an optional leading "+"; no blanks, other signs or
// overflow. Reads the "x-drovanta-seq" header and the times in kept folder names.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// One gzip stream at the fastest level with a plain header; empty input gives empty output.
Bytes gzip(std::span<const std::uint8_t> data);

// The label of a kept folder: the ASCII letters, digits and "-" of `reason`, at most 40.
std::string label_of(std::string_view reason);

class StateFile {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Binds to `data_dir`; reads nothing. `clock` replaces the wall clock (tests).
    explicit StateFile(fs::path data_dir, Clock clock = {});
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    const fs::path& data_dir() const { return dir_; }

    // Applies a pending restore marker, then answers the snapshot: `state.json` when readable,
    // else the newest readable rolling backup (the journal is then withheld until the next
    // save), else nothing. Without `state.json` the journal's old lines are set aside at the
    // next save or append, so they are never replayed over another snapshot. Never fails.
    Bytes load();

    // The journal text; nothing when the last load answered a backup or the file is missing
    // or not UTF-8.
    Bytes journal();

    // Replaces the snapshot (rolling backup first, at most one per hour and one at the first
    // save of a run) and keeps only the journal lines above `seq`, or none without `seq`.
    // Errors: "state is not a JSON object" (nothing touched), or a file error. A pending
    // restore marker makes it a successful no-op.
    fsops::Status save(std::span<const std::uint8_t> body, std::optional<std::uint64_t> seq);

    // Appends journal lines and flushes them to the disk before answering. Errors: the UTF-8
    // decoder's text, "journal line without seq" (nothing written), or a file error. A pending
    // restore marker makes it a successful no-op.
    fsops::Status append(std::span<const std::uint8_t> body);

    // The rolling backups: entries of `backups/` with the extension "json", in name order.
    std::vector<fs::path> backup_files() const;

    // Copies `state.json` and `state.journal` into a new kept folder `vorher-<secs>-<label>`
    // tagged with the account; answers the folder, or nothing when there was nothing to keep.
    // At most 5 kept folders remain.
    fsops::Result<std::optional<fs::path>> keep(std::string_view reason,
                                                std::optional<std::string_view> account);

    // Kept folders in name order (oldest first); without the journal lock.
    std::vector<fs::path> kept_dirs() const;
    // The kept folders of an account (its `konto.txt`, with `state.json`), oldest first.
    std::vector<fs::path> kept_of(std::string_view account) const;
    // The time of the account's newest kept folder, from its name.
    std::optional<std::uint64_t> kept_for(std::string_view account) const;

    // Writes the restore marker naming the account's newest kept folder; false when there is
    // none. The next load puts that snapshot in place.
    fsops::Result<bool> restore_on_next_load(std::string_view account);

    // Deletes the account's kept folders and every rolling backup; answers how many went.
    std::size_t forget(std::string_view account);

    // Whether the last load answered a rolling backup.
    bool from_backup() const;

private:
    fs::path file(std::string_view name) const { return dir_ / name; }
    std::chrono::system_clock::time_point now() const;

    // All below run with the journal lock held.
    void apply_marker();
    bool marker_pending();
    void mend_journal_tail();
    void set_journal_aside();
    fsops::Status rolling_backup();
    fsops::Status compact(std::optional<std::uint64_t> seq);

    const fs::path dir_;
    const Clock clock_;

    std::mutex journal_lock_;
    // The last load could not answer `state.json`: the journal belongs to a lost snapshot and
    // is set aside at the next write. Under journal_lock_.
    bool orphan_journal_ = false;
    std::mutex backup_lock_;
    std::optional<std::chrono::system_clock::time_point> last_backup_;  // under backup_lock_
    mutable std::mutex state_lock_;
    bool from_backup_ = false;  // under state_lock_
};

// The command rows: state_load, state_save, state_journal, state_append, state_keep,
// state_kept, state_restore_kept, state_forget.
std::span<const cmd::Row> commands();

}  // namespace statefile
