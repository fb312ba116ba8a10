// The application handle as the host's own commands reach it. In the program this is the
// window shell's `shell::App::get()`; unit tests put a stand-in in its place so that commands
// and the dispatcher run without GTK.
#pragma once

#include "shell/shell.h"

namespace host_app {

shell::App& get();

// Replaces the handle (null restores the window shell's). Tests only.
void set_for_tests(shell::App* app);

}  // namespace host_app
