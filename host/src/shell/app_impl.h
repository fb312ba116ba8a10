// The window shell's application: the GTK application with its single-instance guard, the
// windows by label, the set-up step and the calls that wait for it, the executors, the folder
// dialogs and the opener. It is created once and never destroyed: it lives as long as the
// process, so that threads still at work when the event loop ends find it intact, and the
// process leaves without tearing anything down.
//
// Main thread unless a method says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <asio/thread_pool.hpp>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/dialogs.h"
#include "shell/shell.h"

namespace shell {

class ShellWindow;

class AppImpl final : public App {
public:
    AppImpl(Builder& builder, int argc, char** argv);

    // Runs the GTK application; returns the exit code once the event loop has ended.
    int run();

    // App ---------------------------------------------------------------------------------
    Window* window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    std::optional<std::string> create_window(const WindowConfig& config) override;
    std::vector<Monitor> monitors() const override;
    bool positions_known() const override;
    void emit(std::string_view event, const cmd::Json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const cmd::Json& payload) override;
    void ask(std::string_view label, std::string_view name, const cmd::Json& payload,
             std::function<void(std::optional<std::string>)> done) override;
    void on_main(std::function<void()> fn) override;
    void post_task(std::function<void()> fn) override;
    void post_blocking(std::function<void()> fn) override;
    void post_state(std::function<void()> fn) override;
    void exit(int code) override;
    const std::vector<std::string>& args() const override { return args_; }
    std::optional<std::filesystem::path> user_data_dir() const override;
    std::optional<std::filesystem::path> user_cache_dir() const override;
    std::optional<std::filesystem::path> resource_dir() const override;
    void pick_folder(const std::string& title, const std::string& default_path, std::string_view parent_label,
                     std::function<void(std::optional<std::string>)> done) override;
    std::optional<std::string> open_url(std::string_view url) override;
    std::optional<std::string> open_path(const std::filesystem::path& path) override;

    // Shell internals ---------------------------------------------------------------------
    const Config& config() const { return builder_.config; }
    const Dispatcher& dispatcher() const { return builder_.dispatcher; }
    ShellWindow* shell_window(std::string_view label);
    ShellWindow* window_of(WebKitWebView* view);

    // Runs `fn` once set-up has completed: at once when it has, else when it does.
    void after_setup(std::function<void()> fn);
    bool setup_done() const { return setup_done_; }

private:
    int on_command_line(GApplicationCommandLine* cl);
    int fail_start(const std::string& error);
    void run_setup();
    void create_context();
    void create_windows();
    std::unique_ptr<ShellWindow> make_window(const WindowConfig& cfg);
    void window_destroyed(ShellWindow& w);
    void on_automation(WebKitAutomationSession* s);

    Builder& builder_;
    std::vector<std::string> args_;
    bool e2e_ = false;
    bool automation_ = false;
    bool started_ = false;
    std::optional<int> exit_code_;

    // Task commands; the blocking work of pool commands; the state commands, which neither file
    // work nor anything else can starve.
    asio::thread_pool tasks_;
    asio::thread_pool blocking_;
    asio::thread_pool state_;

    GtkApplication* app_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    FolderDialogs dialogs_;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;

    bool setup_done_ = false;
    std::deque<std::function<void()>> waiting_for_setup_;
};

}  // namespace shell
