// The updater's state: the channel (fixed by the environment or chosen by the user), the
// version the user skipped, the downloaded release that waits for installation and the guard
// that lets one check or rollback run at a time; the settings file "update.json", the rules of
// channel names and endpoints, and why self-update may be unavailable here.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsops/fsops.h"
#include "lib/command.h"

namespace update {

// Release notes per language.
struct Notes {
    std::string de, en;
};

// The description of an available, downloaded or previous release.
struct UpdateInfo {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;  // YYYY-MM-DD
    Notes notes;
    std::optional<std::vector<std::uint32_t>> state_versions;
};
cmd::Json to_json(const UpdateInfo& info);

// The note of an update or rollback about to take effect, read back after the restart.
struct Notice {
    std::string from, to;
    Notes notes;
};
std::optional<Notice> parse_notice(std::string_view text);

// A downloaded release whose package signature has been checked.
struct Ready {
    UpdateInfo info;
    cmd::Json manifest;
    std::vector<std::uint8_t> package;
};

// "update.json": both members optional; a file without both is "{}".
struct ChannelFile {
    std::optional<std::string> channel;
    std::optional<std::string> skip;
};
// Lenient: a missing, unreadable or malformed file, a member of the wrong type or one given
// twice, all count as absent.
std::optional<ChannelFile> read_channel_file(const std::filesystem::path& data);
fsops::Status write_channel_file(const std::filesystem::path& data, const ChannelFile& file);

// The cleaned channel name (white space trimmed, 1 to 32 ASCII letters, digits, "-" and "_").
std::optional<std::string> valid_channel(std::string_view name);

// Every "{{channel}}", then every "%7B%7Bchannel%7D%7D", replaced by the channel.
std::string channel_url(std::string_view templ, std::string_view channel);

// The release manifest's address of a channel: DROVANTA_UPDATE_URL as it is, else the
// configured template; nullopt when neither gives an absolute URL.
std::optional<std::string> endpoint(std::span<const std::string> configured, std::string_view channel);

// Why self-update is unavailable here: "package" outside an AppImage, "config" without an
// endpoint for "stable"; nullopt when it is available.
std::optional<std::string> unsupported(std::span<const std::string> configured);

class Updates {
public:
    explicit Updates(std::filesystem::path data);

    std::string channel() const;
    bool channel_fixed() const { return fixed_; }
    std::optional<std::string> skip() const;
    const std::filesystem::path& data() const { return data_; }

    // Writes "update.json" from the state; a fixed channel leaves the file's own channel.
    fsops::Status persist() const;

    // The command `update_set_channel`.
    cmd::Answer set_channel(const std::string& requested);
    // The command `update_status`, with the running version and the configured endpoints.
    cmd::Json status(std::string_view running, std::span<const std::string> configured);

    // The busy guard: true when this call took it.
    bool begin();
    void end();

    void set_ready(std::optional<Ready> ready);
    bool has_ready() const;
    std::optional<UpdateInfo> ready_info() const;
    std::optional<Ready> take_ready();
    void set_skip(std::optional<std::string> skip);

private:
    std::filesystem::path data_;
    mutable std::mutex channel_lock_, skip_lock_, ready_lock_, busy_lock_;
    std::string channel_;
    std::optional<std::string> skip_;
    std::optional<Ready> ready_;
    bool busy_ = false;
    bool fixed_ = false;
};

// The commands `update_status` and `update_set_channel`.
std::span<const cmd::Row> commands();

// The updater's configuration the program carries: the endpoint templates (the first counts)
// and the public verification key.
struct Config {
    std::vector<std::string> endpoints;
    std::string pubkey;
};
const Config& configured();

// The key that release signatures are checked against: the configured one; a test's
// DROVANTA_UPDATE_PUBKEY counts only together with DROVANTA_UPDATE_URL (its own server) and is
// logged as a warning each time it is taken.
std::string verification_key(const Config& config);

}  // namespace update
