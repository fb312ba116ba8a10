/*
 * Carries out batches of file operations inside the allowed roots and answers each with its own
 * result. `apply_with` counts the unconfirmed deletions of the whole batch before anything runs,
 * then passes the operations one by one to `run_op`; a failure does not stop those after it. The
 * copy, move and trash steps check a path as written and with links resolved, and then work on
 * located places instead of path text. The shared state is `Trash`: a trash operation stores an
 * entry under its id, and a later restore or purge looks it up and takes it out.
 */
#include "fsops/ops.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "applog.h"
#include "fsops/beneath.h"
#include "fsops/fd.h"
#include "fsops/links.h"
#include "lib/text.h"
#include "fsops/paths.h"
#include "i18n.h"
#include "lib/command.h"

namespace fsops {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Reading and answering

std::vector<std::string> Op::touched() const {
    switch (kind) {
    case Kind::mkdir: return {path};
    case Kind::copy: return {to};
    case Kind::move: return {from, to};
    case Kind::trash: return {path};
    case Kind::restore: return {to};
    // A purge carries only an id, so it has no path to report.
    case Kind::purge: return {};
    }
    return {};
}

void from_json(const cmd::Json& j, Op& op) {
    using cmd::field;
    if (!j.is_object()) cmd::detail::wrong_type(j, "internally tagged enum Op");
    auto tag = j.find("op");
    if (tag == j.end()) throw cmd::ArgError("missing field `op`");
    std::string name = cmd::detail::convert<std::string>(*tag);
    // A missing flag counts as false, so a caller that leaves out `confirmed` or `permanent` gets
    // the stricter handling.
    auto flag = [&](const char* key) { return cmd::opt_field<bool>(j, key).value_or(false); };
    if (name == "mkdir") {
        op.kind = Op::Kind::mkdir;
        op.path = field<std::string>(j, "path");
    } else if (name == "copy" || name == "move") {
        op.kind = name == "copy" ? Op::Kind::copy : Op::Kind::move;
        op.from = field<std::string>(j, "from");
        op.to = field<std::string>(j, "to");
    } else if (name == "trash") {
        op.kind = Op::Kind::trash;
        op.id = field<std::string>(j, "id");
        op.path = field<std::string>(j, "path");
        op.members = field<std::vector<std::string>>(j, "members");
        op.confirmed = flag("confirmed");
        op.permanent = flag("permanent");
    } else if (name == "restore") {
        op.kind = Op::Kind::restore;
        op.id = field<std::string>(j, "id");
        op.to = field<std::string>(j, "to");
    } else if (name == "purge") {
        op.kind = Op::Kind::purge;
        op.id = field<std::string>(j, "id");
        op.confirmed = flag("confirmed");
    } else {
        throw cmd::ArgError(fmt::format(
            "unknown variant `{}`, expected one of `mkdir`, `copy`, `move`, `trash`, `restore`, `purge`", name));
    }
}

void to_json(cmd::Json& j, const OpResult& r) {
    j = cmd::Json::object();
    j["ok"] = r.ok;
    if (r.error) j["error"] = *r.error;
    if (r.stamp) j["stamp"] = *r.stamp;
    if (r.purged) j["purged"] = true;
}

// `folders` is a part of `trashed`, not added to it: a trashed folder raises both. A failed move
// is not recorded here at all, so `refusals` holds texts of deletions only.
void DeleteLog::count(Kind kind, bool ok, const std::optional<std::string>& error) {
    switch (kind) {
    case Kind::trashed_file:
    case Kind::trashed_folder:
        if (ok) {
            ++trashed;
            if (kind == Kind::trashed_folder) ++folders;
        } else if (error) {
            refusals.push_back(*error);
        }
        break;
    case Kind::permanent:
        if (ok) ++permanent;
        else if (error) refusals.push_back(*error);
        break;
    case Kind::move:
        if (ok) ++moved;
        break;
    case Kind::none: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Settings

const std::vector<std::string>& sync_roots() {
    // Asked once; callers that arrive while it is being computed wait for it.
    static const std::vector<std::string> list = [] {
        // The answer is kept for the life of the process, so the sync-roots link must be wired
        // before the first call, and folders that a sync client gains later are not seen.
        std::vector<std::string> out;
        for (auto& p : sync_roots_link().sync_roots())
            if (!p.empty()) out.push_back(std::move(p));
        return out;
    }();
    return list;
}

// Returns the refusal text when deleting is switched off and nothing when it is allowed. Unset,
// blank, "0" and text that is not UTF-8 allow it; other values switch it off, even "false".
std::optional<std::string> disk_delete_allowed() {
    const auto raw = text::env("DROVANTA_NO_DISK_DELETE");
    if (!raw || !is_utf8(*raw)) return std::nullopt;
    const std::string_view v = text::trim(*raw);
    if (v.empty() || v == "0") return std::nullopt;
    return i18n::tr("Löschen auf der Platte ist abgeschaltet (DROVANTA_NO_DISK_DELETE).",
                    "Deleting on disk is switched off (DROVANTA_NO_DISK_DELETE).");
}

// ---------------------------------------------------------------------------------------------
// One operation

namespace {

std::uint64_t now_ms() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Error refusal(std::string text) { return own_error(std::move(text)); }

std::string not_moved() { return i18n::tr("Ablage-Ordner werden nicht verschoben.", "Storage folders aren't moved."); }
std::string not_deleted() { return i18n::tr("Ablage-Ordner werden nicht gelöscht.", "Storage folders aren't deleted."); }
std::string large_text() {
    return fmt::format(fmt::runtime(i18n::tr("Mehr als {} Einträge werden nur nach Rückfrage gelöscht.",
                                             "More than {} items are only deleted after confirmation.")),
                       kConfirmLimit);
}

// A sync folder at or below `path`, as written or with links resolved.
bool holds_sync_root(const std::string& path, const std::string& real) {
    // Resolved once, like the list itself.
    static const std::vector<std::string> resolved = [] {
        // Keeps the order and length of `sync_roots()`, since the loop below pairs `written[i]`
        // with `resolved[i]`.
        std::vector<std::string> out;
        for (const auto& s : sync_roots()) out.push_back(resolve(s));
        return out;
    }();
    // The test asks whether the sync folder lies in the path, not the reverse. With a sync folder
    // /data/cloud, the paths /data and /data/cloud are held back, while /data/cloud/a is free.
    const auto& written = sync_roots();
    for (std::size_t i = 0; i < written.size(); ++i)
        if (inside(written[i], path) || (!real.empty() && inside(resolved[i], real))) return true;
    return false;
}

using Outcome = Result<std::optional<Stamp>>;
// Success without a stamp.
const Outcome kDone = std::optional<Stamp>();

// A path outside the roots as written, or leading out of them by way of a link: the outside
// text. `real` receives the path with its links resolved, for the storage-folder rules.
std::optional<std::string> outside(const Roots& roots, const RootSet& set, const std::string& path,
                                   std::string* real = nullptr) {
    // The written path is judged first; when it is refused, `real` stays unset, so callers must
    // return at once on a refusal.
    if (auto r = roots.check(path)) return r;
    return leads_outside(set, path, real);
}

void note_skipped(const CopyLog& log, const std::string& to) {
    // Callers run this before they look at the copy's status, so skipped entries are logged even
    // when the copy failed later on.
    if (log.skipped.empty()) return;
    applog::write(applog::Level::warn,
                  fmt::format("[ablage] Kopie nach {}: {} Pipe/Gerät übersprungen, erstes {}", display(to),
                              log.skipped.size(), log.skipped.front()));
}

Outcome stamp_at(const Place& place) {
    struct stat st {};
    // Links are followed, as in `stamp_of`. The copy is already done at this point, so a failing
    // stat only leaves out the stamp and is not reported as an error.
    if (::fstatat(place.dir.get(), place.name.c_str(), &st, 0) != 0) return kDone;
    Stamp s;
    s.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    s.mtime_ms = millis(st.st_mtim);
    return std::optional<Stamp>(s);
}

Outcome run_mkdir(const Op& op, const Roots& roots, const RootSet& set) {
    if (auto r = roots.check(op.path)) return refusal(*r);
    if (auto s = make_dirs_beneath(set, op.path); !s) return s.error();
    return kDone;
}

Outcome run_copy(const Op& op, const Roots& roots, const RootSet& set) {
    std::string from_real;
    if (auto r = outside(roots, set, op.from, &from_real)) return refusal(*r);
    if (auto r = outside(roots, set, op.to)) return refusal(*r);
    // Copying a link copies what it points to, so the last piece is followed here. The target's
    // last piece is not followed: there the entry itself is meant.
    auto from = locate(set, op.from, {.follow_last = true});
    if (!from) return from.error();
    // The descriptor holds on to the source, so the folder check and the copy work on the same
    // object even if its path is renamed in between.
    auto src = open_at(*from, O_PATH);
    if (!src) return src.error();
    auto to = locate(set, op.to, {.follow_last = false});
    if (!to && to.error().not_found()) to = locate(set, op.to, {.follow_last = false, .create_parents = true});
    if (!to) return to.error();
    struct stat st {};
    // Resolved paths are compared so that a link cannot hide the nesting. Copying /d/a to /d/a/b
    // is refused, as the copy would run into its own output.
    if (::fstat(src->get(), &st) == 0 && S_ISDIR(st.st_mode) && inside(to->real, from->real))
        return refusal(i18n::tr("Ein Ordner kann nicht in sich selbst kopiert werden.",
                                "A folder can't be copied into itself."));
    CopyLog log;
    Status s = copy_into(&set, src->get(), op.from, *to, op.to, log);
    note_skipped(log, op.to);
    if (!s) return s.error();
    return stamp_at(*to);
}

Outcome run_move(const Op& op, const Roots& roots, const RootSet& set) {
    std::string from_real;
    if (auto r = outside(roots, set, op.from, &from_real)) return refusal(*r);
    if (auto r = outside(roots, set, op.to)) return refusal(*r);
    // Not followed, so moving a link moves the link and leaves its target in place.
    auto from = locate(set, op.from, {.follow_last = false});
    if (!from) return from.error();
    // The rules hold for the entry itself and, where it is a link, for what it stands for.
    if (roots.move_blocked(op.from) || set.move_blocked_real(from->real) || set.move_blocked_real(from_real))
        return refusal(not_moved());
    if (holds_sync_root(op.from, from->real) || holds_sync_root(op.from, from_real)) return refusal(not_moved());
    // A folder that holds a storage folder may move within its sync folder but not out of it. With
    // the sync folder /c/sync, moving /c/sync/work to /c/sync/old passes this test and moving it
    // to /c/work does not.
    if (roots.holds_root(op.from)) {
        for (const auto& s : sync_roots())
            if (inside(op.from, s) && !inside(op.to, s))
                return refusal(i18n::tr("Ablage- und OneDrive-Ordner werden nicht aus OneDrive heraus verschoben.",
                                        "Storage and OneDrive folders aren't moved out of OneDrive."));
    }
    struct stat st {};
    // Must come before the target is located: locating it creates missing parent folders, and a
    // missing source or a refused move should leave none behind.
    if (!from->stat(st)) return last_os_error();
    auto to = locate(set, op.to, {.follow_last = false, .create_parents = true});
    if (!to) return to.error();
    CopyLog log;
    Status s = move_places(&set, *from, op.from, *to, op.to, log);
    note_skipped(log, op.to);
    if (!s) return s.error();
    return kDone;
}

Outcome run_trash(const Op& op, const Roots& roots, const RootSet& set, Trash& trash, bool large,
                  const TrashBackend& backend, bool& purged) {
    std::string real;
    if (auto r = outside(roots, set, op.path, &real)) return refusal(*r);
    // Asked before the path is located, so the switch also refuses a path that is already gone.
    if (auto off = disk_delete_allowed()) return refusal(*off);
    if (roots.holds_root(op.path)) return refusal(not_deleted());
    auto place = locate(set, op.path, {.follow_last = false});
    // A path that is already gone is the result the caller asked for: success, and no trash
    // entry, since nothing went into the trash.
    if (!place && place.error().not_found()) return kDone;
    if (!place) return place.error();
    // Without a name there is no entry in `place->dir` to delete. The storage rule is repeated for
    // the entry's own resolved path and for the link's target, because the written path may show
    // neither.
    if (place->name.empty() || set.holds_root_real(place->real) || set.holds_root_real(real))
        return refusal(not_deleted());
    if (holds_sync_root(op.path, place->real) || holds_sync_root(op.path, real)) return refusal(not_deleted());
    struct stat st {};
    if (!place->stat(st)) {
        // The entry vanished after it was located; this is the same success as above. ENOENT must
        // be read before another call changes errno.
        if (errno == ENOENT) return kDone;
        return last_os_error();
    }
    // Comes after the checks for a vanished path, so entries already gone succeed even in a large
    // batch.
    if (large && !op.confirmed) return refusal(large_text());
    // A link goes into the trash as itself, so only a real folder is asked about its content.
    if (!op.confirmed && S_ISDIR(st.st_mode)) {
        // One entry besides "." and ".." is enough. The folder is read raw, without the junk
        // filter of the listings, so a folder holding just a Thumbs.db counts as having content.
        auto dir = open_at(*place, O_RDONLY | O_DIRECTORY);
        if (!dir) return dir.error();
        DIR* opened = ::fdopendir(dir->get());
        if (!opened) return last_os_error();
        dir->release();
        Dir listing(opened);
        bool content = false;
        while (dirent* e = ::readdir(listing.get())) {
            std::string_view n = e->d_name;
            if (n != "." && n != "..") {
                content = true;
                break;
            }
        }
        if (content)
            return refusal(i18n::tr("Ordner mit Inhalt werden nur nach Rückfrage gelöscht.",
                                    "Folders with content are only deleted after confirmation."));
    }
    // Taken before the backend runs, because afterwards the name no longer leads to the item.
    // Together with the path and the time it lets restore and purge find this item again.
    auto item = os_trash::id_at(place->dir.get(), place->name);
    auto refused = backend(*place, op.path);
    if (!refused) {
        // Stored only after the backend accepted the item, under the caller's id, which a later
        // restore or purge must repeat.
        trash.insert(op.id, TrashEntry{op.path, op.members, now_ms(), item});
        return kDone;
    }
    // Deleting for good needs all three: no trash for this place, a confirmation and the caller's
    // explicit `permanent`. Other refusals are returned as they are, even with both flags set.
    if (refused->kind == Refused::Kind::no_trash && op.confirmed && op.permanent) {
        if (auto s = remove_at(place->dir.get(), place->name); !s) return s.error();
        // Set only after the removal succeeded; `apply_with` uses it to count the operation as
        // permanent instead of trashed.
        purged = true;
        return kDone;
    }
    return refusal(refused->text());
}

Outcome run_restore(const Op& op, const Roots& roots, const RootSet& set, Trash& trash) {
    if (auto r = outside(roots, set, op.to)) return refusal(*r);
    // Only read here and taken out after the last step, so a restore that fails on the way keeps
    // its entry.
    auto entry = trash.get(op.id);
    if (!entry) return refusal(i18n::tr("Nicht im Papierkorb.", "Not in the trash."));
    // The item goes back to where it was first; that place must still lie inside the roots.
    if (auto r = outside(roots, set, entry->path)) return refusal(*r);
    auto found = os_trash::find(entry->path, entry->at, entry->item);
    if (!found) return found.error();
    {
        auto back = locate(set, entry->path, {.follow_last = false, .create_parents = true});
        if (!back) return back.error();
        if (auto s = os_trash::restore_to(*found, *back, entry->path); !s) return s.error();
    }
    // A different target needs a second step: an item trashed from /a/x and wanted at /b/x first
    // returns to /a/x and is then moved as an ordinary entry. When both paths are the same, the
    // work is already done.
    if (!same_path(op.to, entry->path)) {
        auto from = locate(set, entry->path, {.follow_last = false});
        if (!from) return from.error();
        auto to = locate(set, op.to, {.follow_last = false, .create_parents = true});
        if (!to) return to.error();
        CopyLog log;
        Status s = move_places(&set, *from, entry->path, *to, op.to, log);
        note_skipped(log, op.to);
        if (!s) return s.error();
    }
    trash.take(op.id);
    return kDone;
}

Outcome run_purge(const Op& op, Trash& trash, bool large) {
    if (auto off = disk_delete_allowed()) return refusal(*off);
    if (large && !op.confirmed) return refusal(large_text());
    auto entry = trash.get(op.id);
    // An unknown id counts as done, so purging the same id twice succeeds.
    if (!entry) return kDone;
    auto s = os_trash::purge(entry->path, entry->at, entry->item);
    // The entry goes only once its item is gone: deleted now, or no longer in the trash at all.
    if (s || s.error().not_found()) trash.take(op.id);
    // An item missing from the trash still reports its error, although its entry has just been
    // dropped; the next purge of that id then succeeds.
    if (!s) return s.error();
    return kDone;
}

}  // namespace

Result<std::optional<Stamp>> run_op(const Op& op, const Roots& roots, Trash& trash, bool large,
                                    const TrashBackend& backend, bool& purged) {
    // A purge works on the trash by id alone and needs no root set.
    if (op.kind == Op::Kind::purge) return run_purge(op, trash, large);
    // Held in a local for the whole operation, so all checks and lookups of one operation use the
    // same set and the references passed on stay valid.
    const auto set = roots.set();
    switch (op.kind) {
    case Op::Kind::mkdir: return run_mkdir(op, roots, *set);
    case Op::Kind::copy: return run_copy(op, roots, *set);
    case Op::Kind::move: return run_move(op, roots, *set);
    case Op::Kind::trash: return run_trash(op, roots, *set, trash, large, backend, purged);
    case Op::Kind::restore: return run_restore(op, roots, *set, trash);
    case Op::Kind::purge: break;
    }
    return kDone;
}

namespace {
// For the log summary: a folder, links followed beneath the roots only.
bool is_dir_beneath(const Roots& roots, const std::string& path) {
    // `check` returns a text when the path is refused; such a path counts as no folder and is not
    // opened.
    if (roots.check(path)) return false;
    auto fd = open_beneath(*roots.set(), path, O_PATH | O_DIRECTORY);
    return fd.ok();
}
}  // namespace

std::vector<OpResult> apply_with(const std::vector<Op>& ops, const Roots& roots, Trash& trash,
                                 const TrashBackend& backend) {
    // Counted over the whole batch before the first operation, so a large batch is refused from
    // its first unconfirmed deletion on, not midway. Exactly `kConfirmLimit` still pass; with one
    // more, the unconfirmed deletions are refused while the confirmed ones go on.
    std::uint64_t unconfirmed = 0;
    for (const auto& op : ops)
        if ((op.kind == Op::Kind::trash || op.kind == Op::Kind::purge) && !op.confirmed) ++unconfirmed;
    const bool large = unconfirmed > kConfirmLimit;

    DeleteLog log;
    std::vector<OpResult> results;
    results.reserve(ops.size());
    for (const auto& op : ops) {
        auto kind = DeleteLog::Kind::none;
        if (op.kind == Op::Kind::trash) {
            // Determined before the operation runs, because afterwards the path is gone. Links are
            // followed, so a link to a folder is counted as a folder.
            kind = is_dir_beneath(roots, op.path) ? DeleteLog::Kind::trashed_folder : DeleteLog::Kind::trashed_file;
            // Areas are collected for refused operations too, so the summary also shows where a
            // refusal happened.
            log.areas.insert(roots.area_of(op.path));
        } else if (op.kind == Op::Kind::purge) {
            kind = DeleteLog::Kind::permanent;
        } else if (op.kind == Op::Kind::move) {
            kind = DeleteLog::Kind::move;
            log.areas.insert(roots.area_of(op.from));
        }
        bool purged = false;
        auto outcome = run_op(op, roots, trash, large, backend, purged);
        // Replaces the trashed kind, so a deletion that bypassed the trash is counted once, as
        // permanent.
        if (purged) kind = DeleteLog::Kind::permanent;
        OpResult r;
        if (outcome) {
            r.stamp = *outcome;
            r.purged = purged;
            log.count(kind, true, std::nullopt);
        } else {
            r.ok = false;
            r.error = outcome.error().text;
            log.count(kind, false, r.error);
        }
        results.push_back(std::move(r));
    }

    // Batches that only create, copy or restore write no summary, and neither does one whose moves
    // all failed, since failed moves are not counted.
    if (log.trashed + log.permanent + log.moved + log.refusals.size() > 0) {
        std::string areas;
        for (const auto& a : log.areas) {
            if (!areas.empty()) areas += ", ";
            areas += a;
        }
        applog::write(applog::Level::info,
                      fmt::format("[ablage] Papierkorb {} (davon {} Ordner), endgültig gelöscht {}, verschoben {}, "
                                  "abgelehnt {}; Bereich {}",
                                  log.trashed, log.folders, log.permanent, log.moved, log.refusals.size(), areas));
    }
    if (!log.refusals.empty())
        applog::write(applog::Level::warn, "[ablage] Löschen abgelehnt: " + log.refusals.front());
    return results;
}

std::vector<OpResult> apply(const std::vector<Op>& ops, const Roots& roots, Trash& trash) {
    // `apply_with` takes the backend as a parameter so that the same checks and counting can run
    // with another one; this is the binding to the system's trash.
    return apply_with(ops, roots, trash, os_trash::delete_at);
}

}  // namespace fsops
