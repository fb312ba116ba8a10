/*
 * Sends command requests through the dispatcher as a page would and checks each answer, with a
 * FakeApp recording what would have been opened. The fixture registers the command rows, and its
 * run helper builds a request, dispatches it and hands back the single answer. The device id tests
 * skip the dispatcher and call the function directly on folders they prepare. The dispatch table,
 * the locale and the roots check outlive a single test, so the fixture sets or resets them around
 * each one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>

#include <sys/stat.h>

#include "applog.h"
#include "fake_app.h"
#include "i18n.h"
#include "lib/app_commands.h"
#include "lib/dispatch.h"
#include "test_log.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class AppCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing first keeps rows registered by another suite in this binary from answering
        // here.
        dispatch::testing::clear();
        dispatch::register_rows(app_commands::commands());
        // The process id and the test name keep parallel runs and neighbouring tests apart. The
        // folder is only named and emptied here, not created: a test that writes into it directly
        // has to create it first.
        folder = fs::temp_directory_path() / ("drovanta-appcmd-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        // A subfolder that does not exist yet, so app_info also has to cope with a missing data
        // folder.
        app.data_dir = folder / "platform";
        // The assertions compare message texts, so the locale has to be fixed. A test that
        // switches to German need not switch back, because the next one passes through here again.
        i18n::set_locale("en");
    }
    void TearDown() override {
        dispatch::testing::clear();
        // Returns to having no check at all, the state in which open_path refuses its path. The
        // first assertion of the open_path test depends on it.
        app_commands::set_roots_check(nullptr);
    }
    // Expects the answer to be there as soon as dispatch returns; nothing is pumped in between. A
    // command that answers later would fail the count below.
    cmd::Answer run(const char* name, cmd::Json payload = cmd::Json::object()) {
        cmd::Request r;
        r.name = name;
        r.payload = std::move(payload);
        r.window = "main";
        auto channel = std::make_shared<Captured>();
        EXPECT_TRUE(dispatch::dispatch(std::move(r), shell::Reply(channel)));
        EXPECT_EQ(channel->answers.size(), 1u);  // all answered on the main thread
        // A missing answer becomes an ordinary failure, so the calling test goes on to a readable
        // mismatch instead of indexing an empty vector.
        return channel->answers.empty() ? cmd::fail("none") : channel->answers[0];
    }
    FakeApp app;
    fs::path folder;
};

TEST_F(AppCommands, OpenUrlAllowList) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The scheme is matched without regard to case and up to its colon: "tel:" passes with nothing
    // behind it, while "tel" does not. "ms-excelx:" shows that a listed name as a mere prefix is
    // not enough. A leading blank, a tab, a line break or a DEL character refuses the whole
    // address, even behind an allowed scheme.
    const Case cases[] = {
        {"https://example.com", true},   {"HTTPS://EXAMPLE.COM", true}, {"MAILTO:ANNA@EXAMPLE.COM", true},
        {"http:", true},                 {"tel:", true},                {"tel", false},
        {"ms-excel:ofe|u|https://x", true}, {"ms-excelx:", false},      {"odopen://sync/?x", true},
        {"msteams:/l/chat", true},       {"onenote:https://x", true},   {"ms-word:x", true},
        {"ms-powerpoint:x", true},       {"ftp://x", false},            {"file:///etc/passwd", false},
        {"data:text/html,x", false},     {"", false},                   {" https://x", false},
        {"javascript:alert(1)", false},  {"https://a\tb", false},      {"mailto:a@b\n.de", false},
        {"https://x\x7f", false},        {"smb://server/share", false}, {"ms-settings:", false},
    };
    for (const auto& c : cases) {
        // The list is compared as a whole below, so addresses from earlier cases must be gone.
        app.opened_urls.clear();
        auto a = run("open_url", cmd::Json{{"url", c.url}});
        if (c.allowed) {
            EXPECT_TRUE(std::holds_alternative<cmd::Json>(a)) << c.url;
            EXPECT_EQ(app.opened_urls, std::vector<std::string>{c.url});  // sent unchanged
        } else {
            EXPECT_EQ(error_text(a), "Address not allowed.") << c.url;
            EXPECT_TRUE(app.opened_urls.empty()) << c.url;
        }
    }
    // The text is chosen when the command runs, not when it is registered, so a later change of
    // locale takes effect.
    i18n::set_locale("de");
    EXPECT_EQ(error_text(run("open_url", cmd::Json{{"url", "ftp://x"}})), "Adresse nicht erlaubt.");
    // A failure of the opener comes back as the command's error, word for word.
    app.opener_error = "Kein Programm";
    EXPECT_EQ(error_text(run("open_url", cmd::Json{{"url", "https://x"}})), "Kein Programm");
    // The opener error is still set here, yet the answer names the argument: a url of the wrong
    // type is refused before anything is opened.
    EXPECT_NE(error_text(run("open_url", cmd::Json{{"url", 5}})).find("invalid args `url`"), std::string::npos);
}

TEST_F(AppCommands, OpenPathGoesThroughTheRootsCheck) {
    // No roots known yet: every path is outside.
    EXPECT_EQ(error_text(run("open_path", cmd::Json{{"path", "/home/a/x.pdf"}})),
              "/home/a/x.pdf is outside the storage location.");
    EXPECT_TRUE(app.opened_paths.empty());

    // The check returns nothing for a path it accepts; otherwise the returned text becomes the
    // error of the command as it stands.
    app_commands::set_roots_check([](const std::string& p) -> std::optional<std::string> {
        // With start position 0, rfind can only match at the beginning, which makes this a prefix
        // test.
        if (p.rfind("/root/", 0) == 0) return std::nullopt;
        return p + i18n::tr(" liegt außerhalb der Ablage.", " is outside the storage location.");
    });
    // The path need not exist: the command passes on whatever the check accepts and leaves a
    // missing file to the opener.
    EXPECT_TRUE(std::holds_alternative<cmd::Json>(run("open_path", cmd::Json{{"path", "/root/missing.pdf"}})));
    EXPECT_EQ(app.opened_paths, std::vector<std::string>{"/root/missing.pdf"});
    i18n::set_locale("de");
    // "/" does not begin with "/root/", so it is refused, now with the German half of the text
    // because the lambda translates on each call.
    EXPECT_EQ(error_text(run("open_path", cmd::Json{{"path", "/"}})), "/ liegt außerhalb der Ablage.");
    app.opener_error = "nicht gefunden";
    EXPECT_EQ(error_text(run("open_path", cmd::Json{{"path", "/root/a"}})), "nicht gefunden");
}

TEST_F(AppCommands, TestFaultIsExactlyOne) {
    struct Case {
        const char* value;
        bool fault;
    };
    // A null pointer stands for an unset variable, a different case from the empty string at the
    // end. "01" and "1 " show that the value is neither read as a number nor trimmed.
    const Case cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"true", false},
                          {"01", false},    {"1 ", false}, {"", false}};
    for (const auto& c : cases) {
        EnvGuard g;
        if (c.value)
            g.set("DROVANTA_TEST_FAULT", c.value);
        else
            g.unset("DROVANTA_TEST_FAULT");
        // std::get throws if the command failed, so an error answer also fails the test instead of
        // passing for false.
        EXPECT_EQ(std::get<cmd::Json>(run("app_test_fault")), c.fault) << (c.value ? c.value : "unset");
    }
}

TEST_F(AppCommands, CrashTakeIsNull) {
    EXPECT_TRUE(std::get<cmd::Json>(run("app_crash_take")).is_null());
    // Asked twice, because the first call must not leave anything behind for the second to find.
    EXPECT_TRUE(std::get<cmd::Json>(run("app_crash_take")).is_null());
}

TEST_F(AppCommands, DeviceIdFile) {
    const std::regex hex16("[0-9a-f]{16}");
    // Created on first use, with its folder, and read back unchanged afterwards.
    auto id = app_commands::device_id(folder / "new");
    EXPECT_TRUE(std::regex_match(id, hex16)) << id;
    // The file holds exactly the 16 digits, without a line end.
    EXPECT_EQ(read_text(folder / "new" / "device-id"), id);
    EXPECT_EQ(app_commands::device_id(folder / "new"), id);

    fs::create_directories(folder / "trim");
    std::ofstream(folder / "trim" / "device-id") << "  0123456789abcdef \n";
    EXPECT_EQ(app_commands::device_id(folder / "trim"), "0123456789abcdef");

    // Any id that is safe in a path is kept as written, trimmed.
    const std::pair<const char*, const char*> kept[] = {
        {" abc \n", "abc"},
        {"0123456789ABCDEF", "0123456789ABCDEF"},
        {"Laptop_anna-2", "Laptop_anna-2"},
        {"x", "x"},
    };
    // Each id doubles as the name of its folder, so no case finds the file of another.
    for (const auto& [content, id] : kept) {
        const fs::path dir = folder / "kept" / id;
        fs::create_directories(dir);
        std::ofstream(dir / "device-id") << content;
        EXPECT_EQ(app_commands::device_id(dir), id) << content;
        EXPECT_EQ(read_text(dir / "device-id"), content) << "a kept id is not rewritten";
    }
    const fs::path longest = folder / "kept" / "longest";
    fs::create_directories(longest);
    // 64 characters is the longest id that is accepted; the next test shows 65 being replaced.
    std::ofstream(longest / "device-id") << std::string(64, 'z');
    EXPECT_EQ(app_commands::device_id(longest), std::string(64, 'z'));

    fs::create_directories(folder / "empty");
    // Blanks alone trim to nothing, which counts as having no id: a new one is made and written
    // over the old content.
    std::ofstream(folder / "empty" / "device-id") << " \n";
    auto fresh = app_commands::device_id(folder / "empty");
    EXPECT_TRUE(std::regex_match(fresh, hex16));
    EXPECT_EQ(read_text(folder / "empty" / "device-id"), fresh);
}

// Only an id that is safe in a path is taken: no link (to /etc/passwd, say), no FIFO (which
// would block the start for good), nothing long, nothing but letters, digits, "_" and "-".
TEST_F(AppCommands, ADeviceIdThatIsNoneIsReplaced) {
    const std::regex hex16("[0-9a-f]{16}");
    fs::create_directories(folder);
    // The target of the link holds a well-formed id, so following the link would still pass the
    // pattern check. Only the later look at the file type tells the two apart.
    const fs::path passwd = folder / "passwd";
    std::ofstream(passwd) << "0123456789abcdef";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    // The "long" case is a good id followed by 100 blanks, 116 bytes in all. Trimming would leave
    // 16 valid digits, so this case shows that the length of the raw content counts too.
    const Case cases[] = {
        {"link", [&](const fs::path& f) { fs::create_symlink(passwd, f); }},
        {"FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }},
        {"folder", [](const fs::path& f) { fs::create_directories(f); }},
        {"slash", [](const fs::path& f) { std::ofstream(f) << "../../etc"; }},
        {"blank inside", [](const fs::path& f) { std::ofstream(f) << "ab cd"; }},
        {"dot", [](const fs::path& f) { std::ofstream(f) << "ab.cd"; }},
        {"non-ASCII", [](const fs::path& f) { std::ofstream(f) << "ger\xc3\xa4t"; }},
        {"65 characters", [](const fs::path& f) { std::ofstream(f) << std::string(65, 'a'); }},
        {"long", [](const fs::path& f) { std::ofstream(f) << "0123456789abcdef" << std::string(100, ' '); }},
        {"other text", [](const fs::path& f) { std::ofstream(f) << "root:x:0:0:root:/root:/bin/bash"; }},
    };
    for (const auto& c : cases) {
        const fs::path dir = folder / "bad" / c.what;
        fs::create_directories(dir);
        c.make(dir / "device-id");
        const auto id = app_commands::device_id(dir);
        EXPECT_TRUE(std::regex_match(id, hex16)) << c.what << ": " << id;
        if (fs::is_directory(dir / "device-id")) continue;  // a folder is not replaced, only ignored
        // symlink_status looks at the entry itself, so a link left in place would fail here even
        // though its target is a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "device-id"))) << c.what;
        EXPECT_EQ(read_text(dir / "device-id"), id) << c.what;
        // The replacement has to be an acceptable id in turn, or the device would get a new one at
        // every start.
        EXPECT_EQ(app_commands::device_id(dir), id) << c.what;
    }
    // The new id took the place of the link and was not written through it.
    EXPECT_EQ(read_text(passwd), "0123456789abcdef");
}

TEST_F(AppCommands, AppInfo) {
    EnvGuard g;
    g.unset("COMPUTERNAME");
    // A host name of blanks counts as none and gives "Computer". Further down the variable is
    // unset, and the answer only has to be non-empty.
    g.set("HOSTNAME", "  ");
    g.set("USERNAME", "anna");
    // Being set is what counts for e2e, even with an empty value; unsetting it below turns the
    // flag off.
    g.set("DROVANTA_E2E", "");
    g.set("DROVANTA_DATA_DIR", (folder / "elsewhere").c_str());
    // LANGUAGE contributes "de" and "en" in its order, then LANG adds "de-DE": the charset is
    // dropped and the underscore becomes a hyphen. The two LC variables are unset so that they
    // cannot change the list.
    g.set("LANGUAGE", "de:en");
    g.unset("LC_ALL");
    g.unset("LC_MESSAGES");
    g.set("LANG", "de_DE.UTF-8");
    auto info = std::get<cmd::Json>(run("app_info"));
    EXPECT_EQ(info["deviceId"], read_text(folder / "platform" / "device-id"));
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));  // the per-user folder, not the data folder
    EXPECT_EQ(info["hostName"], "Computer");
    EXPECT_EQ(info["userName"], "anna");
    EXPECT_EQ(info["platform"], "linux");
    // A literal, so it has to change together with the version of the program.
    EXPECT_EQ(info["version"], "0.1.21");
    EXPECT_EQ(info["sep"], "/");
    EXPECT_EQ(info["mobile"], false);
    EXPECT_EQ(info["e2e"], true);
    EXPECT_EQ(info["locales"], cmd::Json::parse(R"(["de","en","de-DE"])"));
    // This process began before the call, and not long before: the test binary started it.
    const double now_ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(info["startedAt"].is_number());
    EXPECT_LE(info["startedAt"].get<double>(), now_ms + 20);
    // 600,000 ms are ten minutes: a run of this binary that takes longer to get here fails.
    EXPECT_GT(info["startedAt"].get<double>(), now_ms - 600'000);
    // The ten fields are the ones checked above, so adding a field means adding a check and
    // raising this count.
    EXPECT_EQ(info.size(), 10u);

    g.unset("HOSTNAME");
    g.unset("USERNAME");
    g.set("USER", "bert");
    g.unset("DROVANTA_E2E");
    info = std::get<cmd::Json>(run("app_info"));
    EXPECT_EQ(info["userName"], "bert");
    EXPECT_EQ(info["e2e"], false);
    EXPECT_FALSE(info["hostName"].get<std::string>().empty());

    // Without a data folder there is no place for the device id, and the whole command fails
    // instead of answering with a gap.
    app.data_dir.reset();
    EXPECT_EQ(error_text(run("app_info")), "User data folder not found.");
}

}  // namespace
