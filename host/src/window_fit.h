// Fitting a window to its monitor's work area: start-up fits the main window before it is first
// shown, and a secondary window is fitted where it opens. Everything is in physical pixels but
// the minimum sizes, which are logical.
#pragma once

#include <optional>
#include <vector>

#include "shell/shell.h"

namespace window_fit {

struct Size {
    int width = 0;
    int height = 0;
};

// What fitting does to a window.
struct Plan {
    enum class Kind { keep, resize, maximize } kind = Kind::keep;
    shell::Window::Rect inner;  // resize: the new inner size, centred in the work area
    Size min_size;              // maximize: the minimum size the window gets first
};

// The rule: a window whose inner size does not fit the work area (less its frame) is shrunk to
// 94 % of the available area and centred; when that would go below the minimum, the minimum is
// lowered to what the area allows and the window is maximised. `scale` turns the logical minimum
// into the work area's pixels.
Plan plan(Size inner, Size outer, const shell::Window::Rect& work, double scale, Size minimum);

// A window placed on screen on purpose (at a drop point) keeps its place as far as its monitor
// allows: moved back inside the work area and shrunk only when larger than it.
struct KeepPlan {
    shell::Window::Point position;
    std::optional<Size> inner;  // set when the window must shrink
};
// The monitor of a position: the first whose work area holds it (counting 40 pixels above the
// area's top, where a title bar may stick out), else the primary one; nullopt without either.
std::optional<std::size_t> monitor_at(const std::vector<shell::App::Monitor>& monitors, shell::Window::Point p);
KeepPlan plan_keep_position(shell::Window::Point position, Size inner, Size outer, const shell::Window::Rect& work,
                            double scale, Size minimum);

// A logical size in a monitor's physical pixels (multiplied, clamped to 0 … 2^32 − 1, truncated).
int scaled(int logical, double scale);

// Applies `plan` to `window` on its current monitor (the primary one when that is unknown);
// nothing happens without one or when a size cannot be read. Main thread.
void apply(shell::Window& window, int min_width, int min_height);
// Applies `plan_keep_position` to `window` on the monitor of its outer position. Main thread.
void apply_keep_position(shell::Window& window, int min_width, int min_height);

}  // namespace window_fit
