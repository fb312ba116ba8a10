// The updater's state: channels, "update.json", endpoints, reasons and the two synchronous
// commands.
#include <fstream>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "i18n.h"
#include "scratch_dir.h"
#include "update/updates.h"

namespace {

namespace fs = std::filesystem;
using testing_support::EnvGuard;
using testing_support::ScratchDir;

std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// The three variables decide the channel, the feed address and whether updates are supported, so
// values from the shell that runs the tests would change the results. A test that needs one sets
// it afterwards on this object.
struct Clean : EnvGuard {
    Clean() {
        unset("DROVANTA_UPDATE_CHANNEL");
        unset("DROVANTA_UPDATE_URL");
        unset("APPIMAGE");
    }
};

TEST(UpdateChannel, TheChannelComesFromTheEnvironmentTheFileOrTheDataFolder) {
    struct Case {
        std::string name;
        const char* env;           // DROVANTA_UPDATE_CHANNEL, null: unset
        const char* file;          // update.json, null: none
        const char* program_data;  // a file or folder already there, null: none
        std::string channel;
        bool fixed;
        std::string file_after;    // null-like "": unchanged check skipped
    };
    // A valid variable wins and fixes the channel: " beta " is trimmed to beta while the file
    // keeps its stable. A value of 33 characters is ignored, as if unset. Without a variable the
    // file decides, and without a file the folder does: empty gives stable, a backups folder or a
    // state.json gives test. A file with an unusable channel is rewritten whole, so
    // {"channel":3,"skip":"0.1.22"} loses its skip too. A key given twice counts as unusable, even
    // when both values agree.
    const Case cases[] = {
        {"empty folder", nullptr, nullptr, nullptr, "stable", false, "{\n  \"channel\": \"stable\"\n}"},
        {"only backups/", nullptr, nullptr, "backups/", "test", false, "{\n  \"channel\": \"test\"\n}"},
        {"state.json", nullptr, nullptr, "state.json", "test", false, ""},
        {"fixed beta", " beta ", R"({"channel":"stable"})", nullptr, "beta", true, R"({"channel":"stable"})"},
        {"33 characters", "abcdefghijklmnopqrstuvwxyz0123456", nullptr, nullptr, "stable", false, ""},
        {"chosen", nullptr, R"({"channel":" test ","skip":"0.1.22"})", nullptr, "test", false, R"({"channel":" test ","skip":"0.1.22"})"},
        {"channel a number", nullptr, R"({"channel":3,"skip":"0.1.22"})", nullptr, "stable", false, "{\n  \"channel\": \"stable\"\n}"},
        {"not JSON", nullptr, "{channel", nullptr, "stable", false, "{\n  \"channel\": \"stable\"\n}"},
        {"given twice", nullptr, R"({"channel":"test","channel":"test"})", nullptr, "stable", false, ""},
    };
    for (const auto& c : cases) {
        Clean env;
        if (c.env) env.set("DROVANTA_UPDATE_CHANNEL", c.env);
        ScratchDir dir;
        if (c.file) write(dir.path() / "update.json", c.file);
        if (c.program_data) {
            std::string p = c.program_data;
            // The slash only marks a folder in the table: "backups/" is created as "backups".
            if (p.ends_with('/')) fs::create_directory(dir.path() / p.substr(0, p.size() - 1));
            else write(dir.path() / p, "{}");
        }
        // The folder must be filled before this line. No persist() follows, so the file compared
        // below is written by the constructor or by channel() itself.
        update::Updates u(dir.path());
        EXPECT_EQ(u.channel(), c.channel) << c.name;
        EXPECT_EQ(u.channel_fixed(), c.fixed) << c.name;
        if (!c.file_after.empty()) EXPECT_EQ(read(dir.path() / "update.json"), c.file_after) << c.name;
    }
}

TEST(UpdateChannel, SettingTheChannelByHand) {
    i18n::set_locale("en");
    Clean env;
    ScratchDir dir;
    update::Updates u(dir.path());
    struct Case {
        std::string asked;
        std::string answer;  // the channel, or the error
        bool ok;
    };
    // The rows share one object and run in order. Names are trimmed but compared with their case,
    // and beta is refused here although the environment may give it. The last row leaves stable in
    // force, which the steps after the loop rely on.
    const Case cases[] = {
        {"Stable", "Unknown channel: Stable", false},
        {"beta", "Unknown channel: beta", false},
        {" test ", "test", true},
        {"test", "test", true},
        {"  stable\t", "stable", true},
    };
    for (const auto& c : cases) {
        auto a = u.set_channel(c.asked);
        if (c.ok) {
            // A fatal check, because std::get on the next line throws if the variant holds an
            // error.
            ASSERT_TRUE(std::holds_alternative<cmd::Json>(a)) << c.asked;
            EXPECT_EQ(std::get<cmd::Json>(a), c.answer);
            EXPECT_EQ(read(dir.path() / "update.json"), "{\n  \"channel\": \"" + c.answer + "\"\n}");
        } else {
            EXPECT_EQ(testing_support::error_text(a), c.answer);
        }
    }
    // A new channel drops the downloaded release; the same channel keeps it.
    u.set_ready(update::Ready{{"0.1.22", "0.1.21", std::nullopt, {"d", "e"}, std::nullopt}, {}, {}});
    (void)u.set_channel("stable");
    // The loop ended on stable, so asking for stable again was no change.
    EXPECT_TRUE(u.has_ready());
    (void)u.set_channel("test");
    EXPECT_FALSE(u.has_ready());
    // Busy: refused, unchanged.
    ASSERT_TRUE(u.begin());
    // The channel in force is test, so a request that slipped through would show in the next
    // check.
    EXPECT_EQ(testing_support::error_text(u.set_channel("stable")), "Already checking for updates.");
    EXPECT_EQ(u.channel(), "test");
    u.end();
    // The text is looked up when the error is made: the same object now answers in German.
    i18n::set_locale("de");
    EXPECT_EQ(testing_support::error_text(u.set_channel("Stable")), "Unbekannter Kanal: Stable");
}

TEST(UpdateChannel, AFixedChannelIsRefusedAndLeavesTheFilesOwnChoice) {
    // The locale outlives a test, and the one above ends in German.
    i18n::set_locale("en");
    Clean env;
    env.set("DROVANTA_UPDATE_CHANNEL", " beta ");
    ScratchDir dir;
    write(dir.path() / "update.json", R"({"channel":"stable","skip":"0.1.20"})");
    update::Updates u(dir.path());
    EXPECT_EQ(testing_support::error_text(u.set_channel("test")), "The channel is fixed for this computer.");
    ASSERT_TRUE(u.persist());
    // What is saved is the file's own stable, not the beta in force, and skip survives. Once the
    // variable is gone, the file's choice can apply again.
    EXPECT_EQ(read(dir.path() / "update.json"), "{\n  \"channel\": \"stable\",\n  \"skip\": \"0.1.20\"\n}");
}

TEST(UpdateEndpoint, TemplatesURLsAndReasons) {
    EXPECT_EQ(update::channel_url("https://u.example/projects/{{channel}}/latest.json", "test"),
              "https://u.example/projects/test/latest.json");
    // The placeholder is replaced at every occurrence, also where its braces are percent-encoded.
    EXPECT_EQ(update::channel_url("https://u.example/%7B%7Bchannel%7D%7D/{{channel}}", "stable"),
              "https://u.example/stable/stable");
    Clean env;
    const std::vector<std::string> templ{"https://u.example/projects/{{channel}}/latest.json"};
    EXPECT_EQ(update::endpoint(templ, "stable"), "https://u.example/projects/stable/latest.json");
    EXPECT_EQ(update::endpoint({}, "stable"), std::nullopt);
    // The endpoint is fine here; what is missing is APPIMAGE. With APPIMAGE set and no endpoint
    // the reason becomes "config".
    EXPECT_EQ(update::unsupported(templ), "package");
    env.set("APPIMAGE", "/tmp/x.AppImage");
    EXPECT_EQ(update::unsupported(templ), std::nullopt);
    EXPECT_EQ(update::unsupported({}), "config");
    env.set("DROVANTA_UPDATE_URL", "http://127.0.0.1:8000/feed.json");
    // The variable stands in for the whole list, so it works with an empty one.
    EXPECT_EQ(update::endpoint({}, "test"), "http://127.0.0.1:8000/feed.json");
    env.set("DROVANTA_UPDATE_URL", "not a url");
    // A malformed override does not fall back to the template: there is no endpoint at all, and
    // the reason is "config" although the template is valid.
    EXPECT_EQ(update::endpoint(templ, "test"), std::nullopt);
    EXPECT_EQ(update::unsupported(templ), "config");
}

TEST(UpdateStatus, AnUpdateNoteIsReportedOnceAndOnlyWhenItTookEffect) {
    Clean env;
    ScratchDir dir;
    update::Updates u(dir.path());
    const auto note = dir.path() / "update-notice.json";
    const std::string took = R"({"from":"0.1.20","to":"0.1.21","notes":{"de":"Neu","en":"New"}})";
    write(note, took);
    // The note counts because its "to" equals the version passed in, 0.1.21. Reading it removes
    // it, so the second call below reports null.
    auto s = u.status("0.1.21", {});
    EXPECT_EQ(s["justUpdated"]["from"], "0.1.20");
    EXPECT_EQ(s["supported"], false);
    EXPECT_EQ(s["reason"], "package");
    EXPECT_EQ(s["channel"], "stable");
    EXPECT_EQ(s["ready"], nullptr);
    EXPECT_EQ(s["skip"], nullptr);
    EXPECT_FALSE(fs::exists(note));
    EXPECT_EQ(u.status("0.1.21", {})["justUpdated"], nullptr);
    // Another version: the install did not take effect; the note goes all the same.
    write(note, took);
    EXPECT_EQ(u.status("0.1.20", {})["justUpdated"], nullptr);
    EXPECT_FALSE(fs::exists(note));
    // Without "to" the note stays and nothing is reported.
    write(note, R"({"from":"0.1.20","notes":{"de":"","en":""}})");
    EXPECT_EQ(u.status("0.1.21", {})["justUpdated"], nullptr);
    EXPECT_TRUE(fs::exists(note));
}

}  // namespace

namespace {

TEST(UpdateKey, ATestKeyCountsOnlyWithItsOwnServer) {
    Clean env;
    const update::Config cfg{{}, "BUILTIN"};
    EXPECT_EQ(update::verification_key(cfg), "BUILTIN");
    env.set("DROVANTA_UPDATE_PUBKEY", "TESTKEY");
    // The key variable alone changes nothing. It replaces the built-in key only once the address
    // comes from the environment as well.
    EXPECT_EQ(update::verification_key(cfg), "BUILTIN");
    env.set("DROVANTA_UPDATE_URL", "http://127.0.0.1:8000/latest.json");
    EXPECT_EQ(update::verification_key(cfg), "TESTKEY");
}

}  // namespace
