// The host's layering, read from its own sources: GTK, WebKit, GLib, GIO, D-Bus and libsecret
// only in the window shell (the feature modules reach the desktop's services through
// `shell/platform.h` and `shell/secret.h`), and no desktop-integration module loose in `src/`.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The path is fixed when the test is compiled, so the source tree must still be there when it
// runs.
fs::path src() { return fs::path(DROVANTA_HOST_SOURCE_DIR) / "src"; }

// A file that cannot be opened yields an empty string and therefore matches no pattern.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "shell/app.cpp" for a file below src/.
std::string rel(const fs::path& p) { return fs::relative(p, src()).generic_string(); }

// Only `.cpp` and `.h` files count. The recursive iterator throws if the folder does not exist, so
// a wrong path cannot pass as a tree without findings.
std::vector<fs::path> sources() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(src())) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) out.push_back(e.path());
    }
    return out;
}

}  // namespace

TEST(HostLayout, DesktopServicesStayInTheShell) {
    // Beginnings of header names without the closing bracket: `<glib` covers both `<glib.h>` and
    // `<glib-object.h>`.
    const std::vector<std::string> desktop_headers = {"<glib", "<gio/", "<libsecret/", "<gdk", "<gtk/", "<webkit",
                                                      "<JavaScriptCore", "<libsoup"};
    // Searched in the whole text of a file, so a mention in a comment or string counts as a call
    // too.
    const std::vector<std::string> calls = {"g_get_user_special_dir", "g_dbus_", "g_bus_get", "secret_password_",
                                            "g_uri_escape", "g_get_user_data_dir"};
    // Findings are collected instead of failing at the first, so one run names each file that has
    // to change.
    std::vector<std::string> found;
    for (const auto& p : sources()) {
        const std::string r = rel(p);
        // Relative to src/, so only the top-level `shell` folder is exempt and not a folder of
        // that name deeper down.
        if (r.starts_with("shell/")) continue;
        const std::string text = read(p);
        for (const auto& h : desktop_headers)
            if (text.find("#include " + h) != std::string::npos) found.push_back(r + " includes " + h);
        for (const auto& c : calls)
            if (text.find(c) != std::string::npos) found.push_back(r + " calls " + c);
    }
    // The lambda is called on the spot, but only when the check fails, because gtest evaluates the
    // streamed message only then.
    EXPECT_TRUE(found.empty()) << [&] {
        std::string all;
        for (const auto& f : found) all += f + "\n";
        return all;
    }();
}

TEST(HostLayout, DesktopModulesLiveInTheirFolder) {
    // Names without extension, since both the source and the header must be absent.
    for (const char* name : {"drives", "transfers", "openwith", "onedrive", "background", "desktop_paths"}) {
        EXPECT_FALSE(fs::exists(src() / (std::string(name) + ".cpp"))) << name;
        EXPECT_FALSE(fs::exists(src() / (std::string(name) + ".h"))) << name;
    }
    for (const char* name : {"drives.h", "transfers.h", "openwith.h", "onedrive.h", "background.h", "paths.h"})
        EXPECT_TRUE(fs::exists(src() / "desktop" / name)) << name;
}

TEST(HostLayout, OneCopyOfTheSharedHelpers) {
    // The repeated helpers were merged into lib/text.h, fsops/mounts.h and auth/config.h; a copy
    // coming back shows here.
    struct Pattern {
        std::string text;
        std::vector<std::string> allowed;
    };
    // The allowed paths are compared in full, relative to src/. This test lies outside that
    // folder, so the strings below do not match themselves.
    const std::vector<Pattern> patterns = {
        {"9188040d-6c67-4c5b-b112-36a304b66dad", {"auth/config.h"}},
        {"sodium_bin2hex", {"lib/text.cpp"}},
        {"\" - \")", {"fsops/mounts.cpp"}},  // the mountinfo separator
        {"libayatana-appindicator3", {"shell/tray.cpp"}},
        {"std::getenv(", {"lib/text.cpp"}},
    };
    std::vector<std::string> found;
    for (const auto& p : sources()) {
        const std::string r = rel(p);
        const std::string text = read(p);
        for (const auto& pat : patterns) {
            // A pattern that occurs nowhere is fine: the list says where a text may stand and does
            // not require it to be there.
            if (text.find(pat.text) == std::string::npos) continue;
            if (std::find(pat.allowed.begin(), pat.allowed.end(), r) != pat.allowed.end()) continue;
            found.push_back(r + ": " + pat.text);
        }
    }
    EXPECT_TRUE(found.empty()) << [&] {
        std::string all;
        for (const auto& f : found) all += f + "\n";
        return all;
    }();
}
