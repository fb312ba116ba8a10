#include "shell/app_impl.h"
// Before the X11 header, whose macros (Status) clash with the host's names.
#include "shell/wasm_runner.h"

#include <asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <sodium.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "lib/text.h"
#include "shell/icon.h"
#include "shell/main_loop.h"
#include "shell/painting.h"
#include "shell/schemes.h"
#include "shell/theme.h"
#include "shell/trust.h"
#include "shell/window.h"

namespace shell {

namespace {

// Folders by the XDG rules; nullopt when neither the variable nor a home folder is there.
std::optional<std::filesystem::path> xdg_dir(const char* var, const char* home_rel) {
    if (auto v = text::env(var); v && std::filesystem::path(*v).is_absolute()) return std::filesystem::path(*v);
    if (auto home = text::env("HOME")) return std::filesystem::path(*home) / home_rel;
    return std::nullopt;
}

bool session_bus_available() {
    GError* err = nullptr;
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (err) g_error_free(err);
    if (!c) return false;
    g_object_unref(c);
    return true;
}

// The one application object; set once and never cleared.
AppImpl* g_app = nullptr;

}  // namespace

AppImpl::AppImpl(Builder& builder, int argc, char** argv)
    : builder_(builder),
      tasks_(std::max(2u, std::thread::hardware_concurrency())),
      blocking_(std::max(8u, 2 * std::thread::hardware_concurrency())),
      state_(2) {
    for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i]);
    e2e_ = text::env("DROVANTA_E2E").has_value();
    // The driver starts the program with the inspector server address set.
    automation_ = e2e_ && text::env("WEBKIT_INSPECTOR_SERVER").has_value();
}

int AppImpl::run() {
    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    // Without a session bus there is no one to hand over to; a driven test instance must run
    // beside others.
    if (automation_ || !session_bus_available()) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    app_ = gtk_application_new(builder_.config.identifier.c_str(), flags);
    g_signal_connect(app_, "command-line", G_CALLBACK(+[](GApplication*, GApplicationCommandLine* cl, gpointer p) {
                         return static_cast<AppImpl*>(p)->on_command_line(cl);
                     }),
                     this);
    // The windows' pages start loading before the application registers on the session bus: the
    // web processes start meanwhile, instead of after that round trip and the application's
    // start-up. A later launch that hands over to a running one exits without showing them.
    create_context();
    create_windows();
    std::vector<char*> argv;
    for (auto& a : args_) argv.push_back(a.data());
    int status = g_application_run(G_APPLICATION(app_), static_cast<int>(argv.size()), argv.data());
    // Nothing is released here: the process ends next, and threads still at work keep using
    // this object until it does.
    return exit_code_ ? *exit_code_ : status;
}

int AppImpl::on_command_line(GApplicationCommandLine* cl) {
    if (g_application_command_line_get_is_remote(cl)) {
        // A later launch reached us: hand its arguments and working folder over.
        gchar** argv = g_application_command_line_get_arguments(cl, nullptr);
        std::vector<std::string> later;
        for (gchar** a = argv; a && *a; ++a) later.emplace_back(*a);
        g_strfreev(argv);
        const gchar* cwd = g_application_command_line_get_cwd(cl);
        if (builder_.on_second_instance) builder_.on_second_instance(*this, later, cwd ? cwd : "");
        return 0;
    }
    if (started_) return 0;
    started_ = true;
    g_application_hold(G_APPLICATION(app_));  // released when the last window is gone
    for (auto& [label, w] : windows_) gtk_window_set_application(w->gtk(), app_);
    g_idle_add(
        +[](gpointer p) -> gboolean {
            static_cast<AppImpl*>(p)->run_setup();
            return G_SOURCE_REMOVE;
        },
        this);
    return 0;
}

int AppImpl::fail_start(const std::string& error) {
    std::fprintf(stderr, "drov:anta Zivevuve konnte nicht starten: %s\n", error.c_str());
    exit_code_ = 101;
    g_application_quit(G_APPLICATION(app_));
    return 101;
}

void AppImpl::run_setup() {
    if (builder_.setup) {
        if (auto err = builder_.setup(*this)) {
            fail_start(*err);
            return;  // the calls that wait for set-up never run: the process ends
        }
    }
    setup_done_ = true;
    while (!waiting_for_setup_.empty()) {
        auto fn = std::move(waiting_for_setup_.front());
        waiting_for_setup_.pop_front();
        fn();
    }
}

