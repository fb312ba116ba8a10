/*
 * Returns the handle set by set_for_tests, or the window shell's own while none is set, through
 * one atomic pointer.
 */
#include "lib/host_app.h"

#include <atomic>

namespace host_app {
namespace {
std::atomic<shell::App*> override_app{nullptr};
}

shell::App& get() {
    if (auto* app = override_app.load(std::memory_order_acquire)) return *app;
    return shell::App::get();
}

void set_for_tests(shell::App* app) { override_app.store(app, std::memory_order_release); }

}  // namespace host_app
