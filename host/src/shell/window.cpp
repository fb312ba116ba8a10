#include "shell/window.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "shell/bridge.h"
#include "shell/main_loop.h"
#include "shell/notifications.h"
#include "shell/tray.h"
#include "shell/trust.h"

namespace shell {

namespace {

template <class F>
GCallback cb(F f) {
    return G_CALLBACK(f);
}

}  // namespace

ShellWindow::ShellWindow(GtkApplication* app, WebKitWebContext* context, const WindowConfig& cfg, bool automation,
                         Hooks hooks)
    : label_(cfg.label), start_page_(fmt::format("{}/{}", trust::kAppOrigin, cfg.page)), hooks_(std::move(hooks)) {
    main_loop::require_main("ShellWindow");
    content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    renew_token();

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    // Pages get the clipboard only through the user's own copy and paste (see trust.h).
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content_.get(), "settings", settings, "is-controlled-by-automation",
                                              automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    view_ = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));

    window_ = GRef<GtkWindow>::share(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    GtkWindow* win = window_.get();
    // The start makes its windows before the application has registered on the session bus
    // (AppImpl::run); they join it once it has.
    if (g_application_get_is_registered(G_APPLICATION(app))) gtk_window_set_application(win, app);
    gtk_window_set_title(win, cfg.title.c_str());
    gtk_window_set_default_size(win, cfg.width, cfg.height);
    gtk_window_set_decorated(win, cfg.decorated);
    gtk_window_set_resizable(win, cfg.resizable);
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    if (cfg.min_width > 0 || cfg.min_height > 0) set_min_size(cfg.min_width, cfg.min_height);

    signals_.emplace_back(win, "focus-in-event", cb(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                              static_cast<ShellWindow*>(p)->fire(WindowEvent::focused);
                              return FALSE;
                          }),
                          this);
    signals_.emplace_back(win, "focus-out-event", cb(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                              static_cast<ShellWindow*>(p)->fire(WindowEvent::blurred);
                              return FALSE;
                          }),
                          this);
    signals_.emplace_back(win, "delete-event", cb(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                              return static_cast<ShellWindow*>(p)->on_delete();
                          }),
                          this);
    signals_.emplace_back(win, "destroy", cb(+[](GtkWidget*, gpointer p) {
                              auto* self = static_cast<ShellWindow*>(p);
                              self->fire(WindowEvent::destroyed);
                              if (self->hooks_.destroyed) self->hooks_.destroyed(*self);
                          }),
                          this);
    // The page may ask to close its view (window.close(), or a driver ending its session).
    signals_.emplace_back(view, "close", cb(+[](WebKitWebView*, gpointer p) {
                              static_cast<ShellWindow*>(p)->destroy();
                          }),
                          this);
    signals_.emplace_back(view, "load-changed", cb(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                              static_cast<ShellWindow*>(p)->on_load_changed(e);
                          }),
                          this);
    signals_.emplace_back(view, "permission-request",
                          cb(+[](WebKitWebView*, WebKitPermissionRequest* r, gpointer p) -> gboolean {
                              return static_cast<ShellWindow*>(p)->on_permission(r);
                          }),
                          this);
    // The page's notifications go to the desktop's notification service; a click brings this
    // window to the front before the page opens the notification's target.
    signals_.emplace_back(view, "show-notification",
                          cb(+[](WebKitWebView*, WebKitNotification* n, gpointer p) -> gboolean {
                              auto* self = static_cast<ShellWindow*>(p);
                              if (!trust::page_trusted(self->page_uri())) return TRUE;
                              return notifications::show(n, [self] {
                                  self->show();
                                  self->set_focus();
                              })
                                         ? TRUE
                                         : FALSE;
                          }),
                          this);
    // Every navigation is decided before it starts (trust.h). Links meant for a new window open
    // nothing here; the interface opens external links itself through the host.
    signals_.emplace_back(view, "decide-policy",
                          cb(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                 gpointer p) -> gboolean {
                              return static_cast<ShellWindow*>(p)->on_decide_policy(d, t);
                          }),
                          this);
    // Files dragged in from a file manager: the web view hands the page no files of them, so the
    // shell takes the dropped paths itself and tells the page where they were dropped.
    signals_.emplace_back(view, "drag-data-received",
                          cb(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                 gpointer p) { static_cast<ShellWindow*>(p)->on_drag_data(data); }),
                          this);
    signals_.emplace_back(view, "drag-leave", cb(+[](GtkWidget*, GdkDragContext*, guint, gpointer p) {
                              static_cast<ShellWindow*>(p)->on_drag_leave();
                          }),
                          this);
    signals_.emplace_back(view, "drag-drop",
                          cb(+[](GtkWidget*, GdkDragContext* c, gint x, gint y, guint time, gpointer p) -> gboolean {
                              return static_cast<ShellWindow*>(p)->on_drag_drop(c, x, y, time);
                          }),
                          this);

    webkit_web_view_load_uri(view, start_page_.c_str());
    if (cfg.visible) show();
}

