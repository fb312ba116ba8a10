#include "fsops/links.h"

#include "lib/services.h"

namespace fsops {

namespace {
template <class T>
T& registered_or_default() {
    // Registered services live as long as the process, so the reference stays valid.
    if (auto p = services::find<T>()) return *p;
    static T none;
    return none;
}
}  // namespace

IndexLink& index_link() { return registered_or_default<IndexLink>(); }
WatchLink& watch_link() { return registered_or_default<WatchLink>(); }
SyncRootsLink& sync_roots_link() { return registered_or_default<SyncRootsLink>(); }

}  // namespace fsops
