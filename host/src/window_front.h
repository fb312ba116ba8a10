// Bringing the main window to the front, as a second launch asks for.
#pragma once

namespace window_front {

// Un-minimises, shows and focuses the main window; 400 ms later asks for the user's attention
// if it still has no focus. Main thread.
void bring_to_front();

}  // namespace window_front
