// The tray icon of background mode over an app-indicator library (Ayatana, else the older
// AppIndicator 3) that is loaded at run time, and the hook that keeps the main window when it
// is closed while the program runs in the background.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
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

// Builds the icon with its menu; the error text when no library loads or it fails.
std::variant<std::unique_ptr<Tray>, std::string> build_tray(const TraySpec& spec);

// Asked when the main window is about to close and the page does not handle closing itself:
// true keeps the window, hidden. Set once at start-up.
void set_keep_on_close(std::function<bool()> keep);
bool keep_on_close();

}  // namespace shell
