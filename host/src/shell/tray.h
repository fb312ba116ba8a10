// The tray icon of background mode over an app-indicator library (Ayatana, else the older
// AppIndicator 3) that is loaded at run time, and the hook that keeps the main window when it
// is closed while the program runs in the background.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell {

struct TrayItem {
    std::string id;
    std::string text;
};

struct TraySpec {
    std::string id;       // the indicator's identifier
    std::string tooltip;  // shown as the indicator's title
    std::vector<TrayItem> items;
    std::function<void(std::string_view id)> on_item;  // runs on the main thread
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual void set_visible(bool visible) = 0;
};

// The app-indicator libraries the tray loads, in the order they are tried.
extern const std::span<const char* const> kTrayLibraries;

// Whether one of `libraries` loads (lazy binding); the first that does is unloaded again.
bool any_loads(std::span<const char* const> libraries);
// Whether one of `kTrayLibraries` loads: the one probe behind background mode's
// `background::tray_supported`. Any thread; it does not build anything.
bool tray_library_loads();

// Builds the icon with its menu; the error text when no library loads or it fails.
std::variant<std::unique_ptr<Tray>, std::string> build_tray(const TraySpec& spec);

// Asked when the main window is about to close and the page does not handle closing itself:
// true keeps the window, hidden. Set once at start-up.
void set_keep_on_close(std::function<bool()> keep);
bool keep_on_close();

}  // namespace shell
