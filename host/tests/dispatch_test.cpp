/*
 * Checks how dispatch::dispatch finds a handler by name, on which queue it runs it and how answers
 * and errors come back. FakeApp holds queued work until a test drains it, so the state before and
 * after each step can be seen. The helper call builds a request with a channel that collects the
 * answers. Registered handlers are shared by the whole process, so tests that need their own rows
 * clear them first, and the fixture restores the host's rows afterwards.
 */
#include <gtest/gtest.h>

#include <map>

#include "applog.h"
#include "fake_app.h"
#include "i18n.h"
#include "lib/app_commands.h"
#include "lib/command_table.h"
#include "lib/dispatch.h"
#include "test_log.h"

using namespace testing_support;

namespace {

// The clear has to come first: registering a name that already has a handler ends the process.
void register_host_commands() {
    dispatch::testing::clear();
    dispatch::register_rows(applog::commands());
    dispatch::register_rows(i18n::commands());
    dispatch::register_rows(app_commands::commands());
}

struct Dispatched {
    bool known;
    std::shared_ptr<Captured> channel;
    shell::Reply reply;  // still holds the channel when the dispatcher did not take the call
};

Dispatched call(std::string name, std::variant<cmd::Json, cmd::Bytes> payload = cmd::Json::object(),
                std::string window = "main") {
    cmd::Request r;
    r.name = std::move(name);
    r.payload = std::move(payload);
    r.window = std::move(window);
    // The channel is shared between the reply and the result, so a test still sees answers that
    // arrive after call has returned, when the queues are drained.
    auto channel = std::make_shared<Captured>();
    shell::Reply reply(channel);
    bool known = dispatch::dispatch(std::move(r), std::move(reply));
    // reply is moved a second time here on purpose. For an unknown name the dispatcher leaves it
    // untouched, and the caller gets it back with its channel.
    return {known, channel, std::move(reply)};
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        test_log_dir();
        register_host_commands();
        // The process number in the name keeps test programs that run side by side out of each
        // other's folder.
        app.data_dir = std::filesystem::temp_directory_path() / ("drovanta-dispatch-" + std::to_string(::getpid()));
        i18n::set_locale("en");
    }
    void TearDown() override { register_host_commands(); }
    FakeApp app;
};

// The JSON arguments of the commands registered so far: key and whether it is required.
const std::map<std::string_view, std::vector<std::string_view>> REQUIRED_KEYS = {
    {"open_url", {"url"}}, {"open_path", {"path"}}, {"set_locale", {"lang"}}, {"app_log", {"lines"}},
};

TEST_F(Dispatch, UnknownNamesAreNotRecognisedAndRunNothing) {
    // Names must match exactly: case, a space at either end and a missing letter all count.
    for (const char* name : {"App_info", "app_info ", " app_info", "app_inf", "plugin:event|emit", "",
                             "state_load"}) {  // state_load: in the table, no handler yet
        auto d = call(name);
        EXPECT_FALSE(d.known) << name;
        EXPECT_TRUE(d.channel->answers.empty()) << name;
    }
    EXPECT_TRUE(app.tasks.empty());
}

TEST_F(Dispatch, EveryRegisteredRowAnswersOnceOnItsThread) {
    int registered = 0;
    for (const auto& row : command_table::entries()) {
        // A payload that carries no arguments at all: every command answers exactly once,
        // with its argument error when it has a required key.
        auto d = call(std::string(row.name));
        // The loop runs over the whole command table, but a row without a registered handler is
        // not known and is passed over.
        if (!d.known) continue;
        ++registered;
        // A main command has answered when call returns. For task and pool one task waits and no
        // answer is there yet. A main_pool command may do either, so just the missing task is
        // checked before draining. Each branch leaves the queues empty, which the size checks of
        // the next round need.
        switch (row.runs) {
        case cmd::Runs::main:
            EXPECT_EQ(d.channel->answers.size(), 1u) << row.name;
            EXPECT_TRUE(app.tasks.empty()) << row.name;
            break;
        case cmd::Runs::task:
        case cmd::Runs::pool:
            EXPECT_TRUE(d.channel->answers.empty()) << row.name;
            EXPECT_EQ(app.tasks.size(), 1u) << row.name;
            app.drain();
            EXPECT_EQ(d.channel->answers.size(), 1u) << row.name;
            break;
        case cmd::Runs::main_pool:
            EXPECT_TRUE(app.tasks.empty()) << row.name;
            app.drain();
            EXPECT_EQ(d.channel->answers.size(), 1u) << row.name;
            break;
        }
        auto keys = REQUIRED_KEYS.find(row.name);
        if (keys == REQUIRED_KEYS.end()) continue;
        const std::string name(row.name), key(keys->second.front());
        EXPECT_EQ(error_text(d.channel->answers.at(0)),
                  "invalid args `" + key + "` for command `" + name + "`: command " + name +
                      " missing required key " + key);
        // A byte payload has no keys, so a required argument gives a message of its own instead of
        // "missing required key".
        auto bytes = call(name, cmd::Bytes{1, 2});
        app.drain();
        ASSERT_EQ(bytes.channel->answers.size(), 1u);
        EXPECT_EQ(error_text(bytes.channel->answers[0]),
                  "invalid args `" + key + "` for command `" + name + "`: command " + name +
                      " expected a value for key " + key + " but the IPC call used a bytes payload");
        auto wrong = call(name, cmd::Json{{key, 5}});
        app.drain();
        ASSERT_EQ(wrong.channel->answers.size(), 1u);
        // rfind with position 0 tests for a prefix, so what follows the integer, such as the
        // expected type, is left open.
        EXPECT_EQ(error_text(wrong.channel->answers[0]).rfind("invalid args `" + key + "` for command `" + name + "`: invalid type: integer `5`", 0), 0u);
    }
    // Guards against a loop that skips too much. A new command in one of the three registered
    // groups changes this number.
    EXPECT_EQ(registered, 9);  // the host's own commands registered above
}

