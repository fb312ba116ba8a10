// The GTK 3 / WebKitGTK 4.1 side of the window shell: the application with its single-instance
// guard, the windows, the two URI schemes (assets and command bridge), events, dialogs, the
// opener and the worker pools. Everything here runs on the main thread unless it says so.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <sodium.h>

#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "shell/icon.h"
#include "shell/shell.h"
#include "lib/text.h"

namespace shell {

namespace {

constexpr const char* kAssetScheme = "drovanta";
constexpr const char* kBridgeScheme = "ipc";

std::string random_token() {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return hex;
}

// Folders by the XDG rules; nullopt when neither the variable nor a home folder is there.
std::optional<std::filesystem::path> xdg_dir(const char* var, const char* home_rel) {
    if (auto v = text::env(var); v && std::filesystem::path(*v).is_absolute()) return std::filesystem::path(*v);
    if (auto home = text::env("HOME")) return std::filesystem::path(*home) / home_rel;
    return std::nullopt;
}

bool allowed_for_shell_ops(std::string_view label) { return label == "main" || label.starts_with("fenster-"); }

class AppImpl;

AppImpl* g_app = nullptr;

// The answer channel of one bridge request: finishes the WebKit request on the main loop.
class SchemeChannel final : public Reply::Channel {
public:
    explicit SchemeChannel(WebKitURISchemeRequest* req) : req_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req))) {}
    ~SchemeChannel() override {
        if (req_) g_object_unref(req_);
    }

    void deliver(cmd::Answer answer) override {
        auto* job = new Job{req_, bridge_answer(answer)};
        req_ = nullptr;  // the job owns the reference now
        if (g_main_context_is_owner(g_main_context_default())) {
            finish(job);
        } else {
            g_main_context_invoke_full(
                nullptr, G_PRIORITY_DEFAULT,
                [](gpointer p) -> gboolean {
                    finish(static_cast<Job*>(p));
                    return G_SOURCE_REMOVE;
                },
                job, nullptr);
        }
    }

    static void respond(WebKitURISchemeRequest* req, int status, const std::string& type, std::string body,
                        const std::optional<std::string>& csp = std::nullopt, bool cors = false) {
        auto* holder = new std::string(std::move(body));
        GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), status == 200 ? "OK" : nullptr);
        webkit_uri_scheme_response_set_content_type(r, type.c_str());
        SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // Without the header in this list, the page's Response.headers cannot see the type.
        soup_message_headers_append(h, "Content-Type", type.c_str());
        if (csp) soup_message_headers_append(h, "Content-Security-Policy", csp->c_str());
        if (cors) {
            soup_message_headers_append(h, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
            soup_message_headers_append(h, "Access-Control-Allow-Headers", "*");
        }
        soup_message_headers_append(h, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(r, h);
        webkit_uri_scheme_request_finish_with_response(req, r);
        g_object_unref(r);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

private:
    struct Job {
        WebKitURISchemeRequest* req;
        BridgeAnswer answer;
    };
    static void finish(Job* job) {
        respond(job->req, job->answer.status, job->answer.content_type, std::move(job->answer.body), std::nullopt,
                true);
        g_object_unref(job->req);
        delete job;
    }

    WebKitURISchemeRequest* req_;
};

class GtkWindowImpl final : public Window {
public:
    GtkWindowImpl(const WindowConfig& cfg, WebKitWebView* view, GtkWindow* window)
        : label_(cfg.label), view_(view), window_(window) {}

    const std::string& label() const override { return label_; }
    WebKitWebView* view() const { return view_; }
    GtkWindow* gtk() const { return window_; }

    void show() override { gtk_widget_show_all(GTK_WIDGET(window_)); }
    void hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
    void set_focus() override {
        gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
        gtk_widget_grab_focus(GTK_WIDGET(view_));
    }
    void minimize() override { gtk_window_iconify(window_); }
    void unminimize() override { gtk_window_deiconify(window_); }
    void maximize() override { gtk_window_maximize(window_); }
    void unmaximize() override { gtk_window_unmaximize(window_); }
    void close() override { gtk_window_close(window_); }
    void destroy() override { gtk_widget_destroy(GTK_WIDGET(window_)); }
    void request_attention() override { gtk_window_set_urgency_hint(window_, TRUE); }
    void open_devtools() override {
        WebKitSettings* s = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(s, TRUE);
        webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
    }
    bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
    bool is_focused() const override { return gtk_window_is_active(window_); }
    bool is_maximized() const override { return gtk_window_is_maximized(window_); }
    bool is_minimized() const override {
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
        return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
    }
    Rect geometry() const override {
        Rect r;
        gtk_window_get_position(window_, &r.x, &r.y);
        gtk_window_get_size(window_, &r.width, &r.height);
        return r;
    }
    void set_geometry(const Rect& r) override {
        gtk_window_move(window_, r.x, r.y);
        gtk_window_resize(window_, r.width, r.height);
    }
    std::optional<Rect> monitor_work_area() const override {
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
        GdkMonitor* m = w ? gdk_display_get_monitor_at_window(d, w) : gdk_display_get_primary_monitor(d);
        if (!m) m = gdk_display_get_monitor(d, 0);
        if (!m) return std::nullopt;
        GdkRectangle a;
        gdk_monitor_get_workarea(m, &a);
        return Rect{a.x, a.y, a.width, a.height};
    }
    void set_min_size(int width, int height) override {
        GdkGeometry g{};
        g.min_width = width;
        g.min_height = height;
        gtk_window_set_geometry_hints(window_, nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    void on_event(std::function<void(WindowEvent)> handler) override { handlers_.push_back(std::move(handler)); }

    bool close_handled() const { return close_handled_; }
    void set_close_handled(bool on) { close_handled_ = on; }

    void fire(WindowEvent e) {
        for (auto& h : handlers_) h(e);
    }

    void start_dragging() {
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkSeat* seat = gdk_display_get_default_seat(d);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return;
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
    }

    void evaluate(const std::string& script) {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }

private:
    std::string label_;
    WebKitWebView* view_;
    GtkWindow* window_;
    std::vector<std::function<void(WindowEvent)>> handlers_;
    bool close_handled_ = false;
};

class AppImpl final : public App {
public:
    AppImpl(Builder& b, int argc, char** argv)
        : builder_(b),
          token_(random_token()),
          tasks_(std::max(2u, std::thread::hardware_concurrency())),
          blocking_(std::max(8u, 2 * std::thread::hardware_concurrency())) {
        for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i]);
        e2e_ = text::env("DROVANTA_E2E").has_value();
        // The driver starts the program with the inspector server address set.
        automation_ = e2e_ && text::env("WEBKIT_INSPECTOR_SERVER").has_value();
    }

    ~AppImpl() override {
        tasks_.join();
        blocking_.join();
    }

    int run() {
        GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
        // Without a session bus there is no one to hand over to; a driven test instance must
        // run beside others.
        if (automation_ || !session_bus_available()) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
        app_ = gtk_application_new(builder_.config.identifier.c_str(), flags);
        g_signal_connect(app_, "command-line", G_CALLBACK(+[](GApplication*, GApplicationCommandLine* cl, gpointer p) {
                             return static_cast<AppImpl*>(p)->on_command_line(cl);
                         }),
                         this);
        std::vector<char*> argv;
        for (auto& a : args_) argv.push_back(a.data());
        int status = g_application_run(G_APPLICATION(app_), static_cast<int>(argv.size()), argv.data());
        if (exit_code_) status = *exit_code_;
        g_object_unref(app_);
        return status;
    }

    // App --------------------------------------------------------------------------------------
    Window* window(std::string_view label) override {
        auto it = windows_.find(std::string(label));
        return it == windows_.end() ? nullptr : it->second.get();
    }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        for (const auto& [label, w] : windows_) out.push_back(label);
        return out;
    }
    void emit(std::string_view event, const cmd::Json& payload) override { emit_impl(std::nullopt, event, payload); }
    void emit_to(std::string_view label, std::string_view event, const cmd::Json& payload) override {
        emit_impl(std::string(label), event, payload);
    }
    void on_main(std::function<void()> fn) override {
        auto* job = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }
    void post_task(std::function<void()> fn) override { asio::post(tasks_, std::move(fn)); }
    void post_blocking(std::function<void()> fn) override { asio::post(blocking_, std::move(fn)); }
    void exit(int code) override {
        on_main([this, code] {
            exit_code_ = code;
            g_application_quit(G_APPLICATION(app_));
        });
    }
    const std::vector<std::string>& args() const override { return args_; }
    std::optional<std::filesystem::path> user_data_dir() const override {
        auto d = xdg_dir("XDG_DATA_HOME", ".local/share");
        return d ? std::optional(*d / builder_.config.identifier) : std::nullopt;
    }
    std::optional<std::filesystem::path> user_cache_dir() const override {
        auto d = xdg_dir("XDG_CACHE_HOME", ".cache");
        return d ? std::optional(*d / builder_.config.identifier) : std::nullopt;
    }
    std::optional<std::filesystem::path> resource_dir() const override {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::nullopt;
        return exe.parent_path();
    }
    void pick_folder(const std::string& title, const std::string& default_path, std::string_view parent_label,
                     std::function<void(std::optional<std::string>)> done) override {
        auto* parent = dynamic_cast<GtkWindowImpl*>(window(parent_label));
        GtkFileChooserNative* dlg = gtk_file_chooser_native_new(
            title.empty() ? nullptr : title.c_str(), parent ? parent->gtk() : nullptr,
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        if (!default_path.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), default_path.c_str());
        auto* cb = new std::function<void(std::optional<std::string>)>(std::move(done));
        g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                             std::unique_ptr<std::function<void(std::optional<std::string>)>> f(
                                 static_cast<std::function<void(std::optional<std::string>)>*>(p));
                             std::optional<std::string> chosen;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                     chosen = name;
                                     g_free(name);
                                 }
                             }
                             g_object_unref(d);
                             (*f)(std::move(chosen));
                         }),
                         cb);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
    }
    std::optional<std::string> open_url(std::string_view url) override {
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &err)) return std::nullopt;
        std::string text = err ? err->message : "cannot open";
        if (err) g_error_free(err);
        return text;
    }
    std::optional<std::string> open_path(const std::filesystem::path& path) override {
        GFile* f = g_file_new_for_path(path.c_str());
        char* uri = g_file_get_uri(f);
        auto result = open_url(uri);
        g_free(uri);
        g_object_unref(f);
        return result;
    }

