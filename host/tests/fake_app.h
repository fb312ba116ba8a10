// A stand-in for the window shell's application handle, for tests of commands and of the
// dispatcher without GTK: tasks are queued and run when the test says so, the opener records
// what it was asked to open, events are recorded.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.h"
#include "lib/host_app.h"
#include "shell/shell.h"

namespace testing_support {

// Replaces the real windows and application with objects whose state is plain public members that
// a test sets before and reads after. FakeApp owns its windows by label and registers itself with
// host_app for as long as it lives. Posted work waits in two queues until the test calls drain(),
// while on_main() runs its function at once. A lock covers the queues and the emitted events; the
// other members have none and belong to the test's own thread. The helpers at the end capture
// replies, restore the environment and read an error's text.
class FakeWindow : public shell::Window {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    // Showing, focusing and unminimizing are also logged in calls, so that a test can check their
    // order; the other state changes just set their flag.
    void show() override { visible = true, calls.push_back("show"); }
    void hide() override { visible = false; }
    void set_focus() override { focused = true, calls.push_back("focus"); }
    void minimize() override { minimized = true; }
    void unminimize() override { minimized = false, calls.push_back("unminimize"); }
    void maximize() override { maximized = true; }
    void unmaximize() override { maximized = false; }
    void close() override {}
    // Handlers run at once, in the order they were added. The window stays in FakeApp until
    // forget_window(). A handler must neither add another handler nor forget this window, since
    // the loop is still walking the list.
    void destroy() override {
        ++destroyed;
        for (auto& h : handlers) h(shell::WindowEvent::destroyed);
    }
    void request_attention() override {}
    void open_devtools() override { ++devtools_opened; }
    bool is_visible() const override { return visible; }
    bool is_focused() const override { return focused; }
    bool is_maximized() const override { return maximized; }
    bool is_minimized() const override { return minimized; }
    Rect geometry() const override { return {}; }
    void set_geometry(const Rect&) override {}
    std::optional<Rect> monitor_work_area() const override { return std::nullopt; }
    void set_min_size(int, int) override {}
    void on_event(std::function<void(shell::WindowEvent)> h) override { handlers.push_back(std::move(h)); }
    // Physical measures: the outer position is the frame's corner, the inner one lies `frame`
    // inside it; a test may make any of them unreadable.
    std::optional<Point> outer_position() const override { return position; }
    // With position 100,50 and frame 2x30 the inner corner is 102,80.
    std::optional<Point> inner_position() const override {
        if (!position || !inner_readable) return std::nullopt;
        return Point{position->x + frame.width, position->y + frame.height};
    }
    std::optional<Size> inner_size() const override {
        if (!inner_readable) return std::nullopt;
        return inner;
    }
    // The frame is added once, so here it stands for the whole difference: inner 800x600 with
    // frame 2x30 gives 802x630. It does not depend on inner_readable.
    std::optional<Size> outer_size() const override { return Size{inner.width + frame.width, inner.height + frame.height}; }
    // This also makes a position readable again that a test had cleared.
    void set_outer_position(int x, int y) override { position = Point{x, y}; }
    void set_inner_size(int w, int h) override { inner = Size{w, h}; }
    void set_min_inner_size(int w, int h) override { min_inner = Size{w, h}; }
    std::optional<std::size_t> monitor_index() const override { return monitor; }

    int devtools_opened = 0;
    bool visible = true, focused = false, maximized = false, minimized = false, inner_readable = true;
    std::optional<Point> position = Point{0, 0};
    Size inner{0, 0}, frame{0, 0};
    std::optional<Size> min_inner;
    std::optional<std::size_t> monitor;
    int destroyed = 0;
    std::vector<std::string> calls;
    std::vector<std::function<void(shell::WindowEvent)>> handlers;

private:
    std::string label_;
};

class FakeApp : public shell::App {
public:
    // One FakeApp at a time: the destructor clears the registration without looking whose it is.
    FakeApp() {
        windows_["main"] = std::make_unique<FakeWindow>("main");
        host_app::set_for_tests(this);
    }
    ~FakeApp() override { host_app::set_for_tests(nullptr); }