cmd::Answer throws_runtime(cmd::Call&) { throw std::runtime_error("kaputt"); }
// An int has no what(), so the answer can name the command but give no reason: "failed." instead
// of "failed: kaputt".
cmd::Answer throws_int(cmd::Call&) { throw 42; }
// cmd::Failure is the expected kind of error: its text reaches the caller unchanged and leaves no
// panic entry in the log.
cmd::Answer fails_expected(cmd::Call&) { throw cmd::Failure("Zielpfad fehlt."); }
cmd::Answer bytes_answer(cmd::Call&) { return cmd::Bytes{9, 8, 7}; }
// A label that the handlers set themselves, not a real thread id. It tells which part of a handler
// ran last, so tests clear it before they begin.
std::string seen_thread;
cmd::Answer pool_handler(cmd::Call& c) {
    // The argument is read before defer, so a bad one fails while still in the task. The deferred
    // work takes a copy of the path, as it runs after this function has returned.
    auto path = c.arg<std::string>("path");
    seen_thread = "task";
    return c.defer([path]() -> cmd::Answer {
        seen_thread = "blocking";
        return cmd::Json(path + "!");
    });
}

TEST_F(Dispatch, AThrowingHandlerStillAnswersAndLeavesAPanicEntry) {
    dispatch::testing::clear();
    // A row gives just a name and a handler. Where it runs comes from the command table, which is
    // why real command names are borrowed here.
    const cmd::Row rows[] = {{"app_info", &throws_runtime},      // main
                             {"app_log_bundle", &throws_int},     // task
                             {"files_write", &fails_expected},    // task
                             {"files_print", &throws_runtime}};   // pool
    dispatch::register_rows(rows);

    auto a = call("app_info");
    EXPECT_EQ(error_text(a.channel->answers.at(0)), "Command app_info failed: kaputt");
    auto b = call("app_log_bundle");
    auto c = call("files_write", cmd::Bytes{});
    auto d = call("files_print", cmd::Json{{"path", "/x"}});
    app.drain();
    EXPECT_EQ(error_text(b.channel->answers.at(0)), "Command app_log_bundle failed.");
    EXPECT_EQ(error_text(c.channel->answers.at(0)), "Zielpfad fehlt.");
    EXPECT_EQ(error_text(d.channel->answers.at(0)), "Command files_print failed: kaputt");

    auto log = test_log_text();
    // The line break and indent after the message show that the entry goes on with further lines.
    // The int case below ends right after "failed".
    EXPECT_NE(log.find("panic [dispatch] command app_info failed: kaputt\n     "), std::string::npos);
    EXPECT_NE(log.find("panic [dispatch] command app_log_bundle failed\n"), std::string::npos);
    EXPECT_EQ(log.find("command files_write"), std::string::npos);  // expected failures are no panic

    // The error text follows the locale at the time of the call. It need not be set back, since
    // SetUp chooses "en" again for the next test.
    i18n::set_locale("de");
    auto g = call("app_info");
    EXPECT_EQ(error_text(g.channel->answers.at(0)), "Befehl app_info ist fehlgeschlagen: kaputt");
}

