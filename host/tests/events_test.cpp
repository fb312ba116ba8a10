/*
 * Checks which window each host event is addressed to, what payload it carries, and that a failing
 * app does not disturb the sender. The app object is not passed to the event functions, so
 * constructing it is what makes it the receiver.
 */
#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/events.h"

using namespace testing_support;

namespace {

class ThrowingApp : public FakeApp {
public:
    // Both ways of sending throw, so broadcasts and events for one window are each covered below.
    void emit(std::string_view, const cmd::Json&) override { throw std::runtime_error("no listener"); }
    void emit_to(std::string_view, std::string_view, const cmd::Json&) override {
        throw std::runtime_error("no such window");
    }
};

// A target of "*" is a broadcast, while API events and the closed-window notice go to "main"
// alone.
TEST(HostEvents, TargetsAndPayloads) {
    FakeApp app;
    events::emit(events::files_index, "root-1");
    events::fulltext_notifier()();
    events::drive_change_callback()(cmd::Json::array());
    events::api_emitter()("api-pair", cmd::Json{{"id", 3}});
    events::emit(events::window_closed, "fenster-2");
    ASSERT_EQ(app.emitted.size(), 5u);
    EXPECT_EQ(app.emitted[0].target, "*");
    EXPECT_EQ(app.emitted[0].event, "files-index");
    EXPECT_EQ(app.emitted[0].payload, "root-1");
    EXPECT_EQ(app.emitted[1].event, "files-fulltext");
    EXPECT_TRUE(app.emitted[1].payload.is_null());
    EXPECT_EQ(app.emitted[2].event, "drives-changed");
    EXPECT_EQ(app.emitted[3].target, "main");
    EXPECT_EQ(app.emitted[3].payload["id"], 3);
    EXPECT_EQ(app.emitted[4].target, "main");
    EXPECT_EQ(app.emitted[4].event, "dv-fenster:zu");
}

// The first call takes the broadcast path and the second the one addressed to a window.
TEST(HostEvents, EmittingNeverFailsTheCaller) {
    ThrowingApp app;
    EXPECT_NO_THROW(events::emit(events::files_changed, cmd::Json::array()));
    EXPECT_NO_THROW(events::api_emitter()("api-log", nullptr));
}

}  // namespace
