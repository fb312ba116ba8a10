/*
 * Shrinks, centres, maximises or moves windows so that they lie within a monitor's work area. The
 * calculations (`plan`, `plan_keep_position`, `monitor_at`) work on plain numbers and touch no
 * window; `apply` and `apply_keep_position` read the monitors and the window's sizes, pass them
 * through a calculation and carry out the result. No state is kept between calls. Missing readings
 * end an apply before the window has been changed.
 */
#include "window_fit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "lib/host_app.h"

namespace window_fit {

namespace {

// The space the decorations take, in total per axis; zero when the outer size is reported smaller
// than the inner one.
Size frame_of(Size inner, Size outer) {
    return {std::max(0, outer.width - inner.width), std::max(0, outer.height - inner.height)};
}

const shell::App::Monitor* primary(const std::vector<shell::App::Monitor>& monitors) {
    for (const auto& m : monitors)
        if (m.primary) return &m;
    return nullptr;
}

}  // namespace

int scaled(int logical, double scale) {
    // A negative product becomes 0, and the second cap, at INT32_MAX, keeps the cast to int in
    // range. 801 at scale 1.25 gives 1001.25, so 1001.
    double v = std::clamp(logical * scale, 0.0, 4294967295.0);
    return static_cast<int>(std::min<double>(std::trunc(v), INT32_MAX));
}

Plan plan(Size inner, Size outer, const shell::Window::Rect& work, double scale, Size minimum) {
    const Size frame = frame_of(inner, outer);
    const Size available{std::max(0, work.width - frame.width), std::max(0, work.height - frame.height)};
    // An exact fit counts as fitting, so the 94 % applies only once one side is too large.
    if (inner.width <= available.width && inner.height <= available.height) return {};

    const Size min{scaled(minimum.width, scale), scaled(minimum.height, scale)};
    // Each side is limited separately. With a 1280x720 area, a 0x30 frame and an inner size of
    // 1200x800, 1280x690 is available: the width stays 1200 and the height becomes 648.
    const Size target{std::min(inner.width, static_cast<int>(std::floor(available.width * 0.94))),
                      std::min(inner.height, static_cast<int>(std::floor(available.height * 0.94)))};
    Plan p;
    if (target.width < min.width || target.height < min.height) {
        p.kind = Plan::Kind::maximize;
        p.min_size = {std::min(available.width, min.width), std::min(available.height, min.height)};
        return p;
    }
    p.kind = Plan::Kind::resize;
    // Mixed rectangle: x and y place the outer window, frame included, while the size is the inner
    // one. The example above lands at 40, 21 from the area's corner.
    p.inner = {work.x + (work.width - (frame.width + target.width)) / 2,
               work.y + (work.height - (frame.height + target.height)) / 2, target.width, target.height};
    return p;
}

std::optional<std::size_t> monitor_at(const std::vector<shell::App::Monitor>& monitors, shell::Window::Point p) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& a = monitors[i].work;
        // Right and bottom edges are exclusive, so a point on the border of two side-by-side areas
        // belongs to the right one.
        if (a.x <= p.x && p.x < a.x + a.width && a.y - 40 <= p.y && p.y < a.y + a.height) return i;
    }
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].primary) return i;
    return std::nullopt;
}

KeepPlan plan_keep_position(shell::Window::Point position, Size inner, Size outer, const shell::Window::Rect& work,
                            double scale, Size minimum) {
    const Size clamped{std::min(outer.width, work.width), std::min(outer.height, work.height)};
    KeepPlan p;
    // std::clamp needs lo ≤ hi, which holds: the clamped size never exceeds the area.
    p.position = {std::clamp(position.x, work.x, work.x + work.width - clamped.width),
                  std::clamp(position.y, work.y, work.y + work.height - clamped.height)};
    if (outer.width > work.width || outer.height > work.height) {
        const Size frame = frame_of(inner, outer);
        // An axis that already fits gets its own inner size back, unless that is below the scaled
        // minimum, which wins here even over the area.
        p.inner = Size{std::max(clamped.width - frame.width, scaled(minimum.width, scale)),
                       std::max(clamped.height - frame.height, scaled(minimum.height, scale))};
    }
    return p;
}

void apply(shell::Window& window, int min_width, int min_height) {
    const auto monitors = host_app::get().monitors();
    const shell::App::Monitor* monitor = nullptr;
    // The index is checked because the monitor list was fetched separately.
    if (auto i = window.monitor_index(); i && *i < monitors.size()) monitor = &monitors[*i];
    if (!monitor) monitor = primary(monitors);
    if (!monitor) return;
    const auto inner = window.inner_size();
    const auto outer = window.outer_size();
    if (!inner || !outer) return;
    const Plan p = plan({inner->width, inner->height}, {outer->width, outer->height}, monitor->work, monitor->scale,
                        {min_width, min_height});
    switch (p.kind) {
        case Plan::Kind::keep: return;
        case Plan::Kind::resize:
            window.set_inner_size(p.inner.width, p.inner.height);
            window.set_outer_position(p.inner.x, p.inner.y);
            return;
        case Plan::Kind::maximize:
            // Lowered before maximising, so the old minimum cannot demand more than the area
            // offers.
            window.set_min_inner_size(p.min_size.width, p.min_size.height);
            window.maximize();
            return;
    }
}

void apply_keep_position(shell::Window& window, int min_width, int min_height) {
    const auto position = window.outer_position();
    if (!position) return;
    const auto monitors = host_app::get().monitors();
    const auto i = monitor_at(monitors, *position);
    if (!i) return;
    const auto inner = window.inner_size();
    const auto outer = window.outer_size();
    if (!inner || !outer) return;
    const auto& m = monitors[*i];
    const KeepPlan p = plan_keep_position(*position, {inner->width, inner->height}, {outer->width, outer->height},
                                          m.work, m.scale, {min_width, min_height});
    if (p.inner) window.set_inner_size(p.inner->width, p.inner->height);
    window.set_outer_position(p.position.x, p.position.y);
}

}  // namespace window_fit
