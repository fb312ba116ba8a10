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
