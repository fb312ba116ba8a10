// Building a place's tree: the rebuild request, its thread, the report of added files and the
// saver thread; the thread helpers the builds share. The parallel walk is build_walk.cpp, the
// added-file detection build_added.cpp.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "applog.h"
#include "fsops/beneath.h"
#include "fsops/fd.h"
#include "fsops/paths.h"
#include "index/index.h"
#include "index/build.h"
#include "index/codec.h"
#include "index/pool.h"

namespace drovanta_projects::index {

void lower_priority() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
}

void release_free_memory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

void name_thread(std::string_view name) {
    char buf[16];
    std::size_t n = std::min<std::size_t>(name.size(), 15);
    std::memcpy(buf, name.data(), n);
    buf[n] = '\0';
    ::pthread_setname_np(::pthread_self(), buf);
}

unsigned build_workers(unsigned n) {
    if (n == 0) n = 4;
    return std::clamp(n / 2, 1u, 4u);
}


void FileIndex::rebuild(const std::string& place_id, const std::string& path) {
    {
        std::lock_guard g(building_lock_);
        auto it = building_.find(place_id);
        if (it != building_.end() && fsops::same_path(it->second, path)) return;
        building_[place_id] = path;
    }
    places::Shared layout = this->layout();
    Rules rules = scope_for(*layout, place_id);
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    {
        std::lock_guard g(counters_lock_);
        counters_[place_id] = counter;
    }
    // Tell the interface that a build started, through the root with the shortest prefix.
    auto roles = layout->roles_in(place_id);
    if (!roles.empty()) {
        auto best = roles.front();
        for (const auto& r : roles)
            if (r.second.size() < best.second.size() || (r.second.size() == best.second.size() && r.first < best.first))
                best = r;
        call_change({std::string(best.first)});
    }
    {
        std::lock_guard g(inflight_lock_);
        ++inflight_;
    }
    try {
        std::thread([self = shared_from_this(), place_id, path, rules, counter] {
            name_thread("drovanta-index");
            self->run_rebuild(place_id, path, rules, counter);
        }).detach();
    } catch (const std::system_error& e) {
        // Without its thread the build never ends: the place must not stay marked as building.
        end_build(place_id, path, counter);
        applog::error(fmt::format("[ablage] Index-Aufbau für {} nicht gestartet: Thread: {}", place_id, e.what()));
        std::lock_guard g(inflight_lock_);
        --inflight_;
        inflight_cv_.notify_all();
    }
}

void FileIndex::end_build(const std::string& place_id, const std::string& path,
                          const std::shared_ptr<std::atomic<std::uint64_t>>& counter) {
    // Only this build's own marks: a build for another path of the place may have replaced them.
    {
        std::lock_guard g(building_lock_);
        auto it = building_.find(place_id);
        if (it != building_.end() && fsops::same_path(it->second, path)) building_.erase(it);
    }
    std::lock_guard g(counters_lock_);
    auto it = counters_.find(place_id);
    if (it != counters_.end() && it->second == counter) counters_.erase(it);
}

void FileIndex::run_rebuild(const std::string& place_id, const std::string& path, Rules rules,
                            std::shared_ptr<std::atomic<std::uint64_t>> counter) {
    lower_priority();
    auto built = build_counted(path, reader_, rules, *counter);
    end_build(place_id, path, counter);

    std::vector<std::string> added;
    // The comparison with the old tree is made under the read lock, so that listings and
    // searches go on meanwhile; it is made again only if the tree changed before the install.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> compared;  // (instance, generation)
    if (built) {
        std::shared_lock g(trees_lock_);
        auto it = trees_.find(place_id);
        if (it != trees_.end() && it->second.ready && fsops::same_path(it->second.tree.base, path)) {
            added = added_files(it->second.tree, *built, 5000);
            compared = std::make_pair(it->second.tree.instance(), it->second.tree.generation);
        }
    }
    bool installed = false;
    Tree old;  // let go of after the lock: freeing a large tree takes a while
    {
        std::unique_lock g(trees_lock_);
        auto it = trees_.find(place_id);
        if (it != trees_.end() && fsops::same_path(it->second.tree.base, path)) {
            Entry& e = it->second;
            std::uint64_t generation = e.tree.generation + 1;
            bool same = compared && compared->first == e.tree.instance() && compared->second == e.tree.generation;
            if (built && e.ready && !same) added = added_files(e.tree, *built, 5000);
            if (!built || !e.ready) added.clear();
            old = std::move(e.tree);
            e.tree = built ? std::move(*built) : Tree::scoped(path, rules);
            // Also after a failure the generation goes on rising: a cached listing of the old
            // tree must never pass for one of the new tree.
            e.tree.generation = generation;
            e.ready = true;
            installed = true;
        }
    }
    old = Tree();
    // The walk's batches and the old tree were freed in the build threads' malloc arenas and in
    // this one; without this their pages stay with the process.
    release_free_memory();
    if (installed) {
        places::Shared layout = this->layout();
        Rules now = scope_for(*layout, place_id);
        if (!(*now == *rules)) rebuild(place_id, path);
        if (!added.empty()) report_added(place_id, added);
        changed_place(*layout, place_id);
    }
    std::lock_guard g(inflight_lock_);
    --inflight_;
    inflight_cv_.notify_all();
}

void FileIndex::wait_builds() const {
    std::unique_lock g(inflight_lock_);
    inflight_cv_.wait(g, [this] { return inflight_ == 0; });
}

void FileIndex::report_added(const std::string& place_id, const std::vector<std::string>& paths) {
    std::shared_ptr<const AddedCallback> cb;
    {
        std::lock_guard g(added_lock_);
        cb = added_cb_;
    }
    if (!cb) return;
    places::Shared layout = this->layout();
    auto roles = layout->roles_in(place_id);
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& p : paths) {
        std::optional<std::size_t> best;
        std::string rel;
        for (std::size_t i = 0; i < roles.size(); ++i) {
            auto stripped = places::strip(roles[i].second, p, layout->fold_case);
            if (!stripped) continue;
            if (!best || roles[i].second.size() >= roles[*best].second.size()) {
                best = i;
                rel = std::move(*stripped);
            }
        }
        if (!best) continue;
        std::string root(roles[*best].first);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == root; });
        if (g == groups.end()) {
            groups.emplace_back(root, std::vector<std::string>{});
            g = groups.end() - 1;
        }
        g->second.push_back(std::move(rel));
    }
    for (const auto& [root, rels] : groups) (*cb)(root, rels);
}

void start_saver(std::shared_ptr<FileIndex> index) {
    try {
        std::thread([index] {
            name_thread("drovanta-index-save");
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(15));
                (void)index->save_if_dirty();
            }
        }).detach();
    } catch (const std::system_error&) {
        // Not reported: the index is then simply not saved periodically.
    }
}

}  // namespace drovanta_projects::index
