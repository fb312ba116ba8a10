// The file layer's host commands and the checked file reads, writes, folder creation and scans
// behind them. Every path is checked against the storage roots as written and with its links
// resolved, and every disk access goes through `fsops/beneath.h`, so that no link inside a root,
// however quickly swapped in, leads outside the roots.
//
// All functions block their calling thread on the disk; the commands run on the runtime's
// workers except `files_trash_index` and `files_copy_progress` (main thread).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fsops/fsops.h"
#include "fsops/list.h"
#include "fsops/roots.h"
#include "lib/command.h"

namespace fsops {

// files_set_roots, files_scan, files_apply, files_write, files_read, files_trash_index,
// files_mkdirp, files_copy_progress.
std::span<const cmd::Row> commands();

// The most `files_read` answers: 512 MiB.
inline constexpr std::uint64_t kReadCap = 512ull * 1024 * 1024;

// The whole file at `path` inside the roots, opened beneath them and checked again once open.
// More than `cap` bytes (a file that keeps growing, a device without end) answers "Die Datei ist
// zum Lesen zu groß (mehr als N MiB)." / "The file is too large to read (more than N MiB).".
Result<Bytes> read_inside(const Roots& roots, const std::string& path, std::uint64_t cap = kReadCap);

// Replaces the file atomically with `body` (nothing: "Inhalt als Rohdaten erwartet." /
// "Expected content as raw data."); with `create_only`, anything at the path (a dangling link
// too) answers "exists", also one that appears while the file is written. Answers the stamp of
// the file written, or an error when that cannot be read.
Result<Stamp> write_inside(const Roots& roots, const std::string& path, bool create_only, const Bytes* body);

// Creates the folder and its missing parents; "base-missing" when `base` is given, the path lies
// below it and it is not an existing folder.
Status mkdirp_inside(const Roots& roots, const std::string& path, const std::optional<std::string>& base);

// `files_scan`: from the file index when it can answer for a root of exactly this path, else
// live from the disk.
Result<std::optional<std::vector<ScanEntry>>> scan_root(const Roots& roots, const std::string& root,
                                                        const std::optional<std::string>& rel,
                                                        std::optional<std::uint32_t> max_depth);

}  // namespace fsops
