// Fitting a window that may be too large for its monitor (start-up fits the main window before
// it is first shown).
#pragma once

#include <optional>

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

// Applies `plan` to `window` on its current monitor; nothing happens without one. Main thread.
void apply(shell::Window& window, int min_width, int min_height);

}  // namespace window_fit