void AppImpl::after_setup(std::function<void()> fn) {
    if (setup_done_)
        fn();
    else
        waiting_for_setup_.push_back(std::move(fn));
}

void AppImpl::create_context() {
    context_ = webkit_web_context_get_default();
    register_schemes(context_, *this);
    // Notifications are the program's own page's to show: its origin is allowed from the start,
    // every other origin stays undecided, which the permission handler then denies.
    g_signal_connect(context_, "initialize-notification-permissions",
                     G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                         WebKitSecurityOrigin* own = webkit_security_origin_new_for_uri(std::string(trust::kAppOrigin).c_str());
                         GList* allowed = g_list_append(nullptr, own);
                         webkit_web_context_initialize_notification_permissions(c, allowed, nullptr);
                         g_list_free(allowed);
                         webkit_security_origin_unref(own);
                     }),
                     nullptr);
    if (e2e_) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s, gpointer p) {
                             static_cast<AppImpl*>(p)->on_automation(s);
                         }),
                         this);
    }
}

void AppImpl::create_windows() {
    if (GdkPixbuf* icon = product_mark_icon()) {
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    follow_desktop_theme();
    for (const auto& cfg : builder_.config.windows) windows_[cfg.label] = make_window(cfg);
}

std::unique_ptr<ShellWindow> AppImpl::make_window(const WindowConfig& cfg) {
    ShellWindow::Hooks hooks;
    hooks.destroyed = [this](ShellWindow& w) { window_destroyed(w); };
    hooks.open_outside = [this](const std::string& uri) {
        if (auto error = open_url(uri)) std::fprintf(stderr, "window shell: %s: %s\n", uri.c_str(), error->c_str());
    };
    hooks.blocking = [this](std::function<void()> work) { post_blocking(std::move(work)); };
    // A driven instance lets the driver see every window, so tests reach the secondary ones.
    return std::make_unique<ShellWindow>(app_, context_, cfg, automation_, std::move(hooks));
}

std::optional<std::string> AppImpl::create_window(const WindowConfig& cfg) {
    main_loop::require_main("App::create_window");
    if (!started_) return std::string("the application is not running yet");
    if (cfg.label.empty() || windows_.count(cfg.label)) return fmt::format("a window with the label `{}` already exists", cfg.label);
    auto w = make_window(cfg);
    gtk_window_set_application(w->gtk(), app_);
    windows_[cfg.label] = std::move(w);
    return std::nullopt;
}

std::vector<App::Monitor> AppImpl::monitors() const {
    std::vector<Monitor> out;
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return out;
    for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(d, i);
        if (!m) continue;
        GdkRectangle a;
        gdk_monitor_get_workarea(m, &a);
        const int s = std::max(1, gdk_monitor_get_scale_factor(m));
        out.push_back({{a.x * s, a.y * s, a.width * s, a.height * s}, double(s), bool(gdk_monitor_is_primary(m))});
    }
    return out;
}

bool AppImpl::positions_known() const {
#ifdef GDK_WINDOWING_X11
    if (GdkDisplay* d = gdk_display_get_default()) return GDK_IS_X11_DISPLAY(d);
#endif
    return false;
}

// The last window gone ends the event loop; the process then exits (Builder::run's caller).
// Whoever wants the program to outlive its windows (the tray) holds the GTK application.
void AppImpl::window_destroyed(ShellWindow& w) {
    dialogs_.cancel_for(w.label());
    auto it = windows_.find(w.label());
    if (it == windows_.end() || it->second.get() != &w) return;
    // The destroy signal is still running in this window; release it on the next turn.
    auto* retired = it->second.release();
    windows_.erase(it);
    g_idle_add(
        +[](gpointer p) -> gboolean {
            delete static_cast<ShellWindow*>(p);
            return G_SOURCE_REMOVE;
        },
        retired);
    if (windows_.empty()) g_application_release(G_APPLICATION(app_));
}

void AppImpl::on_automation(WebKitAutomationSession* s) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "drovanta-projects");
    webkit_application_info_set_version(info, 0, 1, 21);
    webkit_automation_session_set_application_info(s, info);
    webkit_application_info_unref(info);
    g_signal_connect(s, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) -> WebKitWebView* {
                         ShellWindow* w = static_cast<AppImpl*>(p)->shell_window("main");
                         return w ? w->view() : nullptr;
                     }),
                     this);
}

ShellWindow* AppImpl::shell_window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

ShellWindow* AppImpl::window_of(WebKitWebView* view) {
    for (auto& [label, w] : windows_)
        if (w->view() == view) return w.get();
    return nullptr;
}

