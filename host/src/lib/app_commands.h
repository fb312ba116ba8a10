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

// The installation's device id from `folder`/device-id: its trimmed content when that is 16
// lower-case hex digits in a regular file of at most 64 bytes, else a new random id, written
// there through the atomic replace (failures ignored).
std::string device_id(const std::filesystem::path& folder);

// True when `url`, lower-cased, starts with one of the allowed schemes.
bool url_allowed(std::string_view url);

}  // namespace app_commands
