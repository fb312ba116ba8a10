#include "lib/events.h"

#include "lib/host_app.h"

namespace events {
namespace {
void send(std::string_view name, Target target, const cmd::Json& payload) noexcept {
    try {
        auto& app = host_app::get();
        if (target == Target::main_window)
            app.emit_to("main", name, payload);
        else
            app.emit(name, payload);
    } catch (...) {
        // Nobody listening, no such window, or the shell refused: the event is lost.
    }
}
}  // namespace

void emit(const Event& event, const cmd::Json& payload) noexcept { send(event.name, event.target, payload); }

std::function<void()> fulltext_notifier() {
    return [] { emit(files_fulltext, nullptr); };
}

std::function<void(const cmd::Json&)> drive_change_callback() {
    return [](const cmd::Json& drives) { emit(drives_changed, drives); };
}

std::function<void(std::string_view, const cmd::Json&)> api_emitter() {
    return [](std::string_view name, const cmd::Json& payload) {
        send(name, Target::main_window, payload);
    };
}

std::function<void(const cmd::Json&, std::function<void(std::optional<std::string>)>)> api_asker() {
    return [](const cmd::Json& forward, std::function<void(std::optional<std::string>)> done) {
        try {
            host_app::get().ask("main", api_request.name, forward, std::move(done));
        } catch (...) {
            // No shell to ask: the request waits until its limit, as for a silent page.
        }
    };
}

}  // namespace events
