#include "window_front.h"

#include <chrono>
#include <thread>

#include "shell/shell.h"

namespace window_front {

void bring_to_front() {
    auto& app = shell::App::get();
    shell::Window* w = app.window("main");
    if (!w) return;
    w->unminimize();
    w->show();
    w->set_focus();
    // Some window managers refuse focus to a window that did not get user input; then at
    // least ask for attention.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        shell::App::get().on_main([] {
            if (shell::Window* w = shell::App::get().window("main"); w && !w->is_focused()) w->request_attention();
        });
    }).detach();
}

}  // namespace window_front
