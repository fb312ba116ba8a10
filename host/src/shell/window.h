// One window of the shell: a GTK window holding a web view with its own user content, the
// navigation and clipboard rules of `trust.h`, the page's call token and the delivery of host
// events. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dropped.h"
#include "shell/gobject.h"
#include "shell/shell.h"

namespace shell {

class ShellWindow final : public Window {
public:
    struct Hooks {
        // The window is being destroyed (its signals still run; release it later).
        std::function<void(ShellWindow&)> destroyed;
        // A main-frame navigation away from the application's pages to an address the
        // system's handler opens.
        std::function<void(const std::string& uri)> open_outside;
        // Runs work off the main thread, on the host's blocking pool.
        std::function<void(std::function<void()>)> blocking;
    };

    ShellWindow(GtkApplication* app, WebKitWebContext* context, const WindowConfig& cfg, bool automation,
                Hooks hooks);
    ~ShellWindow() override;
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    // Window ------------------------------------------------------------------------------
    const std::string& label() const override { return label_; }
    void show() override;
    void hide() override;
    void set_focus() override;
    void minimize() override;
    void unminimize() override;
    void maximize() override;
    void unmaximize() override;
    void close() override;
    void destroy() override;
    void request_attention() override;
    void open_devtools() override;
    bool is_visible() const override;
    bool is_focused() const override;
    bool is_maximized() const override;
    bool is_minimized() const override;
    Rect geometry() const override;
    void set_geometry(const Rect& r) override;
    std::optional<Rect> monitor_work_area() const override;
    void set_min_size(int width, int height) override;
    void on_event(std::function<void(WindowEvent)> handler) override;
    std::optional<Point> outer_position() const override;
    std::optional<Point> inner_position() const override;
    std::optional<Size> inner_size() const override;
    std::optional<Size> outer_size() const override;
    void set_outer_position(int x, int y) override;
    void set_inner_size(int width, int height) override;
    void set_min_inner_size(int width, int height) override;
    double scale() const override { return scale_factor(); }
    std::optional<std::size_t> monitor_index() const override;

    // Shell internals ---------------------------------------------------------------------
    WebKitWebView* view() const { return view_.get(); }
    GtkWindow* gtk() const { return window_.get(); }
    bool decorated() const;
    void set_title(const std::string& title);
    std::string title() const;
    int scale_factor() const;
    void start_dragging();
    void set_close_handled(bool on) { close_handled_ = on; }

    // The token that calls from the current page must carry.
    const std::string& token() const { return token_; }
    // The address the main frame shows now.
    std::string page_uri() const;
    // Runs a host event's script in the top frame, when the page is the application's.
    void deliver(const std::string& script);
    // Hands the page's listeners of `event` the JSON text `payload`, parsed as JSON rather than
    // as script, when the page is the application's.
    void dispatch(std::string_view event, const std::string& payload);
    // Calls the page's answerer for `name` with the JSON text `payload` and hands its answer
    // to `done` (see `App::ask`), when the page is the application's; else nothing at once.
    void ask(const std::string& name, const std::string& payload, std::function<void(std::optional<std::string>)> done);
    // Where the file at `index` of the drop numbered `drop` lies, for one of the last drops of
    // files onto this window; nothing for a folder, an older drop or any other number.
    std::optional<std::string> dropped_path(std::uint64_t drop, std::size_t index) const;

private:
    void fire(WindowEvent e);
    void renew_token();
    void on_load_changed(WebKitLoadEvent event);
    gboolean on_delete();
    gboolean on_permission(WebKitPermissionRequest* request);
    gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void on_drag_data(GtkSelectionData* data);
    void on_drag_leave();
    gboolean on_drag_drop(GdkDragContext* context, int x, int y, unsigned time);
    void take_drop(std::uint64_t id, std::vector<DroppedFile> files, const std::string& listing);
    void walk_found(std::uint64_t id, std::size_t found);

    std::string label_;
    std::string start_page_;
    Hooks hooks_;
    std::string token_;
    bool close_handled_ = false;
    std::vector<std::function<void(WindowEvent)>> handlers_;

    // The local files of the drag over the view now, and the last drops the page may read.
    struct Drop {
        std::uint64_t id;
        std::vector<DroppedFile> files;
    };
    static constexpr std::size_t kKeptDrops = 4;
    std::vector<std::string> drag_paths_;
    std::vector<Drop> drops_;
    std::uint64_t last_drop_ = 0;
    guint leave_check_ = 0;
    // Work that comes back to the main thread finds the window through this, and nothing once
    // the window is gone.
    std::shared_ptr<ShellWindow*> self_ = std::make_shared<ShellWindow*>(this);

    GRef<WebKitUserContentManager> content_;
    GRef<WebKitWebView> view_;
    GRef<GtkWindow> window_;
    // Declared last: disconnected before the objects above are released.
    std::vector<Signal> signals_;
};

}  // namespace shell