    // The pointer stays good until forget_window() or the end of the app. The label is copied into
    // a string because this map cannot be searched by a view.
    shell::Window* window(std::string_view label) override {
        auto it = windows_.find(std::string(label));
        return it == windows_.end() ? nullptr : it->second.get();
    }
    // Makes the window if it is missing, where window() would return null, and leaves no entry in
    // created.
    FakeWindow& fake_window(const std::string& label) {
        auto& w = windows_[label];
        if (!w) w = std::make_unique<FakeWindow>(label);
        return *w;
    }
    // Windows made at run time are fake ones of the asked inner size, hidden as asked.
    std::optional<std::string> create_window(const shell::WindowConfig& cfg) override {
        // A set create_error wins over everything else, and nothing is made or recorded. An empty
        // return means success.
        if (create_error) return create_error;
        // This must come before fake_window(), which would hand back the existing window and let
        // its size be overwritten.
        if (windows_.count(cfg.label)) return "a window with the label `" + cfg.label + "` already exists";
        auto& w = fake_window(cfg.label);
        w.inner = {cfg.width, cfg.height};
        w.visible = cfg.visible;
        created.push_back(cfg);
        return std::nullopt;
    }
    std::vector<Monitor> monitors() const override { return monitor_list; }
    bool positions_known() const override { return x11; }
    void forget_window(const std::string& label) { windows_.erase(label); }
    // The labels come in the map's sorted order, not in order of creation.
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        for (const auto& [k, v] : windows_) out.push_back(k);
        return out;
    }
    // The target "*" marks an event for all windows, so a test can tell it from one sent by
    // emit_to().
    void emit(std::string_view event, const cmd::Json& payload) override {
        std::lock_guard g(lock_);
        emitted.push_back({"*", std::string(event), payload});
    }
    void emit_to(std::string_view label, std::string_view event, const cmd::Json& payload) override {
        std::lock_guard g(lock_);
        emitted.push_back({std::string(label), std::string(event), payload});
    }
    // Runs on the calling thread before returning, so drain() neither sees nor counts it.
    void on_main(std::function<void()> fn) override { fn(); }
    void post_task(std::function<void()> fn) override {
        std::lock_guard g(lock_);
        tasks.push_back(std::move(fn));
    }
    void post_blocking(std::function<void()> fn) override {
        std::lock_guard g(lock_);
        blocking.push_back(std::move(fn));
    }
    void exit(int) override {}
    const std::vector<std::string>& args() const override { return args_; }
    std::optional<std::filesystem::path> user_data_dir() const override { return data_dir; }
    std::optional<std::filesystem::path> user_cache_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
    void pick_folder(const std::string&, const std::string&, std::string_view,
                     std::function<void(std::optional<std::string>)> done) override {
        // Answers at once, as if the user had cancelled the dialog.
        done(std::nullopt);
    }
    std::optional<std::string> open_url(std::string_view url) override {
        // Recorded even when opener_error is set, so a test can check both the request and the
        // failure.
        opened_urls.emplace_back(url);
        return opener_error;
    }
    std::optional<std::string> open_path(const std::filesystem::path& path) override {
        opened_paths.push_back(path.string());
        return opener_error;
    }

    // Runs queued work until none is left; returns how many tasks and blocking jobs ran.
    std::pair<int, int> drain() {
        int t = 0, b = 0;
        while (true) {
            std::function<void()> fn;
            bool is_task = false;
            {
                // The lock is held just while one item is taken out. The function runs after its
                // release, because it may post or emit itself and the mutex cannot be locked twice
                // by one thread.
                std::lock_guard g(lock_);
                // Tasks go first: one posted by a blocking job runs before the next blocking job.
                if (!tasks.empty()) {
                    fn = std::move(tasks.front());
                    tasks.pop_front();
                    is_task = true;
                } else if (!blocking.empty()) {
                    fn = std::move(blocking.front());
                    blocking.pop_front();
                } else {
                    break;
                }
            }
            fn();
            (is_task ? t : b) += 1;
        }
        // Work posted during the run is counted too: one blocking job that posts two tasks gives
        // {2, 1}.
        return {t, b};
    }

    struct Emitted {
        std::string target, event;
        cmd::Json payload;
    };
    std::vector<Emitted> emitted;
    std::deque<std::function<void()>> tasks, blocking;
    std::vector<std::string> opened_urls, opened_paths;
    std::optional<std::string> opener_error;
    std::optional<std::filesystem::path> data_dir;
    std::vector<shell::WindowConfig> created;
    std::optional<std::string> create_error;
    std::vector<Monitor> monitor_list;
    bool x11 = true;

private:
    // Guards emitted, tasks and blocking inside the methods. A test that reads them directly does
    // so without the lock, so no other thread may be posting or emitting then.
    std::mutex lock_;
    std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
    std::vector<std::string> args_{"drovanta-projects"};
};

// A reply channel that keeps what it was given.
struct Captured : shell::Reply::Channel {
    // A list, so that a reply delivered twice shows up as two answers.
    std::vector<cmd::Answer> answers;
    void deliver(cmd::Answer answer) override { answers.push_back(std::move(answer)); }
};

// Environment variables set for one scope and put back afterwards.
class EnvGuard {
public:
    void set(const char* name, const char* value) {
        // The old value has to be saved before it is overwritten.
        remember(name);
        ::setenv(name, value, 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }
    ~EnvGuard() {
        // Backwards, because a name may be saved more than once. With X=a, setting b and then c
        // saves a and b; undoing b first and a last ends at a, while the other order would leave
        // b.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    void remember(const char* name) {
        // The value is copied, since a later setenv may change what this pointer shows. No value
        // is kept apart from an empty one, so a variable that was not set is removed again.
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A successful answer gives a fixed text instead of throwing, so a comparison with an expected
// error fails with a readable message.
inline std::string error_text(const cmd::Answer& a) {
    if (auto* e = std::get_if<cmd::Error>(&a)) return e->text;
    return "<no error>";
}

}  // namespace testing_support