TEST_F(Dispatch, PoolWorkRunsOnTheBlockingPoolAfterArgumentsOnTheTask) {
    dispatch::testing::clear();
    const cmd::Row rows[] = {{"files_print", &pool_handler}, {"files_read", &bytes_answer}};
    dispatch::register_rows(rows);

    seen_thread.clear();
    auto ok = call("files_print", cmd::Json{{"path", "/a"}});
    ASSERT_EQ(app.tasks.size(), 1u);
    // Runs this one task by hand instead of draining, because drain would also run the blocking
    // work and hide the state in between.
    app.tasks.front()();
    app.tasks.pop_front();
    EXPECT_EQ(seen_thread, "task");
    EXPECT_TRUE(ok.channel->answers.empty());
    ASSERT_EQ(app.blocking.size(), 1u);
    app.drain();
    EXPECT_EQ(seen_thread, "blocking");
    EXPECT_EQ(std::get<cmd::Json>(ok.channel->answers.at(0)), "/a!");

    // An argument error is answered from the task; nothing reaches the blocking pool.
    auto bad = call("files_print", cmd::Json{{"path", 1}});
    // drain returns how many tasks and how many blocking jobs it ran, so 1 and 0 prove that the
    // deferred part was not reached.
    auto [tasks, blocking] = app.drain();
    EXPECT_EQ(tasks, 1);
    EXPECT_EQ(blocking, 0);
    EXPECT_EQ(bad.channel->answers.size(), 1u);

    auto raw = call("files_read", cmd::Json{{"path", "/a"}});
    app.drain();
    EXPECT_EQ(std::get<cmd::Bytes>(raw.channel->answers.at(0)), (cmd::Bytes{9, 8, 7}));
}

cmd::Answer memory_or_pool(cmd::Call& c) {
    // Read before the label is set and before the choice is made. A missing key counts as false,
    // but a value of the wrong type is an error, as the "ja" case below shows.
    const bool force = c.opt<bool>("forceRefresh").value_or(false);
    seen_thread = "main";
    if (!force) return cmd::Json("from memory");
    return c.defer([]() -> cmd::Answer {
        seen_thread = "blocking";
        return cmd::Json("refreshed");
    });
}

TEST_F(Dispatch, AMainThenPoolCommandAnswersOnTheMainThreadOrHandsItsWorkStraightToTheBlockingPool) {
    dispatch::testing::clear();
    const cmd::Row rows[] = {{"graph_auth_token", &memory_or_pool}};
    dispatch::register_rows(rows);
    EXPECT_EQ(dispatch::lane("graph_auth_token"), shell::Lane::main);

    seen_thread.clear();
    auto quick = call("graph_auth_token", cmd::Json{{"forceRefresh", false}});
    EXPECT_EQ(seen_thread, "main");
    ASSERT_EQ(quick.channel->answers.size(), 1u);
    EXPECT_EQ(std::get<cmd::Json>(quick.channel->answers[0]), "from memory");
    EXPECT_TRUE(app.tasks.empty());
    EXPECT_TRUE(app.blocking.empty());

    // No task in between: the arguments are taken here, the work waits for the blocking pool.
    auto slow = call("graph_auth_token", cmd::Json{{"forceRefresh", true}});
    EXPECT_EQ(seen_thread, "main");
    EXPECT_TRUE(slow.channel->answers.empty());
    EXPECT_TRUE(app.tasks.empty());
    ASSERT_EQ(app.blocking.size(), 1u);
    auto [tasks, blocking] = app.drain();
    EXPECT_EQ(tasks, 0);
    EXPECT_EQ(blocking, 1);
    EXPECT_EQ(seen_thread, "blocking");
    EXPECT_EQ(std::get<cmd::Json>(slow.channel->answers.at(0)), "refreshed");

    // Even on the main thread a bad argument becomes one normal answer, and no work is left
    // waiting for the pool.
    auto bad = call("graph_auth_token", cmd::Json{{"forceRefresh", "ja"}});
    ASSERT_EQ(bad.channel->answers.size(), 1u);
    EXPECT_NE(error_text(bad.channel->answers[0]).find("invalid args `forceRefresh`"), std::string::npos);
    EXPECT_TRUE(app.blocking.empty());
}

// EXPECT_DEATH runs its statement in a child process, so the clear and the half-done registration
// do not touch the handlers of this one. The clear ensures that the clash comes from the two rows
// and not from an earlier registration of app_crash_take.
TEST(DispatchRegistration, UnknownOrDuplicateNamesEndTheProcess) {
    const cmd::Row unknown[] = {{"no_such_command", &bytes_answer}};
    EXPECT_DEATH(dispatch::register_rows(unknown), "command no_such_command is not in the command table");
    const cmd::Row twice[] = {{"app_crash_take", &bytes_answer}, {"app_crash_take", &bytes_answer}};
    EXPECT_DEATH(
        {
            dispatch::testing::clear();
            dispatch::register_rows(twice);
        },
        "command app_crash_take is registered twice");
}

}  // namespace
