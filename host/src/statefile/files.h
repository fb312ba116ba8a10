// File helpers of the state file: reading a data file only when it is a regular file,
// setting a damaged file aside under a name of its own, and the small listing and copying
// steps that the snapshot, journal and kept-snapshot code share.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fsops/fd.h"
#include "fsops/fsops.h"

namespace statefile {

// The names in the data folder.
inline constexpr std::string_view STATE = "state.json";
inline constexpr std::string_view JOURNAL = "state.journal";
inline constexpr std::string_view BACKUPS = "backups";
inline constexpr std::string_view MARKER = "wiederherstellen.txt";
inline constexpr std::string_view KEPT_PREFIX = "vorher-";

}  // namespace statefile

namespace statefile::files {

namespace fs = std::filesystem;

// What reading one data file found.
struct Read {
    enum class Kind {
        ok,           // `bytes` holds the whole file
        missing,      // no such file
        not_regular,  // a folder, FIFO, device, socket or link: never read, counts as damaged
        failed,       // a read error (`error`); the file may be fine
    };
    Kind kind = Kind::missing;
    std::string bytes;
    int error = 0;

    bool ok() const { return kind == Kind::ok; }
};

// Reads `path` whole without following a link and without blocking on a FIFO or device.
// EINTR is retried. A file of more than `max` bytes fails with EFBIG.
// The default cap lies far above any snapshot the interface writes; it keeps a planted sparse
// file from holding the load (and the memory) for seconds.
inline constexpr std::size_t READ_MAX = std::size_t{256} << 20;
Read read_regular(const fs::path& path, std::size_t max = READ_MAX);

// A stand-in for the disk's read errors, for tests only: when set, it is asked before every
// read(2) of `read_regular` and an answer other than 0 fails that read with that error number.
// Never set in the program.
using ReadFault = int (*)(const fs::path& path);
void set_read_fault(ReadFault fault);

// Like `read_regular`, but retries a failed read a few times: a transient EIO must not count
// as damage.
Read read_regular_settled(const fs::path& path);

// Renames `path` to "<name>.verworfen-<unix seconds>" in its folder ("-2", "-3" … appended
// when that name is taken, so that nothing set aside earlier is ever replaced) and flushes
// the folder. Answers the new name, nothing when the rename failed.
std::optional<std::string> set_aside(const fs::path& path, std::chrono::system_clock::time_point now);

// Writes `content` to a new file "<name>.verworfen-<unix seconds>" next to `path`, with the
// same naming rule as `set_aside`. Answers the new name.
std::optional<std::string> write_aside(const fs::path& path, std::string_view content,
                                       std::chrono::system_clock::time_point now);

fsops::Status make_dirs(const fs::path& dir);

// Copies a file so that the copy is either complete or absent, even after a crash.
fsops::Status copy_whole(const fs::path& from, const fs::path& to);

// Removes a file; answers the error number, 0 on success.
int remove_file(const fs::path& p);

// The file name as text, invalid bytes replaced.
std::string name_text(const fs::path& p);

// Entries of `dir` whose names pass `keep`, in byte order of their names; a folder that cannot
// be listed has none.
template <class F>
std::vector<fs::path> listed(const fs::path& dir, F&& keep);

std::int64_t unix_seconds(std::chrono::system_clock::time_point t);

inline fsops::Bytes to_bytes(std::string_view s) { return fsops::Bytes(s.begin(), s.end()); }

// Drops the last references of replaced files on a thread of its own. Freeing the blocks of a
// large file costs milliseconds (more on a busy disk); a save need not wait for that. The
// thread starts with the first file handed over and stops with the owner.
class Releaser {
public:
    Releaser() = default;
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;

    // Closes `fd` soon; at once when no thread can be had.
    void release(fsops::Fd fd);
    // Waits until everything handed over so far is closed.
    void wait_idle();

private:
    void run(std::stop_token stop);

    std::mutex lock_;
    std::condition_variable_any changed_;
    std::vector<fsops::Fd> queue_;  // under lock_
    bool closing_ = false;          // under lock_: the thread is closing what it took
    std::jthread thread_;           // last: stopped and joined before the rest goes
};

// --- template ---------------------------------------------------------------------------------

std::vector<fs::path> sorted_entries(const fs::path& dir);

template <class F>
std::vector<fs::path> listed(const fs::path& dir, F&& keep) {
    std::vector<fs::path> out;
    for (auto& p : sorted_entries(dir))
        if (keep(p)) out.push_back(std::move(p));
    return out;
}

}  // namespace statefile::files