Window* AppImpl::window(std::string_view label) { return shell_window(label); }

std::vector<std::string> AppImpl::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_) out.push_back(label);
    return out;
}

void AppImpl::emit(std::string_view event, const cmd::Json& payload) { emit_to({}, event, payload); }

void AppImpl::emit_to(std::string_view label, std::string_view event, const cmd::Json& payload) {
    // The script is built on the caller's thread; only its delivery needs the main loop.
    std::string script = fmt::format("window.__drovantaShell&&window.__drovantaShell.__dispatch({},{})",
                                     cmd::Json(std::string(event)).dump(),
                                     payload.dump(-1, ' ', false, cmd::Json::error_handler_t::replace));
    main_loop::post([this, target = std::string(label), script = std::move(script)] {
        for (auto& [l, w] : windows_)
            if (target.empty() || target == l) w->deliver(script);
    });
}

void AppImpl::ask(std::string_view label, std::string_view name, const cmd::Json& payload,
                  std::function<void(std::optional<std::string>)> done) {
    // The text is made on the caller's thread, as for events; only the call needs the main loop.
    std::string text = payload.dump(-1, ' ', false, cmd::Json::error_handler_t::replace);
    main_loop::post([this, target = std::string(label), event = std::string(name), text = std::move(text),
                     done = std::move(done)]() mutable {
        ShellWindow* w = shell_window(target);
        if (!w) return done(std::nullopt);
        w->ask(event, text, std::move(done));
    });
}

void AppImpl::on_main(std::function<void()> fn) { main_loop::post(std::move(fn)); }
void AppImpl::post_task(std::function<void()> fn) { asio::post(tasks_, std::move(fn)); }
void AppImpl::post_blocking(std::function<void()> fn) { asio::post(blocking_, std::move(fn)); }
void AppImpl::post_state(std::function<void()> fn) { asio::post(state_, std::move(fn)); }

void AppImpl::exit(int code) {
    main_loop::post([this, code] {
        exit_code_ = code;
        g_application_quit(G_APPLICATION(app_));
    });
}

std::optional<std::filesystem::path> AppImpl::user_data_dir() const {
    auto d = xdg_dir("XDG_DATA_HOME", ".local/share");
    return d ? std::optional(*d / builder_.config.identifier) : std::nullopt;
}

std::optional<std::filesystem::path> AppImpl::user_cache_dir() const {
    auto d = xdg_dir("XDG_CACHE_HOME", ".cache");
    return d ? std::optional(*d / builder_.config.identifier) : std::nullopt;
}

std::optional<std::filesystem::path> AppImpl::resource_dir() const {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

void AppImpl::pick_folder(const std::string& title, const std::string& default_path, std::string_view parent_label,
                          std::function<void(std::optional<std::string>)> done) {
    ShellWindow* parent = shell_window(parent_label);
    if (!parent && !parent_label.empty()) return done(std::nullopt);  // its window is gone already
    dialogs_.open(title, default_path, parent ? parent->gtk() : nullptr, std::string(parent_label), std::move(done));
}

std::optional<std::string> AppImpl::open_url(std::string_view url) {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &err)) return std::nullopt;
    std::string text = err ? err->message : "cannot open";
    if (err) g_error_free(err);
    return text;
}

std::optional<std::string> AppImpl::open_path(const std::filesystem::path& path) {
    GFile* f = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(f);
    auto result = open_url(uri);
    g_free(uri);
    g_object_unref(f);
    return result;
}

App& App::get() { return *g_app; }

int Builder::run(int argc, char** argv) {
    main_loop::bind_to_this_thread();
    if (sodium_init() < 0) {
        std::fprintf(stderr, "drov:anta Zivevuve konnte nicht starten: libsodium\n");
        return 101;
    }
    // Secondary windows are placed by the program and dragged between by screen points, which
    // only X11 lets a client do: under a Wayland session with XWayland, run as an X11 client.
    if (!text::env("GDK_BACKEND") && text::env("DISPLAY")) setenv("GDK_BACKEND", "x11", 1);
    // The web processes take the painting choice from the environment they start with.
    choose_painting();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "drov:anta Zivevuve konnte nicht starten: no display can be opened\n");
        return 101;
    }
    // The WebAssembly readers run on whichever worker thread asks, in its own engine.
    wasm::install(make_wasm_engine());
    // Lives as long as the process: never deleted (see app_impl.h).
    g_app = new AppImpl(*this, argc, argv);
    return g_app->run();
}

}  // namespace shell
