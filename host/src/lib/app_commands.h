// The host's own small commands: `app_info`, `open_url`, `open_path`, `app_test_fault` and
// `app_crash_take`, all answered on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "lib/command.h"

namespace app_commands {

std::span<const cmd::Row> commands();

// The storage-roots check that `open_path` applies: nullopt when the path lies inside a root,
// else the refusal text. Until one is installed every path is refused as outside the roots.
using RootsCheck = std::function<std::optional<std::string>(const std::string& path)>;
void set_roots_check(RootsCheck check);

// The installation's device id from `folder`/device-id: the trimmed content when non-empty,
// else a new random id of 16 lower-case hex digits, written there (failures ignored).
std::string device_id(const std::filesystem::path& folder);

// True when `url`, lower-cased, starts with one of the allowed schemes.
bool url_allowed(std::string_view url);

}  // namespace app_commands
