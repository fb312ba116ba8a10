// The configuration the program carries: identity, the main window, the content-security
// policy of every page. Compiled in; immutable at run time.
#pragma once

#include <string_view>

#include "shell/shell.h"

namespace config {

// Identity, the declared window and the page policy, as the window shell takes them.
const shell::Config& app();

}  // namespace config
