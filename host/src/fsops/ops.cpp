#include "fsops/ops.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <dirent.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "applog.h"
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
    case Kind::purge: return {};
    }
    return {};
}

void from_json(const nlohmann::json& j, Op& op) {
    using cmd::field;
    if (!j.is_object()) cmd::detail::wrong_type(j, "internally tagged enum Op");
    auto tag = j.find("op");
    if (tag == j.end()) throw cmd::ArgError("missing field `op`");
    std::string name = cmd::detail::convert<std::string>(*tag);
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

void to_json(nlohmann::json& j, const OpResult& r) {
    j = nlohmann::json::object();
    j["ok"] = r.ok;
    if (r.error) j["error"] = *r.error;
    if (r.stamp) j["stamp"] = *r.stamp;
    if (r.purged) j["purged"] = true;
}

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
        std::vector<std::string> out;
        for (auto& p : sync_roots_link().sync_roots())
            if (!p.empty()) out.push_back(std::move(p));
        return out;
    }();
    return list;
}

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

bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A sync folder at or below `path`, as written or with links resolved.
bool holds_sync_root(const std::string& path, const std::string& real) {
    for (const auto& s : sync_roots())
        if (inside(s, path) || inside(resolve(s), real)) return true;
    return false;
}

// Checks a path against the roots as written and with its links resolved; nothing when it is
// inside, else the outside text.
struct Checked {
    std::string real;
    std::optional<std::string> refused;
};
Checked check(const Roots& roots, const RealRoots& real, const std::string& path) {
    if (auto r = roots.check(path)) return {{}, r};
    std::string resolved = resolve(path);
    if (!real.contains(resolved)) return {resolved, outside_text(path)};
    return {resolved, std::nullopt};
}

using Outcome = Result<std::optional<Stamp>>;
const Outcome kDone = std::optional<Stamp>();

Outcome run_mkdir(const Op& op, const Roots& roots, const RealRoots& real) {
    if (auto c = check(roots, real, op.path); c.refused) return refusal(*c.refused);
    std::error_code ec;
    fs::create_directories(op.path, ec);
    if (ec) return os_error(ec.value());
    return kDone;
}

Outcome run_copy(const Op& op, const Roots& roots, const RealRoots& real) {
    auto from = check(roots, real, op.from);
    if (from.refused) return refusal(*from.refused);
    auto to = check(roots, real, op.to);
    if (to.refused) return refusal(*to.refused);
    if (is_dir(op.from) && inside(to.real, from.real))
        return refusal(i18n::tr("Ein Ordner kann nicht in sich selbst kopiert werden.",
                                "A folder can't be copied into itself."));
    // Links inside the copied tree are followed only while they stay inside the roots.
    auto follow = [&real](const std::string& resolved) { return real.contains(resolved); };
    if (auto s = copy_recursive(op.from, op.to, follow); !s) return s.error();
    auto stamp = stamp_of(op.to);
    if (!stamp) return kDone;
    return std::optional<Stamp>(*stamp);
}

Outcome run_move(const Op& op, const Roots& roots, const RealRoots& real) {
    auto from = check(roots, real, op.from);
    if (from.refused) return refusal(*from.refused);
    auto to = check(roots, real, op.to);
    if (to.refused) return refusal(*to.refused);
    if (roots.move_blocked(op.from) || real.move_blocked(from.real)) return refusal(not_moved());
    if (holds_sync_root(op.from, from.real)) return refusal(not_moved());
    if (roots.holds_root(op.from)) {
        for (const auto& s : sync_roots())
            if (inside(op.from, s) && !inside(op.to, s))
                return refusal(i18n::tr("Ablage- und OneDrive-Ordner werden nicht aus OneDrive heraus verschoben.",
                                        "Storage and OneDrive folders aren't moved out of OneDrive."));
    }
    auto follow = [&real](const std::string& resolved) { return real.contains(resolved); };
    if (auto s = move_path(op.from, op.to, follow); !s) return s.error();
    return kDone;
}

