// Secondary windows: a project or a scope (personal, company) shown in a window of its own. The
// host derives one stable label per place, opens at most one window per place, places it on
// the monitors, finds the window under a screen point, tells the main window when one is gone
// and destroys them all when the program quits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/command.h"
#include "shell/shell.h"

namespace fenster {

// The place a secondary window shows; JSON tagged by "kind" ("project" with "id", "scope" with
// "scope").
struct Project {
    std::string id;
};
struct Scope {
    std::string scope;  // "personal" or "company"
};
struct Ort : std::variant<Project, Scope> {
    using std::variant<Project, Scope>::variant;
    // The refusal of a place nobody can show: "Projekt fehlt" for a project without id,
    // "unbekannter Bereich {scope}" for a scope other than company and personal. German in
    // either language: the texts go to the log, not to the user.
    std::optional<std::string> check() const;
};
void from_json(const cmd::Json& j, Ort& ort);

// "fenster-" and the first 7 bytes of the SHA-256 digest of "projekt:{id}" or "bereich:{scope}"
// in lower-case hexadecimal: the same place gives the same label on every run and device.
std::string label_for(const Ort& ort);

// Percent-encoding for the page address: ASCII letters, digits and "-", ".", "_", "~" stay, every
// other byte becomes "%" and two upper-case hexadecimal digits.
std::string encode(std::string_view text);

// The page a new secondary window loads. A given route is used when it starts with "#/" (two
// characters at least); otherwise the project's files tab or the scope's start page.
std::string page_for(const Ort& ort, std::string_view route = {});

// A saved window rectangle in physical pixels: the outer position and the inner size.
struct Geometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool maximized = false;
};
void from_json(const cmd::Json& j, Geometry& g);

// Whether a saved geometry would show its title bar on one of the work areas: its top edge
// neither below 80 pixels above the bottom nor more than 8 above the top, more than 19 rows of
// its top 40-pixel strip and more than 119 of its columns inside. False without work areas.
bool visible_on(const Geometry& g, std::span<const shell::Window::Rect> work_areas);

// Destroys every secondary window (no close request reaches their pages); each still tells the
// main window it is gone. Main thread.
void close_all(shell::App& app);

// Un-minimises, shows and focuses a window, in this order.
void front(shell::Window& window);

// The window under a screen point (physical pixels) among the visible, not minimised ones whose
// inner rectangle holds it; a focused one wins. Main thread.
std::optional<std::string> window_under(shell::App& app, int x, int y);

// What the interface asks for when it opens a place.
struct OpenRequest {
    Ort ort;
    std::string title;
    std::string hash;
    std::optional<Geometry> geometry;
    std::optional<shell::Window::Point> at;
};
// Opens the place's window, or brings its existing window forward; answers the label or the
// window shell's refusal. Any thread but the main one (it waits for the main loop).
cmd::Answer open(shell::App& app, const OpenRequest& request);

// The five window commands.
std::span<const cmd::Row> commands();

namespace testing {
// How long a new window may stay hidden before the host shows it (8 s).
void set_show_after(std::chrono::milliseconds delay);
}  // namespace testing

}  // namespace fenster
