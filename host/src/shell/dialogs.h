// The native folder dialogs. Each one runs asynchronously on the main loop and holds no thread
// while it is open; a dialog whose window goes is cancelled. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <list>
#include <optional>
#include <string>

#include "shell/gobject.h"

namespace shell {

class FolderDialogs {
public:
    using Done = std::function<void(std::optional<std::string>)>;

    // Opens a folder chooser over `parent` (null: no parent window) labelled `parent_label`;
    // `done` runs exactly once on the main thread, with the chosen folder, or with nothing when
    // the user cancelled or the window went.
    void open(const std::string& title, const std::string& start, GtkWindow* parent, const std::string& parent_label,
              Done done);

    // Cancels every dialog that belongs to the window `label`.
    void cancel_for(const std::string& label);

private:
    struct Open {
        std::string parent_label;
        Done done;
        GRef<GtkFileChooserNative> dialog;
        Signal response;  // after the dialog: disconnected first
    };
    void finish(std::list<Open>::iterator it, std::optional<std::string> chosen);

    std::list<Open> open_;
};

}  // namespace shell
