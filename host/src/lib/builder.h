// The application mode: builds the desktop application out of the window shell, the host's
// shared services and the command dispatcher, then runs the shell's event loop.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace drovanta_projects {

// Hands every module's command rows to the dispatcher (once per process).
void register_commands();

// Builds and runs the application; ends the process with the event loop's exit code.
[[noreturn]] void run();

// The data folder: `DROVANTA_DATA_DIR` unchanged when set, else the per-user data folder.
std::optional<std::filesystem::path> data_folder(const std::optional<std::filesystem::path>& user_data_dir);

// The cache folder: `cache` in the data folder when `DROVANTA_DATA_DIR` is set or no per-user
// cache folder can be determined, else the per-user cache folder.
std::filesystem::path cache_folder(const std::filesystem::path& data_dir,
                                   const std::optional<std::filesystem::path>& user_cache_dir);

// True when any argument, the program path included, is exactly "--background".
bool has_background_switch(const std::vector<std::string>& args);

}  // namespace drovanta_projects
