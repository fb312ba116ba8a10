// The guarded file operations of `files_apply`: create folders, copy, move, trash, restore and
// purge inside the storage roots, under the refusal rules that keep storage and OneDrive folders
// in place and deletions confirmed, with one deletion summary per batch in the log.
//
// A batch runs on one worker of the runtime, one operation after the other; nothing locks a
// batch as a whole. Each check of the roots takes the roots' lock for that check only, the
// trash index its own lock per look-up or change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/json.h"

#include "fsops/fsops.h"
#include "fsops/list.h"
#include "fsops/roots.h"
#include "fsops/trash.h"

namespace fsops {

// More unconfirmed deletions than this make a batch "large".
inline constexpr std::uint64_t kConfirmLimit = 20;

struct Op {
    enum class Kind { mkdir, copy, move, trash, restore, purge };
    Kind kind = Kind::mkdir;
    std::string path;  // mkdir, trash
    std::string from;  // copy, move
    std::string to;    // copy, move, restore
    std::string id;    // trash, restore, purge
    std::vector<std::string> members;
    bool confirmed = false;
    bool permanent = false;

    // The paths whose folders the operation changes, for the index refresh.
    std::vector<std::string> touched() const;
};
// Reads {"op": …, …}; unknown keys are ignored, a missing or mistyped key or an unknown "op"
// throws `cmd::ArgError` with the reader's text.
void from_json(const cmd::Json& j, Op& op);

struct OpResult {
    bool ok = true;
    std::optional<std::string> error;
    std::optional<Stamp> stamp;
    bool purged = false;
};
void to_json(cmd::Json& j, const OpResult& r);

// The counters of one batch for the log summary.
struct DeleteLog {
    std::vector<std::string> refusals;
    std::uint64_t trashed = 0;
    std::uint64_t folders = 0;
    std::uint64_t permanent = 0;
    std::uint64_t moved = 0;
    std::set<std::string> areas;

    enum class Kind { none, trashed_file, trashed_folder, permanent, move };
    void count(Kind kind, bool ok, const std::optional<std::string>& error);
};

// Moves the entry of an opened place (the path as the caller wrote it beside it) into the trash;
// nothing on success.
using TrashBackend = std::function<std::optional<Refused>(const Place&, const std::string& path)>;

// The folders that a sync client keeps in step with OneDrive, asked once per process.
const std::vector<std::string>& sync_roots();

// Nothing, or "Löschen auf der Platte ist abgeschaltet (DROVANTA_NO_DISK_DELETE)." / "Deleting
// on disk is switched off (DROVANTA_NO_DISK_DELETE)." when the variable (read now) is set to a
// value that is neither blank nor "0".
std::optional<std::string> disk_delete_allowed();

// One operation under the refusal rules: the stamp of a copy, or the refusal or failure text.
// Sets `purged` when a trash operation deleted permanently.
Result<std::optional<Stamp>> run_op(const Op& op, const Roots& roots, Trash& trash, bool large,
                                    const TrashBackend& backend, bool& purged);

// The batch with a given trash backend, with the log summary.
std::vector<OpResult> apply_with(const std::vector<Op>& ops, const Roots& roots, Trash& trash,
                                 const TrashBackend& backend);
// The batch with the desktop trash.
std::vector<OpResult> apply(const std::vector<Op>& ops, const Roots& roots, Trash& trash);

}  // namespace fsops
