#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include <sys/stat.h>

#include <fmt/format.h>
#include "lib/json.h"

#include "app_config.h"
#include "applog.h"
#include "auth/config.h"
#include "desktop/paths.h"
#include "diagzip/diagzip.h"
#include "fsops/fsops.h"
#include "fsops/paths.h"
#include "lib/command.h"
#include "lib/text.h"
#include "shell/platform.h"
#include "desktop/transfers.h"

namespace diagzip {

namespace fs = std::filesystem;

namespace {

// The tenant of personal Microsoft accounts.
constexpr std::string_view kPersonalTenant = auth::config::PERSONAL_TENANT_ID;

constexpr std::string_view kListedPrefixes[] = {
    "app", "api", "auth", "backups", "cache", "device-id", "graph", "state", "trash-index", "update",
};

std::tm utc(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return tm;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "  name: N Bytes" or "  name: N Einträge" per listed entry of the data folder, sorted.
std::vector<std::string> listing(const fs::path& data_dir) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = fsops::utf8_lossy(it->path().filename().native());
        if (std::none_of(std::begin(kListedPrefixes), std::end(kListedPrefixes),
                         [&](std::string_view p) { return name.starts_with(p); }))
            continue;
        struct stat st {};
        std::string size;
        if (::lstat(it->path().c_str(), &st) != 0) {
            size = "0 Bytes";
        } else if (S_ISDIR(st.st_mode)) {
            std::size_t count = 0;
            std::error_code inner;
            for (fs::directory_iterator sub(it->path(), inner), e; !inner && sub != e; sub.increment(inner)) ++count;
            size = fmt::format("{} Einträge", count);
        } else {
            size = fmt::format("{} Bytes", st.st_size);
        }
        lines.push_back("  " + name + ": " + size);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string info_text(const fs::path& data_dir, std::int64_t created) {
    const std::tm t = utc(created);
    std::string lines;
    for (const auto& l : listing(data_dir)) lines += (lines.empty() ? "" : "\n") + l;
    return fmt::format("drov:anta Zivevuve {}\nSystem: linux x86_64\n"
                       "Erstellt: {:04}-{:02}-{:02} {:02}:{:02}:{:02}Z\nDatenordner:\n{}\n",
                       config::app().version, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                       t.tm_sec, lines);
}

// Only tenant, kind of account and granted permissions leave the device.
std::optional<std::string> account_summary(const fs::path& file) {
    auto text = fsops::read_text(file);
    if (!text) return std::nullopt;
    cmd::Json account = cmd::Json::parse(*text, nullptr, false);
    if (account.is_discarded()) return std::nullopt;
    std::string tenant;
    if (account.is_object() && account.contains("tenantId") && account["tenantId"].is_string())
        tenant = account["tenantId"].get<std::string>();
    cmd::Json summary = cmd::Json::object();
    summary["berechtigungen"] = account.is_object() && account.contains("scopes") ? account["scopes"] : cmd::Json();
    summary["kontoart"] = tenant == kPersonalTenant ? "persönlich" : "Arbeitskonto";
    summary["tenantId"] = tenant;
    return summary.dump(2, ' ', false, cmd::Json::error_handler_t::replace);
}

// A log as it goes into the bundle. The log masks mail addresses and tokens when it writes an
// entry; masking again catches lines that reached the file another way (an older version,
// another writer), and the secrets' other spellings (encoded addresses, short tokens, keys after
// "password=" or "?code=") are masked first, so that none leaves the device in a bundle.
std::string log_member(const fsops::Bytes& bytes) {
    const std::string text = fsops::utf8_lossy(fsops::as_chars(bytes));
    std::string masked = applog::clean_all(mask_secrets(text));
    if (text.ends_with('\n')) masked.push_back('\n');
    return redact_with(masked, true);
}

// The sign-in configuration and the update settings reduced to the fields a supporter reads,
// each only as a plain value: a hand-edited file may hold anything besides (a client secret, a
// note with an address), and that stays on the device. A file that is not a JSON object gives
// no member, as an unreadable account file does.
constexpr std::string_view kAuthFields[] = {"authorityHost", "clientId", "graphBaseUrl", "mobileRedirectUri",
                                            "redirectPort", "tenantId"};
constexpr std::string_view kUpdateFields[] = {"channel", "skip"};

std::optional<std::string> reduced_copy(const fs::path& file, std::span<const std::string_view> fields) {
    auto text = fsops::read_text(file);
    if (!text) return std::nullopt;
    const cmd::Json source = cmd::Json::parse(*text, nullptr, false);
    if (source.is_discarded() || !source.is_object()) return std::nullopt;
    cmd::Json kept = cmd::Json::object();
    for (std::string_view field : fields) {
        auto it = source.find(field);
        if (it != source.end() && (it->is_string() || it->is_number() || it->is_boolean())) kept[std::string(field)] = *it;
    }
    return redact_with(mask_secrets(kept.dump(2, ' ', false, cmd::Json::error_handler_t::replace)), false);
}

// A user folder that is a link (anywhere on its way) to a place outside the home folder is not
// taken: the bundle, which names the account and the tenant, must not land on a share or in a
// folder someone else planted there.
}  // namespace

bool not_a_link_out(const fs::path& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    if (ec) return false;
    if (real == folder.lexically_normal()) return true;  // no link on its way: as configured
    const auto home = text::env("HOME");
    if (!home) return false;
    const fs::path real_home = fs::canonical(*home, ec);
    if (ec) return false;
    const auto [h, f] = std::mismatch(real_home.begin(), real_home.end(), real.begin(), real.end());
    return h == real_home.end();
}

namespace {

// The first of the downloads folder, the desktop folder and the data folder that is a folder.
fs::path target_folder(const fs::path& data_dir) {
    std::error_code ec;
    if (auto downloads = transfers::downloads_dir();
        downloads && fs::is_directory(*downloads, ec) && not_a_link_out(*downloads))
        return *downloads;
    if (auto desktop = shell::user_dir(shell::UserDir::desktop); desktop && fs::is_directory(*desktop, ec))
        return *desktop;
    return data_dir;
}

cmd::Answer app_log_bundle(cmd::Call& call) {
    auto summary = call.arg<std::string>("summary");
    auto data_dir = applog::dir();
    if (!data_dir) return cmd::fail("kein Datenordner");
    auto written = write_bundle(*data_dir, target_folder(*data_dir), summary);
    if (!written) return cmd::fail(written.error().text);
    desktop::show_in_file_manager(written->native());  // a desktop without a file manager still has the file
    return cmd::Json(fsops::utf8_lossy(written->native()));
}

constexpr std::array kRows{cmd::Row{"app_log_bundle", app_log_bundle}};

}  // namespace

std::string bundle_name(std::int64_t unix_seconds) {
    const std::tm t = utc(unix_seconds);
    return fmt::format("drovanta-protokoll-{:04}-{:02}-{:02}-{:02}{:02}.zip", t.tm_year + 1900, t.tm_mon + 1,
                       t.tm_mday, t.tm_hour, t.tm_min);
}

fsops::Result<fs::path> write_bundle(const fs::path& data_dir, const fs::path& target_dir, std::string_view summary) {
    Zip zip;
    std::optional<std::string> refused;
    auto add = [&](std::string_view name, std::string_view content) {
        if (!refused) refused = zip.add(name, content);
    };
    add("info.txt", info_text(data_dir, now_seconds()));
    for (const char* log : {"app.log", "app.1.log", "auth.log"})
        if (auto bytes = fsops::read_file(data_dir / log))
            add(log, log_member(*bytes));
    if (auto konto = account_summary(data_dir / "graph-account.json")) add("konto.json", *konto);
    if (auto pending = account_summary(data_dir / "graph-pending.json")) add("anmeldung-wartet.json", *pending);
    if (auto auth = reduced_copy(data_dir / "graph-auth.json", kAuthFields)) add("anmeldung.json", *auth);
    if (auto update = reduced_copy(data_dir / "update.json", kUpdateFields)) add("update.json", *update);
    add("zustand.json", redact_with(applog::clean_all(mask_secrets(summary)), false));
    if (refused) return fsops::own_error(*refused);
    auto archive = zip.finish();
    if (!archive) return archive.error();

    const fs::path file = target_dir / bundle_name(now_seconds());
    if (auto saved = fsops::replace_file(file, *archive); !saved)
        return fsops::own_error(fsops::display(file.native()) + ": " + saved.error().text);
    applog::info(fmt::format("[protokoll] ZIP gespeichert ({} Bytes)", archive->size()));
    return file;
}

std::span<const cmd::Row> commands() { return kRows; }

}  // namespace diagzip