private:
    static bool session_bus_available() {
        GError* err = nullptr;
        GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (err) g_error_free(err);
        if (!c) return false;
        g_object_unref(c);
        return true;
    }

    int on_command_line(GApplicationCommandLine* cl) {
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
        if (!create_context() || !create_windows()) return fail_start("a configured window cannot be created");
        g_idle_add(
            +[](gpointer p) -> gboolean {
                static_cast<AppImpl*>(p)->run_setup();
                return G_SOURCE_REMOVE;
            },
            this);
        return 0;
    }

    int fail_start(const std::string& error) {
        std::fprintf(stderr, "drov:anta Zivevuve konnte nicht starten: %s\n", error.c_str());
        exit_code_ = 101;
        g_application_quit(G_APPLICATION(app_));
        return 101;
    }

    void run_setup() {
        if (!builder_.setup) return;
        if (auto err = builder_.setup(*this)) fail_start(*err);
    }

    bool create_context() {
        context_ = webkit_web_context_get_default();
        WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_);
        for (const char* scheme : {kAssetScheme, kBridgeScheme}) {
            webkit_security_manager_register_uri_scheme_as_secure(sm, scheme);
            webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme);
        }
        webkit_web_context_register_uri_scheme(
            context_, kAssetScheme,
            +[](WebKitURISchemeRequest* req, gpointer p) { static_cast<AppImpl*>(p)->serve_asset_request(req); },
            this, nullptr);
        webkit_web_context_register_uri_scheme(
            context_, kBridgeScheme,
            +[](WebKitURISchemeRequest* req, gpointer p) { static_cast<AppImpl*>(p)->serve_bridge_request(req); },
            this, nullptr);
        if (e2e_) {
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started",
                             G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s, gpointer p) {
                                 static_cast<AppImpl*>(p)->on_automation(s);
                             }),
                             this);
        }
        return true;
    }

    bool create_windows() {
        if (GdkPixbuf* icon = product_mark_icon()) {
            gtk_window_set_default_icon(icon);
            g_object_unref(icon);
        }
        for (const auto& cfg : builder_.config.windows) {
            if (!create_window(cfg)) return false;
        }
        return true;
    }

    GtkWindowImpl* create_window(const WindowConfig& cfg) {
        WebKitUserContentManager* ucm = webkit_user_content_manager_new();
        WebKitUserScript* script = webkit_user_script_new(
            bridge_script(token_, cfg.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);

        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                                  ucm, "settings", settings, "is-controlled-by-automation",
                                                  automation_ ? TRUE : FALSE, nullptr));
        g_object_unref(ucm);
        g_object_unref(settings);

        GtkWidget* win = gtk_application_window_new(app_);
        gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(win), cfg.width, cfg.height);
        gtk_window_set_decorated(GTK_WINDOW(win), cfg.decorated);
        gtk_window_set_resizable(GTK_WINDOW(win), cfg.resizable);
        gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
        gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));

        auto impl = std::make_unique<GtkWindowImpl>(cfg, view, GTK_WINDOW(win));
        GtkWindowImpl* w = impl.get();
        if (cfg.min_width > 0 || cfg.min_height > 0) w->set_min_size(cfg.min_width, cfg.min_height);
        windows_[cfg.label] = std::move(impl);
        views_[view] = cfg.label;

        g_signal_connect(win, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                             static_cast<GtkWindowImpl*>(p)->fire(WindowEvent::focused);
                             return FALSE;
                         }),
                         w);
        g_signal_connect(win, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                             static_cast<GtkWindowImpl*>(p)->fire(WindowEvent::blurred);
                             return FALSE;
                         }),
                         w);
        g_signal_connect(win, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                             auto* w = static_cast<GtkWindowImpl*>(p);
                             w->fire(WindowEvent::close_requested);
                             if (!w->close_handled()) return FALSE;
                             // The page's close handler decides: it hides or destroys the window.
                             g_app->emit_to(w->label(), "close-requested", cmd::Json());
                             return TRUE;
                         }),
                         w);
        g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                             auto* w = static_cast<GtkWindowImpl*>(p);
                             w->fire(WindowEvent::destroyed);
                             g_app->forget_window(w->label());
                         }),
                         w);
        // The page may ask to close its view (window.close(), or a driver ending its session).
        g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                             static_cast<GtkWindowImpl*>(p)->destroy();
                         }),
                         w);
        // Links meant for a new window open nothing here; the interface opens external links
        // itself through the host.
        g_signal_connect(view, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                        gpointer) -> gboolean {
                             if (t != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
                             webkit_policy_decision_ignore(d);
                             return TRUE;
                         }),
                         nullptr);

        std::string uri = fmt::format("{}/{}", kAppOrigin, cfg.page);
        webkit_web_view_load_uri(view, uri.c_str());
        if (cfg.visible) w->show();
        return w;
    }

    void forget_window(const std::string& label) {
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        views_.erase(it->second->view());
        // Destroy signals are still running for this window; release it afterwards.
        retired_.push_back(std::move(it->second));
        windows_.erase(it);
        if (windows_.empty()) g_application_release(G_APPLICATION(app_));
    }

    void on_automation(WebKitAutomationSession* s) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "drovanta-projects");
        webkit_application_info_set_version(info, 0, 1, 21);
        webkit_automation_session_set_application_info(s, info);
        webkit_application_info_unref(info);
        g_signal_connect(s, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) -> WebKitWebView* {
                             auto* self = static_cast<AppImpl*>(p);
                             auto* w = dynamic_cast<GtkWindowImpl*>(self->window("main"));
                             return w ? w->view() : nullptr;
                         }),
                         this);
    }

    std::optional<std::string> label_of(WebKitWebView* view) const {
        if (!view) return std::nullopt;
        auto it = views_.find(view);
        if (it == views_.end()) return std::nullopt;
        return it->second;
    }

    void serve_asset_request(WebKitURISchemeRequest* req) {
        const char* path = webkit_uri_scheme_request_get_path(req);
        ServedAsset a = shell::serve_asset(path && *path ? path : "/", builder_.config.csp);
        SchemeChannel::respond(req, a.status, a.content_type, std::move(a.body), a.csp);
    }

    void serve_bridge_request(WebKitURISchemeRequest* req) {
        const char* method = webkit_uri_scheme_request_get_http_method(req);
        SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
        auto header = [&](const char* name) -> std::optional<std::string_view> {
            const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
            return v ? std::optional<std::string_view>(v) : std::nullopt;
        };
        if (method && std::string_view(method) == "OPTIONS") {
            SchemeChannel::respond(req, 204, "text/plain", "", std::nullopt, true);
            return;
        }
        auto label = label_of(webkit_uri_scheme_request_get_web_view(req));
        if (!label || !bridge_allowed(header("Origin"), header(kTokenHeader.data()), token_)) {
            SchemeChannel::respond(req, 403, "text/plain", "");
            return;
        }
        std::vector<RawHeader> headers;
        if (h) {
            SoupMessageHeadersIter it;
            soup_message_headers_iter_init(&it, h);
            const char *name, *value;
            while (soup_message_headers_iter_next(&it, &name, &value)) headers.push_back({name, value});
        }
        std::string body = read_body(req);
        auto content_type = header("Content-Type").value_or("application/json");
        auto parsed = bridge_request(webkit_uri_scheme_request_get_path(req), content_type, body, headers, *label);
        auto reply = Reply(std::make_shared<SchemeChannel>(req));
        if (auto* err = std::get_if<std::string>(&parsed)) {
            reply.send(cmd::Error{*err});
            return;
        }
        auto& call = std::get<cmd::Request>(parsed);
        if (call.name.starts_with("plugin:")) {
            shell_operation(call, reply);
            return;
        }
        // A dispatcher that does not know the name leaves the reply untouched.
        std::string name = call.name;
        if (!builder_.dispatcher || !builder_.dispatcher(std::move(call), std::move(reply)))
            reply.send(cmd::Error{fmt::format("Command {} not found", name)});
    }

    static std::string read_body(WebKitURISchemeRequest* req) {
        std::string out;
        GInputStream* in = webkit_uri_scheme_request_get_http_body(req);
        if (!in) return out;
        char buf[65536];
        for (;;) {
            gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        g_object_unref(in);
        return out;
    }

    // The shell's own operations, granted to the windows "main" and "fenster-*".
    void shell_operation(const cmd::Request& call, Reply& reply) {
        if (!allowed_for_shell_ops(call.window)) {
            reply.send(cmd::Error{fmt::format("{} not allowed for window {}", call.name, call.window)});
            return;
        }
        const cmd::Json* args = std::get_if<cmd::Json>(&call.payload);
        auto str = [&](const char* key) -> std::string {
            if (args && args->is_object() && args->contains(key) && (*args)[key].is_string())
                return (*args)[key].get<std::string>();
            return {};
        };
        std::string op = call.name.substr(std::string_view("plugin:").size());
        if (op == "event|emit") {
            emit(str("event"), args && args->contains("payload") ? (*args)["payload"] : cmd::Json());
            reply.send(cmd::Json());
            return;
        }
        if (op == "event|emit_to") {
            emit_to(str("target"), str("event"), args && args->contains("payload") ? (*args)["payload"] : cmd::Json());
            reply.send(cmd::Json());
            return;
        }
        if (op == "app|version") return reply.send(cmd::Json(builder_.config.version));
        if (op == "path|resolve_directory") return reply.send(known_folder(str("directory")));
        if (op == "app|name") return reply.send(cmd::Json(builder_.config.product_name));
        if (op == "app|identifier") return reply.send(cmd::Json(builder_.config.identifier));

        std::string target = str("label");
        auto* w = dynamic_cast<GtkWindowImpl*>(window(target.empty() ? call.window : target));
        if (!w) return reply.send(cmd::Error{fmt::format("window not found: {}", target)});
        if (!allowed_for_shell_ops(w->label()))
            return reply.send(cmd::Error{fmt::format("{} not allowed for window {}", call.name, w->label())});
        auto done = [&] { reply.send(cmd::Json()); };
        if (op == "window|show") return w->show(), done();
        if (op == "window|hide") return w->hide(), done();
        if (op == "window|close") return w->close(), done();
        if (op == "window|destroy") return w->destroy(), done();
        if (op == "window|minimize") return w->minimize(), done();
        if (op == "window|unminimize") return w->unminimize(), done();
        if (op == "window|maximize") return w->maximize(), done();
        if (op == "window|unmaximize") return w->unmaximize(), done();
        if (op == "window|toggle_maximize")
            return (w->is_maximized() ? w->unmaximize() : w->maximize()), done();
        if (op == "window|set_focus") return w->set_focus(), done();
        if (op == "window|set_title") return gtk_window_set_title(w->gtk(), str("title").c_str()), done();
        if (op == "window|start_dragging") return w->start_dragging(), done();
        if (op == "window|set_close_handled") {
            w->set_close_handled(args && args->value("handled", false));
            return done();
        }
        if (op == "window|is_maximized") return reply.send(cmd::Json(w->is_maximized()));
        if (op == "window|is_minimized") return reply.send(cmd::Json(w->is_minimized()));
        if (op == "window|is_visible") return reply.send(cmd::Json(w->is_visible()));
        if (op == "window|is_focused") return reply.send(cmd::Json(w->is_focused()));
        if (op == "window|is_decorated") return reply.send(cmd::Json(bool(gtk_window_get_decorated(w->gtk()))));
        if (op == "window|title") return reply.send(cmd::Json(gtk_window_get_title(w->gtk()) ?: ""));
        if (op == "window|outer_size" || op == "window|inner_size") {
            auto g = w->geometry();
            return reply.send(cmd::Json{{"width", g.width}, {"height", g.height}});
        }
        if (op == "window|outer_position" || op == "window|inner_position") {
            auto g = w->geometry();
            return reply.send(cmd::Json{{"x", g.x}, {"y", g.y}});
        }
        if (op == "window|scale_factor") return reply.send(cmd::Json(gtk_widget_get_scale_factor(GTK_WIDGET(w->gtk()))));
        if (op == "webview|internal_toggle_devtools") return w->open_devtools(), done();
        reply.send(cmd::Error{fmt::format("Command {} not found", call.name)});
    }

    // The user's well-known folders by name; null when the desktop defines none.
    static cmd::Json known_folder(std::string_view name) {
        static const std::pair<std::string_view, GUserDirectory> kDirs[] = {
            {"downloads", G_USER_DIRECTORY_DOWNLOAD},
            {"desktop", G_USER_DIRECTORY_DESKTOP},
            {"documents", G_USER_DIRECTORY_DOCUMENTS},
            {"pictures", G_USER_DIRECTORY_PICTURES},
        };
        if (name == "home") return cmd::Json(g_get_home_dir());
        for (const auto& [key, dir] : kDirs) {
            if (key != name) continue;
            const char* path = g_get_user_special_dir(dir);
            return path ? cmd::Json(path) : cmd::Json();
        }
        return cmd::Json();
    }

    void emit_impl(std::optional<std::string> target, std::string_view event, const cmd::Json& payload) {
        std::string script = fmt::format(
            "window.__drovantaShell&&window.__drovantaShell.__dispatch({},{})",
            cmd::Json(std::string(event)).dump(), payload.dump(-1, ' ', false, cmd::Json::error_handler_t::replace));
        on_main([this, target = std::move(target), script = std::move(script)] {
            for (auto& [label, w] : windows_) {
                if (!target || *target == label) w->evaluate(script);
            }
        });
    }

    Builder& builder_;
    std::string token_;
    asio::thread_pool tasks_;
    asio::thread_pool blocking_;
    std::vector<std::string> args_;
    bool e2e_ = false;
    bool automation_ = false;
    bool started_ = false;
    std::optional<int> exit_code_;
    GtkApplication* app_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, std::unique_ptr<GtkWindowImpl>, std::less<>> windows_;
    std::map<WebKitWebView*, std::string> views_;
    std::vector<std::unique_ptr<GtkWindowImpl>> retired_;
};

}  // namespace

App& App::get() { return *g_app; }

int Builder::run(int argc, char** argv) {
    if (sodium_init() < 0) {
        std::fprintf(stderr, "drov:anta Zivevuve konnte nicht starten: libsodium\n");
        return 101;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "drov:anta Zivevuve konnte nicht starten: no display can be opened\n");
        return 101;
    }
    AppImpl app(*this, argc, argv);
    g_app = &app;
    int code = app.run();
    g_app = nullptr;
    return code;
}

}  // namespace shell
