// The preview's private temporary folder and the files the interface writes into it, and range
// reads of files for the viewers. Runs on a runtime worker; the folder is shared by concurrent
// calls, each of which writes into a sub-folder of its own.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "fsops/fsops.h"

namespace preview {

inline constexpr std::uint64_t kReadRangeLimit = 64ull << 20;
inline constexpr std::int64_t kTempAge = 86'400;

// The preview folder made when missing (its parents too) and checked to be private: a folder,
// not a link, of our user, mode 0700. Anything else is refused with "Preview folder {path} is
// not private." rather than used, so that another user cannot plant or redirect it.
fsops::Result<std::string> private_folder();

// Removes the sub-folders of `folder` older than `kTempAge` seconds at `now`, none of it
// followed through links; files and links stay, and nothing here fails the caller.
void clean_old(const std::string& folder, std::time_t now);

// The file name a decoded name is stored under: its last component ("datei" when there is none)
// with the characters that file systems or shells trip over replaced by "_".
std::string safe_name(std::string_view decoded);

// Writes `bytes` as `name` (already made safe) into a fresh sub-folder of `folder`, 0600, and
// answers the file's path.
fsops::Result<std::string> write_temp(const std::string& folder, const std::string& name, const fsops::Bytes& bytes);

// At most `kReadRangeLimit` bytes of the file from `offset`; fewer at its end, none past it.
fsops::Result<fsops::Bytes> read_range(const std::string& path, std::uint64_t offset, std::uint64_t length);

}  // namespace preview
