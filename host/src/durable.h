// A small key-value store of text values, one file per key, in `webstorage/` of the data
// folder. Phone hosts mirror the page's browser storage into it, because their web views may
// lose that storage; the desktop serves the two commands all the same.
//
// Entry names: the key's UTF-8 bytes as lower-case hex pairs, then ".v" (the key "ab" is
// "6162.v", the empty key ".v"); the file holds the value's UTF-8 text.
//
// Threads: no lock. Each put is one atomic replace or one unlink, so concurrent puts of a key
// end with one of the values whole and a concurrent `read_all` sees each entry before or after.
// The commands run on the blocking pool.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fsops/fsops.h"
#include "lib/command.h"

namespace durable {

namespace fs = std::filesystem;

// The entry name of a key.
std::string file_name(std::string_view key);

// The key of an entry name's hex part (upper or lower case); nothing when a pair is not two
// hex digits or the bytes are not UTF-8.
std::optional<std::string> key_of(std::string_view hex);

// Stores `value` under `key` through the atomic replace (creating the folder), or deletes the
// entry when there is no value ("not found" counts as success). Errors: the file system's.
fsops::Status put(const fs::path& folder, std::string_view key,
                  std::optional<std::string_view> value);

// Every readable entry; foreign names, folders, unreadable and non-UTF-8 files are skipped, and
// a missing folder gives an empty map. Never fails.
std::map<std::string, std::string> read_all(const fs::path& folder);

// The shared service: only the folder's path. Creating it touches nothing on disk.
class Durable {
public:
    explicit Durable(fs::path folder) : folder_(std::move(folder)) {}

    const fs::path& folder() const { return folder_; }
    fsops::Status put(std::string_view key, std::optional<std::string_view> value) const {
        return durable::put(folder_, key, value);
    }
    std::map<std::string, std::string> read_all() const { return durable::read_all(folder_); }

private:
    const fs::path folder_;
};

// The command rows: durable_put, durable_all.
std::span<const cmd::Row> commands();

}  // namespace durable
