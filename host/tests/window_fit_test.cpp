#include <gtest/gtest.h>

#include "window_fit.h"

using window_fit::Plan;
using window_fit::plan;

TEST(WindowFit, AWindowThatFitsStaysAsItIs) {
    EXPECT_EQ(plan({1440, 900}, {1440, 900}, {0, 0, 1920, 1200}, 1.0, {900, 600}).kind, Plan::Kind::keep);
    EXPECT_EQ(plan({1280, 720}, {1280, 720}, {0, 0, 1280, 720}, 1.0, {900, 600}).kind, Plan::Kind::keep);
}

TEST(WindowFit, ATooLargeWindowShrinksTo94PercentAndIsCentred) {
    auto p = plan({1100, 800}, {1100, 800}, {0, 0, 1280, 720}, 1.0, {800, 500});
    ASSERT_EQ(p.kind, Plan::Kind::resize);
    EXPECT_EQ(p.inner.width, 1100);
    EXPECT_EQ(p.inner.height, 676);
    EXPECT_EQ(p.inner.x, 90);
    EXPECT_EQ(p.inner.y, 22);

    // The frame is taken off the work area and counted when centring; work areas may be offset.
    auto framed = plan({1440, 900}, {1460, 940}, {100, 30, 1366, 738}, 1.0, {900, 600});
    ASSERT_EQ(framed.kind, Plan::Kind::resize);
    EXPECT_EQ(framed.inner.width, 1265);   // floor((1366 - 20) * 0.94)
    EXPECT_EQ(framed.inner.height, 656);   // floor((738 - 40) * 0.94)
    EXPECT_EQ(framed.inner.x, 100 + (1366 - (20 + 1265)) / 2);
    EXPECT_EQ(framed.inner.y, 30 + (738 - (40 + 656)) / 2);
}

TEST(WindowFit, BelowTheMinimumTheWindowIsMaximisedWithTheMinimumTheAreaAllows) {
    auto p = plan({1100, 800}, {1100, 800}, {0, 0, 700, 450}, 1.0, {800, 500});
    ASSERT_EQ(p.kind, Plan::Kind::maximize);
    EXPECT_EQ(p.min_size.width, 700);
    EXPECT_EQ(p.min_size.height, 450);

    // The minimum is logical; the scale turns it into the work area's pixels.
    auto hidpi = plan({2880, 1800}, {2880, 1800}, {0, 0, 1900, 1300}, 2.0, {900, 600});
    ASSERT_EQ(hidpi.kind, Plan::Kind::maximize);
    EXPECT_EQ(hidpi.min_size.width, 1800);
    EXPECT_EQ(hidpi.min_size.height, 1200);
}

TEST(WindowFit, APlacedWindowKeepsItsPlaceInsideTheWorkAreaOfItsMonitor) {
    using window_fit::monitor_at;
    using window_fit::plan_keep_position;
    const std::vector<shell::App::Monitor> monitors{{{0, 30, 1280, 690}, 1.0, false}, {{1280, 0, 1920, 1080}, 2.0, true}};
    // The area counts from 40 pixels above its top, where a title bar may stick out.
    EXPECT_EQ(monitor_at(monitors, {10, -10}), 0u);
    EXPECT_EQ(monitor_at(monitors, {10, -11}), 1u);  // none holds it: the primary one
    EXPECT_EQ(monitor_at(monitors, {1280, 0}), 1u);
    EXPECT_EQ(monitor_at({{{0, 0, 100, 100}, 1.0, false}}, {500, 500}), std::nullopt);

    struct Case {
        shell::Window::Point at;
        window_fit::Size inner, outer;
        shell::Window::Rect work;
        double scale;
        shell::Window::Point position;
        std::optional<window_fit::Size> shrunk;
    };
    const Case cases[] = {
        // Inside: stays.
        {{100, 100}, {800, 600}, {800, 600}, {0, 0, 1920, 1080}, 1.0, {100, 100}, std::nullopt},
        // Beyond the right and bottom edges: pulled back by the frame's size.
        {{1800, 900}, {800, 600}, {820, 640}, {0, 0, 1920, 1080}, 1.0, {1100, 440}, std::nullopt},
        // Above and left of an offset area: pushed to its corner.
        {{-50, 0}, {800, 600}, {800, 600}, {100, 30, 1280, 690}, 1.0, {100, 30}, std::nullopt},
        // Taller than the area: shrunk to it less the frame, not below the minimum.
        {{0, 0}, {1100, 800}, {1120, 840}, {0, 0, 1280, 720}, 1.0, {0, 0}, window_fit::Size{1100, 680}},
        {{0, 0}, {1100, 800}, {1100, 800}, {0, 0, 700, 450}, 1.0, {0, 0}, window_fit::Size{800, 500}},
        // The minimum is logical: at scale 2 it is 1600 × 1000 physical pixels.
        {{0, 0}, {2200, 1600}, {2200, 1600}, {0, 0, 1400, 900}, 2.0, {0, 0}, window_fit::Size{1600, 1000}},
    };
    for (const auto& c : cases) {
        auto p = plan_keep_position(c.at, c.inner, c.outer, c.work, c.scale, {800, 500});
        EXPECT_EQ(p.position.x, c.position.x) << c.at.x << "," << c.at.y;
        EXPECT_EQ(p.position.y, c.position.y) << c.at.x << "," << c.at.y;
        ASSERT_EQ(p.inner.has_value(), c.shrunk.has_value());
        if (p.inner) {
            EXPECT_EQ(p.inner->width, c.shrunk->width);
            EXPECT_EQ(p.inner->height, c.shrunk->height);
        }
    }
}
