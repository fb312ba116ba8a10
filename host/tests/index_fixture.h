// Shared pieces of the file index and watcher tests: layouts over scratch folders, an index
// built over them, and small file helpers.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "index/index.h"
#include "index/build.h"
#include "index/codec.h"
#include "index/search.h"
#include "places.h"
#include "scratch_dir.h"

namespace testing_support {

namespace index = drovanta_projects::index;

inline places::Shared layout_of(const std::vector<std::pair<std::string, std::string>>& roots) {
    return std::make_shared<const places::Layout>(places::Layout::with(roots, places::real_path, false));
}

// A new index with this layout, its first builds finished.
inline std::shared_ptr<index::FileIndex> indexed(const places::Shared& layout,
                                                 std::optional<std::filesystem::path> file = std::nullopt,
                                                 fsops::AttributeReader reader = {}) {
    auto idx = index::FileIndex::create(std::move(file), std::move(reader));
    idx->set_layout(layout);
    idx->wait_builds();
    return idx;
}

inline void touch(const std::filesystem::path& p, std::string_view content = "") { spit(p, content); }
inline void mkdirs(const std::filesystem::path& p) { std::filesystem::create_directories(p); }

// The names of a listing page, in order.
inline std::vector<std::string> names(const std::optional<index::Page>& page) {
    std::vector<std::string> out;
    if (page)
        for (const auto& it : page->items) out.push_back(it.name);
    return out;
}

// Polls `check` every 20 ms until it holds or `ms` pass.
inline bool eventually(const std::function<bool()>& check, int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace testing_support
