// The host's one command dispatcher: matches the name against the fixed command table, runs
// the registered handler on the thread its row names (main thread, task pool, task pool then
// blocking pool, or main thread then blocking pool) and sends exactly one answer.
//
// Thread affinity: `register_rows` runs on the main thread during start-up, before the first
// call. `lane` may be called from any thread; `run_on_lane` on the thread of the call's lane
// (the window shell takes each call there); `dispatch` on the main thread.
#pragma once

#include <span>

#include "lib/command.h"
#include "shell/shell.h"

namespace dispatch {

// Registers a module's handlers. A name outside the command table, or one registered twice,
// is a programming error and ends the process with a message on standard error.
void register_rows(std::span<const cmd::Row> rows);

// Where a call of `name` is taken: main-thread and main-then-pool commands on the main thread,
// the state commands on the state executor, every other task and pool command on the task pool;
// `unknown` when the name has no handler. Allocates nothing.
shell::Lane lane(std::string_view name) noexcept;

// Runs a call on the thread of its lane: the handler runs here (a pool command takes its
// arguments here and hands its work to the blocking pool), and the answer goes through `reply`,
// now or later. An unknown name answers "Command {name} not found".
void run_on_lane(cmd::Request&& request, shell::Reply&& reply);

// From the main thread: runs a main-thread command at once and posts every other call to its
// lane. False when the name is unknown or has no handler; otherwise the call is answered
// through `reply`, now or later.
bool dispatch(cmd::Request&& request, shell::Reply&& reply);

// Runs one call on the calling thread: takes the arguments, runs the handler and, for a
// deferred result, its work; turns every exception into an error answer. A handler that
// throws anything but an argument error or an expected failure is logged as a panic.
cmd::Answer run(cmd::Handler handler, const cmd::Request& request);

// Whether a handler is registered for `name`.
bool has_handler(std::string_view name);

namespace testing {
// Forgets every registration (tests only).
void clear();
}  // namespace testing

}  // namespace dispatch
