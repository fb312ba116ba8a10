/*
 * Keeps the updater's settings and its in-memory state, and answers the status and channel
 * commands. The constructor settles the channel from the environment, then update.json, then a
 * default; set_channel and persist write later changes back. Each piece of state that changes
 * afterwards has its own lock, and begin and end bracket a run so that two do not overlap. The
 * free functions turn a channel into an address and choose the key, with environment variables
 * able to override both.
 */
#include "update/updates.h"

#include <regex>

#include <fmt/format.h>

#include "applog.h"
#include "i18n.h"
#include "lib/services.h"
#include "lib/text.h"
#include "app_config.h"

namespace update {

namespace fs = std::filesystem;

namespace {

const char* say(const char* de, const char* en) { return i18n::english() ? en : de; }

bool absolute_url(const std::string& s) {
    static const std::regex url(R"(^[A-Za-z][A-Za-z0-9+.\-]*://[^/\s?#]+[^\s]*$)");
    return std::regex_match(s, url);
}

// Whether the data folder already holds program data: then the user has run the program before
// and gets the channel of every new release.
bool has_program_data(const fs::path& data) {
    // With the error code overloads a folder that cannot be read counts as holding nothing instead
    // of throwing.
    std::error_code ec;
    return fs::is_regular_file(data / "state.json", ec) || fs::is_regular_file(data / "state.journal", ec) ||
           fs::is_directory(data / "backups", ec) || fs::is_directory(data / "update-backups", ec);
}

// broken is only set, not cleared, so one flag serves several calls: an absent member leaves it
// alone, one of another type sets it.
std::optional<std::string> text_member(const cmd::Json& j, const char* key, bool& broken) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (!it->is_string()) {
        broken = true;
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

cmd::Json to_json(const UpdateInfo& info) {
    cmd::Json j = cmd::Json::object();
    j["version"] = info.version;
    j["currentVersion"] = info.current_version;
    if (info.date) j["date"] = *info.date;
    j["notes"] = {{"de", info.notes.de}, {"en", info.notes.en}};
    if (info.state_versions) j["stateVersions"] = *info.state_versions;
    return j;
}

std::optional<Notice> parse_notice(std::string_view text) {
    // Missing members and wrong types throw from at and get just as bad JSON does, so a notice is
    // complete or nullopt.
    try {
        const auto j = cmd::Json::parse(text);
        const auto& notes = j.at("notes");
        return Notice{j.at("from").get<std::string>(), j.at("to").get<std::string>(),
                      {notes.at("de").get<std::string>(), notes.at("en").get<std::string>()}};
    } catch (const cmd::Json::exception&) {
        return std::nullopt;
    }
}

std::optional<ChannelFile> read_channel_file(const fs::path& data) {
    auto text = fsops::read_text(data / "update.json");
    if (!text) return std::nullopt;
    try {
        // A member given twice is refused: the last-one-wins of a lenient parser would hide it.
        std::vector<std::string> keys;
        bool twice = false;
        auto j = cmd::Json::parse(*text, [&](int d, cmd::Json::parse_event_t e, cmd::Json& v) {
            // Depth 1 is the outermost object; a name repeated deeper down is not looked at.
            if (e == cmd::Json::parse_event_t::key && d == 1) {
                auto k = v.get<std::string>();
                if (std::find(keys.begin(), keys.end(), k) != keys.end()) twice = true;
                keys.push_back(k);
            }
            return true;
        });
        if (twice || !j.is_object()) return std::nullopt;
        bool broken = false;
        ChannelFile f{text_member(j, "channel", broken), text_member(j, "skip", broken)};
        if (broken) return std::nullopt;
        return f;
    } catch (const cmd::Json::exception&) {
        return std::nullopt;
    }
}

fsops::Status write_channel_file(const fs::path& data, const ChannelFile& file) {
    // An unset member is left out rather than written as null, since read_channel_file would
    // refuse the whole file over a null.
    cmd::Json j = cmd::Json::object();
    if (file.channel) j["channel"] = *file.channel;
    if (file.skip) j["skip"] = *file.skip;
    return fsops::replace_file(data / "update.json", j.dump(2));
}

// Trims whitespace at both ends, then takes 1 to 32 letters, digits, '-' or '_': " beta_1 "
// becomes "beta_1". The cast is needed because isalnum is undefined for negative chars.
std::optional<std::string> valid_channel(std::string_view name) {
    const auto first = name.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = name.find_last_not_of(" \t\n\r\f\v");
    std::string_view clean = name.substr(first, last - first + 1);
    if (clean.empty() || clean.size() > 32) return std::nullopt;
    for (char c : clean)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return std::nullopt;
    return std::string(clean);
}

std::string channel_url(std::string_view templ, std::string_view channel) {
    std::string out(templ);
    for (std::string_view mark : {std::string_view("{{channel}}"), std::string_view("%7B%7Bchannel%7D%7D")}) {
        std::size_t at = 0;
        while ((at = out.find(mark, at)) != std::string::npos) {
            out.replace(at, mark.size(), channel);
            // Steps over the inserted text, so a channel containing the mark would not be replaced
            // again without end.
            at += channel.size();
        }
    }
    return out;
}

std::optional<std::string> endpoint(std::span<const std::string> configured, std::string_view channel) {
    // The environment address is used as it is, without filling in the channel, and a bad one does
    // not fall back to the configured list.
    if (auto url = text::env("DROVANTA_UPDATE_URL")) {
        if (absolute_url(*url)) return *url;
        return std::nullopt;
    }
    if (configured.empty()) return std::nullopt;
    std::string url = channel_url(configured.front(), channel);
    if (!absolute_url(url)) return std::nullopt;
    return url;
}

std::optional<std::string> unsupported(std::span<const std::string> configured) {
    if (!text::env("APPIMAGE")) return std::string("package");
    if (!endpoint(configured, "stable")) return std::string("config");
    return std::nullopt;
}

Updates::Updates(fs::path data) : data_(std::move(data)) {
    const auto env = text::env("DROVANTA_UPDATE_CHANNEL");
    const auto file = read_channel_file(data_).value_or(ChannelFile{});
    // Taken before the early returns, so the stored skip also holds with a fixed channel.
    skip_ = file.skip;
    // An unusable name in the variable is passed over, as is one in the file below. A channel
    // fixed here is not written to update.json.
    if (auto fixed = env ? valid_channel(*env) : std::nullopt) {
        channel_ = *fixed;
        fixed_ = true;
        return;
    }
    if (auto chosen = file.channel ? valid_channel(*file.channel) : std::nullopt) {
        channel_ = *chosen;
        return;
    }
    // Written at once so the next start finds the choice: a new install gets stable, and once
    // state.json exists the same test would otherwise turn it to test.
    channel_ = has_program_data(data_) ? "test" : "stable";
    if (auto written = write_channel_file(data_, {channel_, skip_}); !written)
        applog::warn("[update] Kanal nicht gespeichert: " + written.error().text);
}

std::string Updates::channel() const {
    std::lock_guard g(channel_lock_);
    return channel_;
}

std::optional<std::string> Updates::skip() const {
    std::lock_guard g(skip_lock_);
    return skip_;
}

fsops::Status Updates::persist() const {
    // Read again so that a channel fixed for this run leaves the stored one as it was. channel and
    // skip take their own locks, so callers hold neither.
    auto file = read_channel_file(data_).value_or(ChannelFile{});
    if (!fixed_) file.channel = channel();
    file.skip = skip();
    return write_channel_file(data_, file);
}

cmd::Answer Updates::set_channel(const std::string& requested) {
    if (fixed_) return cmd::fail(say("Der Kanal ist für diesen Rechner fest vorgegeben.", "The channel is fixed for this computer."));
    const auto clean = valid_channel(requested);
    // Narrower than valid_channel: other names can come from the environment or the file, not from
    // this command.
    if (!clean || (*clean != "test" && *clean != "stable"))
        return cmd::fail(fmt::format("{}: {}", say("Unbekannter Kanal", "Unknown channel"), requested));
    {
        // A run in progress may already be working with the old channel.
        std::lock_guard g(busy_lock_);
        if (busy_) return cmd::fail(say("Die Suche nach Updates läuft schon.", "Already checking for updates."));
    }
    std::string old;
    {
        std::lock_guard g(channel_lock_);
        old = channel_;
        channel_ = *clean;
    }
    // persist reads channel_, so the new value has to be in memory first and is taken back when
    // writing fails.
    if (auto written = persist(); !written) {
        std::lock_guard g(channel_lock_);
        channel_ = old;
        return cmd::fail(written.error().text);
    }
    if (old != *clean) {
        set_ready(std::nullopt);  // a package of the old channel is never installed
        applog::info(fmt::format("[update] Kanal {} → {}", old, *clean));
    }
    return cmd::Json(*clean);
}

cmd::Json Updates::status(std::string_view running, std::span<const std::string> configured) {
    const auto reason = unsupported(configured);
    cmd::Json out = cmd::Json::object();
    out["supported"] = !reason;
    out["reason"] = reason ? cmd::Json(*reason) : cmd::Json();
    out["channel"] = channel();
    out["channelFixed"] = fixed_;
    out["currentVersion"] = std::string(running);
    // Held to the end, with ready_lock_ taken after it; code that needs both has to keep this
    // order to avoid a deadlock.
    std::lock_guard skip(skip_lock_);
    out["skip"] = skip_ ? cmd::Json(*skip_) : cmd::Json();
    out["justUpdated"] = nullptr;
    const fs::path note = data_ / "update-notice.json";
    if (auto text = fsops::read_text(note)) {
        if (auto notice = parse_notice(*text)) {
            std::error_code ec;
            // Removed whether or not it names the running version, so the notice of an install
            // that did not come about is not kept.
            fs::remove(note, ec);
            if (notice->to == running)
                out["justUpdated"] = {{"from", notice->from},
                                      {"to", notice->to},
                                      {"notes", {{"de", notice->notes.de}, {"en", notice->notes.en}}}};
        }
    }
    std::lock_guard ready(ready_lock_);
    out["ready"] = ready_ ? to_json(ready_->info) : cmd::Json();
    return out;
}

// Whoever gets true must call end, or each later run and channel change is refused.
bool Updates::begin() {
    std::lock_guard g(busy_lock_);
    if (busy_) return false;
    busy_ = true;
    return true;
}

void Updates::end() {
    std::lock_guard g(busy_lock_);
    busy_ = false;
}

void Updates::set_ready(std::optional<Ready> ready) {
    std::lock_guard g(ready_lock_);
    ready_ = std::move(ready);
}

bool Updates::has_ready() const {
    std::lock_guard g(ready_lock_);
    return ready_.has_value();
}

std::optional<UpdateInfo> Updates::ready_info() const {
    std::lock_guard g(ready_lock_);
    if (!ready_) return std::nullopt;
    return ready_->info;
}

std::optional<Ready> Updates::take_ready() {
    std::lock_guard g(ready_lock_);
    auto r = std::move(ready_);
    // Moving from an optional leaves it engaged; without the reset has_ready would still answer
    // true.
    ready_.reset();
    return r;
}

void Updates::set_skip(std::optional<std::string> skip) {
    std::lock_guard g(skip_lock_);
    skip_ = std::move(skip);
}

const Config& configured() {
    // No update server is configured for this build: self-update reports "config" unless a
    // server is named by DROVANTA_UPDATE_URL.
    static const Config c{};
    return c;
}

std::string verification_key(const Config& config) {
    auto key = text::env("DROVANTA_UPDATE_PUBKEY");
    if (!key) return config.pubkey;
    // A key from the environment counts only together with an address from there, so the
    // configured addresses are checked with the configured key.
    if (!text::env("DROVANTA_UPDATE_URL")) {
        applog::warn("[update] DROVANTA_UPDATE_PUBKEY ohne DROVANTA_UPDATE_URL nicht beachtet");
        return config.pubkey;
    }
    applog::warn("[update] Prüfschlüssel aus DROVANTA_UPDATE_PUBKEY statt des eingebauten");
    return *key;
}

namespace {

cmd::Answer update_status(cmd::Call&) {
    return services::get<Updates>().status(config::app().version, configured().endpoints);
}

cmd::Answer update_set_channel(cmd::Call& call) {
    return services::get<Updates>().set_channel(call.arg<std::string>("channel"));
}

constexpr std::array kRows{
    cmd::Row{"update_status", update_status},
    cmd::Row{"update_set_channel", update_set_channel},
};

}  // namespace

// The array is static, so the span outlives the call.
std::span<const cmd::Row> commands() { return kRows; }

}  // namespace update
