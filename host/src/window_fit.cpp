#include "window_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace window_fit {

namespace {

int scaled(int logical, double scale) {
    double v = std::clamp(logical * scale, 0.0, 4294967295.0);
    return static_cast<int>(std::min<double>(std::trunc(v), INT32_MAX));
}

}  // namespace

Plan plan(Size inner, Size outer, const shell::Window::Rect& work, double scale, Size minimum) {
    const Size frame{std::max(0, outer.width - inner.width), std::max(0, outer.height - inner.height)};
    const Size available{std::max(0, work.width - frame.width), std::max(0, work.height - frame.height)};
    if (inner.width <= available.width && inner.height <= available.height) return {};

    const Size min{scaled(minimum.width, scale), scaled(minimum.height, scale)};
    const Size target{std::min(inner.width, static_cast<int>(std::floor(available.width * 0.94))),
                      std::min(inner.height, static_cast<int>(std::floor(available.height * 0.94)))};
    Plan p;
    if (target.width < min.width || target.height < min.height) {
        p.kind = Plan::Kind::maximize;
        p.min_size = {std::min(available.width, min.width), std::min(available.height, min.height)};
        return p;
    }
    p.kind = Plan::Kind::resize;
    p.inner = {work.x + (work.width - (frame.width + target.width)) / 2,
               work.y + (work.height - (frame.height + target.height)) / 2, target.width, target.height};
    return p;
}

void apply(shell::Window& window, int min_width, int min_height) {
    auto work = window.monitor_work_area();
    if (!work) return;
    // The shell measures in logical pixels, as the work area does: the scale is 1 here, and an
    // undecorated window has no frame.
    const auto g = window.geometry();
    const Plan p = plan({g.width, g.height}, {g.width, g.height}, *work, 1.0, {min_width, min_height});
    switch (p.kind) {
        case Plan::Kind::keep: return;
        case Plan::Kind::resize: window.set_geometry(p.inner); return;
        case Plan::Kind::maximize:
            window.set_min_size(p.min_size.width, p.min_size.height);
            window.maximize();
            return;
    }
}

}  // namespace window_fit
