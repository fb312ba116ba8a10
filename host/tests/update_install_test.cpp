// Installing a downloaded release: backup, note, the AppImage replaced beside itself, restart;
// a failed install leaves the old AppImage, the skipped version and the data as they were.
#include <fstream>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "i18n.h"
#include "scratch_dir.h"
#include "update/install.h"

namespace {

namespace fs = std::filesystem;
using testing_support::EnvGuard;
using testing_support::ScratchDir;

// An unreadable file gives an empty string, so a comparison with expected text fails instead of
// throwing.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Builds a downloaded release directly, with no server or signature involved, so these tests begin
// where a successful check ends. The notes are German first, then English.
update::Ready ready(const std::string& package) {
    return {{"0.1.22", "0.1.21", "2026-12-01", {"Neu", "New"}, std::vector<std::uint32_t>{3}},
            cmd::Json::object(),
            std::vector<std::uint8_t>(package.begin(), package.end())};
}

struct Installation {
    EnvGuard env;
    // apps must be declared before appimage, whose initializer uses it. The separate folders let a
    // test block the AppImage's folder while the data folder stays writable.
    ScratchDir data, apps;
    fs::path appimage = apps / "drovanta.AppImage";
    Installation() {
        env.unset("DROVANTA_UPDATE_CHANNEL");
        env.set("APPIMAGE", appimage.c_str());
        write(appimage, "#!/bin/sh\necho 0.1.21\n");
        write(data / "state.json", "{\"v\":3}");
        // Starts with a skipped version, so a test can tell whether the skip was ended, as after a
        // success, or put back, as after a failure.
        write(data / "update.json", R"({"channel":"stable","skip":"0.1.20"})");
    }
};

TEST(UpdateInstall, TheReleaseReplacesTheAppImageAndTheProgramRestartsIntoIt) {
    i18n::set_locale("en");
    Installation at;
    update::Updates u(at.data.path());
    u.set_ready(ready("#!/bin/sh\necho 0.1.22\n"));
    std::vector<fs::path> restarted;
    // The number becomes the last part of the backup folder's name, checked below. Returning
    // nullopt from the callback means that the restart worked.
    auto a = update::install(u, "0.1.21", 1700000000, [&](const fs::path& p) {
        restarted.push_back(p);
        return std::optional<std::string>();
    });
    ASSERT_TRUE(std::holds_alternative<cmd::Json>(a)) << testing_support::error_text(a);
    EXPECT_EQ(restarted, std::vector<fs::path>{at.appimage});
    EXPECT_EQ(read(at.appimage), "#!/bin/sh\necho 0.1.22\n");
    // The package arrives as plain bytes without a file mode, and the old file was written without
    // execute bits, so the install itself has to set 0755.
    EXPECT_EQ(fs::status(at.appimage).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(read(at.data / "update-backups/0.1.21-0.1.22-1700000000/state.json"), "{\"v\":3}");
    // The note for the next start, and the skip ended.
    auto note = update::parse_notice(read(at.data / "update-notice.json"));
    // Stops here if the note cannot be parsed, since the lines below dereference it.
    ASSERT_TRUE(note);
    EXPECT_EQ(note->from, "0.1.21");
    EXPECT_EQ(note->to, "0.1.22");
    EXPECT_EQ(note->notes.en, "New");
    EXPECT_EQ(u.skip(), std::nullopt);
    EXPECT_EQ(read(at.data / "update.json"), "{\n  \"channel\": \"stable\"\n}");
    // After the restart the note is reported once.
    update::Updates next(at.data.path());
    // A second Updates on the same folder plays the restarted program: it knows about the update
    // only through the files. The first status() reports the note and uses it up, so the second
    // gives null.
    EXPECT_EQ(next.status("0.1.22", {})["justUpdated"]["to"], "0.1.22");
    EXPECT_EQ(next.status("0.1.22", {})["justUpdated"], nullptr);
    // Nothing left to install.
    EXPECT_EQ(testing_support::error_text(update::install(u, "0.1.21", 1, {})), "No update downloaded.");
}

TEST(UpdateInstall, AFailedInstallLeavesEverythingAsItWas) {
    if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not bind root";
    i18n::set_locale("en");
    Installation at;
    update::Updates u(at.data.path());
    u.set_ready(ready("new"));
    // Putting a new file beside the AppImage, or renaming one over it, needs write permission on
    // the folder, not on the file. The data folder is elsewhere and stays writable.
    fs::permissions(at.apps.path(), fs::perms(0555), fs::perm_options::replace);
    bool restarted = false;
    auto a = update::install(u, "0.1.21", 5, [&](const fs::path&) {
        restarted = true;
        return std::optional<std::string>();
    });
    // Write permission returns before the checks, as the files in the folder could not be deleted
    // without it.
    fs::permissions(at.apps.path(), fs::perms(0755), fs::perm_options::replace);
    // Only the presence of an error is checked, not its wording.
    EXPECT_NE(testing_support::error_text(a), "<no error>");
    EXPECT_FALSE(restarted);
    EXPECT_EQ(read(at.appimage), "#!/bin/sh\necho 0.1.21\n");
    EXPECT_FALSE(fs::exists(at.data / "update-notice.json"));
    EXPECT_EQ(u.skip(), "0.1.20");
    // Installation wrote this file without spaces; the indented form shows that it was rewritten
    // on the way and ended with the old skip in place.
    EXPECT_EQ(read(at.data / "update.json"), "{\n  \"channel\": \"stable\",\n  \"skip\": \"0.1.20\"\n}");
    EXPECT_EQ(read(at.data / "state.json"), "{\"v\":3}");
}

TEST(UpdateInstall, AnAppImageThatCannotBeReplacedLeavesTheSkipAndTheDataAsTheyWere) {
    // A folder where the AppImage should be: no rename replaces it, not even for root.
    i18n::set_locale("en");
    Installation at;
    const auto blocked = at.apps / "blocked.AppImage";
    fs::create_directory(blocked);
    // With a file inside, the test also notices if the install cleared the folder away to make
    // room.
    write(blocked / "inside", "kept");
    // Overrides the path that Installation had set.
    at.env.set("APPIMAGE", blocked.c_str());
    update::Updates u(at.data.path());
    u.set_ready(ready("new"));
    auto a = update::install(u, "0.1.21", 5, [](const fs::path&) { return std::optional<std::string>(); });
    EXPECT_NE(testing_support::error_text(a), "<no error>");
    EXPECT_EQ(read(blocked / "inside"), "kept");
    EXPECT_FALSE(fs::exists(at.data / "update-notice.json"));
    EXPECT_EQ(u.skip(), "0.1.20");
    EXPECT_EQ(read(at.data / "update.json"), "{\n  \"channel\": \"stable\",\n  \"skip\": \"0.1.20\"\n}");
    EXPECT_EQ(read(at.data / "state.json"), "{\"v\":3}");
}

TEST(UpdateInstall, ARestartThatFailsPutsTheSkipBackAndReportsWhy) {
    i18n::set_locale("en");
    Installation at;
    update::Updates u(at.data.path());
    u.set_ready(ready("new"));
    // By the time the callback runs, the note is due and the skip has been ended, so its error
    // text has to lead to both being undone.
    auto a = update::install(u, "0.1.21", 5, [](const fs::path&) { return std::optional<std::string>("cannot start"); });
    EXPECT_EQ(testing_support::error_text(a), "cannot start");
    EXPECT_FALSE(fs::exists(at.data / "update-notice.json"));
    EXPECT_EQ(u.skip(), "0.1.20");
    // The downloaded release counts as used even though the restart failed, so it is not offered
    // for installing again.
    EXPECT_FALSE(u.has_ready());
}

}  // namespace
