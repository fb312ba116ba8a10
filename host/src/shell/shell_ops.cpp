/*
 * Answers the page's built-in operations on the application, its events, folders and windows. A
 * call passes a check of the calling window, then its name, less the prefix, is looked up in a
 * sorted table; the row found gets an Op holding the arguments and, where it needs one, the target
 * window, which is checked in turn. Table rows return their answer at once on the calling thread.
 * Reading a dropped file is the exception: it takes over the reply and answers later from the
 * blocking pool. A refusal or a failed lookup is answered with an error text.
 */
#include "shell/shell_ops.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>

#include <fmt/format.h>

#include "shell/app_impl.h"
#include "shell/trust.h"
#include "shell/window.h"

namespace shell {

namespace {

// What one operation sees: its arguments and, for window operations, the window it acts on
// (the one named by "label", else the calling window).
struct Op {
    AppImpl& app;
    // Null when the payload is not JSON; `str` and `member` then behave as if every argument were
    // absent.
    const cmd::Json* args;
    // Null for rows whose `on_window` is false. The other rows use it unchecked, because
    // `run_shell_operation` has refused the call before that if no window was found.
    ShellWindow* window;

    // Empty for a missing key and for a value that is not a string alike, so a row cannot tell
    // these from an empty string the page sent.
    std::string str(const char* key) const {
        if (args && args->is_object()) {
            auto it = args->find(key);
            if (it != args->end() && it->is_string()) return it->get<std::string>();
        }
        return {};
    }
    // JSON null for a missing key, the same as a null the page sent.
    cmd::Json member(const char* key) const {
        if (args && args->is_object()) {
            auto it = args->find(key);
            if (it != args->end()) return *it;
        }
        return nullptr;
    }
};

using Run = cmd::Answer (*)(Op&);

// `name` is the operation without its "plugin:" prefix. `run` is a plain function pointer, so the
// lambdas in the table capture nothing and take all they need from the Op.
struct Row {
    std::string_view name;
    bool on_window;
    Run run;
};

// The answer of operations with nothing to tell: JSON null, which counts as success.
cmd::Answer done() { return cmd::Json(); }

// The user's well-known folders by name; null when the desktop defines none.
cmd::Json known_folder(std::string_view name) {
    static const std::pair<std::string_view, GUserDirectory> kDirs[] = {
        {"downloads", G_USER_DIRECTORY_DOWNLOAD},
        {"desktop", G_USER_DIRECTORY_DESKTOP},
        {"documents", G_USER_DIRECTORY_DOCUMENTS},
        {"pictures", G_USER_DIRECTORY_PICTURES},
    };
    // Home has no GUserDirectory value, so it is answered apart from the table.
    if (name == "home") return cmd::Json(g_get_home_dir());
    for (const auto& [key, dir] : kDirs) {
        if (key != name) continue;
        const char* path = g_get_user_special_dir(dir);
        return path ? cmd::Json(path) : cmd::Json();
    }
    // A name outside the list gives null as well, not an error.
    return cmd::Json();
}

// Window measures in physical pixels, as the window-geometry memory keeps them.
cmd::Answer size_of(const std::optional<Window::Size>& s) {
    if (!s) return cmd::Error{"window size unknown"};
    return cmd::Json{{"width", s->width}, {"height", s->height}};
}
cmd::Answer position_of(const std::optional<Window::Point>& p) {
    if (!p) return cmd::Error{"window position unknown"};
    return cmd::Json{{"x", p->x}, {"y", p->y}};
}

// Sorted by name: looked up by binary search.
constexpr auto kRows = std::to_array<Row>({
    {"app|identifier", false, [](Op& o) -> cmd::Answer { return cmd::Json(o.app.config().identifier); }},
    {"app|name", false, [](Op& o) -> cmd::Answer { return cmd::Json(o.app.config().product_name); }},
    {"app|version", false, [](Op& o) -> cmd::Answer { return cmd::Json(o.app.config().version); }},
    {"event|emit", false,
     [](Op& o) {
         o.app.emit(o.str("event"), o.member("payload"));
         return done();
     }},
    {"event|emit_to", false,
     [](Op& o) {
         o.app.emit_to(o.str("target"), o.str("event"), o.member("payload"));
         return done();
     }},
    {"path|resolve_directory", false, [](Op& o) -> cmd::Answer { return known_folder(o.str("directory")); }},
    {"webview|internal_toggle_devtools", true, [](Op& o) { return o.window->open_devtools(), done(); }},
    {"window|close", true, [](Op& o) { return o.window->close(), done(); }},
    {"window|destroy", true, [](Op& o) { return o.window->destroy(), done(); }},
    {"window|hide", true, [](Op& o) { return o.window->hide(), done(); }},
    {"window|inner_position", true, [](Op& o) -> cmd::Answer { return position_of(o.window->inner_position()); }},
    {"window|inner_size", true, [](Op& o) -> cmd::Answer { return size_of(o.window->inner_size()); }},
    {"window|is_decorated", true, [](Op& o) -> cmd::Answer { return cmd::Json(o.window->decorated()); }},
    {"window|is_focused", true, [](Op& o) -> cmd::Answer { return cmd::Json(o.window->is_focused()); }},
    {"window|is_maximized", true, [](Op& o) -> cmd::Answer { return cmd::Json(o.window->is_maximized()); }},
    {"window|is_minimized", true, [](Op& o) -> cmd::Answer { return cmd::Json(o.window->is_minimized()); }},
    {"window|is_visible", true, [](Op& o) -> cmd::Answer { return cmd::Json(o.window->is_visible()); }},
    {"window|maximize", true, [](Op& o) { return o.window->maximize(), done(); }},
    {"window|minimize", true, [](Op& o) { return o.window->minimize(), done(); }},
    {"window|outer_position", true, [](Op& o) -> cmd::Answer { return position_of(o.window->outer_position()); }},
    {"window|outer_size", true, [](Op& o) -> cmd::Answer { return size_of(o.window->outer_size()); }},
    {"window|scale_factor", true, [](Op& o) -> cmd::Answer { return cmd::Json(o.window->scale_factor()); }},
    {"window|set_close_handled", true,
     [](Op& o) {
         // Anything but a boolean true, a missing argument included, counts as false.
         const cmd::Json handled = o.member("handled");
         o.window->set_close_handled(handled.is_boolean() && handled.get<bool>());
         return done();
     }},
    {"window|set_focus", true, [](Op& o) { return o.window->set_focus(), done(); }},
    {"window|set_title", true, [](Op& o) { return o.window->set_title(o.str("title")), done(); }},
    {"window|show", true, [](Op& o) { return o.window->show(), done(); }},
    {"window|start_dragging", true, [](Op& o) { return o.window->start_dragging(), done(); }},
    {"window|title", true, [](Op& o) -> cmd::Answer { return cmd::Json(o.window->title()); }},
    {"window|toggle_maximize", true,
     [](Op& o) { return (o.window->is_maximized() ? o.window->unmaximize() : o.window->maximize()), done(); }},
    {"window|unmaximize", true, [](Op& o) { return o.window->unmaximize(), done(); }},
    {"window|unminimize", true, [](Op& o) { return o.window->unminimize(), done(); }},
});

// A row added out of order stops the build here; at run time the binary search could miss it and
// report an existing operation as not found.
static_assert(std::is_sorted(kRows.begin(), kRows.end(), [](const Row& a, const Row& b) { return a.name < b.name; }));

const Row* find(std::string_view op) {
    // `lower_bound` gives the first name not less than `op`, which need not be a match:
    // "window|open" lands on "window|outer_position", and the comparison below turns that into
    // null.
    auto it = std::lower_bound(kRows.begin(), kRows.end(), op, [](const Row& r, std::string_view n) { return r.name < n; });
    return it != kRows.end() && it->name == op ? &*it : nullptr;
}

// The bytes of a file of one of the window's last drops, read on the blocking pool: a dropped
// file may be large, and the page reads nothing the user did not drop.
void read_dropped(AppImpl& app, const Op& op, Reply& reply) {
    const cmd::Json drop = op.member("drop"), index = op.member("index");
    std::optional<std::string> path;
    // The page names a drop and an index, not a path. A negative, fractional or textual number
    // leaves `path` empty and gets the same error as an unknown drop.
    if (drop.is_number_unsigned() && index.is_number_unsigned())
        path = op.window->dropped_path(drop.get<std::uint64_t>(), index.get<std::size_t>());
    if (!path) return reply.send(cmd::Error{"no such dropped file"});
    // `std::function` needs a copyable callable and Reply is move-only, so the reply moves into a
    // shared pointer that the lambda can hold.
    auto pending = std::make_shared<Reply>(std::move(reply));
    // The task owns a copy of the path and captures neither `op` nor the window: `op` lives on the
    // caller's stack and is gone once this function has returned.
    app.post_blocking([path = *path, pending] {
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open()) return pending->send(cmd::Error{fmt::format("cannot read {}", path)});
        // Stream buffer iterators take the bytes as they are, without skipping white space; an
        // empty file gives an empty answer.
        cmd::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return pending->send(cmd::Error{fmt::format("cannot read {}", path)});
        pending->send(std::move(bytes));
    });
}

}  // namespace

