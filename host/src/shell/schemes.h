// The two URI schemes of the shell: "drovanta" serves the embedded assets under the
// application's origin, "ipc" carries the command bridge. Main thread unless said otherwise.
#pragma once

#include <webkit2/webkit2.h>

#include "lib/command.h"

namespace shell {

class AppImpl;

// Registers both schemes on `context`.
void register_schemes(WebKitWebContext* context, AppImpl& app);

// The whole of a request body stream (empty for none), read to its end; the bytes read so far when
// the stream fails. Any thread: the bridge reads on the thread that takes the call.
cmd::Bytes read_body(GInputStream* in);

}  // namespace shell
