/*
 * Keeps one process-wide, mutex-guarded set of shared links that `wire` fills and the accessors
 * hand out as plain references, aborting when the requested link is still null.
 */
#include "fsops/links.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace fsops {

namespace {

struct Wired {
    std::mutex lock;
    Links links;
};
Wired& wired() {
    static Wired w;
    return w;
}

template <class T>
T& need(std::shared_ptr<T> Links::*member, const char* name) {
    // The copy lets the lock go before the link is used, so a link's own calls never run under it.
    std::shared_ptr<T> p;
    {
        std::lock_guard g(wired().lock);
        p = wired().links.*member;
    }
    if (!p) {
        std::fprintf(stderr, "file layer: the %s link was never wired\n", name);
        std::abort();
    }
    // Wired links live as long as the process, so the reference stays valid.
    return *p;
}

}  // namespace

// Null fields keep what an earlier call set, so links can arrive in separate calls.
void wire(const Links& links) {
    std::lock_guard g(wired().lock);
    if (links.index) wired().links.index = links.index;
    if (links.watch) wired().links.watch = links.watch;
    if (links.sync_roots) wired().links.sync_roots = links.sync_roots;
}

// Reports gaps without aborting: with just `index` wired, it answers "watch" and "sync roots".
std::vector<std::string> unwired() {
    std::lock_guard g(wired().lock);
    std::vector<std::string> out;
    if (!wired().links.index) out.emplace_back("index");
    if (!wired().links.watch) out.emplace_back("watch");
    if (!wired().links.sync_roots) out.emplace_back("sync roots");
    return out;
}

IndexLink& index_link() { return need(&Links::index, "index"); }
WatchLink& watch_link() { return need(&Links::watch, "watch"); }
SyncRootsLink& sync_roots_link() { return need(&Links::sync_roots, "sync roots"); }

}  // namespace fsops
