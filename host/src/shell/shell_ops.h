// The shell's own operations, which pages reach under names beginning with "plugin:" and which
// never reach the host's dispatcher: a registered table like the host's commands. Granted to
// the windows "main" and "fenster-*" only (trust.h). Main thread.
#pragma once

#include <string_view>

#include "shell/shell.h"

namespace shell {

class AppImpl;

// Runs the operation named by `call` (its name without the "plugin:" prefix selects the row) and
// answers through `reply`; an unknown operation answers "Command {name} not found".
void run_shell_operation(AppImpl& app, const cmd::Request& call, Reply& reply);

}  // namespace shell
