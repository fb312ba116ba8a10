// The body stream of a bridge answer. The web view reads a response body with asynchronous reads
// until one reads nothing, and a GIO stream completes every asynchronous read in a later turn of
// the main loop: a small answer took two extra turns of the loop, each with all of its sources
// polled, after its handler had finished. This stream completes a read at once when that read
// takes the rest of the body or finds its end, so a small answer reaches the page within the
// call that finishes it; the reads of a larger body before its last piece still go one turn at a
// time, as they did, so that a body of many pieces neither nests its reads nor holds the loop.
#pragma once

#include <gio/gio.h>

#include "shell/bridge.h"

namespace shell {

// A stream over `answer`'s body, which it owns until it is finalised. Main thread.
GInputStream* answer_stream_new(BridgeAnswer&& answer);

}  // namespace shell