Outcome run_trash(const Op& op, const Roots& roots, const RealRoots& real, Trash& trash, bool large,
                  const TrashBackend& backend, bool& purged) {
    auto c = check(roots, real, op.path);
    if (c.refused) return refusal(*c.refused);
    if (auto off = disk_delete_allowed()) return refusal(*off);
    if (roots.holds_root(op.path) || real.holds_root(c.real)) return refusal(not_deleted());
    if (holds_sync_root(op.path, c.real)) return refusal(not_deleted());
    // A path that is already gone is the result the caller asked for: success, and no trash
    // entry, since nothing went into the trash.
    struct stat st {};
    if (::lstat(op.path.c_str(), &st) != 0) {
        if (errno == ENOENT) return kDone;
        return last_os_error();
    }
    if (large && !op.confirmed) return refusal(large_text());
    if (!op.confirmed && is_dir(op.path)) {
        DIR* d = ::opendir(op.path.c_str());
        if (!d) return last_os_error();
        bool content = false;
        while (dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            if (n != "." && n != "..") {
                content = true;
                break;
            }
        }
        ::closedir(d);
        if (content)
            return refusal(i18n::tr("Ordner mit Inhalt werden nur nach Rückfrage gelöscht.",
                                    "Folders with content are only deleted after confirmation."));
    }
    auto item = os_trash::id_of(op.path);
    auto refused = backend(op.path);
    if (!refused) {
        trash.insert(op.id, TrashEntry{op.path, op.members, now_ms(), item});
        return kDone;
    }
    if (refused->kind == Refused::Kind::no_trash && op.confirmed && op.permanent) {
        if (auto s = remove_any(op.path); !s) return s.error();
        purged = true;
        return kDone;
    }
    return refusal(refused->text());
}

Outcome run_restore(const Op& op, const Roots& roots, const RealRoots& real, Trash& trash) {
    if (auto c = check(roots, real, op.to); c.refused) return refusal(*c.refused);
    auto entry = trash.get(op.id);
    if (!entry) return refusal(i18n::tr("Nicht im Papierkorb.", "Not in the trash."));
    // The item goes back to where it was first; that place must still lie inside the roots.
    if (auto c = check(roots, real, entry->path); c.refused) return refusal(*c.refused);
    if (auto s = os_trash::restore(entry->path, entry->at, entry->item); !s) return s.error();
    if (!same_path(op.to, entry->path)) {
        auto follow = [&real](const std::string& resolved) { return real.contains(resolved); };
        if (auto s = move_path(entry->path, op.to, follow); !s) return s.error();
    }
    trash.take(op.id);
    return kDone;
}

Outcome run_purge(const Op& op, Trash& trash, bool large) {
    if (auto off = disk_delete_allowed()) return refusal(*off);
    if (large && !op.confirmed) return refusal(large_text());
    auto entry = trash.get(op.id);
    if (!entry) return kDone;
    auto s = os_trash::purge(entry->path, entry->at, entry->item);
    // The entry goes only once its item is gone: deleted now, or no longer in the trash at all.
    if (s || s.error().not_found()) trash.take(op.id);
    if (!s) return s.error();
    return kDone;
}

}  // namespace

Result<std::optional<Stamp>> run_op(const Op& op, const Roots& roots, Trash& trash, bool large,
                                    const TrashBackend& backend, bool& purged) {
    if (op.kind == Op::Kind::purge) return run_purge(op, trash, large);
    const RealRoots real = roots.real();
    switch (op.kind) {
    case Op::Kind::mkdir: return run_mkdir(op, roots, real);
    case Op::Kind::copy: return run_copy(op, roots, real);
    case Op::Kind::move: return run_move(op, roots, real);
    case Op::Kind::trash: return run_trash(op, roots, real, trash, large, backend, purged);
    case Op::Kind::restore: return run_restore(op, roots, real, trash);
    case Op::Kind::purge: break;
    }
    return kDone;
}

std::vector<OpResult> apply_with(const std::vector<Op>& ops, const Roots& roots, Trash& trash,
                                 const TrashBackend& backend) {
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
            kind = is_dir(op.path) ? DeleteLog::Kind::trashed_folder : DeleteLog::Kind::trashed_file;
            log.areas.insert(roots.area_of(op.path));
        } else if (op.kind == Op::Kind::purge) {
            kind = DeleteLog::Kind::permanent;
        } else if (op.kind == Op::Kind::move) {
            kind = DeleteLog::Kind::move;
            log.areas.insert(roots.area_of(op.from));
        }
        bool purged = false;
        auto outcome = run_op(op, roots, trash, large, backend, purged);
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
    return apply_with(ops, roots, trash, os_trash::delete_path);
}

}  // namespace fsops
