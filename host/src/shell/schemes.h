// The two URI schemes of the shell: "drovanta" serves the embedded assets under the
// application's origin, "ipc" carries the command bridge. Main thread.
#pragma once

#include <webkit2/webkit2.h>

namespace shell {

class AppImpl;

// Registers both schemes on `context`.
void register_schemes(WebKitWebContext* context, AppImpl& app);

}  // namespace shell
