#include "desktop/drives.h"

#include <future>
#include <memory>
#include <thread>

#include <sys/statvfs.h>

#include "fsops/fsops.h"
#include "fsops/mounts.h"
#include "lib/text.h"

// What the drive list asks of a device: its size and free space, its name in /dev/disk/by-*,
// and whether the kernel calls its disk removable.

namespace drives {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> canonical_text(const fs::path& p) {
    std::error_code ec;
    auto c = fs::canonical(p, ec);
    if (ec) return std::nullopt;
    return c.native();
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> space(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{std::uint64_t(st.f_frsize) * st.f_blocks,
                                                   std::uint64_t(st.f_frsize) * st.f_bavail};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> space_bounded(const std::string& path) {
    using Answer = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    auto slot = std::make_shared<std::promise<Answer>>();
    auto answer = slot->get_future();
    try {
        // A share that does not answer keeps its thread until statvfs returns; the listing
        // does not wait for it.
        std::thread([slot, path] { slot->set_value(space(path)); }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;  // no thread for the query: the drive is listed without its size
    }
    if (answer.wait_for(std::chrono::milliseconds(1500)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

std::optional<std::string> by_link(const fs::path& folder, const std::string& device) {
    auto target = canonical_text(device);
    if (!target) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        auto resolved = canonical_text(it->path());
        if (!resolved || *resolved != *target) continue;
        std::string name = fsops::utf8_lossy(it->path().filename().native());
        std::string spaced;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name.compare(i, 4, "\\x20") == 0) {
                spaced.push_back(' ');
                i += 3;
            } else {
                spaced.push_back(name[i]);
            }
        }
        return fsops::mounts::unescape(spaced);
    }
    return std::nullopt;
}

bool removable(const std::string& device) {
    auto dev = canonical_text(device);
    if (!dev) return false;
    auto sys = canonical_text(fs::path("/sys/class/block") / fs::path(*dev).filename());
    if (!sys) return false;
    fs::path disk = *sys;
    std::error_code ec;
    if (fs::exists(disk / "partition", ec)) disk = disk.parent_path();
    auto flag = fsops::read_file(disk / "removable");
    return flag && text::trim(fsops::as_chars(*flag)) == "1";
}

}  // namespace drives
