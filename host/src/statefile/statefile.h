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
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fsops/fsops.h"
#include "lib/command.h"

namespace statefile {

namespace files {
class Releaser;
}

namespace fs = std::filesystem;
using Bytes = fsops::Bytes;

// What the last load did instead of answering `state.json` and the journal as they were.
struct LoadReport {
    // The rolling backup that was answered (its file name), when `state.json` was damaged or
    // missing.
    std::optional<std::string> backup;
    // Files set aside beside the originals, by name: a damaged snapshot, a journal that
    // belonged to a lost snapshot, unreadable journal lines.
    std::vector<std::string> set_aside;
    // The name the whole journal went aside under because neither `state.json` nor any rolling
    // backup could be read: its changes belong to a snapshot that is lost, and the start begins
    // afresh without them.
    std::optional<std::string> lost_journal;
};

// What the host reads of one journal line.
struct Seq {
    std::uint64_t seq = 0;
};

// True when `text` is one or more complete JSON objects, separated by nothing or JSON white
// space, after optional leading blanks and with nothing else to the end. Nesting deeper than
// 128 levels fails.
bool is_object(std::string_view text);

// A piece of a text under the object test; `padded` when more of the text follows it (at
// least the padding that the fast first look may read past its end).
struct Part {
    std::string_view text;
    bool padded = false;
};

// The object test started beside other work: the text is checked on threads of their own (a
// large text in parts side by side, each part on its own thread) while the caller goes on; a
// small text, or one for which no thread can be had, is checked at once. `ok` waits for the
// answer, which is is_object's. The text must outlive the check.
class ObjectCheck {
public:
    explicit ObjectCheck(std::string_view text);
    ObjectCheck(const ObjectCheck&) = delete;
    ObjectCheck& operator=(const ObjectCheck&) = delete;
    ~ObjectCheck();
    bool ok();

private:
    void run(std::size_t part);
    std::string_view text_;
    std::vector<Part> parts_;
    std::vector<char> part_ok_;
    std::thread starter_;  // checks one part and waits for the threads of the others
    bool answered_ = false;
    bool ok_ = false;
};

// The text of a regular file (not a link) that reads whole and passes the object test;
// nothing otherwise.
std::optional<std::string> readable(const fs::path& path);

// The `seq` of a line that is exactly one JSON object (white space around it allowed) with an
// unsigned 64-bit integer member "seq"; nothing for any other line.
std::optional<Seq> seq_line(std::string_view line);

namespace testing {
// `seq_line` as the general JSON reader alone answers it (tests compare the two).
std::optional<Seq> seq_line_by_reader(std::string_view line);
// `gzip` with its input cut into `pieces` pieces, packed on as many threads.
Bytes gzip_in_pieces(std::span<const std::uint8_t> data, std::size_t pieces);
}  // namespace testing

// An unsigned 64-bit decimal number with an optional leading "+"; no blanks, other signs or
// overflow. Reads the "x-drovanta-seq" header and the times in kept folder names.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// One gzip stream at the fastest level with a plain header; empty input gives empty output. A
// large input is packed in pieces on several threads, into the same one stream.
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
    ~StateFile();

    const fs::path& data_dir() const { return dir_; }

    // Applies a pending restore marker, then answers the snapshot: `state.json` when readable,
    // else the newest readable rolling backup, else nothing. A damaged `state.json` (no
    // regular file, not UTF-8, no run of objects) is set aside first; so is a journal that
    // does not continue the answered snapshot's `seq`, while one that does is kept for replay.
    // Unreadable journal lines are set aside and the journal rewritten without them. A read
    // error of `state.json` (after a few tries) fails the load instead: it is no damage.
    // `load_report` tells what was done. The text as read, without a copy: a snapshot runs to
    // tens of megabytes.
    //
    // `alongside`, when given, is handed the text to answer so that the caller's own work on it
    // (packing it) runs while `state.json` is checked, on another thread, instead of after. When
    // that check fails it is handed the text answered instead, possibly empty: the last text
    // handed over is always the answer.
    using Alongside = std::function<void(std::string_view text)>;
    fsops::Result<std::string> load(const Alongside& alongside = {});

