// The host's shared services, registered once at start-up and looked up by type in every
// command. A service lives as long as the process and guards its own state.
//
// Registration happens on the main thread during start-up, before the first command arrives;
// lookups may come from any thread afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace services {

namespace detail {
struct Registry {
    std::shared_mutex lock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> items;
};
inline Registry& registry() {
    static Registry r;
    return r;
}
[[noreturn]] inline void missing(const char* type) {
    std::fprintf(stderr, "service not registered: %s\n", type);
    std::abort();
}
}  // namespace detail

// Registers `service` under its type. Each type is registered exactly once.
template <class T>
void add(std::shared_ptr<T> service) {
    auto& r = detail::registry();
    std::unique_lock guard(r.lock);
    r.items[std::type_index(typeid(T))] = std::move(service);
}

// The shared handle of a registered service, or null when it was never registered.
template <class T>
std::shared_ptr<T> find() {
    auto& r = detail::registry();
    std::shared_lock guard(r.lock);
    auto it = r.items.find(std::type_index(typeid(T)));
    if (it == r.items.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
}

// The registered service; a type that was never registered is a programming error.
template <class T>
T& get() {
    auto p = find<T>();
    if (!p) detail::missing(typeid(T).name());
    return *p;
}

}  // namespace services
