// Release manifests and packages as the updater trusts them: a manifest is checked against its
// own signature before it is read, must be of the channel asked for, and its package's
// signature must name the manifest's version; versions compare in semantic-version order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/command.h"
#include "update/minisign.h"
#include "update/updates.h"

namespace update {

// -1, 0 or 1 as a is older than, equal to or newer than b (semantic versions; a pre-release
// is older than its release: 1.2.0-rc.1 < 1.2.0). Nullopt when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

struct Release {
    UpdateInfo info;
    std::string url;        // the package's address
    std::string signature;  // its minisign signature
    cmd::Json manifest;
};

// The manifest's bytes checked against the signature file served beside it, then read: the
// channel must be `channel`, the platform entry must exist. The error is the reason, for
// "Update manifest not trusted: {reason}".
std::variant<Release, std::string> trusted_release(const minisign::PublicKey& key,
                                                   std::span<const std::uint8_t> manifest,
                                                   std::string_view manifest_signature, std::string_view channel,
                                                   std::string_view platform, std::string_view running);

// The package's bytes against the release's signature, whose trusted comment must name the
// release's version ("version:{v}" or the version as one word).
std::optional<std::string> check_package(const minisign::PublicKey& key, std::span<const std::uint8_t> package,
                                         const Release& release);

// "Update-Beschreibung nicht vertrauenswürdig: {grund}" / "Update manifest not trusted: {reason}".
std::string not_trusted(std::string_view reason);

// Copies the data folder's regular files into update-backups/{from}-{to}-{seconds}, then keeps
// only the three newest backup folders. Answers the new folder.
fsops::Result<std::filesystem::path> backup(const std::filesystem::path& data, std::string_view from,
                                            std::string_view to, std::int64_t seconds);

}  // namespace update
