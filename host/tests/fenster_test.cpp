#include <gtest/gtest.h>

#include "fenster.h"

using fenster::page_for;

TEST(Fenster, EncodeKeepsUnreservedAndWritesEveryOtherByteInUpperHex) {
    EXPECT_EQ(fenster::encode("p-1.a_b~Z9"), "p-1.a_b~Z9");
    EXPECT_EQ(fenster::encode("a b/c?d#e%"), "a%20b%2Fc%3Fd%23e%25");
    // UTF-8 is encoded byte by byte.
    EXPECT_EQ(fenster::encode("ä"), "%C3%A4");
}

TEST(Fenster, PageAddressesOfProjectsAndScopes) {
    struct Case {
        fenster::Ort ort;
        std::string route;
        std::string page;
    };
    const Case cases[] = {
        // Default routes.
        {fenster::Project{"p-1"}, "", "index.html?fenster=p-1#/project/p-1/files"},
        {fenster::Scope{"company"}, "", "index.html?bereich=company#/company/"},
        // A route that starts with "#/" is used as it is.
        {fenster::Project{"p-1"}, "#/project/p-1/mail/m 1", "index.html?fenster=p-1#/project/p-1/mail/m 1"},
        {fenster::Scope{"personal"}, "#/personal/tasks", "index.html?bereich=personal#/personal/tasks"},
        {fenster::Scope{"personal"}, "#/", "index.html?bereich=personal#/"},
        // Too short or without the start: the default route.
        {fenster::Project{"p-1"}, "#", "index.html?fenster=p-1#/project/p-1/files"},
        {fenster::Project{"p-1"}, "/project/p-1/mail", "index.html?fenster=p-1#/project/p-1/files"},
        {fenster::Scope{"company"}, "x#/", "index.html?bereich=company#/company/"},
        // The project id is encoded in the query and the route; the scope is written as it is.
        {fenster::Project{"p 1/2"}, "", "index.html?fenster=p%201%2F2#/project/p%201%2F2/files"},
        {fenster::Scope{"a b"}, "", "index.html?bereich=a b#/a b/"},
    };
    for (const auto& c : cases) EXPECT_EQ(page_for(c.ort, c.route), c.page) << c.route;
}

// --- places, labels and the window commands ------------------------------------------------

#include <cstdio>
#include <thread>

#include "fake_app.h"
#include "run_command.h"

