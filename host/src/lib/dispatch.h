// The one command dispatcher the shell calls for every host command.
#pragma once

#include <span>

#include "lib/command.h"
#include "shell/shell.h"

namespace dispatch {

// Adds a module's command rows; called by the builder before the shell starts.
void register_rows(std::span<const cmd::Row> rows);

// Main thread. False when the name is unknown (the reply is then left untouched).
bool dispatch(cmd::Request&& call, shell::Reply&& reply);

}  // namespace dispatch
