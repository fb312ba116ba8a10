/*
 * Start-up fills an array of handlers parallel to the rows of the command table, and calls
 * afterwards find their handler by the same row index. From dispatch, a call goes to its lane and
 * there through run_on_lane, which picks execute or execute_pooled by the row's thread class. Both
 * run handler and work inside guarded, so an exception becomes an error answer instead of leaving
 * the thread. The request and its reply move along together, in a shared Pending once they cross
 * threads.
 */
#include "lib/dispatch.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "applog.h"
#include "i18n.h"
#include "lib/command_table.h"
#include "lib/host_app.h"

namespace dispatch {
namespace {

// Filled during start-up before the shell delivers the first call; read-only afterwards.
std::array<cmd::Handler, command_table::COUNT> HANDLERS{};

[[noreturn]] void startup_error(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
}

// Runs `f` and turns whatever it throws into the call's error answer.
template <class F>
cmd::Answer guarded(std::string_view name, F&& f) {
    // The expected errors are caught first: their text is the answer as it stands and nothing is
    // logged. The other two branches log a panic and name the command in the answer.
    try {
        return f();
    } catch (const cmd::ArgError& e) {
        return cmd::Error{e.what()};
    } catch (const cmd::Failure& e) {
        return cmd::Error{e.what()};
    } catch (const std::exception& e) {
        applog::report_panic(fmt::format("[dispatch] command {} failed: {}", name, e.what()));
        return cmd::Error{i18n::english()
                              ? fmt::format("Command {} failed: {}", name, e.what())
                              : fmt::format("Befehl {} ist fehlgeschlagen: {}", name, e.what())};
    } catch (...) {
        applog::report_panic(fmt::format("[dispatch] command {} failed", name));
        return cmd::Error{i18n::english() ? fmt::format("Command {} failed.", name)
                                          : fmt::format("Befehl {} ist fehlgeschlagen.", name)};
    }
}

// The state of a call that leaves the main thread: the request and its one reply.
struct Pending {
    cmd::Request request;
    shell::Reply reply;
    cmd::Handler handler;
};

}  // namespace

void register_rows(std::span<const cmd::Row> rows) {
    for (const auto& row : rows) {
        // The index is checked before it is used on the array, and a slot must still be empty, so
        // that a second registration cannot silently replace the first.
        int index = command_table::find(row.name);
        if (index < 0) startup_error(fmt::format("command {} is not in the command table", row.name));
        if (!row.handler) startup_error(fmt::format("command {} has no handler", row.name));
        if (HANDLERS[index]) startup_error(fmt::format("command {} is registered twice", row.name));
        HANDLERS[index] = row.handler;
    }
}

cmd::Answer run(cmd::Handler handler, const cmd::Request& request) {
    return guarded(request.name, [&]() -> cmd::Answer {
        cmd::Call call(request);
        cmd::Answer answer = handler(call);
        // Deferred work runs inside the same guard, so its exceptions are answered like the
        // handler's own.
        if (auto work = call.take_deferred()) return work();
        return answer;
    });
}

namespace {

// Runs the handler on this thread and answers through `reply`, now or from its callback.
void execute(cmd::Handler handler, const cmd::Request& request, shell::Reply&& reply) {
    // Filled only when the handler returns normally without deferred work; after an exception it
    // stays empty and the error is sent at once.
    std::function<void(cmd::Call::Respond)> start;
    cmd::Answer answer = guarded(request.name, [&]() -> cmd::Answer {
        cmd::Call call(request);
        cmd::Answer a = handler(call);
        if (auto work = call.take_deferred()) return work();
        start = call.take_later();
        return a;
    });
    if (!start) return reply.send(std::move(answer));
    // Shared, since the callback and the failure path below both need the one reply.
    auto shared = std::make_shared<shell::Reply>(std::move(reply));
    cmd::Answer failed = guarded(request.name, [&]() -> cmd::Answer {
        start([shared](cmd::Answer a) { shared->send(std::move(a)); });
        // Only marks that `start` returned normally; this value is never sent.
        return cmd::Json(nullptr);
    });
    if (std::holds_alternative<cmd::Error>(failed)) shared->send(std::move(failed));
}

// Takes the arguments on this thread and runs the work on the blocking pool.
void execute_pooled(cmd::Handler handler, std::shared_ptr<Pending> pending) {
    std::function<cmd::Answer()> work;
    cmd::Answer answer = guarded(pending->request.name, [&]() -> cmd::Answer {
        // The call object ends with this lambda, before the work runs on the pool, while `pending`
        // keeps the request alive until the answer is sent.
        cmd::Call call(pending->request);
        cmd::Answer a = handler(call);
        work = call.take_deferred();
        return a;
    });
    if (!work) return pending->reply.send(std::move(answer));
    host_app::get().post_blocking([pending, work = std::move(work)] {
        pending->reply.send(guarded(pending->request.name, work));
    });
}

}  // namespace

shell::Lane lane(std::string_view name) noexcept {
    const int index = command_table::find(name);
    if (index < 0 || !HANDLERS[index]) return shell::Lane::unknown;
    const cmd::Runs runs = command_table::entries()[index].runs;
    // Tested before the prefix, so a main-thread command whose name starts with state_ would stay
    // on the main thread.
    if (runs == cmd::Runs::main || runs == cmd::Runs::main_pool) return shell::Lane::main;
    // The page's saves must never queue behind file work or dialogs.
    if (name.starts_with("state_")) return shell::Lane::state;
    return shell::Lane::tasks;
}

void run_on_lane(cmd::Request&& request, shell::Reply&& reply) {
    const int index = command_table::find(request.name);
    const cmd::Handler handler = index < 0 ? nullptr : HANDLERS[index];
    if (!handler) return reply.send(cmd::Error{fmt::format("Command {} not found", request.name)});
    const cmd::Runs runs = command_table::entries()[index].runs;
    if (runs == cmd::Runs::pool || runs == cmd::Runs::main_pool) {
        return execute_pooled(handler, std::make_shared<Pending>(Pending{std::move(request), std::move(reply), handler}));
    }
    execute(handler, request, std::move(reply));
}

bool dispatch(cmd::Request&& request, shell::Reply&& reply) {
    const shell::Lane where = lane(request.name);
    // Nothing has been moved yet, so on false the caller still holds its request and reply.
    if (where == shell::Lane::unknown) return false;
    if (where == shell::Lane::main) {
        run_on_lane(std::move(request), std::move(reply));
        return true;
    }
    // The handler stays null here because run_on_lane looks it up again from the name.
    auto pending = std::make_shared<Pending>(Pending{std::move(request), std::move(reply), nullptr});
    auto job = [pending] { run_on_lane(std::move(pending->request), std::move(pending->reply)); };
    if (where == shell::Lane::state)
        host_app::get().post_state(std::move(job));
    else
        host_app::get().post_task(std::move(job));
    return true;
}

bool has_handler(std::string_view name) {
    const int index = command_table::find(name);
    return index >= 0 && HANDLERS[index] != nullptr;
}

void testing::clear() { HANDLERS.fill(nullptr); }

}  // namespace dispatch
