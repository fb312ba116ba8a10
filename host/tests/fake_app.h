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

class FakeWindow : public shell::Window {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    void show() override {}
    void hide() override {}
    void set_focus() override {}
    void minimize() override {}
    void unminimize() override {}
    void maximize() override {}
    void unmaximize() override {}
    void close() override {}
    void destroy() override {}
    void request_attention() override {}
    void open_devtools() override { ++devtools_opened; }
    bool is_visible() const override { return true; }
    bool is_focused() const override { return false; }
    bool is_maximized() const override { return false; }
    bool is_minimized() const override { return false; }
    Rect geometry() const override { return {}; }
    void set_geometry(const Rect&) override {}
    std::optional<Rect> monitor_work_area() const override { return std::nullopt; }
    void set_min_size(int, int) override {}
    void on_event(std::function<void(shell::WindowEvent)>) override {}

    int devtools_opened = 0;

private:
    std::string label_;
};

class FakeApp : public shell::App {
public:
    FakeApp() {
        windows_["main"] = std::make_unique<FakeWindow>("main");
        host_app::set_for_tests(this);
    }
    ~FakeApp() override { host_app::set_for_tests(nullptr); }

    shell::Window* window(std::string_view label) override {
        auto it = windows_.find(std::string(label));
        return it == windows_.end() ? nullptr : it->second.get();
    }
    FakeWindow& fake_window(const std::string& label) {
        auto& w = windows_[label];
        if (!w) w = std::make_unique<FakeWindow>(label);
        return *w;
    }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        for (const auto& [k, v] : windows_) out.push_back(k);
        return out;
    }
    void emit(std::string_view event, const cmd::Json& payload) override {
        std::lock_guard g(lock_);
        emitted.push_back({"*", std::string(event), payload});
    }
    void emit_to(std::string_view label, std::string_view event, const cmd::Json& payload) override {
        std::lock_guard g(lock_);
        emitted.push_back({std::string(label), std::string(event), payload});
    }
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
        done(std::nullopt);
    }
    std::optional<std::string> open_url(std::string_view url) override {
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
                std::lock_guard g(lock_);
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

private:
    std::mutex lock_;
    std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
    std::vector<std::string> args_{"drovanta-projects"};
};

// A reply channel that keeps what it was given.
struct Captured : shell::Reply::Channel {
    std::vector<cmd::Answer> answers;
    void deliver(cmd::Answer answer) override { answers.push_back(std::move(answer)); }
};

// Environment variables set for one scope and put back afterwards.
class EnvGuard {
public:
    void set(const char* name, const char* value) {
        remember(name);
        ::setenv(name, value, 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    void remember(const char* name) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline std::string error_text(const cmd::Answer& a) {
    if (auto* e = std::get_if<cmd::Error>(&a)) return e->text;
    return "<no error>";
}

}  // namespace testing_support
