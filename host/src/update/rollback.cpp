/*
 * Finds the previous release beside the channel's manifest and installs it in place of the running
 * program. previous_release does the lookup and the checks for both commands; previous only
 * describes the result, while rollback goes on to download, check, back up, store the skip and the
 * notice, and replace the program. In that order a failure up to the backup leaves the settings
 * untouched. Updates carries the shared state: the busy slot, the channel, the skip and the ready
 * package.
 */
#include "update/rollback.h"

#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include "app_config.h"
#include "applog.h"
#include "i18n.h"
#include "lib/events.h"
#include "lib/services.h"
#include "update/fetch.h"
#include "update/release.h"

namespace update {

namespace fs = std::filesystem;

namespace {

const char* say(const char* de, const char* en) { return i18n::english() ? en : de; }
std::string no_older() { return say("Keine ältere Version verfügbar.", "No older version available."); }

// The previous release, trusted as a newest one is: its manifest signed, of this channel.
std::variant<Release, std::string, std::monostate> previous_release(Updates& u, std::string_view running,
                                                                     const Config& config) {
    const std::string channel = u.channel();
    const auto url = endpoint(config.endpoints, channel);
    // No endpoint and an endpoint not ending in latest.json both count as nothing to go back to,
    // not as an error.
    const auto prev = url ? previous_url(*url) : std::nullopt;
    if (!prev) return std::monostate{};
    const auto key = minisign::parse_public_key(verification_key(config));
    if (!key) return not_trusted("no valid verification key");
    auto manifest = fetch(*prev, kManifestCap);
    if (auto* e = std::get_if<std::string>(&manifest)) return *e;
    auto signature = fetch(*prev + ".minisig", kManifestCap);
    if (auto* e = std::get_if<std::string>(&signature)) return not_trusted("no signature: " + *e);
    const auto& sig = std::get<0>(signature);
    auto trusted = trusted_release(*key, std::get<0>(manifest), std::string(sig.begin(), sig.end()), channel, kPlatform, running);
    if (auto* e = std::get_if<std::string>(&trusted)) return not_trusted(*e);
    auto& r = std::get<Release>(trusted);
    // Also ends here when the versions are equal or the running one cannot be parsed, since
    // is_older is then false.
    if (!is_older(running, r.info.version)) return std::monostate{};
    return std::move(r);
}

}  // namespace

std::optional<std::string> previous_url(const std::string& endpoint) {
    const auto q = endpoint.find('?');
    // The query is set aside so the name is tested at the end of the path; without a '?', substr
    // takes the whole text.
    std::string before = endpoint.substr(0, q);
    if (!before.ends_with("latest.json")) return std::nullopt;
    before.replace(before.size() - std::string_view("latest.json").size(), std::string::npos, "previous.json");
    if (q != std::string::npos) before += endpoint.substr(q);
    return before;
}

// A version that cannot be parsed gives nullopt, which is not equal to -1, so the answer is false.
bool is_older(std::string_view a, std::string_view b) { return compare_versions(b, a) == -1; }

cmd::Answer previous(Updates& u, std::string_view running, const Config& config) {
    if (auto reason = unsupported(config.endpoints))
        return cmd::fail(fmt::format("{}: {}", say("Updates sind hier nicht möglich", "Updates aren't possible here"), *reason));
    auto r = previous_release(u, running, config);
    if (auto* e = std::get_if<std::string>(&r)) return cmd::fail(*e);
    if (auto* rel = std::get_if<Release>(&r)) return to_json(rel->info);
    return cmd::ok();
}

cmd::Answer rollback(Updates& u, std::string_view running, std::int64_t now_seconds, const Config& config,
                     const Emit& emit, const Restart& restart) {
    if (auto reason = unsupported(config.endpoints))
        return cmd::fail(fmt::format("{}: {}", say("Updates sind hier nicht möglich", "Updates aren't possible here"), *reason));
    if (!u.begin()) return cmd::fail(say("Die Suche nach Updates läuft schon.", "Already checking for updates."));
    // Declared only after begin succeeded: each return below frees the slot, and a refused call
    // does not free the slot of another run.
    struct End {
        Updates& u;
        ~End() { u.end(); }
    } end{u};
    auto found = previous_release(u, running, config);
    if (auto* e = std::get_if<std::string>(&found)) return cmd::fail(*e);
    if (std::holds_alternative<std::monostate>(found)) return cmd::fail(no_older());
    auto& release = std::get<Release>(found);
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    auto package = fetch(release.url, kPackageCap, [&](std::uint64_t done, std::optional<std::uint64_t> total) {
        const auto now = std::chrono::steady_clock::now();
        // Reports at most once per 150 ms, except for the last piece of a known total: of calls at
        // 100 and 160 ms in mid-download, just the second is sent.
        if (now - last <= std::chrono::milliseconds(150) && !(total && done == *total)) return;
        last = now;
        if (emit) emit({{"downloaded", done}, {"total", total ? cmd::Json(*total) : cmd::Json()}});
    });
    if (auto* e = std::get_if<std::string>(&package)) return cmd::fail(*e);
    if (auto bad = check_package(*minisign::parse_public_key(verification_key(config)), std::get<0>(package), release))
        return cmd::fail(*bad);
    const UpdateInfo info = release.info;
    // Runs before persist, so the copied update.json still has the old skip.
    if (auto saved = backup(u.data(), running, info.version, now_seconds); !saved)
        return cmd::fail(fmt::format("{}: {}", say("Sicherung vor dem Update fehlgeschlagen", "Backup before the update failed"),
                                     saved.error().text));
    // Kept so that a failed write or a failed replacement can put it back.
    const auto skipped = u.skip();
    u.set_skip(std::string(running));
    if (auto written = u.persist(); !written) {
        u.set_skip(skipped);
        return cmd::fail(written.error().text);
    }
    const fs::path note = u.data() / "update-notice.json";
    {
        // The block closes the stream, and so writes out the text, before the restart may end the
        // process. The members are those parse_notice requires.
        std::ofstream out(note);
        out << cmd::Json{{"from", running}, {"to", info.version}, {"notes", {{"de", info.notes.de}, {"en", info.notes.en}}}}.dump(2);
    }
    applog::info(fmt::format("[update] Rückweg {} → {}", running, info.version));
    // Drops a package prepared earlier, so take_ready no longer hands it out.
    u.set_ready(std::nullopt);
    if (auto failed = replace_and_restart(std::get<0>(package), restart)) {
        // Undoes the notice and the skip. The replacement's error is the one returned, whatever
        // persist answers.
        std::error_code ec;
        fs::remove(note, ec);
        u.set_skip(skipped);
        (void)u.persist();
        return cmd::fail(*failed);
    }
    return cmd::ok();
}

namespace {

cmd::Answer update_previous(cmd::Call&) { return previous(services::get<Updates>(), config::app().version, configured()); }

cmd::Answer update_rollback(cmd::Call&) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return rollback(services::get<Updates>(), config::app().version, now, configured(),
                    [](const cmd::Json& p) { events::emit(events::update_progress, p); }, restart_into);
}

constexpr std::array kRows{cmd::Row{"update_previous", update_previous}, cmd::Row{"update_rollback", update_rollback}};

}  // namespace

// The rows have static storage, so the span stays valid after the call.
std::span<const cmd::Row> rollback_commands() { return kRows; }

}  // namespace update
