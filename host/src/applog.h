// The application log `app.log` in the data folder: the one function through which every host
// subsystem writes it. Writing never fails towards the caller and writes nothing before `init`.
// Safe to call from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cmd {
struct Row;
}

namespace applog {

enum class Level { info, warn, error, panic };

// Opens the log in `data_dir` (created on the first write) and installs the fatal-error hook.
// The first call fixes the folder for the life of the process.
void init(const std::filesystem::path& data_dir);

// Appends one entry. Mail addresses and long token runs are masked; long entries are cut.
void write(Level level, std::string_view message);

inline void info(std::string_view m) { write(Level::info, m); }
inline void warn(std::string_view m) { write(Level::warn, m); }
inline void error(std::string_view m) { write(Level::error, m); }

// Writes a "panic" entry: `description`, a line feed and a backtrace of the calling thread.
void report_panic(std::string_view description);

// The log folder, or nullopt before `init`.
std::optional<std::filesystem::path> dir();

// Replaces e-mail addresses by "[mail]".
std::string scrub_mail(std::string_view text);

// The log's masking of a whole text without writing it; lines joined by a single line feed.
std::string clean_all(std::string_view text);

// Takes the pending crash note out of its slot (nothing fills the slot today).
std::optional<std::string> crash_take();

// The commands `app_log`, `app_log_open_dir` and `app_open_devtools`.
std::span<const cmd::Row> commands();

namespace detail {
// The level text padded to five characters.
std::string_view level_text(Level level);
// Masks, splits and joins a message and applies the 6000-byte cut: the entry's message part.
std::string render(std::string_view message);
// Appends one entry to `folder`/app.log with rotation, exactly as `write` does after `init`.
void write_in(const std::filesystem::path& folder, Level level, std::string_view message);
}  // namespace detail

}  // namespace applog
