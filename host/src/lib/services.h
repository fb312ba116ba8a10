// The host's shared services, registered once at start-up and looked up by type in every
// command. A service lives as long as the process and guards its own state.
//
// Registration happens on the main thread during start-up, before the first command arrives;
// lookups may come from any thread afterwards. The builder declares which services start-up
// must register (`require`) and checks them once it is done (`missing`).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace services {

namespace detail {
struct Registry {
    std::shared_mutex lock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> items;
    std::vector<std::pair<std::type_index, std::string>> required;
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

// Declares that start-up must register a service of type `T` (named `name` in reports).
template <class T>
void require(std::string name) {
    auto& r = detail::registry();
    std::unique_lock guard(r.lock);
    r.required.emplace_back(std::type_index(typeid(T)), std::move(name));
}

// The names of the required services that are not registered, in the order they were required.
inline std::vector<std::string> missing() {
    auto& r = detail::registry();
    std::shared_lock guard(r.lock);
    std::vector<std::string> out;
    for (const auto& [type, name] : r.required)
        if (!r.items.count(type)) out.push_back(name);
    return out;
}

// The registered service; a type that was never registered is a programming error.
template <class T>
T& get() {
    auto p = find<T>();
    if (!p) detail::missing(typeid(T).name());
    return *p;
}

}  // namespace services
