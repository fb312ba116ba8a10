/*
 * Checks the log from the inside out: first the functions that mask and lay out text, then entries
 * written to a folder the test names, then the log of the whole process and its commands. The
 * process log keeps the folder it is first given, so tests that call init do so in the child
 * process of a death test, and the parent reads the file afterwards. The command tests share one
 * log folder instead and therefore look for texts of their own or compare the log before and
 * after.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include <sys/stat.h>
#include <fstream>
#include <regex>
#include <thread>

#include "applog.h"
#include "auth/log.h"
#include "fake_app.h"
#include "i18n.h"
#include "lib/dispatch.h"
#include "test_log.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Named after the first process of the run: a death test's child runs this binary again and must
// find the parent's folder.
fs::path fresh_dir(const std::string& name) {
    ::setenv("DROVANTA_APPLOG_TEST_RUN", std::to_string(::getpid()).c_str(), 0);
    // The 0 in setenv keeps a value that is already set. A child inherits the variable and so
    // builds the same name, although its own process id differs.
    auto d = fs::temp_directory_path() / ("drovanta-applog-" + std::string(std::getenv("DROVANTA_APPLOG_TEST_RUN")) + "-" + name);
    // A death test's child runs its test from the top and so empties the folder once more before
    // it writes. The folder is not created again here; the log or the test has to do that.
    fs::remove_all(d);
    return d;
}

TEST(AppLog, MailMasking) {
    struct Case {
        const char* in;
        const char* out;
    };
    // An address is a run of characters with something before the @ and a dot after it; blanks,
    // commas, angle brackets and line breaks end the run. That is why "anna@localhost" stays, and
    // why the address broken by a line end stays too: its dot lies in the next run. Two @ signs in
    // one run give a single mark.
    const Case cases[] = {
        {"an anna@example.com, x", "an [mail], x"},
        {"<anna@example.com>", "<[mail]>"},
        {"mail anna@example.com.", "mail [mail]"},  // the full stop belongs to the run
        {"@example.com", "@example.com"},
        {"anna@localhost", "anna@localhost"},
        {"jörg.müller@bäckerei.de ok", "[mail] ok"},
        {"anna@exam\nple.com", "anna@exam\nple.com"},
        {"a.b@c@d.e", "[mail]"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(applog::scrub_mail(c.in), c.out) << c.in;
}

TEST(AppLog, TokenScrub) {
    // 40 characters is the shortest run that is masked, so these two lie on either side of the
    // limit.
    const std::string run39(39, 'a'), run40(40, 'a');
    EXPECT_EQ(auth::log::scrub("t " + run39 + " x"), "t " + run39 + " x");
    EXPECT_EQ(auth::log::scrub("t " + run40 + " x"), "t [\xE2\x80\xA6] x");
    // Counted in characters, not bytes: 20 two-byte letters stay.
    std::string umlauts;
    // The result is 40 bytes long, which a count of bytes would already mask.
    for (int i = 0; i < 20; ++i) umlauts += "\xC3\xA4";
    EXPECT_EQ(auth::log::scrub(umlauts), umlauts);
    // The part before the dot has 36 characters and the part after it 20, both under the limit.
    // Only because the dot belongs to the run does the whole count as 57 and go.
    EXPECT_EQ(auth::log::scrub("Bearer eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.eyJhdWQiOiJhcGkifQ=="),
              "Bearer [\xE2\x80\xA6]");
    // Here a line break becomes a blank, whereas the app log keeps the lines and indents them.
    EXPECT_EQ(auth::log::scrub("a\rb\nc"), "a b c");
}

TEST(AppLog, Stamp) {
    EXPECT_EQ(auth::log::stamp_at(0), "1970-01-01 00:00:00Z");
    // Times before 1970 are held at the epoch.
    EXPECT_EQ(auth::log::stamp_at(-5), "1970-01-01 00:00:00Z");
    EXPECT_EQ(auth::log::stamp_at(1772439307), "2026-03-02 08:15:07Z");
    // 2000 is divisible by 400 and so has a leap day, unlike most century years.
    EXPECT_EQ(auth::log::stamp_at(951782400), "2000-02-29 00:00:00Z");
    // Ten characters of date, a blank, eight of time and the Z.
    EXPECT_EQ(auth::log::stamp().size(), 20u);
}

TEST(AppLog, LinesAndCut) {
    struct Case {
        std::string in, out;
    };
    // The cut mark is a blank and a three-byte ellipsis, four bytes together.
    const std::string ell = " \xE2\x80\xA6";
    // CR LF counts as one break and a break at the very end is dropped. Each further line gets
    // four blanks, even an empty one, so a line that starts at the margin is the start of an
    // entry. A lone CR becomes a blank.
    const Case cases[] = {
        {"one\r\ntwo", "one\n    two"},
        {"one\n", "one"},
        {"one\n\nthree", "one\n    \n    three"},
        {"", ""},
        {"\n", ""},
        {"lone\rcr", "lone cr"},
    };
    for (const auto& c : cases) EXPECT_EQ(applog::detail::render(c.in), c.out) << c.in;

    // Runs of letters would be scrubbed as tokens, so the long texts are made of "a " pairs.
    auto text = [](std::size_t n) {
        std::string s;
        while (s.size() < n) s += "a ";
        // The loop adds two characters at a time and overshoots an odd length by one: for 6001 it
        // reaches 6002 and is cut back.
        s.resize(n);
        return s;
    };
    // Exactly 6000 bytes are still within the limit; one more brings the cut and its mark.
    EXPECT_EQ(applog::detail::render(text(6000)), text(6000));
    EXPECT_EQ(applog::detail::render(text(6001)), text(6000) + ell);
    // The 6000th byte falls inside a two-byte character: the cut moves back to its start.
    std::string umlaut = text(5999) + "\xC3\xA4" + "zz";
    EXPECT_EQ(applog::detail::render(umlaut), text(5999) + ell);
    // Indentation counts towards the 6000 bytes.
    std::string lines;
    // As it comes in, the text has only 4000 bytes. Laid out it has 3 for the first line and 8 for
    // each of the other 999 (break, four blanks, three letters), 7995 in all, and is cut.
    for (int i = 0; i < 1000; ++i) lines += "abc\n";
    auto rendered = applog::detail::render(lines);
    // 6000 bytes of text and the four of the mark.
    EXPECT_LE(rendered.size(), 6004u);
    EXPECT_EQ(rendered.substr(rendered.size() - 4), ell);
}

TEST(AppLog, EntryFormatAndLevels) {
    auto dir = fresh_dir("format");
    // The folder does not exist yet; the first entry has to create it.
    applog::detail::write_in(dir, applog::Level::info, "[t] an anna@example.com, x");
    applog::detail::write_in(dir, applog::Level::warn, "w");
    applog::detail::write_in(dir, applog::Level::error, "two\nlines");
    applog::detail::write_in(dir, applog::Level::panic, "");
    // Level names are padded to five characters so that the messages line up. An empty message
    // still gets its entry, with the blank after the level. regex_match has to cover the whole
    // file, so a fifth entry or a different order would fail too.
    const std::regex expected(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ info  \\[t\\] an \\[mail\\], x\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ warn  w\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ error two\n    lines\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ panic \n");
    EXPECT_TRUE(std::regex_match(read_text(dir / "app.log"), expected)) << read_text(dir / "app.log");
}

// A page can send any text; none of it may reach a terminal that prints the log as a command.
TEST(AppLog, ControlCharactersAreWrittenOut) {
    struct Case {
        std::string in, out;
    };
    // The first text is given its length because a plain literal would end at the zero byte. Tab
    // and the no-break space, which comes right after the C1 range, stay as they are. In the C1
    // case the literal is split after \x9B so that the digits of "31m" are not read as part of the
    // escape. The last case shows that a line break still indents when an escape follows it.
    const Case cases[] = {
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[2J\x1b]0;title\x07x", "\\x1b[2J\\x1b]0;title\\x07x"},
        {"del\x7f tab\tstays", "del\\x7f tab\tstays"},
        {"c1 \xC2\x9B" "31m \xC2\xA0nbsp", "c1 \\u009b31m \xC2\xA0nbsp"},
        {"first\n\x1bsecond", "first\n    \\x1bsecond"},
    };
    for (const auto& c : cases) EXPECT_EQ(applog::detail::render(c.in), c.out) << c.in;
}

// A FIFO, a link or a folder in the log's place must neither block the program nor receive
// its entries: it goes aside and a new log begins.
TEST(AppLog, ALogThatIsNoRegularFileGoesAside) {
    auto dir = fresh_dir("fifo");
    fs::create_directories(dir);
    const auto log = dir / "app.log";
    const auto foreign = dir / "foreign.txt";
    std::ofstream(foreign) << "keep";
    const std::function<void()> makers[] = {
        [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0); },
        [&] { fs::create_symlink(foreign, log); },
        [&] { fs::create_directories(log / "inner"); },
    };
    for (const auto& make : makers) {
        // Removes the regular log that the previous round left, so that the next maker finds the
        // name free. In the first round there is nothing to remove, which is no error.
        fs::remove(log);
        make();
        applog::detail::write_in(dir, applog::Level::info, "after");
        // Asks about the entry itself: with status() a link to a regular file would pass as well.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
        EXPECT_NE(read_text(log).find("info  after\n"), std::string::npos);
    }
    // The link was moved away as a link; the entry did not reach its target.
    EXPECT_EQ(read_text(foreign), "keep");
    int aside = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().native().starts_with("app.log.verworfen-")) ++aside;
    // One for each maker, so the names must differ from round to round. The folder with content is
    // moved like the others.
    EXPECT_EQ(aside, 3);
}

TEST(AppLog, RotatesOnlyAboveTwoMebibytes) {
    auto dir = fresh_dir("rotate");
    fs::create_directories(dir);
    const auto log = dir / "app.log", old = dir / "app.1.log";
    std::ofstream(old) << "older generation";
    // The lambda makes a file of one byte and closes it before returning the path; the file is
    // then stretched to exactly 2 MiB, 2 * 1024 * 1024 bytes.
    fs::resize_file([&] { std::ofstream(log).put('x'); return log; }(), 2097152);

    // The size is checked before writing and must exceed the limit. At exactly 2 MiB the entry is
    // still appended, which pushes the file over.
    applog::detail::write_in(dir, applog::Level::info, "appended");
    EXPECT_GT(fs::file_size(log), 2097152u);
    EXPECT_EQ(read_text(old), "older generation");

    // Now the log is too large: it replaces the older generation, and this entry opens a new file.
    // Only one old generation remains.
    applog::detail::write_in(dir, applog::Level::info, "fresh");
    EXPECT_GT(fs::file_size(old), 2097152u);
    auto now = read_text(log);
    EXPECT_NE(now.find("info  fresh\n"), std::string::npos);
    EXPECT_LT(now.size(), 100u);
}

TEST(AppLog, WholeEntriesFromManyThreads) {
    auto dir = fresh_dir("threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                applog::detail::write_in(dir, applog::Level::info, "t" + std::to_string(t) + "\nsecond");
        });
    for (auto& th : threads) th.join();
    // Each entry has two lines, so the file must alternate strictly between a first and an
    // indented second line. An entry written in two steps would sooner or later let another thread
    // in between.
    std::istringstream in(read_text(dir / "app.log"));
    std::string line;
    int entries = 0;
    bool expect_second = false;
    while (std::getline(in, line)) {
        if (expect_second) {
            EXPECT_EQ(line, "    second");
        } else {
            ++entries;
            EXPECT_NE(line.find(" info  t"), std::string::npos) << line;
        }
        expect_second = !expect_second;
    }
    // Eight threads with 50 entries each; a lost entry shows up here.
    EXPECT_EQ(entries, 400);
}

TEST(AppLog, CleanAll) {
    // Both maskings apply to text of several lines. CR LF becomes a plain break and the last break
    // is dropped, but unlike in an entry, the second line is not indented.
    EXPECT_EQ(applog::clean_all("a anna@example.com\r\nb " + std::string(45, 'z') + "\n"),
              "a [mail]\nb [\xE2\x80\xA6]");
}

// The log's folder is fixed per process. A death test's child is a fresh run of this binary
// ("threadsafe" style), not a fork that inherits a folder an earlier test in the same run set.
void fresh_process_per_death_test() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

TEST(AppLog, NothingBeforeInitAndNoFolderForOpenDir) {
    fresh_process_per_death_test();
    auto dir = fresh_dir("before-init");
    // The block runs in the child, whose only report to the parent is its exit code, so the checks
    // are gathered in one flag. The answer to app_log_open_dir is German although the locale is
    // English. After init the same process must log normally, without the entry that was lost.
    EXPECT_EXIT(
        {
            applog::write(applog::Level::info, "lost");
            FakeApp app;
            i18n::set_locale("en");
            dispatch::testing::clear();
            dispatch::register_rows(applog::commands());
            cmd::Request r;
            r.name = "app_log_open_dir";
            r.payload = cmd::Json::object();
            auto channel = std::make_shared<Captured>();
            dispatch::dispatch(std::move(r), shell::Reply(channel));
            bool ok = !fs::exists(dir) && error_text(channel->answers.at(0)) == "kein Datenordner" &&
                      app.opened_paths.empty();
            applog::init(dir);
            applog::write(applog::Level::info, "kept");
            ok = ok && read_text(dir / "app.log").find("info  kept\n") != std::string::npos;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AppLog, UncaughtExceptionLeavesPanicEntryAndRunsThePreviousHook) {
    fresh_process_per_death_test();
    auto dir = fresh_dir("panic");
    auto marker = dir.string() + ".previous";
    // The marker lies beside the folder, not in it, so fresh_dir does not remove it. One left over
    // from an earlier run would make the last check pass for nothing.
    fs::remove(marker);
    // A terminate handler is a plain function pointer, so its lambda cannot capture the path and
    // needs a static.
    static std::string marker_path;
    marker_path = marker;
    // The handler has to be in place before init, which can only carry on with a hook it finds.
    // Throwing in a second thread shows that the entry does not depend on the main thread.
    EXPECT_DEATH(
        {
            std::set_terminate([] {
                std::ofstream(marker_path) << "ran";
                std::abort();
            });
            applog::init(dir);
            std::thread([] { throw std::runtime_error("kaputt im Task"); }).join();
        },
        "");
    auto log = read_text(dir / "app.log");
    EXPECT_NE(log.find(" panic thread "), std::string::npos) << log;
    // The five blanks after the message belong to the indented line that follows within the same
    // entry.
    EXPECT_NE(log.find("panicked: uncaught exception std::runtime_error: kaputt im Task\n     "),
              std::string::npos)
        << log;
    EXPECT_EQ(read_text(marker), "ran");
}

TEST(AppLog, FatalSignalLeavesPanicEntry) {
    fresh_process_per_death_test();
    auto dir = fresh_dir("signal");
    // raise delivers the signal to the calling thread at once, so the entry has to be written from
    // within the signal handling, before the process dies.
    EXPECT_DEATH(
        {
            applog::init(dir);
            std::raise(SIGSEGV);
        },
        "");
    auto log = read_text(dir / "app.log");
    EXPECT_NE(log.find("panicked: fatal signal 11 (SIGSEGV)"), std::string::npos) << log;
    EXPECT_NE(log.find("\n     0: "), std::string::npos) << log;  // backtrace lines, indented
}

class AppLogCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Called before any command so that the log has its folder by the time one writes.
        test_log_dir();
        dispatch::testing::clear();
        dispatch::register_rows(applog::commands());
    }
    void TearDown() override { dispatch::testing::clear(); }
    // Returns the whole channel instead of one answer; callers use at(0), which throws if no
    // answer came.
    std::shared_ptr<Captured> run(const char* name, cmd::Json payload, const char* window = "main") {
        cmd::Request r;
        r.name = name;
        r.payload = std::move(payload);
        r.window = window;
        auto channel = std::make_shared<Captured>();
        dispatch::dispatch(std::move(r), shell::Reply(channel));
        app.drain();
        return channel;
    }
    FakeApp app;
};

TEST_F(AppLogCommands, AppLogMapsLevelsAndMasks) {
    // Only the exact names "error" and "warn" keep their level. "Warn" and "debug" become info,
    // and the unknown field "extra" is ignored.
    auto answer = run("app_log", cmd::Json::parse(R"({"lines":[
        {"level":"error","msg":"[ui] L1"},{"level":"warn","msg":"[ui] L2"},
        {"level":"Warn","msg":"[ui] L3"},{"level":"debug","msg":"[ui] L4 anna@example.com, x","extra":1}]})"));
    EXPECT_TRUE(std::get<cmd::Json>(answer->answers.at(0)).is_null());
    auto log = test_log_text();
    EXPECT_NE(log.find("error [ui] L1\n"), std::string::npos);
    EXPECT_NE(log.find("warn  [ui] L2\n"), std::string::npos);
    EXPECT_NE(log.find("info  [ui] L3\n"), std::string::npos);
    EXPECT_NE(log.find("info  [ui] L4 [mail], x\n"), std::string::npos);
}

TEST_F(AppLogCommands, MalformedLinesWriteNothing) {
    // The shared log already holds entries from other tests, so only a comparison with its earlier
    // content can show that nothing was added.
    auto before = test_log_text();
    struct Case {
        const char* payload;
        const char* error;
    };
    // Where lines is a list, it starts with a valid line and goes wrong in the second. That the
    // first is not logged either shows that the whole list is read before anything is written.
    const Case cases[] = {
        {R"({"lines":[{"level":"info","msg":"[ui] M1"},{"level":"info"}]})",
         "invalid args `lines` for command `app_log`: missing field `msg`"},
        {R"({"lines":[{"level":"info","msg":"[ui] M2"},{"level":1,"msg":"x"}]})",
         "invalid args `lines` for command `app_log`: invalid type: integer `1`, expected a string"},
        {R"({"lines":{"level":"info","msg":"[ui] M3"}})",
         "invalid args `lines` for command `app_log`: invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(run("app_log", cmd::Json::parse(c.payload))->answers.at(0)), c.error);
    EXPECT_EQ(test_log_text(), before);
}

TEST_F(AppLogCommands, DevtoolsAndOpenDir) {
    app.fake_window("fenster-2");
    // The command acts on the window named in the request, here a second one and not "main".
    auto a = run("app_open_devtools", cmd::Json::object(), "fenster-2");
    EXPECT_TRUE(std::get<cmd::Json>(a->answers.at(0)).is_null());
    EXPECT_EQ(app.fake_window("fenster-2").devtools_opened, 1);
    EXPECT_NE(test_log_text().find("info  [devtools] geöffnet (fenster-2)\n"), std::string::npos);

    auto b = run("app_log_open_dir", cmd::Json::object());
    EXPECT_TRUE(std::get<cmd::Json>(b->answers.at(0)).is_null());
    EXPECT_EQ(app.opened_paths, std::vector<std::string>{test_log_dir().string()});
    // As with the other open commands, the opener's own text is the error.
    app.opener_error = "Kein Programm für Ordner";
    EXPECT_EQ(error_text(run("app_log_open_dir", cmd::Json::object())->answers.at(0)),
              "Kein Programm für Ordner");
}

}  // namespace
