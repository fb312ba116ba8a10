// The window shell: the program's own layer over GTK 3 and WebKitGTK 4.1. It is the only code
// that touches GTK or WebKit. It owns the windows (by label), the application's origin served
// from the embedded assets, the command bridge, host events, the single-instance guard, the
// native folder dialog, the system opener and the two worker pools.
//
// Thread affinity: `Builder::run`, every `Window` method and the dialogs run on the main thread
// (the GTK-facing ones refuse to run elsewhere). `Reply::send`, `App::emit`, `App::emit_to`,
// `App::on_main` and the executors may be used from any thread; they go through the one
// main-loop dispatch (`main_loop.h`) themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.h"

namespace shell {

struct WindowConfig {
    std::string label;
    std::string page;  // app-relative, e.g. "index.html"
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool visible = true;
    bool decorated = true;
    bool resizable = true;
};

// What the program carries and hands to the shell when it builds the application.
struct Config {
    std::string identifier;    // application id, also the per-user folder name
    std::string product_name;
    std::string version;
    std::vector<WindowConfig> windows;
    std::string csp;           // the content-security policy before the page's script hashes
};

// The answer channel of one call: move-only, answers exactly once, from any thread. A reply
// dropped without an answer sends an error string so the page's promise always settles.
class Reply {
public:
    // Where the answer goes; the bridge's channel marshals it to the main loop.
    struct Channel {
        virtual ~Channel() = default;
        virtual void deliver(cmd::Answer answer) = 0;
    };
    explicit Reply(std::shared_ptr<Channel> channel);
    Reply(Reply&&) noexcept;
    Reply& operator=(Reply&&) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void send(cmd::Answer answer);

private:
    std::shared_ptr<Channel> channel_;
};

// Where a command's call is taken (its body read, its arguments extracted and, for most
// commands, its work done): on the main thread, on a worker of the task pool, or on the state
// executor, which the other work cannot starve. `unknown` means no command of that name.
enum class Lane { unknown, main, tasks, state };

// The host's command dispatcher as the shell sees it.
struct Dispatcher {
    // The lane of a command name. Any thread; allocates nothing.
    std::function<Lane(std::string_view name)> lane;
    // Runs one call on the thread of its lane (the shell calls it there) and answers it through
    // the reply, now or later.
    std::function<void(cmd::Request&&, Reply&&)> run;
};

enum class WindowEvent { focused, blurred, close_requested, destroyed };

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set_focus() = 0;
    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void close() = 0;  // a close request, as the user's close button sends
    virtual void destroy() = 0;
    virtual void request_attention() = 0;
    virtual void open_devtools() = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    // Outer geometry in logical pixels, and the work area of the monitor the window is on.
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    virtual Rect geometry() const = 0;
    virtual void set_geometry(const Rect& r) = 0;
    virtual std::optional<Rect> monitor_work_area() const = 0;
    virtual void set_min_size(int width, int height) = 0;
    // The same measures in physical pixels (logical times the window's scale): the outer
    // position is the frame's top-left corner, the inner ones those of the content. Nullopt
    // when the window cannot tell (not realised yet, or gone).
    struct Point {
        int x = 0, y = 0;
    };
    struct Size {
        int width = 0, height = 0;
    };
    virtual std::optional<Point> outer_position() const { return std::nullopt; }
    virtual std::optional<Point> inner_position() const { return std::nullopt; }
    virtual std::optional<Size> inner_size() const { return std::nullopt; }
    virtual std::optional<Size> outer_size() const { return std::nullopt; }
    virtual void set_outer_position(int /*x*/, int /*y*/) {}
    virtual void set_inner_size(int /*width*/, int /*height*/) {}
    // The minimum inner size in physical pixels.
    virtual void set_min_inner_size(int /*width*/, int /*height*/) {}
    virtual double scale() const { return 1.0; }
    // The window's current monitor, as an index into `App::monitors`; nullopt when unknown.
    virtual std::optional<std::size_t> monitor_index() const { return std::nullopt; }
    // Several handlers may be added; each runs on the main thread.
    virtual void on_event(std::function<void(WindowEvent)> handler) = 0;
};

