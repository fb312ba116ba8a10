#include "window_front.h"

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "lib/host_app.h"
#include "shell/shell.h"

namespace window_front {

void bring_to_front() {
    auto& app = host_app::get();
    shell::Window* w = app.window("main");
    if (!w) return;
    w->unminimize();
    w->show();
    w->set_focus();
    // Some window managers refuse focus to a window that did not get user input; then at
    // least ask for attention.
    try {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            host_app::get().on_main([] {
                if (shell::Window* w = host_app::get().window("main"); w && !w->is_focused()) w->request_attention();
            });
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace window_front
