// The process's mount table (/proc/self/mountinfo): the one reader and parser that the drive
// list, the watcher's network check and every other user share. Each user keeps its own list
// of file-system types, because they class them for different ends: a drive is "network" by
// the drive list's types, a watched folder sits on a file system that inotify does not see into
// by the watcher's.
//
// Pure functions and a read of the table; no state, no locks, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fsops::mounts {

// One usable line of the mount table.
struct Mount {
    std::string mount_point;  // escapes decoded
    std::string fs_type;      // as written
    std::string source;       // escapes decoded; empty when the line has none
};

// Octal escapes "\ooo" (000 to 377) become their byte; the result is read as UTF-8 with
// ill-formed sequences replaced. The kernel writes blank, tab, line feed and backslash so.
std::string unescape(std::string_view text);

// The usable lines of a mountinfo text, in order: the mount point is the fifth field before
// " - ", the type and the source the first two after it. Lines without " - " or without a
// fifth field are skipped; a carriage return before the line feed is ignored.
std::vector<Mount> parse(std::string_view text);

// The text of /proc/self/mountinfo (or of `table`); empty when it cannot be read.
std::string read_table(const char* table = "/proc/self/mountinfo");

// Of the mounts, the one whose mount point is `path` or holds it (`fsops::inside`) with the
// longest mount point (of equally long ones the later line); null when none does.
const Mount* holding(const std::vector<Mount>& mounts, std::string_view path);

}  // namespace fsops::mounts
