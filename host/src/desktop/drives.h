// The volumes of this computer that a user calls drives: read from the process's
// mount table, watched for changes by the thread "laufwerke", and ejected through `udisksctl` or
// `gio`. The listing is drives.cpp, the device facts drives_device.cpp, ejecting and the
// commands drives_eject.cpp, the watcher drives_watch.cpp.
//
// Nothing here keeps state between calls or takes a lock. `list` and `eject` block the calling
// thread on the disk and on external programs; `eject` runs those programs on the blocking pool
// with a time limit and waits for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsops/mounts.h"
#include "lib/command.h"

namespace drives {

// One usable line of the mount table (the shared reader, `fsops/mounts.h`).
using Mount = fsops::mounts::Mount;

enum class Kind { fixed, removable, network, optical };

// One drive as `drives_list` answers it. `letter` is never set on this platform.
struct Drive {
    std::string path;
    std::string label;
    Kind kind = Kind::fixed;
    bool system = false;
    std::string volume;  // a file-system UUID, "dev:" + source, or "net:" + source
    std::string fs;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> space;  // (total, free) in bytes
};
// Keys path, label, kind, system, volume, fs, total, free; absent ones left out.
void to_json(cmd::Json& j, const Drive& d);
std::string_view kind_name(Kind kind);

// The drives of a mountinfo text, in table order. `list()` reads /proc/self/mountinfo (an
// unreadable table counts as empty).
std::vector<Drive> list_from(std::string_view mountinfo);
std::vector<Drive> list();

// Size and free space of a file system (statvfs); nothing when the call fails.
std::optional<std::pair<std::uint64_t, std::uint64_t>> space(const std::string& path);
// The same, given up after 1.5 s (network shares that do not answer).
std::optional<std::pair<std::uint64_t, std::uint64_t>> space_bounded(const std::string& path);

// The name of the link in `folder` that leads to the same device as `device` ("\x20" read as a
// blank, octal escapes decoded), or nothing.
std::optional<std::string> by_link(const std::filesystem::path& folder, const std::string& device);

// Whether the kernel reports the disk of `device` as removable.
bool removable(const std::string& device);

// The outcome of one external program.
struct Outcome {
    bool ok = false;
    std::string error;  // the start failure's text, or the trimmed standard error
};
// Runs `program` with `args` (found on PATH), standard output discarded, and waits at most
// `limit`; a program that overruns is killed and fails with the time-out text.
Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds limit);

// How `eject` reaches the external programs; tests put a recorder in place of the real runner.
using Runner = std::function<Outcome(const std::string& program, const std::vector<std::string>& args)>;

// Unmounts and powers off the removable drive mounted at `path` (compared as text). Only a
// mount point that the drive list reports as removable or optical is handed to the programs;
// anything else fails with "Kein Laufwerk." / "Not a drive." before anything runs. A drive in
// use fails with "busy".
std::optional<std::string> eject_with(const std::string& path, std::string_view mountinfo, const Runner& run);
// The same over /proc/self/mountinfo, each program on the blocking pool with a time limit.
std::optional<std::string> eject(const std::string& path);

// Starts the detached thread "laufwerke": every `interval` it reads `table` and, when the text
// differs from the previous reading, hands the new drive list to `on_change` (never at start).
// False when the thread cannot be created.
bool start(std::function<void(const std::vector<Drive>&)> on_change);
bool start_watching(std::filesystem::path table, std::chrono::milliseconds interval,
                    std::function<void(const std::vector<Drive>&)> on_change);

// The commands `drives_list` and `drives_eject`.
std::span<const cmd::Row> commands();

}  // namespace drives
