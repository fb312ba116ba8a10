/*
 * Runs one update check from start to finish: it claims the shared Updates object, downloads the
 * release manifest and its signature, and fetches the package only when the signed manifest names
 * a newer release. Each stage returns early with a failure or an empty success, so later stages
 * rely on the earlier ones. The package is stored with set_ready only after check_package raised
 * no objection.
 */
#include "update/check.h"

#include <chrono>

#include <fmt/format.h>

#include "app_config.h"
#include "i18n.h"
#include "lib/events.h"
#include "lib/services.h"
#include "update/fetch.h"
#include "update/release.h"

namespace update {

namespace {

const char* say(const char* de, const char* en) { return i18n::english() ? en : de; }

std::string as_text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// At most one progress event per 150 ms, and always the one that completes a known size.
struct Progress {
    const Emit& emit;
    // Starts at construction, so the first 150 ms of a download pass without an event unless it
    // completes in that time.
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    void operator()(std::uint64_t done, std::optional<std::uint64_t> total) {
        const auto now = std::chrono::steady_clock::now();
        // With a total of 1000, the chunk that reaches 1000 is reported even 10 ms after the last
        // event. Without a known total only the interval counts.
        if (now - last <= std::chrono::milliseconds(150) && !(total && done == *total)) return;
        last = now;
        if (emit) emit({{"downloaded", done}, {"total", total ? cmd::Json(*total) : cmd::Json()}});
    }
};

}  // namespace

cmd::Answer check(Updates& u, bool manual, std::string_view running, const Config& config, const Emit& emit) {
    if (auto reason = unsupported(config.endpoints))
        return cmd::fail(fmt::format("{}: {}", say("Updates sind hier nicht möglich", "Updates aren't possible here"), *reason));
    if (!u.begin()) return cmd::fail(say("Die Suche nach Updates läuft schon.", "Already checking for updates."));
    // Declared after begin() succeeded: each later return gives the claim back, while a refused
    // call leaves the running check's claim alone.
    struct End {
        Updates& u;
        ~End() { u.end(); }
    } end{u};
    // Read once, so the address and the manifest check use the same channel.
    const std::string channel = u.channel();
    const auto url = endpoint(config.endpoints, channel);
    if (!url) return cmd::fail(say("Keine Update-Adresse eingerichtet.", "No update address configured."));
    const auto key = minisign::parse_public_key(verification_key(config));
    if (!key) return cmd::fail(not_trusted("no valid verification key"));

    // The manifest and its signature; nothing of the manifest is read before that holds.
    auto manifest = fetch(*url, kManifestCap);
    if (auto* e = std::get_if<std::string>(&manifest)) return cmd::fail(*e);
    auto signature = fetch(*url + ".minisig", kManifestCap);
    if (auto* e = std::get_if<std::string>(&signature)) return cmd::fail(not_trusted("no signature: " + *e));
    auto trusted = trusted_release(*key, std::get<0>(manifest), as_text(std::get<0>(signature)), channel, kPlatform, running);
    if (auto* e = std::get_if<std::string>(&trusted)) return cmd::fail(not_trusted(*e));
    auto& release = std::get<Release>(trusted);
    // A replayed older manifest, correctly signed, offers nothing.
    if (compare_versions(release.info.version, running).value_or(0) <= 0) return cmd::ok();
    // A check started by hand offers the skipped version again.
    if (!manual && u.skip() == release.info.version) return cmd::ok();
    // The same version is already downloaded, so its details are answered without a second
    // download.
    if (auto ready = u.ready_info(); ready && ready->version == release.info.version) return to_json(*ready);

    Progress progress{emit};
    // Passed by reference, so the throttle's state stays in this one object; it outlives the call.
    auto package = fetch(release.url, kPackageCap, std::ref(progress));
    if (auto* e = std::get_if<std::string>(&package)) return cmd::fail(*e);
    if (auto bad = check_package(*key, std::get<0>(package), release)) return cmd::fail(*bad);
    // A copy, because the answer still needs it after the release has been handed over.
    const auto info = release.info;
    u.set_ready(Ready{info, std::move(release.manifest), std::move(std::get<0>(package))});
    return to_json(info);
}

namespace {

cmd::Answer update_check(cmd::Call& call) {
    // Without the argument the check counts as automatic and respects the skipped version.
    const bool manual = call.opt<bool>("manual").value_or(false);
    return check(services::get<Updates>(), manual, config::app().version, configured(),
                 [](const cmd::Json& p) { events::emit(events::update_progress, p); });
}

constexpr std::array kRows{cmd::Row{"update_check", update_check}};

}  // namespace

std::span<const cmd::Row> check_commands() { return kRows; }

}  // namespace update
