// Installing the downloaded release: a backup of the data folder's files, a note for the next
// start, the AppImage replaced beside itself and the new one started in place of this process.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "lib/command.h"
#include "update/updates.h"

namespace update {

// Starts the installed AppImage and ends this process; answers only when that failed.
using Restart = std::function<std::optional<std::string>(const std::filesystem::path& appimage)>;

cmd::Answer install(Updates& updates, std::string_view running, std::int64_t now_seconds, const Restart& restart);

// The real restart: the new AppImage, detached, with DROVANTA_RESTART_AFTER naming this
// process; then the application quits.
std::optional<std::string> restart_into(const std::filesystem::path& appimage);

// At the start of a restarted program: waits up to 10 s for the process named by
// DROVANTA_RESTART_AFTER to end before the single-instance guard is claimed.
void wait_for_predecessor();

// The AppImage replaced by `package` beside itself (mode 0755), then the restart; the error
// text when either fails.
std::optional<std::string> replace_and_restart(const std::vector<std::uint8_t>& package, const Restart& restart);

std::span<const cmd::Row> install_commands();

}  // namespace update