namespace {

using testing_support::FakeApp;
using testing_support::run_command;
using Rect = shell::Window::Rect;

// Keeps the show-later threads of these tests asleep past the test program's end: they would
// find no application after the test.
struct QuietShowLater {
    QuietShowLater() { fenster::testing::set_show_after(std::chrono::hours(24)); }
};


// The label the system's own tools give: "fenster-" and the first 14 hex digits of sha256sum.
std::string sha256sum_label(const std::string& text) {
    const std::string command = "printf '%s' '" + text + "' | sha256sum | cut -c1-14";
    FILE* p = popen(command.c_str(), "r");
    char buf[64] = {};
    if (!p || !std::fgets(buf, sizeof buf, p)) return "<sha256sum failed>";
    pclose(p);
    std::string out(buf);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return "fenster-" + out;
}

TEST(Fenster, LabelsAreTheFirstSevenBytesOfTheDigestOfThePlace) {
    EXPECT_EQ(fenster::label_for(fenster::Project{"p1"}), sha256sum_label("projekt:p1"));
    EXPECT_EQ(fenster::label_for(fenster::Project{"p1"}), "fenster-0df3318535c3d2");
    EXPECT_EQ(fenster::label_for(fenster::Scope{"company"}), sha256sum_label("bereich:company"));
    EXPECT_EQ(fenster::label_for(fenster::Project{"Büro 7"}), sha256sum_label("projekt:Büro 7"));
    EXPECT_NE(fenster::label_for(fenster::Project{"company"}), fenster::label_for(fenster::Scope{"company"}));
}

TEST(Fenster, PlacesAreCheckedBeforeAnyWindowIsMade) {
    struct Case {
        cmd::Json ort;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {{{"kind", "project"}, {"id", "p1"}}, ""},
        {{{"kind", "scope"}, {"scope", "company"}}, ""},
        {{{"kind", "scope"}, {"scope", "personal"}}, ""},
        {{{"kind", "project"}, {"id", ""}}, "Projekt fehlt"},
        {{{"kind", "scope"}, {"scope", "team"}}, "unbekannter Bereich team"},
        {{{"kind", "scope"}, {"scope", "Company"}}, "unbekannter Bereich Company"},
    };
    QuietShowLater quiet;
    for (const auto& c : cases) {
        FakeApp app;
        auto answer = run_command(fenster::commands(), "fenster_oeffnen", {{"ort", c.ort}, {"title", "T"}, {"hash", ""}});
        if (c.error.empty()) {
            EXPECT_TRUE(std::holds_alternative<cmd::Json>(answer)) << c.ort.dump();
            EXPECT_EQ(app.created.size(), 1u);
        } else {
            EXPECT_EQ(testing_support::error_text(answer), c.error);
            EXPECT_TRUE(app.created.empty());
        }
    }
    // A kind nobody knows is an argument error of the dispatcher.
    FakeApp app;
    auto odd = run_command(fenster::commands(), "fenster_oeffnen",
                           {{"ort", {{"kind", "mail"}, {"id", "x"}}}, {"title", "T"}, {"hash", ""}});
    EXPECT_NE(testing_support::error_text(odd).find("unknown variant `mail`"), std::string::npos);
    EXPECT_TRUE(app.created.empty());
}

TEST(Fenster, ASavedGeometryIsUsedOnlyWhereItsTitleBarCanBeReached) {
    const Rect area{0, 0, 1920, 1160};
    struct Case {
        fenster::Geometry g;
        bool visible;
    };
    const Case cases[] = {
        {{100, 100, 1100, 800, false}, true},
        {{100, -8, 1100, 800, false}, true},      // 8 above the top still counts
        {{100, -9, 1100, 800, false}, false},     // 9 above does not
        {{100, 1160 - 81, 1100, 800, false}, true},
        {{100, 1160 - 80, 1100, 800, false}, false},  // within 80 of the bottom
        {{1920 - 120, 100, 1100, 800, false}, true},  // 120 columns overlap
        {{1920 - 119, 100, 1100, 800, false}, false}, // 119 do not
        {{-1100 + 120, 100, 1100, 800, false}, true},
        {{-1100 + 119, 100, 1100, 800, false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fenster::visible_on(c.g, std::span(&area, 1)), c.visible) << c.g.x << "," << c.g.y;
    EXPECT_FALSE(fenster::visible_on({100, 100, 1100, 800, false}, {}));
    // A second monitor to the right takes what the first refuses.
    const Rect two[] = {area, {1920, 0, 1280, 1024}};
    EXPECT_TRUE(fenster::visible_on({1920 - 119, 100, 1100, 800, false}, two));
}

cmd::Json project(const std::string& id) { return {{"kind", "project"}, {"id", id}}; }

struct Screen : QuietShowLater, FakeApp {
    Screen() {
        monitor_list = {{{0, 0, 1280, 720}, 1.0, true}, {{1280, 0, 1920, 1080}, 1.0, false}};
        fake_window("main").position = shell::Window::Point{100, 50};
    }
    testing_support::FakeWindow& open(const cmd::Json& args) {
        auto answer = run_command(fenster::commands(), "fenster_oeffnen", args);
        auto* label = std::get_if<cmd::Json>(&answer);
        EXPECT_TRUE(label && label->is_string()) << testing_support::error_text(answer);
        return fake_window(label && label->is_string() ? label->get<std::string>() : "?");
    }
};

TEST(Fenster, ANewWindowIsHiddenUndecoratedWithItsSizesTitleAndPage) {
    Screen app;
    auto& w = app.open({{"ort", project("a b")}, {"title", "Neubau"}, {"hash", "#/project/a%20b/mail"}});
    ASSERT_EQ(app.created.size(), 1u);
    const auto& cfg = app.created[0];
    EXPECT_EQ(cfg.label, fenster::label_for(fenster::Project{"a b"}));
    EXPECT_EQ(cfg.page, "index.html?fenster=a%20b#/project/a%20b/mail");
    EXPECT_EQ(cfg.title, "Neubau – drov:anta Zivevuve");
    EXPECT_EQ(cfg.width, 1100);
    EXPECT_EQ(cfg.height, 800);
    EXPECT_EQ(cfg.min_width, 800);
    EXPECT_EQ(cfg.min_height, 500);
    EXPECT_FALSE(cfg.visible);
    EXPECT_FALSE(cfg.decorated);
    EXPECT_FALSE(w.visible);
}

TEST(Fenster, PlacementAtADropPointFromASavedGeometryOrBesideTheMainWindow) {
    struct Case {
        std::string name;
        cmd::Json at, geometry;
        shell::Window::Point position;
        shell::Window::Size inner;
        bool maximized;
    };
    const Case cases[] = {
        // Dropped inside the second monitor: the corner goes to (x − 160, y − 18).
        {"drop", {2000, 200}, nullptr, {1840, 182}, {1100, 800}, false},
        // Dropped at the right edge of the second monitor: pulled back so that the frame lies
        // inside its work area.
        {"drop at the edge", {3190, 500}, nullptr, {3200 - 1100, 1080 - 800}, {1100, 800}, false},
        // A drop on the first, smaller monitor: the window is shrunk to its work area, at the
        // minimum at most.
        {"drop on the small one", {200, 700}, nullptr, {40, 0}, {1100, 720}, false},
        // A visible saved rectangle is used as it is, maximised when it was.
        {"geometry", nullptr, {{"x", 1400}, {"y", 60}, {"width", 900}, {"height", 600}, {"maximized", false}},
         {1400, 60}, {900, 600}, false},
        {"maximised", nullptr, {{"x", 1400}, {"y", 60}, {"width", 900}, {"height", 600}, {"maximized", true}},
         {1400, 60}, {900, 600}, true},
        // A saved rectangle 9 pixels above every area: beside the main window (+48), then fitted
        // into the 1280 × 720 area: 1100 × 676, centred.
        {"off screen", nullptr, {{"x", 100}, {"y", -9}, {"width", 900}, {"height", 600}, {"maximized", false}},
         {90, 22}, {1100, 676}, false},
        {"nothing", nullptr, nullptr, {90, 22}, {1100, 676}, false},
    };
    for (const auto& c : cases) {
        Screen app;
        app.fake_window("main");
        // The first monitor holds the main window, and the new one until placed.
        app.monitor_list[0].primary = true;
        cmd::Json args{{"ort", project("p1")}, {"title", "T"}, {"hash", ""}, {"geometry", c.geometry}, {"at", c.at}};
        auto& w = app.open(args);
        EXPECT_EQ(w.position->x, c.position.x) << c.name;
        EXPECT_EQ(w.position->y, c.position.y) << c.name;
        EXPECT_EQ(w.inner.width, c.inner.width) << c.name;
        EXPECT_EQ(w.inner.height, c.inner.height) << c.name;
        EXPECT_EQ(w.maximized, c.maximized) << c.name;
    }
}

TEST(Fenster, AWindowStillHiddenAfterTheDelayIsShownAndFocused) {
    Screen app;
    fenster::testing::set_show_after(std::chrono::milliseconds(20));
    auto& shown = app.open({{"ort", project("p1")}, {"title", "T"}, {"hash", ""}});
    fenster::testing::set_show_after(std::chrono::hours(24));
    EXPECT_FALSE(shown.visible);
    for (int i = 0; i < 1000 && !shown.visible; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(shown.visible);
    EXPECT_TRUE(shown.focused);
}

TEST(Fenster, OpeningAnOpenPlaceBringsItsWindowForwardAndChangesNothing) {
    Screen app;
    auto& w = app.open({{"ort", project("p1")}, {"title", "T"}, {"hash", ""}});
    w.minimized = true;
    w.calls.clear();
    const auto before = *w.position;
    auto& again = app.open({{"ort", project("p1")}, {"title", "Other"}, {"hash", "#/project/p1/mail"},
                            {"at", {900, 300}}});
    EXPECT_EQ(&again, &w);
    EXPECT_EQ(app.created.size(), 1u);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
    EXPECT_EQ(w.position->x, before.x);
    EXPECT_EQ(w.position->y, before.y);
}

TEST(Fenster, OnWaylandNothingIsPlacedAndNoWindowIsFoundUnderAPoint) {
    Screen app;
    app.x11 = false;
    auto& w = app.open({{"ort", project("p1")}, {"title", "T"}, {"hash", ""}, {"at", {400, 300}}});
    EXPECT_EQ(w.position->x, 0);
    EXPECT_EQ(w.inner.width, 1100);
    w.visible = true;
    w.inner = {1100, 800};
    EXPECT_EQ(std::get<cmd::Json>(run_command(fenster::commands(), "fenster_unter", {{"x", 10}, {"y", 10}})), nullptr);
}

TEST(Fenster, TheWindowUnderAPointIsTheFocusedOneOfThoseThatShowIt) {
    FakeApp app;
    auto& main = app.fake_window("main");
    main.position = shell::Window::Point{0, 0};
    main.inner = {1000, 800};
    auto& a = app.fake_window("fenster-a");
    a.position = shell::Window::Point{500, 400};
    a.inner = {800, 600};
    auto& b = app.fake_window("fenster-b");
    b.position = shell::Window::Point{600, 500};
    b.inner = {800, 600};
    auto under = [&](int x, int y) {
        return std::get<cmd::Json>(run_command(fenster::commands(), "fenster_unter", {{"x", x}, {"y", y}}));
    };
    EXPECT_EQ(under(700, 600), "fenster-a");  // none focused: the first in the shell's order
    b.focused = true;
    EXPECT_EQ(under(700, 600), "fenster-b");
    EXPECT_EQ(under(450, 450), "main");  // only the main window there
    EXPECT_EQ(under(1399, 1099), "fenster-b");
    EXPECT_EQ(under(1400, 1099), nullptr);  // right edge excluded
    b.minimized = true;
    EXPECT_EQ(under(1350, 1050), nullptr);
    a.visible = false;
    main.visible = false;
    EXPECT_EQ(under(700, 600), nullptr);
    b.minimized = false;
    b.inner_readable = false;  // a window that cannot tell its rectangle is left out
    EXPECT_EQ(under(1350, 1050), nullptr);
}

TEST(Fenster, CloseAllDestroysTheSecondaryWindowsAndTheMainWindowHearsOfEach) {
    Screen app;
    app.open({{"ort", project("p1")}, {"title", "T"}, {"hash", ""}});
    app.open({{"ort", {{"kind", "scope"}, {"scope", "company"}}}, {"title", "T"}, {"hash", ""}});
    auto list = std::get<cmd::Json>(run_command(fenster::commands(), "fenster_liste", cmd::Json::object()));
    EXPECT_EQ(list.size(), 2u);
    for (const auto& l : list) EXPECT_TRUE(l.get<std::string>().starts_with("fenster-"));
    app.emitted.clear();
    fenster::close_all(app);
    EXPECT_EQ(app.fake_window("main").destroyed, 0);
    std::vector<std::string> closed;
    for (const auto& e : app.emitted) {
        EXPECT_EQ(e.target, "main");
        EXPECT_EQ(e.event, "dv-fenster:zu");
        closed.push_back(e.payload.get<std::string>());
    }
    std::sort(closed.begin(), closed.end());
    std::vector<std::string> expected{fenster::label_for(fenster::Project{"p1"}),
                                      fenster::label_for(fenster::Scope{"company"})};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(closed, expected);
}

}  // namespace
