// The autostart entry: its exact bytes, and a hostile program path that a Desktop Entry
// validator accepts and GLib's desktop-entry launcher starts as exactly that program.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "desktop/background.h"
#include "shell/tray.h"
#include "fake_app.h"
#include "scratch_dir.h"

namespace {

using testing_support::ScratchDir;
using testing_support::slurp;
using testing_support::spit;

TEST(Autostart, EntryBytes) {
    EXPECT_EQ(background::autostart_entry("/opt/drovanta Zivevuve/drovanta-projects"),
              "[Desktop Entry]\nType=Application\nName=drov:anta Zivevuve\n"
              "Exec=\"/opt/drovanta Zivevuve/drovanta-projects\" --background\n"
              "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    // The path is escaped twice, once for the quoted argument and once for the string value of the
    // key. A quote, `$` or backtick therefore gains two backslashes, and a single backslash
    // becomes four. The percent sign is doubled because `%f` would otherwise be read as a field
    // code.
    EXPECT_EQ(background::exec_quoted("/a\"b$c`d\\e%f"), "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"");
}

TEST(Autostart, FileFollowsXdgConfigHomeElseHome) {
    testing_support::EnvGuard env;
    env.set("XDG_CONFIG_HOME", "/x/conf");
    EXPECT_EQ(background::autostart_file(), std::filesystem::path("/x/conf/autostart/app.drovanta.projects.desktop"));
    env.unset("XDG_CONFIG_HOME");
    env.set("HOME", "/home/u");
    EXPECT_EQ(background::autostart_file(), std::filesystem::path("/home/u/.config/autostart/app.drovanta.projects.desktop"));
    // With neither variable set there is no folder to build on, and the answer is nullopt rather
    // than a relative path.
    env.unset("HOME");
    EXPECT_EQ(background::autostart_file(), std::nullopt);
    // A program started from an AppImage runs from a temporary mount, so the path to keep is that
    // of the image itself, which APPIMAGE holds.
    env.set("APPIMAGE", "/apps/Drovanta.AppImage");
    EXPECT_EQ(background::program_path(), std::optional<std::string>("/apps/Drovanta.AppImage"));
}

TEST(Autostart, HostileProgramPathRoundTripsThroughValidatorAndLauncher) {
    ScratchDir dir;
    // A program whose name holds every character that could end the quoting or start a
    // substitution; it records the arguments it was started with.
    const auto folder = dir / "bin $HOME `id` \"q\" back\\slash";
    // The name ends in a backslash, the letter n and `.sh`; there is no line break in it.
    const auto program = folder / "drovanta \"$(touch pwned)\" `x` \\n.sh";
    const auto record = dir / "argv.txt";
    spit(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.native() + "'\n");
    ::chmod(program.c_str(), 0755);
    const auto entry = dir / "app.drovanta.projects.desktop";
    spit(entry, background::autostart_entry(program.native()));

    // The validator may not be installed; the launch below is tested either way.
    if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
        const std::string cmd = "desktop-file-validate '" + entry.native() + "' 2>&1";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        // A failed popen counts as -1, so it fails the status check instead of passing for a run
        // without messages.
        const int status = p ? ::pclose(p) : -1;
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out.find("error"), std::string::npos) << out;
    }

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr);
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
    g_object_unref(info);
    // The launch doesn't wait for the script to finish, so its record is polled for up to 100 × 50
    // ms = 5 s.
    for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The shell's redirection creates the file before printf fills it, so a file that exists may
    // still be empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The script prints `$0` and each argument on a line of its own, so a path split at a space or
    // an extra argument would show as further lines.
    EXPECT_EQ(slurp(record), program.native() + "\n--background\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST(TrayProbe, LoadsTheFirstLibraryThatExists) {
    const char* none[] = {"libdrovanta-no-such-indicator.so.1"};
    EXPECT_FALSE(shell::any_loads(none));
    // The first name can't load, so a true answer shows that the search goes on to the next one.
    // This needs zlib on the machine that runs the test.
    const char* some[] = {"libdrovanta-no-such-indicator.so.1", "libz.so.1"};
    EXPECT_TRUE(shell::any_loads(some));
}

}  // namespace