ShellWindow::~ShellWindow() {
    if (leave_check_) g_source_remove(leave_check_);
    // Handlers first, then the objects they point into.
    signals_.clear();
}

void ShellWindow::renew_token() {
    token_ = trust::new_token();
    webkit_user_content_manager_remove_all_scripts(content_.get());
    const char* allow[] = {trust::kAppPages, nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script(token_, label_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    webkit_user_script_unref(script);
    WebKitUserScript* frames = webkit_user_script_new(frame_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), frames);
    webkit_user_script_unref(frames);
}

void ShellWindow::on_load_changed(WebKitLoadEvent event) {
    const std::string uri = page_uri();
    switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
        if (trust::is_app_address(uri)) {
            // The page that is about to load gets a token of its own; the one going away
            // loses its.
            renew_token();
            return;
        }
        // The policy check refuses these before they start; should one start all the same, it
        // opens nothing.
        webkit_web_view_stop_loading(view_.get());
        return;
    case WEBKIT_LOAD_COMMITTED:
        // Nothing foreign may stay in the main frame, however it got there.
        if (!trust::is_app_address(uri)) webkit_web_view_load_uri(view_.get(), start_page_.c_str());
        return;
    case WEBKIT_LOAD_FINISHED: return;
    }
}

gboolean ShellWindow::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
    switch (trust::navigation(uri, clicked)) {
    case trust::Navigation::allow: webkit_policy_decision_use(decision); return TRUE;
    case trust::Navigation::open_outside:
        webkit_policy_decision_ignore(decision);
        if (hooks_.open_outside) hooks_.open_outside(uri);
        return TRUE;
    case trust::Navigation::refuse: webkit_policy_decision_ignore(decision); return TRUE;
    }
    return FALSE;
}

void ShellWindow::on_drag_data(GtkSelectionData* data) {
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** u = uris; u && *u; ++u) {
        // Only files of this computer; addresses of the web stay the web view's.
        if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    if (paths.empty() || paths == drag_paths_) return;
    drag_paths_ = std::move(paths);
    // Before the web view tells the page of the drag, so its drop targets take it as files.
    deliver(fmt::format("window.__drovantaShell&&window.__drovantaShell.__dispatch(\"files-drag\",{})",
                        cmd::Json{{"count", drag_paths_.size()}}.dump()));
}