void run_shell_operation(AppImpl& app, const cmd::Request& call, Reply& reply) {
    // Comes before the lookup, so a window that is not allowed gets this answer whether or not the
    // operation exists.
    if (!trust::shell_operations_allowed(call.window))
        return reply.send(cmd::Error{fmt::format("{} not allowed for window {}", call.name, call.window)});
    // Cuts by length alone, so the caller must pass only names that start with "plugin:";
    // "plugin:window|show" becomes "window|show".
    const std::string_view name = std::string_view(call.name).substr(std::string_view("plugin:").size());
    // Not a table row, since a row must return its answer at once. The window is the calling one
    // and a "label" argument is ignored, so a page reaches only its own window's drops.
    if (name == "drop|read") {
        Op op{app, std::get_if<cmd::Json>(&call.payload), app.shell_window(call.window)};
        if (!op.window) return reply.send(cmd::Error{fmt::format("window not found: {}", call.window)});
        return read_dropped(app, op, reply);
    }
    const Row* row = find(name);
    if (!row) return reply.send(cmd::Error{fmt::format("Command {} not found", call.name)});

    Op op{app, std::get_if<cmd::Json>(&call.payload), nullptr};
    if (row->on_window) {
        std::string target = op.str("label");
        // A missing, empty or non-string "label" means the calling window.
        op.window = app.shell_window(target.empty() ? call.window : target);
        if (!op.window) return reply.send(cmd::Error{fmt::format("window not found: {}", target)});
        // "label" may name a window other than the caller, so the target must pass the check too;
        // the one above covered only `call.window`.
        if (!trust::shell_operations_allowed(op.window->label()))
            return reply.send(cmd::Error{fmt::format("{} not allowed for window {}", call.name, op.window->label())});
    }
    reply.send(row->run(op));
}

}  // namespace shell
