// The host's events to the interface: the one table of names and targets, and emitting that
// never fails the caller (a lost event is dropped without a message).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command.h"

namespace events {

enum class Target { every_window, main_window };

struct Event {
    std::string_view name;
    Target target;
};

inline constexpr Event files_index{"files-index", Target::every_window};
inline constexpr Event files_added{"files-added", Target::every_window};
inline constexpr Event files_fulltext{"files-fulltext", Target::every_window};
inline constexpr Event files_changed{"files-changed", Target::every_window};
inline constexpr Event drives_changed{"drives-changed", Target::every_window};
inline constexpr Event update_progress{"update-progress", Target::every_window};
inline constexpr Event api_request{"api-request", Target::main_window};
inline constexpr Event api_pair{"api-pair", Target::main_window};
inline constexpr Event api_pair_closed{"api-pair-closed", Target::main_window};
inline constexpr Event api_log{"api-log", Target::main_window};
inline constexpr Event api_clients{"api-clients", Target::main_window};
inline constexpr Event window_closed{"dv-fenster:zu", Target::main_window};

// Sends the event to its target. Any thread; never throws.
void emit(const Event& event, const cmd::Json& payload) noexcept;

// The callback that the full-text service calls after each commit: "files-fulltext", null.
std::function<void()> fulltext_notifier();

// The callback of the drive watcher: "drives-changed" with the whole current list.
std::function<void(const cmd::Json& drives)> drive_change_callback();

// The local API's emitter: any event name, to the main window only, payload unchanged.
std::function<void(std::string_view name, const cmd::Json& payload)> api_emitter();

// The local API's way of asking the main window's page: a forwarded request goes to the page's
// answerer for "api-request", and the page's answer comes back in the same call.
std::function<void(const cmd::Json& forward, std::function<void(std::optional<std::string>)> done)> api_asker();

}  // namespace events