    // Starts the first packed load (`load` with the snapshot gzipped beside its check) on a
    // thread of its own. The host starts it as it starts: the page asks for its state only once
    // its web process runs, a quarter of a second later, and reading and packing a large state
    // takes about a tenth of one.
    void pack_ahead();
    // What `pack_ahead` packed, once, when no operation on the files (a load, save, append,
    // keep, restore or forget) came after it; nothing otherwise, or when its load failed, and
    // the caller loads afresh. Waits for it while it is under way.
    std::optional<Bytes> take_packed_ahead();
    // Waits until `pack_ahead`'s work is done (tests).
    void wait_packed_ahead();

    // What the last load answered from a backup and set aside.
    LoadReport load_report() const;

    // The journal text (its readable lines); nothing when the file is missing, or belongs to
    // a lost snapshot while a backup was answered.
    Bytes journal();

    // Replaces the snapshot (rolling backup first, at most one per hour and one at the first
    // save of a run) and keeps only the journal lines above `seq`, or none without `seq`.
    // Errors: "state is not a JSON object" (nothing touched), or a file error. A pending
    // restore marker makes it a successful no-op.
    fsops::Status save(std::span<const std::uint8_t> body, std::optional<std::uint64_t> seq);

    // A snapshot handed over in parts, so that no request carries tens of megabytes: each part
    // adds to the upload `upload` names, in memory; a part of another upload drops what an
    // earlier one left, and so does any `save`. Nothing on the disk changes until `save_upload`. Errors: "snapshot too
    // large" (the upload is dropped).
    fsops::Status add_part(std::string_view upload, std::span<const std::uint8_t> part);
    // `save` of the upload's parts followed by `tail`; the parts are gone afterwards, saved or
    // not. Errors: "snapshot parts missing" when the parts held belong to no such upload (nothing
    // touched), else those of `save`.
    fsops::Status save_upload(std::string_view upload, std::span<const std::uint8_t> tail,
                              std::optional<std::uint64_t> seq);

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

    // Waits until the snapshots that saves replaced have been let go of: a save answers before
    // the disk space of the old snapshot is freed (benchmarks, tests).
    void wait_released();

    // For the exit: waits at most `limit` for a save or append under way to finish, then keeps
    // every later one from starting, so that the process can end without cutting a write short.
    // False when the wait ran out.
    bool hold_for_exit(std::chrono::milliseconds limit);

private:
    fs::path file(std::string_view name) const { return dir_ / name; }
    std::chrono::system_clock::time_point now() const;

    // All below run with the journal lock held.
    fsops::Result<std::string> load_held(const Alongside& alongside);
    std::optional<fs::path> marker_target(std::string_view name) const;
    void apply_marker();
    bool marker_pending();
    void mend_journal_tail();
    void clean_journal(LoadReport& report);
    std::optional<std::string> set_journal_aside(LoadReport& report);
    void retry_journal_aside();
    bool journal_continues(std::uint64_t seq) const;
    fsops::Result<int> open_journal(bool& created);
    // An hour or more since the last rolling backup (or none yet in this run).
    bool backup_due() const;
    fsops::Status rolling_backup();
    fsops::Status compact(std::optional<std::uint64_t> seq);

    const fs::path dir_;
    // The paths every append opens, made once.
    const fs::path journal_file_, marker_file_;
    const Clock clock_;
    const std::unique_ptr<files::Releaser> releaser_;

    std::mutex journal_lock_;
    // The journal belongs to a lost snapshot and is still in place (nothing was answered, or
    // setting it aside failed): the next save or append sets it aside. Under journal_lock_.
    bool orphan_journal_ = false;
    mutable std::mutex backup_lock_;
    std::optional<std::chrono::system_clock::time_point> last_backup_;  // under backup_lock_
    mutable std::mutex state_lock_;
    bool from_backup_ = false;  // under state_lock_
    LoadReport report_;         // under state_lock_
    // Operations on the files so far: the answer packed ahead stands while none came after it.
    std::uint64_t operations_ = 0;  // under journal_lock_
    struct Ahead {
        Bytes packed;
        std::uint64_t after = 0;  // operations_ once it was packed
    };
    std::mutex upload_lock_;
    std::string upload_id_;  // under upload_lock_
    Bytes upload_;           // under upload_lock_
    std::mutex ahead_lock_;
    // Last, so that its thread is waited for before the rest goes.
    std::future<std::optional<Ahead>> ahead_;  // under ahead_lock_
};

// The command rows: state_load, state_save, state_save_part, state_journal, state_load_report,
// state_append, state_keep, state_kept, state_restore_kept, state_forget.
std::span<const cmd::Row> commands();

}  // namespace statefile
