/*
 * Flattens dropped paths into one depth-first list and renders such a list as JSON. Each path
 * starts a walk that recurses through folders and appends to one shared vector, so the limit
 * counts entries across the whole drop. The JSON carries relative paths and leaves the absolute
 * ones out.
 */
#include "shell/dropped.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "lib/json.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Follows links, and gives 0 when the file cannot be examined: 5 s and 250,000,000 ns become 5250.
std::int64_t modified_ms(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

struct Walk {
    std::vector<DroppedFile>& out;
    std::size_t limit;
    const DropFound& found;

    bool full() const { return out.size() >= limit; }

    void add(DroppedFile f) {
        out.push_back(std::move(f));
        // Fires on exact multiples only: a walk that ends at 300 entries reports 256 and never the
        // final count.
        if (found && out.size() % 256 == 0) found(out.size());
    }

    void file(const fs::path& p, const std::string& relative) {
        std::error_code ec;
        auto size = fs::file_size(p, ec);
        if (ec || full()) return;
        add({p.string(), relative, false, size, modified_ms(p)});
    }

    void folder(const fs::path& p, const std::string& relative) {
        if (full()) return;
        // Added before the folder is read, so an unreadable folder still appears, without
        // contents.
        add({p.string(), relative, true, 0, modified_ms(p)});
        std::error_code ec;
        std::vector<fs::directory_entry> entries;
        // Collecting the entries first closes the directory before the recursion, and an error
        // midway keeps those already read.
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        for (const auto& e : entries) {
            if (full()) return;
            const std::string name = relative + e.path().filename().string();
            std::error_code sec;
            // Must come first: is_directory follows links and would descend into a linked folder.
            if (e.is_symlink(sec)) {
                if (fs::is_regular_file(e.path(), sec)) file(e.path(), name);
            } else if (e.is_directory(sec)) {
                folder(e.path(), name + "/");
            } else if (e.is_regular_file(sec)) {
                file(e.path(), name);
            }
        }
    }
};

}  // namespace

std::vector<DroppedFile> dropped_files(const std::vector<std::string>& paths, std::size_t limit,
                                       const DropFound& found) {
    std::vector<DroppedFile> out;
    Walk walk{out, limit, found};
    for (const auto& raw : paths) {
        fs::path p(raw);
        // Without this a trailing slash leaves no name; "/" still has none and is skipped below.
        if (!p.has_filename()) p = p.parent_path();  // "/home/a/Pläne/"
        const std::string name = p.filename().string();
        if (name.empty()) continue;
        std::error_code ec;
        if (fs::is_directory(p, ec))
            walk.folder(p, name + "/");
        else if (fs::is_regular_file(p, ec))
            walk.file(p, name);
    }
    return out;
}

std::string drop_listing(std::uint64_t drop, double x, double y, const std::vector<DroppedFile>& files) {
    cmd::Json items = cmd::Json::array();
    for (const auto& f : files)
        items.push_back({{"path", f.relative}, {"size", f.size}, {"modified", f.modified_ms}, {"folder", f.folder}});
    const cmd::Json payload{{"drop", drop}, {"x", x}, {"y", y}, {"items", std::move(items)}};
    // The default error handler would throw on invalid UTF-8.
    return payload.dump(-1, ' ', false, cmd::Json::error_handler_t::replace);
}

}  // namespace shell
