// Checking the channel's release manifest and downloading a newer release, as `update_check`.
#pragma once

#include <functional>
#include <string_view>

#include "lib/command.h"
#include "update/updates.h"

namespace update {

// The platform entry of this build in release manifests.
inline constexpr std::string_view kPlatform = "linux-x86_64";

// Progress as the event "update-progress" carries it.
using Emit = std::function<void(const cmd::Json& progress)>;

// The whole check: unavailable here, busy, no address, the manifest not trusted, nothing newer,
// the skipped version, the ready release of that version, or the download of a new one.
cmd::Answer check(Updates& updates, bool manual, std::string_view running, const Config& config, const Emit& emit);

// The command `update_check`.
std::span<const cmd::Row> check_commands();

}  // namespace update
