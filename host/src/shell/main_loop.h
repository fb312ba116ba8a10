// The one way onto the main thread. GTK and WebKit may only be touched from the thread that
// runs the event loop; every hop from a worker goes through `post`, which only ever queues.
//
// GLib's own `g_main_context_invoke` runs the function on the calling thread when that thread
// can acquire the context, which is the case once the event loop has ended and the process is
// on its way out; a worker that emits an event at that moment would drive GTK from the wrong
// thread. `post` never does that: queued work that the loop no longer runs ends with the process.
#pragma once

#include <functional>

namespace shell::main_loop {

// Makes the calling thread the main thread. Called once, by the shell, before any other thread
// exists.
void bind_to_this_thread();

// True on the thread that runs (or ran) the event loop.
bool on_main_thread();

// Runs `fn` on the main thread: at once when called there, otherwise queued for the event loop.
// Any thread.
void post(std::function<void()> fn);

// Ends the process with a message when called off the main thread; guards the GTK and WebKit
// entry points of the shell.
void require_main(const char* what);

}  // namespace shell::main_loop
