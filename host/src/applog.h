// The application log `app.log` in the data folder: the one function through which every host
// subsystem writes it. Writing never fails towards the caller and writes nothing before `init`.
// Safe to call from any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace applog {

enum class Level { info, warn, error, panic };

// Opens the log in `data_dir` (created on the first write) and installs the fatal-error hook.
void init(const std::filesystem::path& data_dir);

// Appends one entry. Mail addresses and long token runs are masked; long entries are cut.
void write(Level level, std::string_view message);

inline void info(std::string_view m) { write(Level::info, m); }
inline void warn(std::string_view m) { write(Level::warn, m); }
inline void error(std::string_view m) { write(Level::error, m); }

}  // namespace applog