void ShellWindow::on_drag_leave() {
    // The toolkit also leaves just before a drop: only a leave that no drop follows ends the drag.
    if (drag_paths_.empty() || leave_check_) return;
    leave_check_ = g_idle_add(
        +[](gpointer p) -> gboolean {
            auto* self = static_cast<ShellWindow*>(p);
            self->leave_check_ = 0;
            if (!self->drag_paths_.empty()) {
                self->drag_paths_.clear();
                self->deliver("window.__drovantaShell&&window.__drovantaShell.__dispatch(\"files-drag\",{\"count\":0})");
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

gboolean ShellWindow::on_drag_drop(GdkDragContext* context, int x, int y, unsigned time) {
    if (drag_paths_.empty()) return FALSE;  // the web view's own drop
    // Taken here, the web view never performs this drop: it can neither load the files in place
    // of the program nor hand them to the page without their contents.
    std::vector<std::string> paths = std::move(drag_paths_);
    drag_paths_.clear();
    gtk_drag_finish(context, TRUE, FALSE, time);
    const double zoom = webkit_web_view_get_zoom_level(view_.get());
    const double page_x = zoom > 0 ? x / zoom : x, page_y = zoom > 0 ? y / zoom : y;
    const std::uint64_t id = ++last_drop_;
    // A dropped folder may be large or on the network: it is walked on the blocking pool, so
    // the window keeps drawing, and the page hears of the drop once the walk is done.
    // The page hears of the walk at once and of its count every quarter second, so a long walk
    // shows as an activity that moves.
    walk_found(id, 0);
    auto walk = [paths = std::move(paths), id, page_x, page_y, window = std::weak_ptr<ShellWindow*>(self_)]() mutable {
        auto told = std::chrono::steady_clock::now();
        auto files = dropped_files(paths, 20000, [&](std::size_t found) {
            const auto now = std::chrono::steady_clock::now();
            if (now - told < std::chrono::milliseconds(250)) return;
            told = now;
            main_loop::post([window, id, found] {
                if (auto self = window.lock()) (*self)->walk_found(id, found);
            });
        });
        // The listing (up to 20,000 entries) is written here too, beside the walk: the main loop
        // only hands it on, at the moment the drop lands and the page opens its dialog.
        std::string listing = drop_listing(id, page_x, page_y, files);
        main_loop::post([window, id, files = std::move(files), listing = std::move(listing)]() mutable {
            if (auto self = window.lock()) (*self)->take_drop(id, std::move(files), listing);
        });
    };
    if (hooks_.blocking)
        hooks_.blocking(std::move(walk));
    else
        walk();
    return TRUE;
}

void ShellWindow::walk_found(std::uint64_t id, std::size_t found) {
    deliver(fmt::format("window.__drovantaShell&&window.__drovantaShell.__dispatch(\"files-drop-walk\",{})",
                        cmd::Json{{"drop", id}, {"found", found}}.dump()));
}

void ShellWindow::take_drop(std::uint64_t id, std::vector<DroppedFile> files, const std::string& listing) {
    drops_.push_back({id, std::move(files)});
    if (drops_.size() > kKeptDrops) drops_.erase(drops_.begin());
    dispatch("files-dropped", listing);
}

std::optional<std::string> ShellWindow::dropped_path(std::uint64_t drop, std::size_t index) const {
    for (const auto& d : drops_)
        if (d.id == drop && index < d.files.size() && !d.files[index].folder) return d.files[index].absolute;
    return std::nullopt;
}

gboolean ShellWindow::on_permission(WebKitPermissionRequest* request) {
    // Clipboard and notifications are granted to the program's own page only; anything else
    // keeps the web view's default, denied.
    if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && !WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return FALSE;
    if (trust::page_trusted(page_uri()))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// Closing a window is decided here and only here: while its page listens for
// "close-requested", the page's close handler hides or destroys the window; otherwise it goes.
gboolean ShellWindow::on_delete() {
    fire(WindowEvent::close_requested);
    if (!close_handled_) {
        // Background mode keeps the program, and its main window hidden.
        if (label() != "main" || !keep_on_close()) return FALSE;
        hide();
        return TRUE;
    }
    deliver(fmt::format("window.__drovantaShell&&window.__drovantaShell.__dispatch(\"close-requested\",null)"));
    return TRUE;
}

std::string ShellWindow::page_uri() const {
    const char* uri = webkit_web_view_get_uri(view_.get());
    return uri ? uri : "";
}

void ShellWindow::deliver(const std::string& script) {
    main_loop::require_main("ShellWindow::deliver");
    if (!trust::page_trusted(page_uri())) return;
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

namespace {

// The page's side of `dispatch`: the payload comes as a JSON text argument. A folder's listing
// as a script's object literal took the page's thread half a second to parse for 20,000 files.
constexpr std::string_view kDispatchBody =
    "const s = window.__drovantaShell; if (s) s.__dispatch(event, JSON.parse(payload)); return null;";

// The page's side of `ask`: the bridge script's answerer, awaited; its answer is a JSON text,
// or null when the page has none for this name (or holds a frame, see bridge_script.cpp).
constexpr std::string_view kAskBody =
    "const s = window.__drovantaShell; return s ? await s.__ask(name, JSON.parse(payload)) : null;";

// Runs the function `body` in the page's top frame with the named string arguments.
void call_in_page(WebKitWebView* view, std::string_view body,
                  std::initializer_list<std::pair<const char*, std::string_view>> args, GAsyncReadyCallback done,
                  gpointer data) {
    GVariantBuilder named;
    g_variant_builder_init(&named, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [key, value] : args)
        g_variant_builder_add(&named, "{sv}", key, g_variant_new_take_string(g_strndup(value.data(), value.size())));
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
                                                   g_variant_builder_end(&named), nullptr, nullptr, nullptr, done,
                                                   data);
}

struct Asked {
    std::function<void(std::optional<std::string>)> done;
};

void asked(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Asked> a(static_cast<Asked*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::optional<std::string> answer;
    if (value && jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        if (text) answer = text;
        g_free(text);
    }
    if (value) g_object_unref(value);
    // A failure in the page, or the page gone while it worked: no answer from it.
    if (error) g_error_free(error);
    a->done(std::move(answer));
}

}  // namespace

void ShellWindow::ask(const std::string& name, const std::string& payload,
                      std::function<void(std::optional<std::string>)> done) {
    main_loop::require_main("ShellWindow::ask");
    if (!trust::page_trusted(page_uri())) return done(std::nullopt);
    call_in_page(view_.get(), kAskBody, {{"name", name}, {"payload", payload}}, asked, new Asked{std::move(done)});
}

void ShellWindow::dispatch(std::string_view event, const std::string& payload) {
    main_loop::require_main("ShellWindow::dispatch");
    if (!trust::page_trusted(page_uri())) return;
    call_in_page(view_.get(), kDispatchBody, {{"event", event}, {"payload", payload}}, nullptr, nullptr);
}

void ShellWindow::fire(WindowEvent e) {
    for (auto& h : handlers_) h(e);
}

void ShellWindow::show() {
    main_loop::require_main("Window::show");
    gtk_widget_show_all(GTK_WIDGET(window_.get()));
}
void ShellWindow::hide() {
    main_loop::require_main("Window::hide");
    gtk_widget_hide(GTK_WIDGET(window_.get()));
}
void ShellWindow::set_focus() {
    main_loop::require_main("Window::set_focus");
    gtk_window_present_with_time(window_.get(), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}
void ShellWindow::minimize() { gtk_window_iconify(window_.get()); }
void ShellWindow::unminimize() { gtk_window_deiconify(window_.get()); }
void ShellWindow::maximize() { gtk_window_maximize(window_.get()); }
void ShellWindow::unmaximize() { gtk_window_unmaximize(window_.get()); }
void ShellWindow::close() {
    main_loop::require_main("Window::close");
    gtk_window_close(window_.get());
}
void ShellWindow::destroy() {
    main_loop::require_main("Window::destroy");
    gtk_widget_destroy(GTK_WIDGET(window_.get()));
}
void ShellWindow::request_attention() { gtk_window_set_urgency_hint(window_.get(), TRUE); }
void ShellWindow::open_devtools() {
    WebKitSettings* s = webkit_web_view_get_settings(view_.get());
    webkit_settings_set_enable_developer_extras(s, TRUE);
    webkit_web_inspector_show(webkit_web_view_get_inspector(view_.get()));
}
bool ShellWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_.get())); }
bool ShellWindow::is_focused() const { return gtk_window_is_active(window_.get()); }
bool ShellWindow::is_maximized() const { return gtk_window_is_maximized(window_.get()); }
bool ShellWindow::is_minimized() const {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}
Window::Rect ShellWindow::geometry() const {
    Rect r;
    gtk_window_get_position(window_.get(), &r.x, &r.y);
    gtk_window_get_size(window_.get(), &r.width, &r.height);
    return r;
}
void ShellWindow::set_geometry(const Rect& r) {
    gtk_window_move(window_.get(), r.x, r.y);
    gtk_window_resize(window_.get(), r.width, r.height);
}
std::optional<Window::Rect> ShellWindow::monitor_work_area() const {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_.get()));
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    GdkMonitor* m = w ? gdk_display_get_monitor_at_window(d, w) : gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    GdkRectangle a;
    gdk_monitor_get_workarea(m, &a);
    return Rect{a.x, a.y, a.width, a.height};
}
void ShellWindow::set_min_size(int width, int height) {
    GdkGeometry g{};
    g.min_width = width;
    g.min_height = height;
    gtk_window_set_geometry_hints(window_.get(), nullptr, &g, GDK_HINT_MIN_SIZE);
}
void ShellWindow::on_event(std::function<void(WindowEvent)> handler) { handlers_.push_back(std::move(handler)); }

// GTK measures in logical pixels; the window's integer scale turns them into physical ones. A
// window not yet shown has no frame on screen: its outer measures are those it asked for.
namespace {
GdkWindow* mapped_gdk(GtkWindow* w) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    return g && gdk_window_is_visible(g) ? g : nullptr;
}
}  // namespace

std::optional<Window::Point> ShellWindow::outer_position() const {
    const int s = scale_factor();
    if (GdkWindow* g = mapped_gdk(window_.get())) {
        GdkRectangle r;
        gdk_window_get_frame_extents(g, &r);
        return Point{r.x * s, r.y * s};
    }
    int x = 0, y = 0;
    gtk_window_get_position(window_.get(), &x, &y);
    return Point{x * s, y * s};
}
std::optional<Window::Point> ShellWindow::inner_position() const {
    GdkWindow* g = mapped_gdk(window_.get());
    if (!g) return std::nullopt;
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    const int s = scale_factor();
    return Point{x * s, y * s};
}
std::optional<Window::Size> ShellWindow::inner_size() const {
    int w = 0, h = 0;
    gtk_window_get_size(window_.get(), &w, &h);
    const int s = scale_factor();
    return Size{w * s, h * s};
}
std::optional<Window::Size> ShellWindow::outer_size() const {
    const int s = scale_factor();
    if (GdkWindow* g = mapped_gdk(window_.get())) {
        GdkRectangle r;
        gdk_window_get_frame_extents(g, &r);
        return Size{r.width * s, r.height * s};
    }
    return inner_size();
}
void ShellWindow::set_outer_position(int x, int y) {
    const int s = scale_factor();
    gtk_window_move(window_.get(), x / s, y / s);
}
void ShellWindow::set_inner_size(int width, int height) {
    const int s = scale_factor();
    gtk_window_resize(window_.get(), std::max(1, width / s), std::max(1, height / s));
}
void ShellWindow::set_min_inner_size(int width, int height) {
    const int s = scale_factor();
    set_min_size(width / s, height / s);
}
std::optional<std::size_t> ShellWindow::monitor_index() const {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_.get()));
    GdkMonitor* m = nullptr;
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window_.get())))
        m = gdk_display_get_monitor_at_window(d, g);
    else {
        int x = 0, y = 0;
        gtk_window_get_position(window_.get(), &x, &y);
        m = gdk_display_get_monitor_at_point(d, x, y);
    }
    if (!m) return std::nullopt;
    for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
        if (gdk_display_get_monitor(d, i) == m) return static_cast<std::size_t>(i);
    return std::nullopt;
}

bool ShellWindow::decorated() const { return gtk_window_get_decorated(window_.get()); }
void ShellWindow::set_title(const std::string& title) { gtk_window_set_title(window_.get(), title.c_str()); }
std::string ShellWindow::title() const {
    const char* t = gtk_window_get_title(window_.get());
    return t ? t : "";
}
int ShellWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())); }

void ShellWindow::start_dragging() {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_.get()));
    GdkSeat* seat = gdk_display_get_default_seat(d);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_.get(), 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace shell
