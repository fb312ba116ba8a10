#include "shell/main_loop.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace shell::main_loop {

namespace {
std::atomic<std::thread::id> main_thread{};
}

void bind_to_this_thread() { main_thread.store(std::this_thread::get_id(), std::memory_order_release); }

bool on_main_thread() { return main_thread.load(std::memory_order_acquire) == std::this_thread::get_id(); }

void post(std::function<void()> fn) {
    if (on_main_thread()) {
        fn();
        return;
    }
    GSource* source = g_idle_source_new();
    // Below the window's drawing and the web view's own messages: a stream of answers (the
    // thousands of reads of a dropped folder) kept the window from drawing for half a second.
    g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(
        source,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void require_main(const char* what) {
    if (on_main_thread()) return;
    std::fprintf(stderr, "window shell: %s called off the main thread\n", what);
    std::abort();
}

}  // namespace shell::main_loop
