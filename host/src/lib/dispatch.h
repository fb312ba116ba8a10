// The host's one command dispatcher: matches the name against the fixed command table, runs
// the registered handler on the thread its row names (main thread, task pool, or task pool
// then blocking pool) and sends exactly one answer.
//
// Thread affinity: `register_rows` runs on the main thread during start-up, before the first
// call; `dispatch` is called by the window shell on the main thread.
#pragma once

#include <span>

#include "lib/command.h"
#include "shell/shell.h"

namespace dispatch {

// Registers a module's handlers. A name outside the command table, or one registered twice,
// is a programming error and ends the process with a message on standard error.
void register_rows(std::span<const cmd::Row> rows);

// False when the name is unknown or has no handler (the shell answers "Command … not found");
// otherwise the call is answered through `reply`, now or later.
bool dispatch(cmd::Request&& request, shell::Reply&& reply);

// Runs one call on the calling thread: takes the arguments, runs the handler and, for a
// deferred result, its work; turns every exception into an error answer. A handler that
// throws anything but an argument error or an expected failure is logged as a panic.
cmd::Answer run(cmd::Handler handler, const cmd::Request& request);

namespace testing {
// Forgets every registration (tests only).
void clear();
}  // namespace testing

}  // namespace dispatch
