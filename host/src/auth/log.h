// The time stamp and the masking shared by the host's text logs (the sign-in log, the
// application log and the diagnostic bundle).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace auth::log {

// The current UTC time as "YYYY-MM-DD hh:mm:ssZ" (20 characters); a clock before 1970 gives
// the epoch.
std::string stamp();

// The same form for a given number of seconds since 1970-01-01 00:00:00 UTC.
std::string stamp_at(long long seconds);

// Replaces every run of 40 or more token characters (letters, digits and "-_.~+/=%") by "[…]"
// and writes line feeds and carriage returns as blanks.
std::string scrub(std::string_view text);

// Appends one line "stamp [area] scrubbed message" to auth.log in `data_dir`, keeping the
// newest 200 lines. Appends of this process run one after another and replace the file
// atomically, so no line is lost and no reader sees half a file. Failures are ignored.
void append(const std::filesystem::path& data_dir, std::string_view area, std::string_view message);

inline constexpr std::size_t MAX_LINES = 200;

}  // namespace auth::log