class App {
public:
    // The one application handle; valid from the set-up step on and for the rest of the
    // process (it is never destroyed).
    static App& get();

    virtual ~App() = default;

    virtual Window* window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() const = 0;

    // Creates a window at run time, with the same page rules, bridge and trust as the configured
    // ones; an error text when the shell refuses (a label in use, no application yet). Main
    // thread.
    virtual std::optional<std::string> create_window(const WindowConfig& /*config*/) {
        return std::string("windows cannot be created here");
    }

    // The monitors in the shell's order, with their work areas in physical pixels; empty when
    // they cannot be read. Main thread.
    struct Monitor {
        Window::Rect work;
        double scale = 1.0;
        bool primary = false;
    };
    virtual std::vector<Monitor> monitors() const { return {}; }
    // Whether window positions can be read and set: not on a Wayland display, where the
    // compositor alone places windows.
    virtual bool positions_known() const { return true; }

    // Host events: to every window, or to the window with that label. Any thread.
    virtual void emit(std::string_view event, const cmd::Json& payload) = 0;
    virtual void emit_to(std::string_view label, std::string_view event, const cmd::Json& payload) = 0;

    // Asks the page in the window `label` for an answer: the page's answerer for `name` gets
    // `payload` and its answer, a JSON text, comes back in the same call. `done` runs once, on
    // the main thread, with that text, or with nothing when there is none to be had (no such
    // window, a page not the application's, no answerer, a failure in the page). Any thread.
    virtual void ask(std::string_view /*label*/, std::string_view /*name*/, const cmd::Json& /*payload*/,
                     std::function<void(std::optional<std::string>)> done) {
        done(std::nullopt);
    }

    // Runs `fn` on the main loop. Any thread.
    virtual void on_main(std::function<void()> fn) = 0;

    // The worker pool of task commands, the separate blocking pool, and the executor of the
    // state commands. Any thread.
    virtual void post_task(std::function<void()> fn) = 0;
    virtual void post_blocking(std::function<void()> fn) = 0;
    virtual void post_state(std::function<void()> fn) { post_task(std::move(fn)); }

    // Ends the event loop; the process exits with `code`.
    virtual void exit(int code) = 0;

    // The process's argument list, the program path included.
    virtual const std::vector<std::string>& args() const = 0;

    // Per-user folders for the application identifier; nullopt when they cannot be determined.
    virtual std::optional<std::filesystem::path> user_data_dir() const = 0;
    virtual std::optional<std::filesystem::path> user_cache_dir() const = 0;
    virtual std::optional<std::filesystem::path> resource_dir() const = 0;

    // The native folder dialog, run asynchronously on the main loop: `done` runs once on the
    // main thread with the chosen folder, or nullopt when cancelled or when the window `parent_label`
    // went while the dialog was open. Main thread.
    virtual void pick_folder(const std::string& title, const std::string& default_path,
                             std::string_view parent_label,
                             std::function<void(std::optional<std::string>)> done) = 0;

    // Opens a URL or a file with the system's handler; an error text on failure.
    virtual std::optional<std::string> open_url(std::string_view url) = 0;
    virtual std::optional<std::string> open_path(const std::filesystem::path& path) = 0;
};

// Builds and runs the application. Order: the single-instance guard acts first (a later launch
// hands its arguments and working folder to the running instance and `run` returns 0), then the
// configured windows are created, then `setup` runs once on the first turn of the event loop.
struct Builder {
    Config config;
    Dispatcher dispatcher;
    // Runs in the first instance when a later launch reached it: its argument list (program path
    // included) and its working folder.
    std::function<void(App&, const std::vector<std::string>&, const std::string&)> on_second_instance;
    // An error text ends the process with exit code 101.
    std::function<std::optional<std::string>(App&)> setup;

    // Returns the exit code once the event loop has ended; the caller then ends the process
    // without tearing anything down (the application object stays alive for threads still at
    // work). When no display can be opened it prints
    // "drov:anta Zivevuve konnte nicht starten: …" and returns 101. Calls that arrive before
    // `setup` has completed wait for it.
    int run(int argc, char** argv);
};

}  // namespace shell
