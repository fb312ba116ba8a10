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
        if (auto work = call.take_deferred()) return work();
        return answer;
    });
}

bool dispatch(cmd::Request&& request, shell::Reply&& reply) {
    const int index = command_table::find(request.name);
    if (index < 0) return false;
    const cmd::Handler handler = HANDLERS[index];
    if (!handler) return false;

    switch (command_table::entries()[index].runs) {
    case cmd::Runs::main:
        reply.send(run(handler, request));
        return true;
    case cmd::Runs::task: {
        auto pending = std::make_shared<Pending>(Pending{std::move(request), std::move(reply), handler});
        host_app::get().post_task([pending] {
            pending->reply.send(run(pending->handler, pending->request));
        });
        return true;
    }
    case cmd::Runs::pool: {
        auto pending = std::make_shared<Pending>(Pending{std::move(request), std::move(reply), handler});
        host_app::get().post_task([pending] {
            // Arguments are taken on the task thread; the blocking work moves to the pool.
            std::function<cmd::Answer()> work;
            cmd::Answer answer = guarded(pending->request.name, [&]() -> cmd::Answer {
                cmd::Call call(pending->request);
                cmd::Answer a = pending->handler(call);
                work = call.take_deferred();
                return a;
            });
            if (!work) {
                pending->reply.send(std::move(answer));
                return;
            }
            host_app::get().post_blocking([pending, work = std::move(work)] {
                pending->reply.send(guarded(pending->request.name, work));
            });
        });
        return true;
    }
    }
    return false;
}

void testing::clear() { HANDLERS.fill(nullptr); }

}  // namespace dispatch
